#include "engine/dsp/KivAm6070.h"

#include <immintrin.h>

KivAm6070::KivAm6070() noexcept { setSampleRate (sampleRate); }

void KivAm6070::setSampleRate (float sr) noexcept
{
    sampleRate = sr;
    for (auto& s : sections)
        s = Section {};
    // The reset coefficients belong to no smoothed cutoff: without this a
    // note whose cutoff happened to equal the last one computed would keep
    // the open filter until its pitch moved.
    lastCutoff = -1.0f;
    cutoffSmoother.setSampleRate (sr);
    shareCoefficients();
}

void KivAm6070::shareCoefficients() noexcept
{
    const Section& s = sections[0];
    for (int lane = 0; lane < 4; ++lane)
        shared.b0[lane] = s.b0;
    shared.b12[0] = shared.b12[1] = s.b1;
    shared.b12[2] = shared.b12[3] = s.b2;
    shared.a12[0] = shared.a12[1] = s.a1;
    shared.a12[2] = shared.a12[3] = s.a2;
}

void KivAm6070::computeCoefficients (float value, float quality) noexcept
{
    float f = value;
    if (f > 1.0f)
    {
        const float inv = 1.0f / f;
        f = (inv * inv + inv) * 0.5f;
    }
    const float q = 1.0f - quality;
    float c = q * q * q * q + f;
    // Also catches a NaN cutoff, which would otherwise poison every state.
    if (! (c >= 0.01f))
        c = 0.01f;
    if (c > 0.999f)
        c = 0.999f;

    const float g = fastTan (c * Dsp::halfPi);
    const float g2 = g * g;
    const float n = 1.0f / (1.0f + 1.4142f * g + g2);
    for (auto& s : sections)
    {
        s.quality = 0.7071f;
        s.g = g;
        s.b0 = g2 * n;
        s.b1 = 2.0f * g2 * n;
        s.b2 = g2 * n;
        s.a1 = (2.0f * g2 - 2.0f) * n;
        s.a2 = (1.0f - 1.4142f * g + g2) * n;
    }
    shareCoefficients();
}

void KivAm6070::updateFrequency (float step, float quality) noexcept
{
    const bool first = firstCall;
    firstCall = false;

    if (first)
        cutoffSmoother.state = step;
    const float value = cutoffSmoother.onePole (step);

    if (value == lastCutoff && ! (first && quality != lastQuality))
        return;

    lastCutoff = value;
    lastQuality = quality;
    computeCoefficients (value, quality);
}

void KivAm6070::reset() noexcept
{
    for (auto& s : sections)
    {
        for (int c = 0; c < 2; ++c)
            s.s1[c] = s.s2[c] = 0.0f;
        s.quality = 0.707f;
    }
    for (int c = 0; c < 2; ++c)
        previous[c] = accumulator[c] = 0;
    firstCall = true;
}

namespace
{
// The reconstruction filter's four sections as a pipeline in two AVX
// registers, sections 1 and 2 in one and 3 and 4 in the other, each
// section's state (s1 left, s1 right, s2 left, s2 right) in a half.
struct SectionPipeline
{
    __m256 b0, b12, a12;
    __m256 first, second;
    // The last outputs of each half as (left, right, left, right): the next
    // section's input one step later.
    __m256 firstOut, secondOut;

    // Both halves of a register through Section::process's arithmetic: the
    // outputs into `out`, the new states into `next`.
    KIV_WIDE_TARGET void sections (const __m256& state, const __m256& x, __m256& out, __m256& next) const noexcept
    {
        const __m256 y = _mm256_add_ps (state, _mm256_mul_ps (b0, x));
        out = _mm256_shuffle_ps (y, y, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 s2 = _mm256_castpd_ps (_mm256_unpackhi_pd (_mm256_castps_pd (state), _mm256_set1_pd (-0.0)));
        next = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (b12, x), s2), _mm256_mul_ps (a12, out));
    }

    // Step t: section 1 takes frame t (`in`, as left, right, left, right),
    // section k frame t - k + 1. A half's new state is kept only where its
    // section has a frame (the blend masks); from step 3 on, section 4's
    // output is frame t - 3.
    template <int firstKeep, int secondKeep>
    KIV_WIDE_TARGET void step (const __m128& in) noexcept
    {
        const __m256 x1 = _mm256_set_m128 (_mm256_castps256_ps128 (firstOut), in);
        const __m256 x2 = _mm256_permute2f128_ps (firstOut, secondOut, 0x21);
        __m256 next1, next2;
        sections (first, x1, firstOut, next1);
        sections (second, x2, secondOut, next2);
        first = _mm256_blend_ps (first, next1, firstKeep);
        second = _mm256_blend_ps (second, next2, secondKeep);
    }

    // Frame t of a run as (left, right, left, right).
    static KIV_WIDE_TARGET __m128 frameAt (const float* frames, int t) noexcept
    {
        return _mm_castpd_ps (_mm_loaddup_pd (reinterpret_cast<const double*> (frames + 2 * t)));
    }

    KIV_WIDE_TARGET void handOut (float* frame) const noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (frame), _mm256_extractf128_ps (secondOut, 1));
    }
};
} // namespace

KIV_WIDE_TARGET void KivAm6070::processFramesWide (float* frames, int n) noexcept
{
    static_assert (numSections == 4, "the pipeline holds two sections a register");
    // The prologue and epilogue take three frames each.
    if (n < 4)
    {
        processFrames (frames, n);
        return;
    }

    SectionPipeline p;
    p.b0 = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (shared.b0));
    p.b12 = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (shared.b12));
    p.a12 = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (shared.a12));
    p.first = _mm256_set_m128 (_mm_loadu_ps (sections[1].s1), _mm_loadu_ps (sections[0].s1));
    p.second = _mm256_set_m128 (_mm_loadu_ps (sections[3].s1), _mm_loadu_ps (sections[2].s1));
    p.firstOut = p.secondOut = _mm256_setzero_ps();
    constexpr int none = 0x00, low = 0x0f, high = 0xf0, both = 0xff;

    p.step<low, none> (SectionPipeline::frameAt (frames, 0));
    p.step<both, none> (SectionPipeline::frameAt (frames, 1));
    p.step<both, low> (SectionPipeline::frameAt (frames, 2));
    for (int t = 3; t < n; ++t)
    {
        p.step<both, both> (SectionPipeline::frameAt (frames, t));
        p.handOut (frames + 2 * (t - 3));
    }
    const __m128 unused = _mm_setzero_ps();
    p.step<high, both> (unused);
    p.handOut (frames + 2 * (n - 3));
    p.step<none, both> (unused);
    p.handOut (frames + 2 * (n - 2));
    p.step<none, high> (unused);
    p.handOut (frames + 2 * (n - 1));

    _mm_storeu_ps (sections[0].s1, _mm256_castps256_ps128 (p.first));
    _mm_storeu_ps (sections[1].s1, _mm256_extractf128_ps (p.first, 1));
    _mm_storeu_ps (sections[2].s1, _mm256_castps256_ps128 (p.second));
    _mm_storeu_ps (sections[3].s1, _mm256_extractf128_ps (p.second, 1));
}
