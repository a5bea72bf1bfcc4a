/*
 * Turns a normalised cutoff and resonance into filter coefficients for every stereo frame and runs
 * both channels through one of three filter paths picked by the model number. The two ladder paths
 * solve their feedback loop in closed form: they predict the fourth stage's output from the stored
 * states, derive the saturated feedback from it and only then advance the stages. They share stage
 * states, coefficient fields and the random generator, whereas the biquad path keeps its own
 * states and recomputes coefficients only when its gliding cutoff or the resonance changes. A rate
 * must be set before the first frame, which the constructor does.
 */
#include "engine/dsp/FilterHandler.h"

#include "platform/hiir/PolyphaseIir2Designer.h"

#include <cmath>
#include <cstdlib>
#include "engine/dsp/kernels/FilterLanes.h"

namespace
{
// Both channels run side by side in one register (see Kernels::Lanes).
using Kernels::lane;
using Kernels::Lanes;
using Kernels::load;
using Kernels::splat;
using Kernels::store;

// The exponent of 2 for the cutoff sum, (140 c - 57) / 12. Modulation can push
// the sum anywhere; every model clamps the resulting frequency far below
// 2^40 * 440 Hz, so capping the exponent there changes nothing audible but
// keeps fastPow2 clear of its overflow (and turns a NaN into the top cutoff).
inline float cutoffExponent (float cutoff) noexcept
{
    // A cutoff of 0 gives -4.75, which is 16.4 Hz on a 440 Hz base; 1 gives 6.92, about 53 kHz
    // before the models' own limits.
    const float p = (140.0f * cutoff - 57.0f) / 12.0f;
    return p < 40.0f ? p : 40.0f;
}

// A NaN fails the first comparison and comes out as lo, which the callers rely on.
inline float clampTo (float x, float lo, float hi) noexcept { return x > lo ? (x < hi ? x : hi) : lo; }

int32_t seedFromRand() noexcept
{
    // A multiplicative generator seeded with 0 would stay at 0, so 0 is replaced. Any other r
    // stays non-zero, because 16807 is odd, and the unsigned product wraps without undefined
    // behaviour.
    const int r = std::rand();
    return r == 0 ? 16807 : (int32_t) ((uint32_t) r * 16807u);
}

float validSampleRate (float sr) noexcept { return sr > 0.0f && std::isfinite (sr) ? sr : 44100.0f; }

struct Taps
{
    // c0 weighs the ladder input, c1 to c4 the stages in order. With the alternating signs { 1, 2,
    // 1 } becomes u - 2 y1 + y2, that is (1 - H)^2 for a one-pole low-pass H: two high-passes in
    // series.
    float c0, c1, c2, c3, c4;
};

// Mixer weights over u and the four stage outputs (signs alternate in the
// mix itself), for models 3 to 11.
constexpr Taps plainLadderTaps[9] = {
    { 0, 0, 0, 0, 1 }, // "LP 4PN"
    { 0, 0, 0, 1, 0 }, // "LP 3PN"
    { 0, 0, 1, 0, 0 }, // "LP 2PN"
    { 0, 1, 0, 0, 0 }, // "LP 1PN"
    { 1, 2, 1, 0, 0 }, // "HP 2PN"
    { 1, 3, 3, 1, 0 }, // "HP 3PN"
    { 0, 0, 1, 2, 1 }, // "BP 4PN"
    { 1, 2, 2, 0, 0 }, // "Notch 2P"
    { 1, 3, 6, 4, 0 }, // "All Pass"
};

// The ladder's four one-pole stages after its input u (trapezoidal, states
// s0..s3), the last fed from the estimate y4e of its own output; returns the
// first three stage outputs.
struct StageOutputs
{
    Lanes y1, y2, y3;
};

// Each output must be formed from the old state before that state is overwritten. G and b satisfy
// 2G = 1 + b, which gives every stage unity gain at DC. The fourth output is not recomputed, since
// y4e already stands for it.
[[gnu::always_inline]] inline StageOutputs runStages (Lanes u, Lanes y4e, Lanes G, Lanes b, Lanes& s0, Lanes& s1, Lanes& s2,
                                                      Lanes& s3) noexcept
{
    const Lanes y1 = s0 + G * u;
    s0 = G * u - b * y1;
    const Lanes y2 = s1 + G * y1;
    s1 = G * y1 - b * y2;
    const Lanes y3 = s2 + G * y2;
    s2 = G * y2 - b * y3;
    s3 = G * y3 - b * y4e;
    return { y1, y2, y3 };
}
} // namespace

