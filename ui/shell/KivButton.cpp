/*
 * Toggles through the base class in normal mode, while momentary mode bypasses it and sets the
 * state directly on press and release.
 */
#include "ui/shell/KivButton.h"
#include "core/KivConstants.h"

KivButton::KivButton (const juce::String& newText, bool isMomentary) : juce::Button ({}), momentary (isMomentary), text (newText)
{
    setButtonText (newText);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

KivButton::~KivButton() = default;

void KivButton::mouseDown (const juce::MouseEvent& e)
{
    if (! momentary)
    {
        juce::Button::mouseDown (e);
        return;
    }
    // The base class is not called, because its own toggling on release would interfere with the
    // momentary state.
    setToggleState (true, juce::sendNotificationSync);
    repaint();
}

void KivButton::mouseUp (const juce::MouseEvent& e)
{
    if (! momentary)
    {
        juce::Button::mouseUp (e);
        return;
    }
    setToggleState (false, juce::sendNotificationSync);
    repaint();
}

void KivButton::paintButton (juce::Graphics& g, bool, bool)
{
    const bool on = getToggleState();
    // The second colour's share is 0.3 when on and 0.8 when off, so a lit button is mostly light
    // with dark text.
    g.setColour (lightColour.interpolatedWith (darkColour, on ? 0.3f : 0.8f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (on ? darkColour : lightColour);
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::bold));
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 2);
}
