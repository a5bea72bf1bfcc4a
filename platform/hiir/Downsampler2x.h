#pragma once

#include "platform/hiir/detail/AllPassChain.h"

namespace hiir
{
/** Halves the sampling rate of one channel with a polyphase IIR half-band
    filter designed by PolyphaseIir2Designer.

    Each call takes two consecutive input samples and returns one: the later
    sample runs through branch A0 (even-indexed coefficients), the earlier
    one through A1 (odd-indexed coefficients), which supplies the half-band
    filter's one-sample delay, and the result is (path 0 + path 1) / 2, so
    the passband gain is 1.

    Real-time safe: no allocation, no locks. One object per channel, used by
    one thread at a time.
*/
template <int NC, typename T = float>
class Downsampler2x
{
public:
    static constexpr int NBR_COEFS = NC;

    /** Takes the NC coefficients in the designer's order. */
    void set_coefs (const double coef_arr[]) { paths.setCoefs (coef_arr); }

    /** in_ptr[0] is the earlier sample, in_ptr[1] the later one. */
    T process_sample (const T in_ptr[2]) noexcept
    {
        const T path0 = paths.path0.process (in_ptr[1]);
        const T path1 = paths.path1.process (in_ptr[0]);
        return (path0 + path1) * T (0.5);
    }

    void clear_buffers() noexcept { paths.clear(); }

private:
    detail::PolyphasePaths<NC, T> paths;
};
} // namespace hiir
