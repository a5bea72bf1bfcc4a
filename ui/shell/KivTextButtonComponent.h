#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's rounded text button, coloured by the ids 99 (base) and 100
// (text). A toggle is drawn lit while on; a momentary button (on while
// held, with a click at press and at release) is drawn lit while idle.
// Disabled buttons are drawn at half alpha. Message thread.
class KivTextButtonComponent : public juce::Button
{
public:
    KivTextButtonComponent (const juce::String& text = {}, bool momentary = false);
    ~KivTextButtonComponent() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    // Whether the button is drawn at full alpha now.
    bool isLit() const { return (getToggleState() != momentary) && isEnabled(); }

    bool momentary = false;
    bool mouseOver = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivTextButtonComponent)
};
