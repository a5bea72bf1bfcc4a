#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's content, laid out in logical pixels and zoomed as a whole by
// the editor; it paints the top bar strip. Message thread.
class KivScalableComponent : public juce::Component
{
public:
    KivScalableComponent() = default;
    ~KivScalableComponent() override = default;

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff2d2c2cu));
        g.fillRect (0, 0, getWidth(), 32);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivScalableComponent)
};
