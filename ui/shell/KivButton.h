#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A plain rounded text button with a fixed two-colour look, and the base of
// the icon button. In momentary mode a press turns it on and a release off,
// each with a click, so listeners see both as state changes. Message thread.
class KivButton : public juce::Button
{
public:
    KivButton (const juce::String& text, bool momentary);
    ~KivButton() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    bool momentary = false;
    juce::String text;
    juce::Colour darkColour { 0xff1c1c1eu };
    juce::Colour lightColour { 0xffa0a0a0u };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivButton)
};
