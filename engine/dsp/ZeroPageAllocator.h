#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <sys/mman.h>

// An allocator for large buffers that are all zeros to start with and may
// never be used: the memory comes straight from the system as zero pages, and
// default construction writes nothing, so the pages stay unmapped (and cost
// no resident memory) until the buffer is first written. A buffer that must
// be zero again is replaced by a fresh one (freshZeros), never resized in
// place: elements regained within the old capacity would keep old values.
template <typename T>
struct ZeroPageAllocator
{
    using value_type = T;

    ZeroPageAllocator() noexcept = default;
    template <typename U>
    ZeroPageAllocator (const ZeroPageAllocator<U>&) noexcept
    {}

    T* allocate (std::size_t n)
    {
        if (n == 0)
            n = 1;
        void* p = mmap (nullptr, n * sizeof (T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*> (p);
    }

    void deallocate (T* p, std::size_t n) noexcept { munmap (p, (n == 0 ? 1 : n) * sizeof (T)); }

    // Value initialisation of trivial elements: the fresh pages already hold zeros.
    template <typename U>
    void construct (U*) noexcept
    {}

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new ((void*) p) U (std::forward<Args> (args)...);
    }

    template <typename U>
    bool operator== (const ZeroPageAllocator<U>&) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!= (const ZeroPageAllocator<U>&) const noexcept
    {
        return false;
    }
};

// Faults in every page of a buffer from this allocator without changing its
// contents (safe while another thread writes it), so that the first write
// later costs no page fault. Off the audio thread. Where the system can't
// populate pages ahead, the pages stay as they are.
template <typename Vector>
void faultInPages (Vector& buffer) noexcept
{
    if (! buffer.empty())
        madvise ((void*) buffer.data(), buffer.size() * sizeof (buffer[0]), MADV_POPULATE_WRITE);
}

// Replaces `buffer` by a fresh one of n zeros that touches no page.
template <typename Vector>
void freshZeros (Vector& buffer, std::size_t n)
{
    Vector fresh;
    fresh.resize (n);
    buffer.swap (fresh);
}