//==============================================================================
void FilterHandler::Ladder::setSampleRate (float sr) noexcept
{
    sampleRate = sr;
    invRate = 1.0f / sr;
    // At this limit the tangent's argument in processOversampledLadder is 0.6 pi / 1.3 = 0.46 pi,
    // still below the pole at pi / 2.
    maxFreq = 0.6f * sr;
}

void FilterHandler::Ladder::clearStages() noexcept
{
    for (int i = 0; i < 4; ++i)
        s0[i] = s1[i] = s2[i] = s3[i] = 0.0f;
}

void FilterHandler::Biquads::setSampleRate (float sr) noexcept
{
    clear();
    sampleRate = sr;
    cutoffSmoother.setSampleRate (sr);
}

void FilterHandler::Biquads::clear() noexcept
{
    for (int s = 0; s < numSections; ++s)
        for (int ch = 0; ch < 2; ++ch)
            z1[s][ch] = z2[s][ch] = 0.0;
    // The smoothed cutoff follows a target within 0..1, so -1 matches no value and the next biquad
    // frame has to recompute its coefficients, also after a rate change.
    cachedCutoff = -1.0f;
    cachedResonance = 0.0f;
}

void FilterHandler::Oversampling::clear() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        upsamplers[ch].clear_buffers();
        downsamplers[ch].clear_buffers();
    }
}

//==============================================================================
FilterHandler::FilterHandler()
{
    ladder.generator = ParkMiller (seedFromRand());

    double coefs[numOversamplingCoefs];
    // The design depends only on the normalised transition width of 0.1, so the coefficients hold
    // at any sample rate and setSampleRate need only clear the resampler states.
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coefs, numOversamplingCoefs, 0.1);
    for (int ch = 0; ch < 2; ++ch)
    {
        oversampling.upsamplers[ch].set_coefs (coefs);
        oversampling.downsamplers[ch].set_coefs (coefs);
    }

    setSampleRate (44100.0f);
}

void FilterHandler::setSampleRate (float sampleRate) noexcept
{
    const float sr = validSampleRate (sampleRate);
    ladder.setSampleRate (sr);
    biquads.setSampleRate (sr);
    oversampling.clear();
}

// The biquad cutoff smoother is left alone, so the glide continues from the previous note's
// position.
void FilterHandler::noteStart (float effectiveResonance) noexcept
{
    biquads.clear();
    oversampling.clear();
    if (effectiveResonance < 0.999999f)
        ladder.clearStages();
}

void FilterHandler::process (float& left, float& right, float cutoff, float resonance, int model) noexcept
{
    // The render loop clamps the resonance already; doing it again here is
    // cheap and also turns a NaN into 0.
    const float q = clampTo (resonance, 0.0f, 1.0f);

    // These bounds also protect the table lookup in processLadder: only 3 to 11 get there, giving
    // rows 0 to 8.
    if (model <= 2)
        processOversampledLadder (left, right, cutoff, q, model < 0 ? 0 : model);
    else if (model <= 11)
        processLadder (left, right, cutoff, q, model);
    else
        processBiquads (left, right, cutoff, q);
}

