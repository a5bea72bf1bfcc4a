#pragma once

#include <cstdint>
#include "core/DspPrimitives.h"

// The polymorphic base the grain windows carry; nothing but its destructor.
class KivGrainWindowLinear
{
public:
    virtual ~KivGrainWindowLinear() = default;
};

// The amplitude window of one grain, a blend between a trapezoid and a
// raised cosine: a window type of 0 gives a rectangle, 0.5 a triangle and 1
// a Hann window; 0..0.5 are trapezoids, 0.5..1 triangle-cosine blends.
//
// Used by the grains on the audio thread and by the editor's grain-window
// knob, which shapes its own instance with start() and draws the values
// process() returns (start derives what process needs, so shape a window
// through start rather than by writing its fields); an instance is never
// shared between threads.
class KivGrainWindowMulti : public KivGrainWindowLinear
{
public:
    // Shapes the window for a grain of `frames` output frames and starts it
    // at `startCounter` frames in (a grain of the opening burst starts part
    // of the way through).
    void start (int32_t frames, float windowType, int32_t startCounter) noexcept;

    // The next window value; 0 once the window is done.
    float process() noexcept;

    int32_t length = 1000;
    int32_t fadeLength = 100;
    int32_t period = 0;
    int32_t counter = 0;
    int32_t end = 0;
    bool done = true; // a grain is free when its window is done
    float mix = 1.0f;

    // Derived by start (24 windows run per frame of every grain layer).
    int32_t halfLength = 500;
    float inverseFade = 0.01f;
    float phasePerFrame = 0.0f; // 2 pi / period
};

// Inline: 24 windows run per frame of every grain layer.
inline float KivGrainWindowMulti::process() noexcept
{
    if (done)
        return 0.0f;

    if (counter < end - 1)
    {
        float lin = 1.0f;
        if (fadeLength != 0)
        {
            const int32_t d = counter < halfLength ? counter : length - counter;
            const float ramp = (float) d * inverseFade;
            lin = ramp < 1.0f ? ramp : 1.0f;
        }

        float raised = 0.0f;
        if (mix < 1.0f && period > 0)
        {
            // sin (2 pi counter / period + pi / 2) through the half-turn wrap,
            // turned back so that fastSin gives the sine itself. The angle is
            // never negative and stays far below 2^31 turns, so the integer
            // conversion truncates like trunc.
            const float a = phasePerFrame * (float) counter + Dsp::halfPi;
            const float w = Dsp::twoPi * ((float) (int32_t) (a * Dsp::invTwoPi) + 0.5f) - a;
            raised = 0.5f * (1.0f - fastSin (w));
        }

        ++counter;
        return (1.0f - mix) * raised + mix * lin;
    }

    done = true;
    return 0.0f;
}
