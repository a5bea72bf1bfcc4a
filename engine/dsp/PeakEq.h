#pragma once

#include "core/DspPrimitives.h"
#include "engine/dsp/KivSvfStereo.h"

class ParamHelper;

// Stereo peaking band (the Audio EQ Cookbook peaking biquad) with the
// bandwidth in octaves and a gain of -12..+12 dB. The engine uses one as the
// global equaliser band and two per voice as the fixed 10 kHz "Hiss" boost.
// Everything here runs on the audio thread; coefficients are recomputed only
// when their inputs change.
class PeakEq
{
public:
    // Starts with the coefficients of (10 kHz, 1 octave, gain 0).
    explicit PeakEq (float sampleRate = 44100.0f) noexcept;

    // freq in Hz, bandwidth in octaves, gain 0..1 (0.5 = 0 dB). Out-of-range
    // inputs are limited; the limited values are what is cached.
    void calcCoefficients (float freq, float bandwidth, float gain) noexcept;

    // Stores the new rate and recomputes the coefficients for the neutral
    // setting. The cache is dropped first, so the new rate always takes
    // effect even when the cached inputs equal the neutral setting.
    void setSampleRate (float newSampleRate) noexcept;

    // One sample of one channel (0 = left, 1 = right).
    float process (int channel, float x) noexcept
    {
        float* h = history[channel];
        const float y = b0 * x + b1 * h[0] + b2 * h[1] - a1 * h[2] - a2 * h[3];
        // Adding and removing 0.1 in single precision flushes values below
        // about 1e-8 to zero, so a decaying tail never reaches denormals
        // (the build does not allow re-association, so this is kept).
        const float flushed = (y + 0.1f) - 0.1f;
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = flushed;
        return flushed;
    }

    void processStereo (float& left, float& right) noexcept
    {
        left = process (0, left);
        right = process (1, right);
    }

    int gainRange = 12;
    float sampleRate = 44100.0f;
    float a1 = 0.0f, a2 = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    // Per channel: x[n-1], x[n-2], y[n-1], y[n-2].
    float history[2][4] {};
    float cachedFreq = 0.0f, cachedBandwidth = 0.0f, cachedGain = 0.0f;
};

// The global equaliser section: the peaking band followed by the 12 dB/octave
// high-pass, both run only while the EQ switch is on (the caller tests it).
struct EqualiserSettings
{
    // Initialised to the parameters' shaped defaults.
    float freq = 3780.0f;        // Hz
    float bandwidth = 1.05f;     // octaves
    float gain = 0.5f;           // 0..1, 0.5 = unity
    float highPassCutoff = 0.0f; // normalised cutoff of the state-variable filter

    // The effective values of "effecteq1freq", "effecteq1q", "effecteq1amount"
    // and "effecteqhp".
    static EqualiserSettings fromParams (const ParamHelper& params) noexcept;
};

inline void processEqualiser (PeakEq& band, KivSvfStereo& highPass, float& left, float& right,
                              const EqualiserSettings& s) noexcept
{
    band.calcCoefficients (s.freq, s.bandwidth, s.gain);
    band.processStereo (left, right);
    highPass.setParams (s.highPassCutoff, 0.0f);
    left = highPass.process (0, left).hp;
    right = highPass.process (1, right).hp;
}