//==============================================================================
void FilterHandler::processOversampledLadder (float& left, float& right, float cutoff, float q, int model) noexcept
{
    auto& lad = ladder;
    const float sr = lad.sampleRate;

    const float f = clampTo (440.0f * fastPow2 (cutoffExponent (cutoff)), 0.0f, lad.maxFreq);
    // For low cutoffs g comes to about 2 pi f / sr, the value for one step per frame. The loop
    // below takes two steps per frame, so the corner lands near 2 f: f = 1000 Hz is heard at about
    // 2 kHz.
    const float w = Dsp::pi * f / (1.3f * sr);
    const float wc = 2.0f * sr * 1.3f * fastTan (w);
    // Also turns a NaN into 0. With wc = 0, G is 0 and b is -1, so the stages simply hold their
    // states.
    lad.wc = wc > 0.0f ? wc : 0.0f;
    const float g = lad.wc * lad.invRate;
    lad.G = g / (g + 2.0f);
    lad.b = (g - 2.0f) / (g + 2.0f);

    // Feedback k divides the low-frequency gain by 1 + k, so the input rises with q. At q = 1 and
    // a low cutoff k is 4.4, and the small-signal gain of 1 / 5.4 is lifted threefold to about
    // 0.56.
    const float inputGain = 2.0f * q + 1.0f;
    const float tilt = 1.0f - 0.1f * f / lad.maxFreq;
    lad.feedback = (1.0f - 0.18f * f / lad.maxFreq) * q * 4.0f * 1.1f;

    // Cleared first because processLadder leaves its own weights in the same fields; each model
    // here then uses a single tap.
    lad.c0 = lad.c1 = lad.c2 = lad.c3 = lad.c4 = 0.0f;
    if (model == 0)
        lad.c4 = 1.7857143f;
    else if (model == 1)
        lad.c2 = 1.6129032f;
    else
        lad.c1 = 1.6129032f;

    // One draw serves both oversampled steps of the frame.
    lad.noise = lad.generator.nextBipolar() * 0.002f;

    float upLeft[2], upRight[2];
    oversampling.upsamplers[0].process_sample (upLeft[0], upLeft[1], left * 0.5f);
    oversampling.upsamplers[1].process_sample (upRight[0], upRight[1], right * 0.5f);

    const Lanes G = splat (lad.G);
    const Lanes b = splat (lad.b);
    const Lanes k = splat (lad.feedback);
    const float G4 = (lad.G * lad.G) * (lad.G * lad.G);
    const Lanes G4v = splat (G4);
    const Lanes feedbackNorm = splat (1.0f / (1.0f + lad.feedback * G4));
    // Opposite dither on the two channels decorrelates their noise floors.
    const Lanes dither = Kernels::pairLanes (lad.noise, -lad.noise);
    const Lanes ditherGain = splat (1.0f) + dither;
    const Lanes ditherOut = splat (0.01f) * dither;
    const Lanes c0 = splat (lad.c0), c1 = splat (lad.c1), c2 = splat (lad.c2), c3 = splat (lad.c3), c4 = splat (lad.c4);

    Lanes s0 = load (lad.s0), s1 = load (lad.s1), s2 = load (lad.s2), s3 = load (lad.s3);
    float outLeft[2], outRight[2];

    for (int j = 0; j < 2; ++j)
    {
        const float gain = j == 0 ? inputGain * tilt : inputGain;
        const Lanes x = Kernels::pairLanes (upLeft[j] * gain, upRight[j] * gain);

        // S is what the stored states alone contribute to the fourth output, so y4 = G^4 u + S.
        // Putting u = x - k y4 into that gives y4 = (G^4 x + S) / (1 + k G^4), with no delay in
        // the loop. For G = 0.5 and k = 4 the divisor is 1.25.
        const Lanes S = ((s0 * G + s1) * G + s2) * G + s3;
        const Lanes y4e = (G4v * x + S) * feedbackNorm;
        // The small offset makes the clipping curve asymmetric around silence.
        const Lanes v = (y4e + splat (0.01f)) * k;
        const Lanes v2 = v * v;
        // The rational curve follows v while it is small, then flattens: v = 1 gives 51 / 65 =
        // 0.78, v = 2 gives 0.98 and v = 10 gives 0.97. This bounds the feedback at high
        // resonance, so a ringing ladder settles instead of growing.
        const Lanes u = x - v * (v2 + splat (50.0f)) / (splat (15.0f) * v2 + splat (50.0f)) * ditherGain;

        const auto [y1, y2, y3] = runStages (u, y4e, G, b, s0, s1, s2, s3);

        const Lanes o = c0 * u - c1 * y1 + c2 * y2 - c3 * y3 + c4 * y4e + ditherOut;
        outLeft[j] = lane (o, 0);
        outRight[j] = lane (o, 1);
    }

    store (lad.s0, s0);
    store (lad.s1, s1);
    store (lad.s2, s2);
    store (lad.s3, s3);

    // The downsampler takes both steps of a channel at once, so it can run only after the loop has
    // filled the pair.
    left = oversampling.downsamplers[0].process_sample (outLeft) * 1.4f;
    right = oversampling.downsamplers[1].process_sample (outRight) * 1.4f;
}

