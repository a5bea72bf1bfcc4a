/*
 * Stacks three recoloured copies of one icon as children and shows one according to the hover flag
 * and the toggle state. Mouse and button events end in updateVisibility, which makes that choice.
 * The current three colours are kept in fields because a later recolouring has to find the old
 * colour in each drawing to replace it.
 */
#include "ui/shell/KivIconButtonComponent.h"

KivIconButtonComponent::KivIconButtonComponent (juce::String& svgText, juce::Colour newOnColour, juce::Colour newOffColour,
                                                bool isMomentary)
    : KivButton ({}, isMomentary)
{
    // An SVG that does not parse leaves the button without drawings: it still
    // works as a button and paints only its background.
    const auto icon = parseIcon (svgText);
    // The parsed drawing dies with this constructor; init only borrows it and makes copies.
    init (icon.get(), newOnColour, newOffColour);
}

KivIconButtonComponent::KivIconButtonComponent (const juce::Drawable* icon, juce::Colour newOnColour, juce::Colour newOffColour,
                                                bool isMomentary)
    : KivButton ({}, isMomentary)
{
    init (icon, newOnColour, newOffColour);
}

std::unique_ptr<juce::Drawable> KivIconButtonComponent::parseIcon (const juce::String& svgText)
{
    if (auto svg = juce::parseXML (svgText))
        return juce::Drawable::createFromSVG (*svg);
    return {};
}

void KivIconButtonComponent::init (const juce::Drawable* icon, juce::Colour newOnColour, juce::Colour newOffColour)
{
    // The three colourings are copies of the one parsed drawing.
    if (icon != nullptr)
    {
        offIcon = icon->createCopy();
        onIcon = icon->createCopy();
        hoverIcon = icon->createCopy();
    }
    for (auto* drawing : { offIcon.get(), onIcon.get(), hoverIcon.get() })
        if (drawing != nullptr)
        {
            // The drawings cover the whole button, so they must let the mouse through or the
            // button would miss its own enter, exit and click events.
            drawing->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (drawing);
        }

    const juce::Colour black (0xff000000u);
    offColour = newOffColour;
    onColour = newOnColour;
    hoverColour = newOnColour.brighter (0.4f);
    // The three drawings are created together, so testing one is enough for all.
    if (offIcon != nullptr)
    {
        offIcon->replaceColour (black, offColour);
        onIcon->replaceColour (black, onColour);
        hoverIcon->replaceColour (black, hoverColour);
    }
    // With zero alpha, paintButton draws no background until another colour is set.
    backgroundColour = juce::Colour (0x00ffffffu);
    updateVisibility();
}

KivIconButtonComponent::~KivIconButtonComponent() = default;

// Hover takes precedence over the toggle state, so while the pointer is over the button, on and
// off look the same.
void KivIconButtonComponent::updateVisibility()
{
    const bool on = getToggleState();
    if (offIcon != nullptr)
    {
        offIcon->setVisible (! mouseOver && ! on);
        onIcon->setVisible (! mouseOver && on);
        hoverIcon->setVisible (mouseOver);
    }
    repaint();
}

juce::Drawable* KivIconButtonComponent::getVisibleIcon() const
{
    for (auto* icon : { offIcon.get(), onIcon.get(), hoverIcon.get() })
        if (icon != nullptr && icon->isVisible())
            return icon;
    return nullptr;
}

void KivIconButtonComponent::replaceColour (juce::Colour newColour)
{
    if (newColour == offColour)
        return;
    // The new colour becomes the off colour, and both others derive from it. This differs from
    // init, where the on colour is given and hover is brightened from that.
    const auto newOn = newColour.darker (0.4f);
    const auto newHover = newColour.brighter (0.4f);
    if (offIcon != nullptr)
    {
        // Each replacement searches for the colour now in the drawing, so the fields below may
        // change only after these calls.
        offIcon->replaceColour (offColour, newColour);
        onIcon->replaceColour (onColour, newOn);
        hoverIcon->replaceColour (hoverColour, newHover);
    }
    offColour = newColour;
    onColour = newOn;
    hoverColour = newHover;
    repaint();
}

void KivIconButtonComponent::mouseEnter (const juce::MouseEvent& e)
{
    KivButton::mouseEnter (e);
    mouseOver = true;
    updateVisibility();
}

void KivIconButtonComponent::mouseExit (const juce::MouseEvent& e)
{
    KivButton::mouseExit (e);
    mouseOver = false;
    updateVisibility();
}

void KivIconButtonComponent::mouseDown (const juce::MouseEvent& e)
{
    // The hover look ends at the press and returns only at the next enter.
    mouseOver = false;
    updateVisibility();
    KivButton::mouseDown (e);
}

void KivIconButtonComponent::mouseUp (const juce::MouseEvent& e)
{
    updateVisibility();
    KivButton::mouseUp (e);
}

// The framework also calls this when the toggle state is changed from code, so the icon follows
// without a mouse event.
void KivIconButtonComponent::buttonStateChanged() { updateVisibility(); }

void KivIconButtonComponent::resized()
{
    for (auto* icon : { offIcon.get(), onIcon.get(), hoverIcon.get() })
    {
        if (icon == nullptr)
            continue;
        icon->setBounds (getLocalBounds());
        // An empty button has no area to fit into, so the drawing keeps its earlier transform.
        if (getWidth() > 0 && getHeight() > 0)
            icon->setTransformToFit (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()),
                                     juce::RectanglePlacement::centred);
    }
}

void KivIconButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    if (backgroundColour.isTransparent())
        return;
    g.setColour (mouseOver ? backgroundColour.brighter (0.1f) : backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}
