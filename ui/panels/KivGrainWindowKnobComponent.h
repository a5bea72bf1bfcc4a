#pragma once

#include "engine/dsp/KivGrainWindowMulti.h"
#include "ui/shell/KivKnobComponent.h"

// The grain window knob of the sample panel: an ordinary knob (drag, value,
// matrix learn) that draws the window shape its value selects instead of a
// dial, from a window generator of its own that is never shared with the
// engine. Message thread.
class KivGrainWindowKnobComponent : public KivKnobComponent
{
public:
    KivGrainWindowKnobComponent (ParamHelper* paramHelper, juce::String name, int paramIndex);
    ~KivGrainWindowKnobComponent() override;

    void paint (juce::Graphics& g) override;

    // The outline drawn for a knob of that size at value v (clamped to 0..1),
    // open: from the bottom left corner of the drawing box over the window to
    // its bottom right corner.
    juce::Path createWindowPath (int width, int height, float v);

    // The height of the drawing box for a knob of height h.
    static int boxHeight (int h) { return (int) ((float) h / 1.5f); }

private:
    KivGrainWindowMulti window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivGrainWindowKnobComponent)
};
