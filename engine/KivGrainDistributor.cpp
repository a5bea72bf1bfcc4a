#include "engine/KivGrainDistributor.h"

#include <cmath>
#include <emmintrin.h>
#include "samples/MappedSample.h"

namespace
{
// Bounds of a grain's pitch step. Far outside what any note asks for; they
// keep a broken spread or pitch from stalling a grain (step 0 or NaN) or
// from reading without end for one output frame.
constexpr float minStep = 1.0f / 65536.0f;
constexpr float maxStep = 4096.0f;

float orZero (float x) noexcept
{
    return x == x ? x : 0.0f;
}
} // namespace

KivGrainDistributor::KivGrainDistributor (int32_t seed) noexcept
    : random (seed)
{
    for (int i = 0; i < numGrains; ++i)
        grains[i].index = i;
}

void KivGrainDistributor::setNoteOn (MappedSample* m) noexcept
{
    mapping = m;
    startPending = burstPending = true;
    sampleCounter = 0;
    panSign = 1.0f;
    grainCount = 0;
    running = fading = raising = 0;
    for (auto& g : grains)
        g.reset();
    for (int32_t& b : buffered)
        b = 0;
}

bool KivGrainDistributor::startGrain (int index, float step, int32_t length, int32_t position, float pitchSpread,
                                      float positionSpread, float stereoSpread, float windowType, float direction,
                                      float randomOctave, int32_t windowStart) noexcept
{
    KivGrain& grain = grains[index];
    if (! grain.window.done)
        return false;

    grain.setSource (mapping);
    const int32_t R = grain.frames;

    if (randomOctave > 0.0f)
    {
        const float u = random.nextUnipolar();
        if (u > 1.0f - 0.8f * randomOctave)
            step *= 2.0f;
        if (u > 1.0f - 0.1f * randomOctave)
            step *= 2.0f;
    }

    // Four draws in this order, whatever the settings.
    const float rho1 = random.nextBipolar();
    const float rho2 = random.nextBipolar();
    const float u3 = random.nextUnipolar();
    const float u4 = random.nextUnipolar();

    float offset = orZero (rho1 * (positionSpread * positionSpread) * 88200.0f);
    offset = offset > -1.0e9f ? (offset < 1.0e9f ? offset : 1.0e9f) : -1.0e9f;
    int64_t p = (int64_t) offset + position;
    p = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
    p = p > 0 ? p : 0;

    float e = orZero (rho2 * (pitchSpread * pitchSpread)) + 1.0f;
    e = e > -126.0f ? (e < 126.0f ? e : 126.0f) : -126.0f;
    float pitched = step + step * 0.5f * (fastPow2 (e) - 2.0f);
    pitched = pitched >= minStep ? (pitched <= maxStep ? pitched : maxStep) : minStep;

    float sigma = u3 * stereoSpread * panSign + 0.5f;
    sigma = sigma > 0.0f ? (sigma < 1.0f ? sigma : 1.0f) : (sigma == sigma ? 0.0f : 0.5f);

    int32_t sourceFrames = length < R - 2 ? length : R - 2;
    sourceFrames = sourceFrames > 0 ? sourceFrames : 0;
    const double fit = std::trunc ((double) sourceFrames / (double) pitched);
    const int32_t n = fit < (double) (R - 2) ? (int32_t) fit : (R - 2 > 0 ? R - 2 : 0);

    grain.window.start (n, windowType, windowStart);

    const bool forward = ! (orZero (direction) > u4);
    int32_t start;
    if (forward)
    {
        const int64_t last = (int64_t) R - 1 - sourceFrames;
        start = (int32_t) (p < last ? p : last);
        start = start > 0 ? start : 0;
    }
    else
    {
        const int64_t latest = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
        start = (int32_t) (latest > sourceFrames + 1 ? latest : sourceFrames + 1);
    }

    grain.position = start;
    grain.step = pitched;
    grain.backward = ! forward;
    grain.index = index;
    grain.direction = forward ? 1 : -1;
    grain.gainLeft = 1.0f - sigma * sigma;
    grain.gainRight = 1.0f - (1.0f - sigma) * (1.0f - sigma);

    const KivGrainWindowMulti& w = grain.window;
    const uint32_t bit = 1u << index;
    counter[index] = w.counter;
    lastCounter[index] = w.end - 1;
    halfLength[index] = w.halfLength;
    windowLength[index] = w.length;
    inverseFade[index] = w.inverseFade;
    mix[index] = w.mix;
    oneMinusMix[index] = 1.0f - w.mix;
    phasePerFrame[index] = w.phasePerFrame;
    fading = w.fadeLength != 0 ? fading | bit : fading & ~bit;
    raising = w.mix < 1.0f && w.period > 0 ? raising | bit : raising & ~bit;
    gains[2 * index] = grain.gainLeft;
    gains[2 * index + 1] = grain.gainRight;

    running |= bit;
    sampleCounter = 0;
    startPending = false;
    ++grainCount;
    panSign = -panSign;
    return true;
}

