#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A triangular arrow button in colour 103. A press sends one pulse at once
// (the state turns on and straight back off, each with a click), so a
// listener acting on the state turning on acts once per press; holding it
// never repeats. Message thread.
class KivArrowButtonComponent : public juce::Button
{
public:
    // direction: 1 points up (vertical) or left, 0 down or right. The second
    // argument has no effect.
    KivArrowButtonComponent (bool direction, bool);
    ~KivArrowButtonComponent() override;

    // Only the direction counts; the other arguments have no effect.
    void initialize (int direction, bool = false, bool = false, bool = false);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    // The triangle for a button of this size.
    juce::Path getArrowPath() const;

    juce::uint8 direction = 0;
    bool vertical = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivArrowButtonComponent)
};
