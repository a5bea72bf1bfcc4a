#pragma once

namespace hiir
{
/** Designs the all-pass coefficients of a polyphase IIR half-band filter.

    The filter is the elliptic low-pass of odd order 2N + 1 that is
    power-symmetric about a quarter of the sampling rate, written as
    H(z) = (A0(z^2) + z^-1 A1(z^2)) / 2, where A0 and A1 are cascades of
    first-order all-pass sections (a + z^-2) / (1 + a z^-2). The N
    coefficients come out in ascending order; the even-indexed ones form A0
    (the branch without the extra delay) and the odd-indexed ones A1, which
    is the split that Upsampler2x and Downsampler2x expect.

    The transition bandwidth is relative to the (high) sampling rate: the
    passband ends at (1/4 - transition/2) and the stopband begins at
    (1/4 + transition/2) of it.

    Pure computation, safe to call from any thread; it is meant for set-up
    code, not the audio path.
*/
class PolyphaseIir2Designer
{
public:
    /** Fills coef_arr[0 .. nbr_coefs-1] with the coefficients of the filter
        of order 2 * nbr_coefs + 1 and the given transition bandwidth
        (0 < transition < 0.5; values outside are brought inside).
    */
    static void compute_coefs_spec_order_tbw (double coef_arr[], int nbr_coefs, double transition);

    PolyphaseIir2Designer() = delete;
};
} // namespace hiir
