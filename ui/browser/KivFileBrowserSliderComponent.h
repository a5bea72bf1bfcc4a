#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/shell/KivLookAndFeel.h"

// The look of the preview volume bar: the value text lies over the whole
// bar and lets clicks and drags through to the slider.
class FileBrowserSliderLookAndFeel : public KivLookAndFeel
{
public:
    FileBrowserSliderLookAndFeel() = default;
    ~FileBrowserSliderLookAndFeel() override = default;

    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

    // The last text box made (owned by its slider).
    juce::Label* textBoxLabel = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (FileBrowserSliderLookAndFeel)
};

// The preview volume: a small horizontal bar showing its value in decibels.
// Dragging right or up by 100 pixels covers the range, a double click or
// Alt-click sets 0 dB (0.75), and a plain click opens the text box for a
// typed decibel value. Message thread.
class KivFileBrowserSliderComponent : public juce::Slider
{
public:
    static constexpr double defaultValue = 0.75;

    KivFileBrowserSliderComponent();
    ~KivFileBrowserSliderComponent() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // The value shown as decibels, and a typed decibel text as a value.
    static juce::String textForValue (double value);
    static double valueForText (const juce::String& text);

    juce::Colour barColour;
    FileBrowserSliderLookAndFeel lookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserSliderComponent)
};
