#pragma once

#include "ui/shell/KivKnobComponent.h"

// The velocity curve control: a knob that draws, instead of a dial, the
// curve it gives the note velocities. All mouse handling, sizing and display
// reporting are the knob's. Message thread.
class KivVelocityKnobComponent : public KivKnobComponent
{
public:
    using KivKnobComponent::KivKnobComponent;

    void paint (juce::Graphics& g) override;

    // The curve's height (0 .. 0.5) at x (0 .. 1) for a knob value v: the
    // straight line 0.5 x at v = 0.5, bent below it for smaller values and
    // above it for larger ones.
    static float curveValue (float v, float x);
    // The curve as drawn in a knob of w x h pixels: from (1, h - 1) one
    // point per pixel column, the curve's full range spanning the height.
    static juce::Path createCurvePath (float v, int w, int h);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivVelocityKnobComponent)
};
