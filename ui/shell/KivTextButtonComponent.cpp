/*
 * Runs one button in two modes that share the toggle state. A toggle leaves press and release to
 * the JUCE base class, while a momentary button bypasses it and sets the state itself. Painting
 * then derives its opacity from that state through isLit().
 */
#include "ui/shell/KivTextButtonComponent.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

KivTextButtonComponent::KivTextButtonComponent (const juce::String& text, bool isMomentary)
    : juce::Button ("default"), momentary (isMomentary)
{
    // Serves the toggle mode only: the base class flips the state on a click, which a momentary
    // press never reaches.
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
    setButtonText (text);
}

KivTextButtonComponent::~KivTextButtonComponent() = default;

void KivTextButtonComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    mouseOver = true;
    repaint();
}

void KivTextButtonComponent::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);
    mouseOver = false;
    repaint();
}

void KivTextButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! momentary)
    {
        juce::Button::mouseDown (e);
        return;
    }
    // Synchronous notification runs the listeners before this call returns, so press and release
    // reach them in order.
    setToggleState (true, juce::sendNotificationSync);
    repaint();
}

void KivTextButtonComponent::mouseUp (const juce::MouseEvent& e)
{
    if (! momentary)
    {
        juce::Button::mouseUp (e);
        return;
    }
    setToggleState (false, juce::sendNotificationSync);
    repaint();
}

void KivTextButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    auto base =
        findColour (KivColourIds::textButtonBase).interpolatedWith (findColour (KivColourIds::textButtonForeground), 0.3f);
    if (mouseOver)
        base = base.brighter (0.1f);
    // An idle momentary button has state false, which differs from momentary, so it gets 255;
    // holding it makes both true and gives 128.
    const juce::uint8 alpha = isLit() ? 255 : 128;

    g.setColour (base.withAlpha (alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (findColour (KivColourIds::textButtonForeground).withAlpha (alpha));
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 2);
}
