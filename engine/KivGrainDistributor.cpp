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

float orZero (float x) noexcept { return x == x ? x : 0.0f; }
} // namespace

KivGrainDistributor::KivGrainDistributor (int32_t seed) noexcept : random (seed)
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
    running = fresh = 0;
    offset = 0;
    sumsDue = true;
    for (uint32_t& e : ends)
        e = 0;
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
    Slot& slot = slots[index];
    slot.life = w.end - 1 - w.counter > 0 ? w.end - 1 - w.counter : 0;
    slot.counter = w.counter;
    slot.ownReads = 0;
    slot.failed = false;
    slot.fading = w.fadeLength != 0;
    slot.raising = w.mix < 1.0f && w.period > 0;
    slot.halfLength = w.halfLength;
    slot.windowLength = w.length;
    slot.inverseFade = w.inverseFade;
    slot.mix = w.mix;
    slot.oneMinusMix = 1.0f - w.mix;
    slot.phasePerFrame = w.phasePerFrame;
    slot.gainLeft = grain.gainLeft;
    slot.gainRight = grain.gainRight;
    // The slot's history, oldest first in the grain's direction.
    for (int k = 0; k < 5; ++k)
    {
        slot.line[2 * (4 - k * grain.direction)] = grain.history[2 * k];
        slot.line[2 * (4 - k * grain.direction) + 1] = grain.history[2 * k + 1];
    }
    slot.tap = slot.line + 8;
    fresh |= bit;

    running |= bit;
    sampleCounter = 0;
    startPending = false;
    ++grainCount;
    panSign = -panSign;
    return true;
}

namespace
{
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

// Left and right of one tap of two frames: [l0, r0, l1, r1].
inline __m128 taps (const float* first, const float* second) noexcept
{
    const __m128 low = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (first)));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (second));
}

// h0 w0 + h1 w1 + h2 w2 + h3 w3 + h4 w4 for two frames, their taps `back`
// floats apart going back in time.
inline __m128 interpolate (const float* t0, const float* t1, std::ptrdiff_t back, const __m128* w) noexcept
{
    __m128 sum = _mm_mul_ps (taps (t0, t1), w[0]);
    for (int k = 1; k < 5; ++k)
        sum = _mm_add_ps (sum, _mm_mul_ps (taps (t0 - k * back, t1 - k * back), w[k]));
    return sum;
}

// Taps for the frames past a grain's last in a group of four.
alignas (16) const float silentTaps[20] {};
} // namespace

