#pragma once

#include "ui/shell/KivTextButtonComponent.h"

// A text button with a small LED at its left, the panels' on/off switches.
// The LED takes the slider-arc colour while on. Message thread.
class KivLedTextButtonComponent : public KivTextButtonComponent
{
public:
    KivLedTextButtonComponent (const juce::String& text = {}, bool momentary = false);
    ~KivLedTextButtonComponent() override;

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    juce::Rectangle<int> getLedArea() const;
    juce::Rectangle<int> getTextArea() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivLedTextButtonComponent)
};
