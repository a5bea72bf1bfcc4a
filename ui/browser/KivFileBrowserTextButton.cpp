/*
 * Draws a rounded toggle whose fill depends on the toggle, enabled and hover states. The two base
 * fills are worked out once at construction, while the text colour is looked up at each paint.
 */
#include "ui/browser/KivFileBrowserTextButton.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileBrowserTextButton::KivFileBrowserTextButton (const juce::String& text) : juce::ToggleButton (text)
{
    auto* lf = KivLookAndFeel::getInstance();
    normalColour = lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f);
    onColour = normalColour.brighter (0.25f);
    setWantsKeyboardFocus (false);
    // The button is drawn from a cached image, so a change of `hovered` shows only after a
    // repaint.
    setBufferedToImage (true);
}

KivFileBrowserTextButton::~KivFileBrowserTextButton() = default;

juce::Colour KivFileBrowserTextButton::getFillColour() const
{
    // A disabled button takes the normal fill even when it is on; its text still follows the
    // toggle state.
    const auto base = getToggleState() && isEnabled() ? onColour : normalColour;
    return hovered ? base.brighter (0.2f) : base;
}

juce::Colour KivFileBrowserTextButton::getTextColour() const
{
    const auto text = KivLookAndFeel::getInstance()->findColour (KivColourIds::text);
    return getToggleState() ? text : text.darker (0.1f);
}

void KivFileBrowserTextButton::paintButton (juce::Graphics& g, bool, bool)
{
    g.setColour (getFillColour());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
    g.setFont (juce::Font (KivDefaultFont, 16.0f, juce::Font::plain));
    g.setColour (getTextColour());
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 2);
}

void KivFileBrowserTextButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::ToggleButton::mouseEnter (e);
    hovered = true;
    repaint();
}

void KivFileBrowserTextButton::mouseExit (const juce::MouseEvent& e)
{
    juce::ToggleButton::mouseExit (e);
    hovered = false;
    repaint();
}

void KivFileBrowserTextButton::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the base class handles the release, because that may run click handlers. The
    // highlight then stays off until the pointer enters again.
    hovered = false;
    juce::ToggleButton::mouseUp (e);
}
