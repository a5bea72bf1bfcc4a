#pragma once

#include <pthread.h>
#include <juce_core/juce_core.h>

// A re-entrant mutex with the priority-inheritance protocol. The audio thread
// takes the store lock for a moment when a note starts, while a lower-priority
// loader or editor thread may hold it; priority inheritance keeps such a
// holder from being starved by medium-priority threads while the audio thread
// waits. Offers both the JUCE (enter/exit/tryEnter) and the standard
// (lock/unlock/try_lock) spelling, so juce::GenericScopedLock and
// std::lock_guard both work.
class KivRecursiveMutex
{
public:
    KivRecursiveMutex() noexcept
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init (&attr);
        pthread_mutexattr_settype (&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutexattr_setprotocol (&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init (&mutex, &attr);
        pthread_mutexattr_destroy (&attr);
    }

    ~KivRecursiveMutex() noexcept { pthread_mutex_destroy (&mutex); }

    void enter() const noexcept { pthread_mutex_lock (&mutex); }
    bool tryEnter() const noexcept { return pthread_mutex_trylock (&mutex) == 0; }
    void exit() const noexcept { pthread_mutex_unlock (&mutex); }

    void lock() const noexcept { enter(); }
    bool try_lock() const noexcept { return tryEnter(); }
    void unlock() const noexcept { exit(); }

    using ScopedLockType = juce::GenericScopedLock<KivRecursiveMutex>;
    using ScopedUnlockType = juce::GenericScopedUnlock<KivRecursiveMutex>;
    using ScopedTryLockType = juce::GenericScopedTryLock<KivRecursiveMutex>;

private:
    mutable pthread_mutex_t mutex;

    JUCE_DECLARE_NON_COPYABLE (KivRecursiveMutex)
};
