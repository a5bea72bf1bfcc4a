/*
 * Draws a titled frame and, if closable, manages its own close button, created in the constructor
 * and positioned on each resize.
 */
#include "ui/shell/KivPanelPlaceholder.h"
#include "ui/shell/KivLookAndFeel.h"

KivPanelPlaceholder::KivPanelPlaceholder (juce::String newTitle, bool untitledFrameIsWider, bool closable)
    : title (newTitle), widerFrame (untitledFrameIsWider)
{
    if (closable)
    {
        closeButton = std::make_unique<KivTextButtonComponent> ("X", true);
        closeButton->addListener (this);
        addAndMakeVisible (*closeButton);
    }
}

KivPanelPlaceholder::~KivPanelPlaceholder()
{
    if (closeButton != nullptr)
        closeButton->removeListener (this);
}

void KivPanelPlaceholder::paint (juce::Graphics& g)
{
    // The untitled effect, envelope and LFO pages pass their width plus 4,
    // which insets their frame by one pixel on both sides.
    graphicHelper.drawTitledBorder (g, title, widerFrame ? getWidth() + 4 : getWidth(), getHeight(), 116,
                                    findColour (KivColourIds::border));
}

void KivPanelPlaceholder::resized()
{
    // The button ends 10 pixels from the right edge: at width 200 it spans 166 to 190.
    if (closeButton != nullptr)
        closeButton->setBounds (getWidth() - 34, 4, 24, 20);
}

void KivPanelPlaceholder::buttonClicked (juce::Button* button)
{
    if (button != closeButton.get() || ! closeButton->getToggleState())
        return;
    // Removal from the parent does not delete this panel, so its owner still has to. Hiding it as
    // well means it stays invisible if added again.
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
    setVisible (false);
}
