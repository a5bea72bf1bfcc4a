#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A field drawn like a closed combo box (rounded fill, centred bold text,
// drop-down arrow) that takes no clicks itself: the matrix slot that holds
// it receives them and decides by position which field was hit. Message
// thread.
class KivComboBoxLabel : public juce::Component
{
public:
    KivComboBoxLabel();
    ~KivComboBoxLabel() override;

    void paint (juce::Graphics& g) override;

    juce::Colour fillColour { juce::Colours::black };
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivComboBoxLabel)
};
