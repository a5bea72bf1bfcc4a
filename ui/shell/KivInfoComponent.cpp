/*
 * Paints the title half transparent in a fixed 400 by 200 area, whatever the component's own size.
 */
#include "ui/shell/KivInfoComponent.h"
#include "ui/shell/KivLookAndFeel.h"

void KivInfoComponent::paint (juce::Graphics& g)
{
    auto& lf = *KivLookAndFeel::getInstance();
    const auto c = lf.findColour (KivColourIds::text).interpolatedWith (lf.findColour (KivColourIds::background), 0.1f);
    g.setColour (c.withAlpha ((juce::uint8) 0x80));
    juce::Font font ("Arial Black", 54.0f, juce::Font::plain);
    font.setHorizontalScale (0.8f);
    g.setFont (font);
    // One line at most, so text that is too wide gets squeezed, not wrapped.
    g.drawFittedText ("KIV-SAMPLER", juce::Rectangle<int> (0, 0, 400, 200), juce::Justification::topLeft, 1, 0.0f);
}
