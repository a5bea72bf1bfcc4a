#pragma once

#include <emmintrin.h>
#include "engine/dsp/kernels/KernelIsa.h"
#include "engine/dsp/kernels/Kernels.h"
#include "engine/dsp/kernels/StereoPair.h"

namespace Kernels
{
inline namespace KIV_KERNEL_ISA
{
// The filter models' two channels side by side in one SSE register (GCC and
// Clang allow the arithmetic operators on it); lanes 2 and 3 carry no signal.
using Lanes = __m128;

inline Lanes pairLanes (float left, float right) noexcept { return _mm_setr_ps (left, right, 0.0f, 0.0f); }

inline Lanes splat (float x) noexcept { return _mm_set1_ps (x); }
inline Lanes load (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, Lanes v) noexcept { _mm_store_ps (p, v); }
inline float lane (Lanes v, int i) noexcept
{
    alignas (16) float f[4];
    _mm_store_ps (f, v);
    return f[i];
}

// fastPow2 lane by lane, bit for bit the scalar one. The argument is kept
// within -126..80 first: above 80 the tanh that uses it is already -1 in
// float, and larger values would overflow the exponent bits into garbage.
inline Lanes fastPow2Lanes (Lanes p) noexcept
{
    const Lanes q = _mm_max_ps (_mm_min_ps (p, splat (80.0f)), splat (-126.0f));
    const Lanes whole = _mm_cvtepi32_ps (_mm_cvttps_epi32 (q));
    const Lanes offset = _mm_and_ps (_mm_cmplt_ps (p, _mm_setzero_ps()), splat (1.0f));
    const Lanes z = q - whole + offset;
    const Lanes s = splat (8388608.0f) *
                    (q + splat (121.274055f) + splat (27.728024f) / (splat (4.8425255f) - z) - splat (1.4901291f) * z);
    return _mm_castsi128_ps (_mm_cvttps_epi32 (s));
}

// One frame through the reconstruction filter's four sections, in place.
// Both channels run side by side in one register, each lane doing a
// transposed direct form II section's arithmetic (y = s1 + b0 x,
// s1 = b1 x + s2 - a1 y, s2 = b2 x - a2 y). The new state is
// (b1, b1, b2, b2) x + (s2, -0) - (a1, a1, a2, a2) y: adding -0 leaves b2 x
// exactly as it is, so the upper lanes are b2 x - a2 y.
inline void reconstructFrame (const ReconstructionSections& sections, float& left, float& right) noexcept
{
    const __m128 b0 = _mm_load_ps (sections.b0), b12 = _mm_load_ps (sections.b12), a12 = _mm_load_ps (sections.a12);
    const __m128 negativeZero = _mm_set1_ps (-0.0f);
    __m128 x = _mm_setr_ps (left, right, left, right);
    for (float* s : sections.states)
    {
        const __m128 state = _mm_loadu_ps (s);
        const __m128 y = _mm_add_ps (state, _mm_mul_ps (b0, x));
        const __m128 yy = _mm_movelh_ps (y, y);
        const __m128 next = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b12, x), _mm_movehl_ps (negativeZero, state)),
                                        _mm_mul_ps (a12, yy));
        _mm_storeu_ps (s, next);
        x = yy;
    }
    StereoPair (x).split (left, right);
}

// The input converter's fourth-order anti-alias filter (two sections) with
// its states held in registers over a loop. A section's two states (first
// left, first right, second left, second right) are one register; the new
// states are (a1, a1, a2, a2) y + (b1, b1, b2, b2) x + (s1, -0): adding -0
// leaves the second state's sum exactly as the scalar a2 y + b2 x.
class AntiAliasStates
{
public:
    // states: s0, s1 (section one) and s2, s3 (section two), each a
    // (left, right) pair, eight floats; lanes: b0, (a1, a1, a2, a2),
    // (b1, b1, b2, b2), b0b, (a1b, a1b, a2b, a2b) and (b1b, b1b, b2b, b2b),
    // four floats each, 16-byte aligned.
    AntiAliasStates (const float* states, const float* lanes) noexcept
        : firstStates (_mm_loadu_ps (states)), secondStates (_mm_loadu_ps (states + 4)), coefficients (lanes)
    {}

    void storeTo (float* states) const noexcept
    {
        _mm_storeu_ps (states, firstStates);
        _mm_storeu_ps (states + 4, secondStates);
    }

    // One frame through both sections, in place.
    StereoPair step (float l, float r) noexcept
    {
        auto coefficient = [this] (int k)
        {
            return _mm_load_ps (coefficients + 4 * k);
        };
        const __m128 negativeZero = _mm_set1_ps (-0.0f);
        const __m128 in = _mm_setr_ps (l, r, l, r);
        // Section 1: y = b0 x + s0, then s0 and s1 anew.
        const __m128 y1 = _mm_add_ps (_mm_mul_ps (coefficient (0), in), firstStates);
        const __m128 y = _mm_movelh_ps (y1, y1);
        firstStates = _mm_add_ps (_mm_add_ps (_mm_mul_ps (coefficient (1), y), _mm_mul_ps (coefficient (2), in)),
                                  _mm_movehl_ps (negativeZero, firstStates));
        // Section 2: z = b0b y + s2, then s2 and s3 anew.
        const __m128 z1 = _mm_add_ps (_mm_mul_ps (coefficient (3), y), secondStates);
        const __m128 z = _mm_movelh_ps (z1, z1);
        secondStates = _mm_add_ps (_mm_add_ps (_mm_mul_ps (coefficient (4), z), _mm_mul_ps (coefficient (5), y)),
                                   _mm_movehl_ps (negativeZero, secondStates));
        return StereoPair (z);
    }

private:
    __m128 firstStates, secondStates;
    const float* coefficients;
};
} // namespace KIV_KERNEL_ISA
} // namespace Kernels
