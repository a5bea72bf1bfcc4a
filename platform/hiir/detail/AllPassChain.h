#pragma once

namespace hiir
{
namespace detail
{
/** A cascade of first-order all-pass sections (a + z^-1) / (1 + a z^-1),
    running at the low rate of a polyphase half-band filter (where they act
    as sections in z^-2 of the high rate).

    memory[j] is the previous input of section j and memory[j + 1] its
    previous output, which is also the previous input of section j + 1.
*/
template <int N, typename T>
struct AllPassChain
{
    T process (T input) noexcept
    {
        T x = input;
        for (int j = 0; j < N; ++j)
        {
            const T y = coefs[j] * (x - memory[j + 1]) + memory[j];
            memory[j] = x;
            x = y;
        }
        memory[N] = x;
        return x;
    }

    void clear() noexcept
    {
        for (auto& m : memory)
            m = T (0);
    }

    T coefs[N > 0 ? N : 1] {};
    T memory[N + 1] {};
};

template <int NC, typename T>
struct PolyphasePaths
{
    static_assert (NC > 0, "a half-band filter needs at least one coefficient");

    void setCoefs (const double coef_arr[])
    {
        for (int i = 0; i < NC; ++i)
        {
            if ((i & 1) == 0)
                path0.coefs[i / 2] = static_cast<T> (coef_arr[i]);
            else
                path1.coefs[i / 2] = static_cast<T> (coef_arr[i]);
        }
    }

    void clear() noexcept
    {
        path0.clear();
        path1.clear();
    }

    AllPassChain<(NC + 1) / 2, T> path0;
    AllPassChain<NC / 2, T> path1;
};
} // namespace detail
} // namespace hiir
