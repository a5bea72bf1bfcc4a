#pragma once

#include "core/DspPrimitives.h"
#include "platform/hiir/Downsampler2x.h"
#include "platform/hiir/Upsampler2x.h"

// The stereo voice filter: thirteen models chosen per sample.
//
// Models 0 to 2 ("LP 4P", "LP 2P", "LP 1P") are a four-stage zero-delay-
// feedback ladder run at twice the sample rate between half-band
// resamplers, with a soft-clipped, dithered feedback. Models 3 to 11 are a
// ladder at the plain rate with a tanh feedback and a mixer over the stage
// outputs (low-, high- and band-passes, a notch and the "All Pass" mix).
// Model 12 ("BW 6P") is three identical double-precision biquad low-passes
// behind a slow cutoff glide. Both ladders share their stage states, so a
// change of model while a note sounds carries on from where the other left.
//
// Each voice owns one. Everything runs on the audio thread: construction
// (which designs the resampling filters) happens before the first frame,
// and neither process() nor setSampleRate() nor noteStart() allocates.
class FilterHandler
{
public:
    static constexpr int numModels = 13;
    static constexpr int numOversamplingCoefs = 8;

    FilterHandler();

    // Filters one stereo frame in place.
    //
    // @param cutoff     the normalised cutoff sum, not clamped: the cutoff in
    // Hz is 880 * 2^((140 c - 57) / 12) (for models 0 to 2
    // half of that at twice the rate)
    // @param resonance  0..1; values outside are clamped
    // @param model      0..12; values outside are clamped
    void process (float& left, float& right, float cutoff, float resonance, int model) noexcept;

    // Takes a new sample rate (44100 when not positive): re-derives the
    // ladder limits, clears the biquads, their cached coefficients and the
    // resampler states, and restarts the biquad cutoff glide from 0.
    void setSampleRate (float sampleRate) noexcept;

    // Note start: clears the biquads, their cached cutoff and the resampler
    // states; the ladder stages only while the effective resonance is below
    // 0.999999, so that a self-oscillating ladder keeps ringing into the
    // next note.
    void noteStart (float effectiveResonance) noexcept;

private:
    struct Ladder
    {
        float G = 0.0f;
        float b = -1.0f;
        float wc = 0.0f;
        float invRate = 1.0f / 44100.0f;
        // Stage states: lane 0 left, lane 1 right, lanes 2 and 3 unused.
        alignas (16) float s0[4] {};
        alignas (16) float s1[4] {};
        alignas (16) float s2[4] {};
        alignas (16) float s3[4] {};
        float feedback = 0.0f;
        float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f, c4 = 0.0f;
        float sampleRate = 44100.0f;
        ParkMiller generator;
        float maxFreq = 0.6f * 44100.0f;
        float noise = 0.0f;

        void setSampleRate (float sr) noexcept;
        void clearStages() noexcept;
    };

    struct Biquads
    {
        static constexpr int numSections = 3;
        double z1[numSections][2] {};
        double z2[numSections][2] {};
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float cachedCutoff = -1.0f;
        float cachedResonance = 0.0f;
        float sampleRate = 44100.0f;
        Smoother cutoffSmoother { 10000.0f };

        void setSampleRate (float sr) noexcept;
        void clear() noexcept;
    };

    struct Oversampling
    {
        hiir::Upsampler2x<numOversamplingCoefs> upsamplers[2];
        hiir::Downsampler2x<numOversamplingCoefs> downsamplers[2];

        void clear() noexcept;
    };

    void processOversampledLadder (float& left, float& right, float cutoff, float resonance, int model) noexcept;
    void processLadder (float& left, float& right, float cutoff, float resonance, int model) noexcept;
    void processBiquads (float& left, float& right, float cutoff, float resonance) noexcept;

    Ladder ladder;
    Biquads biquads;
    Oversampling oversampling;
};
