#pragma once

// The real-time guard of kiv_rt_tests. This binary replaces the allocator
// (malloc family, operator new and delete) and the blocking entry points of
// the thread library (mutex lock, condition waits, semaphores, sleeps) and
// file opening with versions that count their calls while the calling
// thread is inside a RtGuard::Scope. Other threads, and this thread outside
// a scope, are never counted.
//
// A mutex lock counts as a wait only when the mutex was held by someone
// else (it would have blocked); every lock is counted apart.

#include <string>
#include <vector>

namespace RtGuard
{
struct Counts
{
    long allocations = 0;   // malloc, calloc, realloc, memalign..., operator new
    long frees = 0;         // free, operator delete (null pointers not counted)
    long lockWaits = 0;     // pthread_mutex_lock that found the mutex held
    long locks = 0;         // every pthread_mutex_lock
    long blockingWaits = 0; // condition waits, semaphore waits, sleeps
    long fileOpens = 0;     // open, openat, fopen

    bool clean() const noexcept
    {
        return allocations == 0 && frees == 0 && lockWaits == 0 && blockingWaits == 0 && fileOpens == 0;
    }
};

// Counting on this thread while it lives. Scopes nest.
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};

// Counts since the last reset.
Counts counts() noexcept;
void reset() noexcept;

// The call stacks (demangled where possible) of the first few counted
// events since the last reset, for the failure message.
std::vector<std::string> firstEvents();

// False when this binary's replacements are not in effect (they are
// always in kiv_rt_tests; a sanity check of the build).
bool active() noexcept;
} // namespace RtGuard
