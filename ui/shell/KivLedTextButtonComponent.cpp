/*
 * Paints an on/off button as an LED square followed by its caption. paintButton takes both
 * rectangles from getLedArea and getTextArea, which derive from the component's current size, so
 * nothing is cached and no resize step is needed.
 */
#include "ui/shell/KivLedTextButtonComponent.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

KivLedTextButtonComponent::KivLedTextButtonComponent (const juce::String& text, bool isMomentary)
    : KivTextButtonComponent (text, isMomentary)
{}

KivLedTextButtonComponent::~KivLedTextButtonComponent() = default;

juce::Rectangle<int> KivLedTextButtonComponent::getLedArea() const
{
    const int h = getHeight();
    // At height 20 this is a 10 by 10 square at y 5; getTextArea then starts at x 14, leaving a
    // gap of 4.
    return { 0, h / 4, h / 2, h / 2 };
}

juce::Rectangle<int> KivLedTextButtonComponent::getTextArea() const
{
    const int h = getHeight();
    return { h / 2 + 4, 0, getWidth() - h / 2 - 4, h };
}

void KivLedTextButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    const juce::uint8 alpha = isEnabled() ? 0xff : 0x80;
    const auto background = findColour (KivColourIds::background);
    const auto text = findColour (KivColourIds::text);
    const auto led = getToggleState() ? findColour (KivColourIds::sliderArc) : text.interpolatedWith (background, 0.5f);

    g.setColour (led.withAlpha (alpha));
    g.fillRoundedRectangle (getLedArea().toFloat(), 2.0f);

    // The caption's colours come from the shared look and feel, so colours set on this button
    // reach the LED but not the caption.
    auto& shared = *KivLookAndFeel::getInstance();
    g.setColour (shared.findColour (KivColourIds::text)
                     .interpolatedWith (shared.findColour (KivColourIds::background), 0.1f)
                     .withAlpha (alpha));
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getTextArea(), juce::Justification::centredLeft, 2);
}
