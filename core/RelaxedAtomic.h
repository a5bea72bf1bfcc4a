#pragma once

#include <atomic>

// A value that one thread may write while others read it, where each reader
// only needs some recent whole value and nothing else is published with it:
// the engine-side parameter values. Every access is a relaxed atomic load or
// store, which on x86-64 is the plain move a float or int access is anyway,
// so the audio thread pays nothing for it. Unlike std::atomic, the implicit
// conversion and assignment are relaxed too (a seq_cst store would be a
// locked exchange), and a copy assigns the value, so arrays of these can be
// filled and copied like arrays of plain values.
//
// It orders nothing: where a reader must see several values of one change
// together, the writer publishes them through a release/acquire pair of
// their own (see ParamHelper's pending derivations).
template <typename T>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic() noexcept : value (T {}) {}
    constexpr explicit RelaxedAtomic (T v) noexcept : value (v) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    RelaxedAtomic& operator= (T v) noexcept
    {
        store (v);
        return *this;
    }

    T load (std::memory_order order = std::memory_order_relaxed) const noexcept { return value.load (order); }
    void store (T v, std::memory_order order = std::memory_order_relaxed) noexcept { value.store (v, order); }

    operator T() const noexcept { return load(); }

    // Read-modify-write as two relaxed accesses: only for values that a
    // single thread writes (the audio thread's modulation sums).
    RelaxedAtomic& operator+= (T v) noexcept
    {
        store (load() + v);
        return *this;
    }

private:
    std::atomic<T> value;

    static_assert (std::atomic<T>::is_always_lock_free, "the audio thread must never wait on a value");
};
