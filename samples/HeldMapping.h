#pragma once

#include "samples/KivRecursiveMutex.h"

class MappedSample;

// A zone held for one scope: the lock that keeps it alive (the sample
// loader's: every structural change of the zones holds it) is taken first
// and held until the scope ends; then the zone is looked up. Empty when the
// look-up finds none, and still holding the lock then, so that a caller
// that also does other work under the lock keeps doing it. Made by
// KivAudioDataLoader::holdMapping and ISetMappingDataProvider::holdMapping.
class HeldMapping
{
public:
    // Nothing held: no lock, no zone.
    HeldMapping() noexcept = default;

    template <typename LookUp>
    HeldMapping (KivRecursiveMutex& loaderLock, LookUp&& lookUp) : lock (&loaderLock)
    {
        lock->enter();
        try
        {
            mapping = lookUp();
        }
        catch (...)
        {
            lock->exit();
            throw;
        }
    }

    ~HeldMapping()
    {
        if (lock != nullptr)
            lock->exit();
    }

    MappedSample* get() const noexcept { return mapping; }
    MappedSample* operator->() const noexcept { return mapping; }
    MappedSample& operator*() const noexcept { return *mapping; }
    explicit operator bool() const noexcept { return mapping != nullptr; }

private:
    KivRecursiveMutex* lock = nullptr;
    MappedSample* mapping = nullptr;

    JUCE_DECLARE_NON_COPYABLE (HeldMapping)
};
