#pragma once

#include <cmath>
#include <cstdint>
#include "core/DspPrimitives.h"
#include "engine/dsp/kernels/FilterLanes.h"
#include "engine/dsp/kernels/Kernels.h"

// Reconstruction low-pass of a layer's converter model: four identical
// two-pole Butterworth sections in series whose cutoff follows the
// converter's phase step (smoothed), so the output converter never plays
// back more than the converter rate can carry. It also holds the state of
// the "Emu II" differential coder. Audio thread only; owned by value by
// KivDacResampler.
class KivAm6070
{
public:
    static constexpr int numSections = 4;

    struct Section
    {
        float s1[2] {}, s2[2] {};
        float g = 637.36224f;
        float quality = 0.7071f;
        float b0 = 0.99778366f, b1 = 1.9955673f, b2 = 0.99778366f;
        float a1 = 1.9955624f, a2 = 0.99557227f;

        // Transposed direct form II, one channel.
        float process (int channel, float x) noexcept
        {
            const float y = s1[channel] + b0 * x;
            s1[channel] = b1 * x + s2[channel] - a1 * y;
            s2[channel] = b2 * x - a2 * y;
            return y;
        }
    };

    KivAm6070() noexcept;

    // Every section gets the coefficients of the highest cutoff and the
    // cutoff smoother restarts at the new rate.
    void setSampleRate (float sampleRate) noexcept;

    // Follows the converter's phase step (converter samples per host frame)
    // with the "DAC Q" quality: the smoothed step sets the cutoff relative to
    // the host Nyquist; a lower quality opens the filter.
    // True when the cutoff had settled at this step, so that nothing changed
    // (and nothing will for the same step).
    bool setFrequency (float step, float quality) noexcept
    {
        // The common case, a settled cutoff, without a call.
        if (! firstCall && ! (std::fabs (step - cutoffSmoother.state) > 1e-7f) && cutoffSmoother.state == lastCutoff)
            return true;
        updateFrequency (step, quality);
        return false;
    }

    // One frame through the four sections, in place, each channel doing
    // exactly the arithmetic of Section::process.
    [[gnu::always_inline]] void process (float& left, float& right) noexcept
    {
        Kernels::reconstructFrame (sectionStates(), left, right);
    }

    // process over n frames (left and right interleaved) in place, as n
    // process calls would give them, through the kernels' build of the loop.
    void processFrames (const Kernels::Table& kernels, float* frames, int n) noexcept
    {
        kernels.reconstructFrames (sectionStates(), frames, n);
    }

    // Note start: section states, section qualities and the differential
    // coder cleared; the next setFrequency is a first call.
    void reset() noexcept;

    Section sections[numSections];
    // The sections' coefficients (always the same for all four), each in
    // every lane, for the kernels.
    struct SharedCoefficients
    {
        alignas (16) float b0[4];
        // (b1, b1, b2, b2) and (a1, a1, a2, a2).
        alignas (16) float b12[4];
        alignas (16) float a12[4];
    };
    SharedCoefficients shared;
    Smoother cutoffSmoother { 200.0f, 44100.0f };
    float sampleRate = 44100.0f;
    float lastCutoff = -1.0f;
    float lastQuality = -1.0f;
    int32_t previous[2] {};
    int32_t accumulator[2] {};
    bool firstCall = true;

private:
    // Section::process's state (s1 then s2) and the shared coefficients, as
    // the kernels take them.
    Kernels::ReconstructionSections sectionStates() noexcept
    {
        return { { sections[0].s1, sections[1].s1, sections[2].s1, sections[3].s1 }, shared.b0, shared.b12, shared.a12 };
    }
    void shareCoefficients() noexcept;
    void updateFrequency (float step, float quality) noexcept;
    void computeCoefficients (float cutoff, float quality) noexcept;
};
