/*
 * Draws a toggle as a filled triangle whose colour follows two states: the toggle state decides
 * first, and the hover flag kept by the enter and exit handlers brightens only the off colour. The
 * owner has to set `onColour`, since a default Colour is transparent.
 */
#include "ui/browser/KivFileBrowserArrowButton.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileBrowserArrowButton::KivFileBrowserArrowButton() : juce::Button ({})
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (true);
}

KivFileBrowserArrowButton::~KivFileBrowserArrowButton() = default;

juce::Colour KivFileBrowserArrowButton::getArrowColour() const
{
    if (getToggleState())
        return onColour;
    const auto text = KivLookAndFeel::getInstance()->findColour (KivColourIds::text);
    return hovered ? text.brighter (0.4f) : text;
}

void KivFileBrowserArrowButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path triangle;
    // The tip lies at mid-height: at 24 by 24 the corners are (19, 12), (5, 5) and (5, 19).
    triangle.addTriangle (w - 5.0f, h / 2.0f, 5.0f, 5.0f, 5.0f, h - 5.0f);
    g.setColour (getArrowColour());
    g.fillPath (triangle);
}

void KivFileBrowserArrowButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    hovered = true;
    repaint();
}

void KivFileBrowserArrowButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    hovered = false;
    repaint();
}