bool KivGrainDistributor::refill (int i) noexcept
{
    // Called with nothing buffered. The grain's state is taken into locals
    // for the loop and written back at its end.
    KivGrain& g = grains[i];
    const float* const audio = g.audio;
    const int32_t frames = g.frames; // 0 without audio
    const int32_t direction = g.direction;
    const float step = g.step;
    int32_t position = g.position;
    float phase = g.phase;
    bool pending = g.sourcePending;
    int32_t count = 0;
    bool filled = true;
    for (;;)
    {
        if (! pending)
        {
            if ((uint32_t) position >= (uint32_t) frames) // before the start or past the end
            {
                filled = false;
                break;
            }
            for (int k = 9; k > 1; --k)
                g.history[k] = g.history[k - 2];
            g.history[0] = audio[2 * position];
            g.history[1] = audio[2 * position + 1];
            // Two dozen grains per layer read the zone at as many places:
            // more streams than the hardware prefetcher follows, so the
            // frames a few cache lines ahead are asked for here (a prefetch
            // outside the zone is harmless).
            __builtin_prefetch ((const void*) ((uintptr_t) (audio + 2 * position)
                                               + (uintptr_t) (intptr_t) (8 * KivGrainMaths::prefetchFrames * direction)));
            pending = true;
        }

        // At most one buffer per refill: a step far below 1 finishes this
        // source frame in the next refills, from the same phase.
        if (phase <= 1.0f)
        {
            bufferPhase[i] = phase;
            bufferStep[i] = step;
            do
            {
                ++count;
                phase += step;
            } while (phase <= 1.0f && count < KivGrain::bufferFrames);
            if (phase <= 1.0f)
                break;
        }

        phase -= 1.0f;
        if ((uint32_t) g.index < (uint32_t) MappedSample::numTrackedVoices)
            g.mapping->playPositions[g.index] = position;
        position += direction;
        pending = false;
        if (count > 0)
            break;
    }
    g.position = position;
    g.phase = phase;
    g.sourcePending = pending;
    buffered[i] = count;
    return filled;
}

namespace
{
// Lane masks for the 16 patterns of four bits.
struct LaneMasks
{
    alignas (16) int32_t m[16][4];
    constexpr LaneMasks() : m {}
    {
        for (int b = 0; b < 16; ++b)
            for (int k = 0; k < 4; ++k)
                m[b][k] = (b >> k) & 1 ? -1 : 0;
    }
};
constexpr LaneMasks laneMasks;

inline __m128i laneMask (uint32_t bits) noexcept
{
    return _mm_load_si128 (reinterpret_cast<const __m128i*> (laneMasks.m[bits]));
}

inline __m128 select (__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
}

// fastSin, lane by lane.
inline __m128 fastSin4 (__m128 x) noexcept
{
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128 sign = _mm_and_ps (x, signBit);
    const __m128 magnitude = _mm_andnot_ps (signBit, x);
    const __m128 y = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (1.2732395f), x),
                                 _mm_mul_ps (_mm_mul_ps (_mm_set1_ps (0.40528473f), x), magnitude));
    const __m128 y2 = _mm_mul_ps (y, y);
    // -s c1, s c2 and s c3 for s = +-1: the constants with the sign flipped.
    const __m128 c1 = _mm_xor_ps (_mm_set1_ps (-0.0032225901f), sign);
    const __m128 c2 = _mm_xor_ps (_mm_set1_ps (0.015124941f), sign);
    const __m128 c3 = _mm_xor_ps (_mm_set1_ps (0.20363937f), sign);
    __m128 p = _mm_add_ps (_mm_mul_ps (c1, y2), c2);
    p = _mm_add_ps (_mm_mul_ps (p, y2), c3);
    return _mm_add_ps (_mm_mul_ps (p, y2), _mm_mul_ps (_mm_set1_ps (0.78444487f), y));
}

