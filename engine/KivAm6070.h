#pragma once

#include "engine/DspPrimitives.h"

// Reconstruction low-pass of a layer's converter model (a cascade of four
// two-pole sections whose cutoff follows the converter's phase step) and the
// state of its differential coder. Audio thread only.
//
// In this build the cascade passes the signal through unchanged; the
// sections, the cutoff smoothing and the coder are filled in with the
// converter modes.
class KivAm6070
{
public:
    static constexpr int numSections = 4;

    KivAm6070() = default;

    void setSampleRate (float sampleRate) noexcept;

    // Follows the converter's phase step (and the "DAC Q" quality).
    void setFrequency (float step, float quality) noexcept;

    // One frame through the cascade, in place.
    void process (float& left, float& right) noexcept;

    // Note start: section states and the differential coder cleared.
    void reset() noexcept;

    Smoother cutoffSmoother { 200.0f, 44100.0f };
    float sampleRate = 44100.0f;
    float lastCutoff = -1.0f;
    float lastQuality = -1.0f;
    int previous[2] {};
    int accumulator[2] {};
    bool firstCall = true;
};