void KivGrainDistributor::render (int i, int from) noexcept
{
    Slot& slot = slots[i];
    const int32_t n = slot.life < chunkFrames - from ? slot.life : chunkFrames - from;
    slot.life -= n;
    if (slot.life == 0 && from + n < chunkFrames)
    {
        // From the frame the window ends in the slot adds nothing to the
        // chunk's sums.
        ends[from + n] |= 1u << i;
        for (int f = 2 * (from + n); f < rowFloats; ++f)
            rendered[i][f] = 0.0f;
    }
    if (n == 0)
        return;

    // The phase and the newest tap of every frame, refilling as the scalar
    // grain does; the grain's state is taken into locals for the loop.
    alignas (16) float phases[chunkFrames + 3];
    const float* newest[chunkFrames + 3];
    int32_t played = 0;
    KivGrain& g = grains[i];
    const float* tap = slot.tap;
    const int32_t startPosition = g.position;
    if (! slot.failed)
    {
        const float* const audio = g.audio;
        const int32_t frames = g.frames; // 0 without audio
        const int32_t direction = g.direction;
        const float step = g.step;
        int32_t position = g.position;
        float phase = g.phase;
        bool pending = g.sourcePending;
        int32_t count = buffered[i];
        float x = bufferPhase[i];
        float xStep = bufferStep[i];
        int32_t own = slot.ownReads;
        // Once the taps lie in the zone and a source frame can't give a full
        // buffer, the frames run in the tight loop below.
        const bool steady = step >= 1.0f / 128.0f;
        for (; played < n; ++played)
        {
            if (own == 5 && steady)
                break;
            if (count < 1)
            {
                // A refill: the output frames of the next source frame that
                // has any, at most bufferFrames of them (a step far below 1
                // finishes a source frame in the next refills, from the same
                // phase).
                bool filled = true;
                count = 0;
                for (;;)
                {
                    if (! pending)
                    {
                        if ((uint32_t) position >= (uint32_t) frames) // before the start or past the end
                        {
                            filled = false;
                            break;
                        }
                        if (own >= 4)
                        {
                            own = 5;
                            tap = audio + 2 * position;
                        }
                        else
                        {
                            ++own;
                            float* const to = slot.line + 2 * (4 + own * direction);
                            to[0] = audio[2 * position];
                            to[1] = audio[2 * position + 1];
                            tap = to;
                        }
                        pending = true;
                    }
                    if (phase <= 1.0f)
                    {
                        x = phase;
                        xStep = step;
                        do
                        {
                            ++count;
                            phase += step;
                        } while (phase <= 1.0f && count < KivGrain::bufferFrames);
                        if (phase <= 1.0f)
                            break;
                    }
                    phase -= 1.0f;
                    position += direction;
                    pending = false;
                    if (count > 0)
                        break;
                }
                if (! filled)
                {
                    slot.failed = true;
                    break;
                }
            }
            phases[played] = x;
            newest[played] = tap;
            x += xStep;
            --count;
        }

        if (played < n && ! slot.failed)
        {
            // The same frames without the buffer: a buffer is the frames of
            // one source frame, and its phases are the grain's own, so the
            // phase is stepped once per frame and the source frame finished
            // after its last one instead of at its refill. A buffer in play
            // has finished its source frame already: taken back.
            if (count > 0)
            {
                phase = x;
                position -= direction;
                pending = true;
            }
            for (; played < n; ++played)
            {
                if (! pending)
                {
                    bool filled = true;
                    for (;;)
                    {
                        if ((uint32_t) position >= (uint32_t) frames) // before the start or past the end
                        {
                            filled = false;
                            break;
                        }
                        if (phase <= 1.0f)
                            break;
                        phase -= 1.0f;
                        position += direction;
                    }
                    if (! filled)
                    {
                        slot.failed = true;
                        break;
                    }
                    pending = true;
                }
                phases[played] = phase;
                newest[played] = audio + 2 * position;
                phase += step;
                if (! (phase <= 1.0f))
                {
                    phase -= 1.0f;
                    position += direction;
                    pending = false;
                }
            }
            tap = audio + 2 * (pending ? position : position - direction);
            count = 0;
            if (pending)
            {
                // Back to a buffer: the frames left of this source frame,
                // and the source frame finished.
                x = phase;
                xStep = step;
                do
                {
                    ++count;
                    phase += step;
                } while (phase <= 1.0f);
                phase -= 1.0f;
                position += direction;
                pending = false;
            }
        }
        g.position = position;
        g.phase = phase;
        g.sourcePending = pending;
        buffered[i] = count > 0 ? count : 0;
        bufferPhase[i] = x;
        bufferStep[i] = xStep;
        slot.ownReads = own;
        slot.tap = tap;
    }

    // The frames themselves, four at a time in SSE lanes: the window at
    // counters c .. c + 3, the five Lagrange weights, two frames' left and
    // right per register.
    const std::ptrdiff_t back = 2 * g.direction;
    float* const out = rendered[i] + 2 * from;
    int f = 0;
    if (played > 0)
    {
        for (int k = played; (k & 3) != 0; ++k)
        {
            phases[k] = 0.0f;
            newest[k] = silentTaps + 10;
        }
        const __m128i counterStep = _mm_set_epi32 (3, 2, 1, 0);
        const __m128 gain = _mm_setr_ps (slot.gainLeft, slot.gainRight, slot.gainLeft, slot.gainRight);
        const __m128 mix = _mm_set1_ps (slot.mix), oneMinusMix = _mm_set1_ps (slot.oneMinusMix);
        for (; f < played; f += 4)
        {
            const __m128i count = _mm_add_epi32 (_mm_set1_epi32 (slot.counter + f), counterStep);
            __m128 lin = _mm_set1_ps (1.0f);
            if (slot.fading)
            {
                const __m128i half = _mm_set1_epi32 (slot.halfLength);
                const __m128i length = _mm_set1_epi32 (slot.windowLength);
                const __m128i below = _mm_cmplt_epi32 (count, half);
                const __m128i d = _mm_or_si128 (_mm_and_si128 (below, count),
                                                _mm_andnot_si128 (below, _mm_sub_epi32 (length, count)));
                const __m128 ramp = _mm_mul_ps (_mm_cvtepi32_ps (d), _mm_set1_ps (slot.inverseFade));
                lin = _mm_min_ps (ramp, lin);
            }
            __m128 raised = _mm_setzero_ps();
            if (slot.raising)
            {
                // sin (2 pi counter / period + pi / 2) through the half-turn
                // wrap, as the window computes it.
                const __m128 a = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (slot.phasePerFrame), _mm_cvtepi32_ps (count)),
                                             _mm_set1_ps (Dsp::halfPi));
                const __m128 turns = _mm_cvtepi32_ps (_mm_cvttps_epi32 (_mm_mul_ps (a, _mm_set1_ps (Dsp::invTwoPi))));
                const __m128 w = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (Dsp::twoPi), _mm_add_ps (turns, _mm_set1_ps (0.5f))), a);
                raised = _mm_mul_ps (_mm_set1_ps (0.5f), _mm_sub_ps (_mm_set1_ps (1.0f), fastSin4 (w)));
            }
            const __m128 v = _mm_add_ps (_mm_mul_ps (oneMinusMix, raised), _mm_mul_ps (mix, lin));

            const __m128 x = _mm_load_ps (phases + f);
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

            __m128 wp[5];
            for (int k = 0; k < 5; ++k)
                wp[k] = _mm_unpacklo_ps (w[k], w[k]);
            const __m128 first = _mm_mul_ps (
                _mm_mul_ps (interpolate (newest[f], newest[f + 1], back, wp), _mm_unpacklo_ps (v, v)), gain);
            for (int k = 0; k < 5; ++k)
                wp[k] = _mm_unpackhi_ps (w[k], w[k]);
            const __m128 second = _mm_mul_ps (
                _mm_mul_ps (interpolate (newest[f + 2], newest[f + 3], back, wp), _mm_unpackhi_ps (v, v)), gain);
            if (f + 4 <= n)
            {
                _mm_storeu_ps (out + 2 * f, first);
                _mm_storeu_ps (out + 2 * f + 4, second);
            }
            else
            {
                // The chunk ends within this group.
                alignas (16) float last[8];
                _mm_store_ps (last, first);
                _mm_store_ps (last + 4, second);
                for (int k = 0; k < 2 * (n - f); ++k)
                    out[2 * f + k] = last[k];
            }
        }
    }
    // Past the zone a grain plays nothing; adding 0 leaves every sum as it
    // is, since a sum started from 0 is never -0.
    for (f = played; f < n; ++f)
        out[2 * f] = out[2 * f + 1] = 0.0f;
    slot.counter += n;

    if (g.position != startPosition && (uint32_t) g.index < (uint32_t) MappedSample::numTrackedVoices)
        g.mapping->playPositions[g.index] = g.position - g.direction;
    // The history the next grain in this slot starts from.
    for (int k = 0; k < 5; ++k)
    {
        g.history[2 * k] = tap[-k * back];
        g.history[2 * k + 1] = tap[-k * back + 1];
    }
}