// Left and right of one tap of two grains: [l0, r0, l1, r1].
inline __m128 taps (const float* first, const float* second) noexcept
{
    const __m128 low = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (first)));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (second));
}

// h0 w0 + h1 w1 + h2 w2 + h3 w3 + h4 w4 for the two grains of a pair.
inline __m128 interpolate (const KivGrain& g0, const KivGrain& g1, const __m128* w) noexcept
{
    __m128 sum = _mm_mul_ps (taps (g0.history, g1.history), w[0]);
    for (int k = 1; k < 5; ++k)
        sum = _mm_add_ps (sum, _mm_mul_ps (taps (g0.history + 2 * k, g1.history + 2 * k), w[k]));
    return sum;
}
} // namespace

void KivGrainDistributor::process (float* left, float* right) noexcept
{
    __m128 sum = _mm_setzero_ps(); // left, right
    for (int s = 0; s < numGrains; s += 4)
    {
        uint32_t lanes = (running >> s) & 15u;
        if (lanes == 0)
            continue;

        // Windows that end now play nothing and free their slot.
        const __m128i now = _mm_load_si128 (reinterpret_cast<const __m128i*> (counter + s));
        const __m128i last = _mm_load_si128 (reinterpret_cast<const __m128i*> (lastCounter + s));
        const uint32_t ending = lanes & ~(uint32_t) _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (now, last)));
        if (ending != 0)
        {
            for (uint32_t e = ending; e != 0; e &= e - 1)
                grains[s + __builtin_ctz (e)].window.done = true;
            running &= ~(ending << s);
            lanes &= ~ending;
            if (lanes == 0)
                continue;
        }

        // Every window still running moves on after this frame.
        const __m128i stepped = _mm_sub_epi32 (now, laneMask (lanes));
        _mm_store_si128 (reinterpret_cast<__m128i*> (counter + s), stepped);

        // Grains whose buffer is empty refill it; one that has read past the
        // zone plays nothing.
        const __m128i held = _mm_load_si128 (reinterpret_cast<const __m128i*> (buffered + s));
        const uint32_t empty = (uint32_t) _mm_movemask_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (held, _mm_set1_epi32 (1))));
        for (uint32_t e = lanes & empty; e != 0; e &= e - 1)
        {
            const int k = __builtin_ctz (e);
            if (! refill (s + k))
                lanes &= ~(1u << k);
        }
        if (lanes == 0)
            continue;

        // The window values, at the counters before the step.
        const __m128i count = _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (counter + s)), laneMask (lanes));
        __m128 lin = _mm_set1_ps (1.0f);
        const uint32_t fadingLanes = (fading >> s) & lanes;
        if (fadingLanes != 0)
        {
            const __m128i half = _mm_load_si128 (reinterpret_cast<const __m128i*> (halfLength + s));
            const __m128i length = _mm_load_si128 (reinterpret_cast<const __m128i*> (windowLength + s));
            const __m128i below = _mm_cmplt_epi32 (count, half);
            const __m128i d = _mm_or_si128 (_mm_and_si128 (below, count), _mm_andnot_si128 (below, _mm_sub_epi32 (length, count)));
            const __m128 ramp = _mm_mul_ps (_mm_cvtepi32_ps (d), _mm_load_ps (inverseFade + s));
            lin = select (_mm_castsi128_ps (laneMask (fadingLanes)), _mm_min_ps (ramp, lin), lin);
        }
        __m128 raised = _mm_setzero_ps();
        const uint32_t raisingLanes = (raising >> s) & lanes;
        if (raisingLanes != 0)
        {
            // sin (2 pi counter / period + pi / 2) through the half-turn wrap,
            // as the window computes it.
            const __m128 a = _mm_add_ps (_mm_mul_ps (_mm_load_ps (phasePerFrame + s), _mm_cvtepi32_ps (count)), _mm_set1_ps (Dsp::halfPi));
            const __m128 turns = _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_mul_ps (a, _mm_set1_ps (Dsp::invTwoPi))));
            const __m128 w = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (Dsp::twoPi), _mm_add_ps (turns, _mm_set1_ps (0.5f))), a);
            const __m128 r = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (_mm_set1_ps (1.0f), fastSin4 (w)));
            raised = _mm_and_ps (_mm_castsi128_ps (laneMask (raisingLanes)), r);
        }
        const __m128 v = _mm_add_ps (_mm_mul_ps (_mm_load_ps (oneMinusMix + s), raised), _mm_mul_ps (_mm_load_ps (mix + s), lin));

        const __m128 x = _mm_load_ps (bufferPhase + s);
        const __m128 a = _mm_sub_ps (_mm_set1_ps (-1.0f), x);
        const __m128 b = _mm_xor_ps (x, _mm_set1_ps (-0.0f));
        const __m128 c = _mm_sub_ps (_mm_set1_ps (1.0f), x);
        const __m128 d = _mm_sub_ps (_mm_set1_ps (2.0f), x);
        const __m128 e = _mm_sub_ps (_mm_set1_ps (-2.0f), x);
        const __m128 ab = _mm_mul_ps (a, b), cd = _mm_mul_ps (c, d);
        const __m128 negate = _mm_set1_ps (-0.0f);
        const __m128 w[5] {
            _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (ab, c), e), _mm_set1_ps (1.0f / 24.0f)),
            _mm_xor_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (ab, d), e), _mm_set1_ps (1.0f / 6.0f)), negate),
            _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (a, cd), e), _mm_set1_ps (0.25f)),
            _mm_xor_ps (_mm_mul_ps (_mm_mul_ps (_mm_mul_ps (b, cd), e), _mm_set1_ps (1.0f / 6.0f)), negate),
            _mm_mul_ps (_mm_mul_ps (ab, cd), _mm_set1_ps (1.0f / 24.0f)),
        };

        const __m128 on = _mm_castsi128_ps (laneMask (lanes));
        _mm_store_ps (bufferPhase + s, _mm_add_ps (x, _mm_and_ps (_mm_load_ps (bufferStep + s), on)));
        _mm_store_si128 (reinterpret_cast<__m128i*> (buffered + s),
                         _mm_add_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (buffered + s)), _mm_castps_si128 (on)));

        // Pairs of grains: lanes [l, r] of slot s + k and [l, r] of s + k + 1.
        if ((lanes & 3u) != 0)
        {
            __m128 wp[5];
            for (int k = 0; k < 5; ++k)
                wp[k] = _mm_unpacklo_ps (w[k], w[k]);
            const __m128 out = _mm_mul_ps (_mm_mul_ps (interpolate (grains[s], grains[s + 1], wp), _mm_unpacklo_ps (v, v)),
                                           _mm_load_ps (gains + 2 * s));
            if ((lanes & 1u) != 0)
                sum = _mm_add_ps (sum, out);
            if ((lanes & 2u) != 0)
                sum = _mm_add_ps (sum, _mm_movehl_ps (out, out));
        }
        if ((lanes & 12u) != 0)
        {
            __m128 wp[5];
            for (int k = 0; k < 5; ++k)
                wp[k] = _mm_unpackhi_ps (w[k], w[k]);
            const __m128 out = _mm_mul_ps (_mm_mul_ps (interpolate (grains[s + 2], grains[s + 3], wp), _mm_unpackhi_ps (v, v)),
                                           _mm_load_ps (gains + 2 * s + 4));
            if ((lanes & 4u) != 0)
                sum = _mm_add_ps (sum, out);
            if ((lanes & 8u) != 0)
                sum = _mm_add_ps (sum, _mm_movehl_ps (out, out));
        }
    }
    *left = _mm_cvtss_f32 (sum);
    *right = _mm_cvtss_f32 (_mm_shuffle_ps (sum, sum, 1));
}
