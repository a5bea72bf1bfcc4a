#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small output meter of the top bar: one bar per channel growing from
// the left, left channel above. The owner writes the levels and repaints.
// Message thread.
class KivMeterComponent : public juce::Component
{
public:
    KivMeterComponent() = default;
    ~KivMeterComponent() override = default;

    void mouseExit (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::NormalCursor); }
    void paint (juce::Graphics& g) override;

    // The track and the bar of one row (0 left, 1 right).
    juce::Rectangle<int> getTrackArea (int row) const;
    juce::Rectangle<int> getBarArea (int row) const;

    int margin = 0;
    float levelLeft = 0.0f;
    float levelRight = 0.0f;
    bool stereo = true;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMeterComponent)
};
