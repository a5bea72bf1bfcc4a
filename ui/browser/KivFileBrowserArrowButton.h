#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The preview strip's play button, a triangle pointing right; a click toggles
// it. It takes the keyboard focus on a click but passes every key on, so the
// file list's keys keep working. Message thread.
class KivFileBrowserArrowButton : public juce::Button
{
public:
    KivFileBrowserArrowButton();
    ~KivFileBrowserArrowButton() override;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }

    juce::Colour getArrowColour() const;

    bool hovered = false;
    juce::Colour onColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserArrowButton)
};