void FilterHandler::processLadder (float& left, float& right, float cutoff, float q, int model) noexcept
{
    auto& lad = ladder;
    const float sr = lad.sampleRate;

    // A slight random detune of up to -0.5 % every sample.
    const float jitter = lad.generator.nextUnipolar();
    // A jitter of 0.5 gives 0.005 * (0.25 - 1), a detune of -0.375 %.
    float f = 2.0f * 440.0f * fastPow2 (cutoffExponent (cutoff)) * (1.0f + 0.005f * (jitter * jitter - 1.0f));
    // Keeps the tangent's argument at or below 0.45 pi, clear of its pole.
    f = clampTo (f, 0.0f, 0.45f * sr);

    const float wc = 2.0f * sr * fastTan (Dsp::pi * f / sr);
    lad.wc = wc > 0.0f ? wc : 0.0f;
    const float g = lad.wc * lad.invRate;
    lad.G = g / (g + 2.0f);
    lad.b = (g - 2.0f) / (g + 2.0f);
    lad.feedback = (1.0f - 0.45f * 0.71f * f / sr) * q * 4.0f;
    const float inputGain = 2.0f * q + 1.0f;

    const Taps& taps = plainLadderTaps[model - 3];
    lad.c0 = taps.c0;
    lad.c1 = taps.c1;
    lad.c2 = taps.c2;
    lad.c3 = taps.c3;
    lad.c4 = taps.c4;

    const Lanes G = splat (lad.G);
    const Lanes b = splat (lad.b);
    const float G4 = (lad.G * lad.G) * (lad.G * lad.G);
    const Lanes x = Kernels::pairLanes (left * inputGain, right * inputGain);

    Lanes s0 = load (lad.s0), s1 = load (lad.s1), s2 = load (lad.s2), s3 = load (lad.s3);

    const Lanes S = ((s0 * G + s1) * G + s2) * G + s3;
    // The same closed-form estimate as in the oversampled ladder, made with linear feedback; the
    // saturation acts only on u.
    const Lanes y4e = (splat (G4) * x + S) * splat (1.0f / (1.0f + lad.feedback * G4));
    // 4 tanh (0.268 k y4e) written as 4 (2 / (1 + e^(-0.536 k y4e)) - 1).
    const Lanes e = Kernels::fastPow2Lanes (splat (-2.0f * 0.268f * lad.feedback * 1.442695f) * y4e);
    // The feedback cannot exceed 4 in either direction. For small signals its slope is 4 * 0.268 =
    // 1.072 times k.
    const Lanes u = x - splat (4.0f) * (splat (2.0f) / (splat (1.0f) + e) - splat (1.0f));

    const auto [y1, y2, y3] = runStages (u, y4e, G, b, s0, s1, s2, s3);

    store (lad.s0, s0);
    store (lad.s1, s1);
    store (lad.s2, s2);
    store (lad.s3, s3);

    const Lanes o = splat (lad.c0) * u - splat (lad.c1) * y1 + splat (lad.c2) * y2 - splat (lad.c3) * y3 + splat (lad.c4) * y4e;
    left = lane (o, 0);
    right = lane (o, 1);
}

void FilterHandler::processBiquads (float& left, float& right, float cutoff, float q) noexcept
{
    auto& bq = biquads;
    const float cs = bq.cutoffSmoother.linear (clampTo (cutoff, 0.0f, 1.0f));

    // While the cutoff glides this runs every sample; once it has settled, the tangent and power
    // are skipped.
    if (cs != bq.cachedCutoff || q != bq.cachedResonance)
    {
        bq.cachedCutoff = cs;
        bq.cachedResonance = q;
        // No exponent cap is needed, as cs stays within 0..1. The lowest result, 32.7 Hz, keeps
        // the tangent above 0 and so K finite.
        const float f = clampTo (2.0f * 440.0f * fastPow2 ((140.0f * cs - 57.0f) / 12.0f), 0.0f, 0.49f * bq.sampleRate);
        const float K = 1.0f / fastTan (Dsp::pi * f / bq.sampleRate);
        // The section's Q is q + 0.707: Butterworth at no resonance, 1.707 at full. All three
        // sections share it, so their peaks multiply.
        const float p = K / (q + 0.707f);
        const float n = 1.0f / (p + 1.0f + K * K);
        bq.b0 = n;
        bq.b1 = 2.0f * n;
        bq.b2 = n;
        bq.a1 = 2.0f * (1.0f - K * K) * n;
        bq.a2 = (1.0f - p + K * K) * n;
    }

    float* channels[2] = { &left, &right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float x = *channels[ch];
        for (int s = 0; s < Biquads::numSections; ++s)
        {
            // Transposed direct form II: the coefficient products stay in
            // single precision, the sums and states in double.
            const float y = (float) ((double) (bq.b0 * x) + bq.z1[s][ch]);
            // z1 must be updated first, because it needs z2 from the previous sample.
            bq.z1[s][ch] = (double) (bq.b1 * x) + bq.z2[s][ch] - (double) (bq.a1 * y);
            bq.z2[s][ch] = (double) (bq.b2 * x) - (double) (bq.a2 * y);
            x = y;
        }
        *channels[ch] = x;
    }
}
