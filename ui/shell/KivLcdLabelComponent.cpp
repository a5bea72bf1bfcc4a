/*
 * Paints the label as a backlit LCD strip in a single paint pass: two nested rounded fills, then
 * the label's text on top, with colours looked up by KivColourIds.
 */
#include "ui/shell/KivLcdLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivLcdLabelComponent::KivLcdLabelComponent() : juce::Label ({}, {}) {}

KivLcdLabelComponent::~KivLcdLabelComponent() = default;

void KivLcdLabelComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (KivColourIds::background2));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.5f);
    const auto arc = findColour (KivColourIds::sliderArc);
    // The arc colour keeps its RGB but gets alpha 0x33, about 20 percent, so background2 shows
    // through. The one-pixel inset goes with a radius one smaller.
    g.setColour (juce::Colour (arc.getRed(), arc.getGreen(), arc.getBlue(), (juce::uint8) 0x33));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 3.5f);
    g.setFont (juce::Font ("Electronic Highway Sign", 15.0f, juce::Font::plain));
    g.setColour (findColour (KivColourIds::text));
    g.drawFittedText (getText(), juce::Rectangle<int> (10, 0, w - 20, h), juce::Justification::centredRight, 0, 0.0f);
}
