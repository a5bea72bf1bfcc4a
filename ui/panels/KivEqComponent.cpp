/*
 * Creates the equaliser's switch and four knobs, binds each to its parameter and fades the knobs
 * when the switch is off. The constructor makes all the controls before it listens to the switch,
 * because refreshAlpha(), which a click leads to, dereferences every knob. It ends with a call to
 * refreshAlpha() of its own, so the opacity is right before the first click.
 */
#include "ui/panels/KivEqComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivEqComponent::KivEqComponent (KivCore* processor, KivLcdInfoLabelComponent* display)
    : attachments (processor->getParams()->getTreeState(), display)
{
    auto* helper = processor->getParamHelper();
    // The knob becomes a child here and is then handed back. Moving the unique_ptr leaves the knob
    // at its address, so the parent's pointer to it stays valid.
    auto makeKnob = [this, helper] (const char* name, int index, bool bipolar)
    {
        auto knob = std::make_unique<KivKnobComponent> (helper, name, index);
        knob->bipolar = bipolar;
        addAndMakeVisible (*knob);
        return knob;
    };
    onButton = std::make_unique<KivLedTextButtonComponent> ("On", false);
    addAndMakeVisible (*onButton);
    amountKnob = makeKnob ("Amount", 145, true);
    freqKnob = makeKnob ("Freq", 144, false);
    qKnob = makeKnob ("Q", 146, true);
    highPassKnob = makeKnob ("HP 12dB", 183, false);
    onButton->addListener (this);

    attachments.add ("effecteq1enabled", *onButton);
    attachments.add ("effecteq1amount", *amountKnob);
    attachments.add ("effecteq1freq", *freqKnob);
    attachments.add ("effecteq1q", *qKnob);
    attachments.add ("effecteqhp", *highPassKnob);

    refreshAlpha();
}

KivEqComponent::~KivEqComponent() { onButton->removeListener (this); }

void KivEqComponent::buttonClicked (juce::Button*) { refreshAlpha(); }

void KivEqComponent::refreshAlpha()
{
    const float alpha = onButton->getToggleState() ? 1.0f : 0.2f;
    for (auto* knob : { highPassKnob.get(), amountKnob.get(), freqKnob.get(), qKnob.get() })
        knob->setAlpha (alpha);
}

void KivEqComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivEqComponent::resized()
{
    const int y = (getHeight() - 58) / 2 + 8;
    onButton->setBounds (18, 10, 60, 24);
    // The high-pass ends at x = 172 and the band starts at 216, which sets the two apart; the
    // band's own knobs are 52 apart and overlap by 8 pixels.
    highPassKnob->setBounds (112, y, 60, 58);
    amountKnob->setBounds (216, y, 60, 58);
    freqKnob->setBounds (268, y, 60, 58);
    qKnob->setBounds (320, y, 60, 58);
}
