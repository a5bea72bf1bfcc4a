/*
 * Turns a mouse press into an immediate on and off pulse and draws a triangle chosen by direction
 * and vertical. Clicks come only from the toggle changes in mouseDown, since neither mouse handler
 * calls the base class.
 */
#include "ui/shell/KivArrowButtonComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivArrowButtonComponent::KivArrowButtonComponent (bool newDirection, bool) : juce::Button ("no name")
{
    initialize (newDirection ? 1 : 0, false);
}

KivArrowButtonComponent::~KivArrowButtonComponent() = default;

void KivArrowButtonComponent::initialize (int newDirection, bool, bool, bool)
{
    direction = (juce::uint8) newDirection;
    setClickingTogglesState (false);
    setWantsKeyboardFocus (false);
}

void KivArrowButtonComponent::mouseDown (const juce::MouseEvent&)
{
    // Both changes notify synchronously, so listeners have seen on and then off before mouseDown
    // returns.
    setToggleState (true, juce::sendNotificationSync);
    setToggleState (false, juce::sendNotificationSync);
    repaint();
}

void KivArrowButtonComponent::mouseUp (const juce::MouseEvent&) { repaint(); }

juce::Path KivArrowButtonComponent::getArrowPath() const
{
    const float w = (float) getWidth(), h = (float) getHeight(), inset = 5.0f;
    juce::Path p;
    // y grows downwards, so the upward tip has the small y: at 20 by 20 the tip is (10, 5) and the
    // base runs from (5, 15) to (15, 15).
    if (vertical && direction == 1)
        p.addTriangle (0.5f * w, inset, inset, h - inset, w - inset, h - inset);
    else if (vertical)
        p.addTriangle (0.5f * w, h - inset, inset, inset, w - inset, inset);
    else if (direction == 1)
        p.addTriangle (inset, 0.5f * h, w - inset, inset, w - inset, h - inset);
    else
        p.addTriangle (w - inset, 0.5f * h, inset, inset, inset, h - inset);
    return p;
}

void KivArrowButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    auto colour = findColour (KivColourIds::arrow);
    if (getToggleState())
        colour = colour.contrasting (0.3f);
    g.setColour (colour.withAlpha ((juce::uint8) (isEnabled() ? 0xff : 0x80)));
    g.fillPath (getArrowPath());
}
