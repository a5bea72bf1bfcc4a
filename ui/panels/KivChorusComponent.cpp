/*
 * Binds the chorus switch and the two mode buttons to their parameters and keeps the modes'
 * opacity in step with the switch. The constructor creates the buttons, listens to the switch,
 * attaches all three and then calls buttonClicked() itself. The processor is dereferenced at once
 * and must not be null.
 */
#include "ui/panels/KivChorusComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLookAndFeel.h"

KivChorusComponent::KivChorusComponent (KivCore* processor) : attachments (processor->getParams()->getTreeState(), nullptr)
{
    onButton = std::make_unique<KivLedTextButtonComponent> ("On", false);
    chorusOneButton = std::make_unique<KivLedTextButtonComponent> ("Chorus I", false);
    chorusTwoButton = std::make_unique<KivLedTextButtonComponent> ("Chorus II", false);
    for (auto* button : { onButton.get(), chorusOneButton.get(), chorusTwoButton.get() })
        addAndMakeVisible (*button);
    onButton->addListener (this);

    attachments.add ("chorusenabled", *onButton);
    attachments.add ("chorusone", *chorusOneButton);
    attachments.add ("chorustwo", *chorusTwoButton);

    // Sets the first opacity without waiting for a click. The argument doesn't matter: the handler
    // ignores it and asks `onButton` directly.
    buttonClicked (onButton.get());
}

KivChorusComponent::~KivChorusComponent() { onButton->removeListener (this); }

void KivChorusComponent::buttonClicked (juce::Button*)
{
    const float alpha = onButton->getToggleState() ? 1.0f : 0.2f;
    chorusOneButton->setAlpha (alpha);
    chorusTwoButton->setAlpha (alpha);
}

void KivChorusComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivChorusComponent::resized()
{
    // At a height of 100, y is 29 and the second button, 24 + 2 pixels lower, starts at 55.
    const int y = (getHeight() - 58) / 2 + 8;
    onButton->setBounds (18, 10, 60, 24);
    chorusOneButton->setBounds (112, y, 120, 24);
    chorusTwoButton->setBounds (chorusOneButton->getBounds().translated (0, chorusOneButton->getHeight() + 2));
}
