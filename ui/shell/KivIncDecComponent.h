#pragma once

#include "ui/shell/KivLookAndFeel.h"

// A number field with up and down arrows: each press steps by one interval
// (clamped to the range), vertical dragging on an arrow changes the value
// and snaps it to whole numbers. It owns the look and feel that makes its
// arrows and number box. Message thread.
class KivIncDecComponent : public juce::Slider
{
public:
    KivIncDecComponent();
    ~KivIncDecComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    double snapValue (double value, juce::Slider::DragMode mode) override;

    KivLookAndFeelSpecial lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivIncDecComponent)
};
