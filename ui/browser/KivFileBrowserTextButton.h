#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The browser column's flat text toggle: the tabs "PRESETS" and "SAMPLES"
// and the preview strip's "PREVIEW". A click toggles it (within a radio
// group, turns it on). Message thread.
class KivFileBrowserTextButton : public juce::ToggleButton
{
public:
    explicit KivFileBrowserTextButton (const juce::String& text);
    ~KivFileBrowserTextButton() override;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The fill of this frame (before the hover highlight) and its text colour.
    juce::Colour getFillColour() const;
    juce::Colour getTextColour() const;

    bool hovered = false;
    juce::Colour normalColour;
    juce::Colour onColour;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserTextButton)
};
