/*
 * Covers the parent with a translucent veil and a centred box, and closes on OK by detaching
 * itself; the object is not deleted and can be added again.
 */
#include "ui/shell/InfoDialog.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLookAndFeel.h"

InfoDialog::InfoDialog (juce::Component* parent, KivCore* newProcessor) : parentComponent (parent), processor (newProcessor)
{
    // The size is copied once, and the label and button bounds below are computed from it.
    if (parent != nullptr)
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
    messageLabel.setJustificationType (juce::Justification::centred);
    messageLabel.setBounds (20, 20, getWidth() - 40, getHeight() - 80);
    addAndMakeVisible (messageLabel);
    okButton.setBounds (getWidth() / 2 - 40, getHeight() - 240, 80, 20);
    okButton.setToggleState (false, juce::dontSendNotification);
    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

InfoDialog::~InfoDialog() { okButton.removeListener (this); }

juce::Rectangle<int> InfoDialog::getBoxArea() const { return { (getWidth() - 450) / 2, (getHeight() - 300) / 2, 450, 300 }; }

void InfoDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x66aaaaaau));
    const auto box = getBoxArea().toFloat();
    g.setColour (findColour (KivColourIds::background).brighter (0.4f));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
}

void InfoDialog::buttonClicked (juce::Button* button)
{
    // The button also reports its release, with the toggle state off; that second call stops here.
    if (button != &okButton || ! okButton.getToggleState())
        return;
    if (parentComponent != nullptr)
        parentComponent->removeChildComponent (this);
    // Cleared even when there is no parent to leave.
    if (processor != nullptr)
        processor->getParamHelper()->overlayDialogOpen = false;
}
