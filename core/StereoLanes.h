#pragma once

#include <emmintrin.h>

// Left and right side by side in the low two lanes of an SSE register, for
// the stages that put both channels through the same arithmetic.
namespace StereoLanes
{
// The two floats at p as (p[0], p[1], 0, 0).
inline __m128 loadPair (const float* p) noexcept { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); }

// Lanes 0 and 1 into p[0] and p[1].
inline void storePair (float* p, __m128 v) noexcept { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); }

// Lane 0 into l, lane 1 into r.
inline void split (__m128 v, float& l, float& r) noexcept
{
    l = _mm_cvtss_f32 (v);
    r = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace StereoLanes
