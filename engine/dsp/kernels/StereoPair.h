#pragma once

#include <emmintrin.h>
#include "engine/dsp/kernels/KernelIsa.h"

namespace Kernels
{
inline namespace KIV_KERNEL_ISA
{
// Left and right side by side, for the stages that put both channels through
// the same arithmetic: each operation is the float operation of the same name
// on each channel, so a pair gives bit for bit what two scalar channels give.
class StereoPair
{
public:
    StereoPair() noexcept : v (_mm_setzero_ps()) {}
    StereoPair (float left, float right) noexcept : v (_mm_setr_ps (left, right, 0.0f, 0.0f)) {}
    explicit StereoPair (__m128 lanes) noexcept : v (lanes) {}

    // Both channels the same value.
    static StereoPair both (float x) noexcept { return StereoPair (_mm_set1_ps (x)); }

    // The two floats at p (left, right).
    static StereoPair load (const float* p) noexcept
    {
        return StereoPair (_mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))));
    }
    void store (float* p) const noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }

    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }
    void split (float& l, float& r) const noexcept
    {
        l = left();
        r = right();
    }

    friend StereoPair operator+ (StereoPair a, StereoPair b) noexcept { return StereoPair (_mm_add_ps (a.v, b.v)); }
    friend StereoPair operator- (StereoPair a, StereoPair b) noexcept { return StereoPair (_mm_sub_ps (a.v, b.v)); }
    friend StereoPair operator* (StereoPair a, StereoPair b) noexcept { return StereoPair (_mm_mul_ps (a.v, b.v)); }
    friend StereoPair operator/ (StereoPair a, StereoPair b) noexcept { return StereoPair (_mm_div_ps (a.v, b.v)); }
    StereoPair& operator+= (StereoPair b) noexcept { return *this = *this + b; }

    // |x| per channel (the sign bit cleared).
    StereoPair magnitude() const noexcept { return StereoPair (_mm_andnot_ps (_mm_set1_ps (-0.0f), v)); }

    // trunc (x * levels) / levels per channel. Below 2^23 the integer
    // conversion truncates exactly and the sign is put back (so -0.3 gives
    // -0); from 2^23 on, and for inf and NaN, trunc leaves x as it is.
    StereoPair quantisedTo (float levels) const noexcept
    {
        const __m128 q = _mm_set1_ps (levels);
        const __m128 sign = _mm_set1_ps (-0.0f);
        const __m128 x = _mm_mul_ps (v, q);
        const __m128 small = _mm_cmplt_ps (_mm_andnot_ps (sign, x), _mm_set1_ps (8388608.0f));
        const __m128 cut = _mm_or_ps (_mm_cvtepi32_ps (_mm_cvttps_epi32 (x)), _mm_and_ps (x, sign));
        return StereoPair (_mm_div_ps (_mm_or_ps (_mm_and_ps (small, cut), _mm_andnot_ps (small, x)), q));
    }

    __m128 lanes() const noexcept { return v; }

private:
    __m128 v;
};

// Between the stereo frames at frame and frame + 2: a + f (b - a) in double,
// both channels in one register, each lane as one channel would do it.
inline void interpolatePair (const float* frame, double f, double& l, double& r) noexcept
{
    const __m128d a = _mm_cvtps_pd (StereoPair::load (frame).lanes());
    const __m128d b = _mm_cvtps_pd (StereoPair::load (frame + 2).lanes());
    const __m128d y = _mm_add_pd (a, _mm_mul_pd (_mm_set1_pd (f), _mm_sub_pd (b, a)));
    l = _mm_cvtsd_f64 (y);
    r = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
}
} // namespace KIV_KERNEL_ISA
} // namespace Kernels
