/*
 * Paints the field in layers: fill, centred text, then the arrow on top. The fill colour and the
 * text are plain public members read at each paint, so whoever changes them has to call repaint().
 */
#include "ui/panels/KivComboBoxLabel.h"
#include "core/KivConstants.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivLookAndFeel.h"

KivComboBoxLabel::KivComboBoxLabel() { setInterceptsMouseClicks (false, false); }

KivComboBoxLabel::~KivComboBoxLabel() = default;

void KivComboBoxLabel::paint (juce::Graphics& g)
{
    g.setColour (fillColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.5f);

    g.setColour (findColour (KivColourIds::border));
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::bold));
    // With false as the last argument, text that is too wide is cut off instead of ending in dots.
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);

    g.setColour (findColour (KivColourIds::text));
    KivComboBox::drawArrow (g, getWidth(), getHeight());
}
