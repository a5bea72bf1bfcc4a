#pragma once

#include "platform/hiir/detail/AllPassChain.h"

namespace hiir
{
/** Doubles the sampling rate of one channel with a polyphase IIR half-band
    filter designed by PolyphaseIir2Designer.

    Each input sample gives two output samples: the first from the all-pass
    branch A0 (even-indexed coefficients), the second from A1 (odd-indexed
    coefficients). Zero-stuffing followed by the half-band filter and a gain
    of 2 reduces to exactly that, so the passband gain is 1.

    Real-time safe: no allocation, no locks. One object per channel, used by
    one thread at a time.
*/
template <int NC, typename T = float>
class Upsampler2x
{
public:
    static constexpr int NBR_COEFS = NC;

    /** Takes the NC coefficients in the designer's order. */
    void set_coefs (const double coef_arr[]) { paths.setCoefs (coef_arr); }

    void process_sample (T& out_0, T& out_1, T input) noexcept
    {
        out_0 = paths.path0.process (input);
        out_1 = paths.path1.process (input);
    }

    void clear_buffers() noexcept { paths.clear(); }

private:
    detail::PolyphasePaths<NC, T> paths;
};
} // namespace hiir
