/*
 * Draws the frame with an empty title across the component's full size.
 */
#include "ui/shell/KivBackgroundComponent.h"
#include "ui/shell/KivLookAndFeel.h"

void KivBackgroundComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth(), getHeight(), 1, findColour (KivColourIds::border));
}
