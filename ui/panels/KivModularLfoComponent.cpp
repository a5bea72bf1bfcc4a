/*
 * Creates the controls of one LFO page and ties them to that LFO's parameters. The constructor
 * builds the controls first, with knob indices derived from the page index, and then the
 * attachments, whose ids end in the page number. The destructor releases the attachments while the
 * controls still exist. The layout in resized() is a chain in which later controls are placed from
 * the bounds of earlier ones.
 */
#include "ui/panels/KivModularLfoComponent.h"
#include "core/IPresetSelectorInterface.h"
#include "core/Params.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

// The index is clamped to 0..2 before the offset is derived from it, so the offset is 0, 4 or 8.
KivModularLfoComponent::KivModularLfoComponent (int newIndex, IPresetSelectorInterface& processor,
                                                KivLcdInfoLabelComponent* display)
    : index (juce::jlimit (0, 2, newIndex)), offset (4 * index)
{
    auto* helper = processor.getParamHelper();
    // Rate indices are four apart while phase indices are consecutive: for index 2 the rate is 33
    // and the phase is 18.
    rateKnob = std::make_unique<KivKnobComponent> (helper, "Rate", 25 + offset);
    addAndMakeVisible (*rateKnob);
    phaseKnob = std::make_unique<KivKnobComponent> (helper, "Phase", 16 + index);
    addAndMakeVisible (*phaseKnob);

    // No item is selected until the attachment selects the parameter's.
    waveformCombo = std::make_unique<KivComboBox>();
    // Item ids start at 1 because JUCE uses 0 for no selection. The attachment matches parameter
    // values to items by position, so the items must be in place before it is created, and their
    // order and number matter.
    int id = 1;
    for (auto* text : { "Triangle", "Saw", "Rectangle", "S&H Random", "Noise" })
        waveformCombo->addItem (text, id++);
    addAndMakeVisible (*waveformCombo);

    triggerButton = std::make_unique<KivLedTextButtonComponent> ("Trigger", false);
    addAndMakeVisible (*triggerButton);
    syncButton = std::make_unique<KivLedTextButtonComponent> ("Sync", false);
    addAndMakeVisible (*syncButton);
    unipolarButton = std::make_unique<KivLedTextButtonComponent> ("Unipolar", false);
    addAndMakeVisible (*unipolarButton);

    auto& state = processor.getParams()->getTreeState();
    // Parameter ids count from 1, so index 0 binds to "lforate1".
    const juce::String n (index + 1);
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    rateAttachment = std::make_unique<KivSliderAttachment> (state, "lforate" + n, *rateKnob, display);
    phaseAttachment = std::make_unique<KivSliderAttachment> (state, "lfophase" + n, *phaseKnob, display);
    waveformAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "lfowaveform" + n,
                                                                                                   *waveformCombo);
    triggerAttachment = std::make_unique<ButtonAttachment> (state, "lfotrigger" + n, *triggerButton);
    syncAttachment = std::make_unique<ButtonAttachment> (state, "lfosync" + n, *syncButton);
    unipolarAttachment = std::make_unique<ButtonAttachment> (state, "lfounipolar" + n, *unipolarButton);
}

KivModularLfoComponent::~KivModularLfoComponent()
{
    // JUCE's button attachments unregister from their buttons when destroyed, so the buttons must
    // still be alive here.
    for (auto* a : { &triggerAttachment, &syncAttachment, &unipolarAttachment })
        a->reset();
    waveformAttachment.reset();
    rateAttachment.reset();
    phaseAttachment.reset();
}

void KivModularLfoComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth(), getHeight(), 116, findColour (KivColourIds::border));
}

void KivModularLfoComponent::resized()
{
    // The order of these calls matters. The rate knob ends at y 74, which puts the waveform and
    // unipolar row at 90; trigger and sync then stack upwards from it at 64 and 38.
    rateKnob->setBounds (4, 16, 60, 58);
    phaseKnob->setBounds (rateKnob->getRight() - 6, 16, 60, 58);
    waveformCombo->setBounds (9, rateKnob->getBottom() + 16, 118, 24);
    unipolarButton->setBounds (waveformCombo->getRight() + 12, waveformCombo->getY(), 78, 24);
    triggerButton->setBounds (unipolarButton->getX(), waveformCombo->getY() - 26, 78, 24);
    syncButton->setBounds (unipolarButton->getX(), triggerButton->getY() - 26, 78, 24);
}
