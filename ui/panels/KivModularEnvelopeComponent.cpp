/*
 * Creates the five stage knobs and the digital switch of one envelope and binds them to
 * parameters. The envelope index selects both the prefix of the parameter ids and the block of
 * knob indices. Knobs are built before their attachments, which take references to them.
 */
#include "ui/panels/KivModularEnvelopeComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// An id is the prefix followed by the stage name: index 1 and stage 2 give "adsrvcfdecay".
const char* const envelopeNames[3] { "adsramp", "adsrvcf", "adsrmod" };
const char* const stageNames[5] { "attack", "hold", "decay", "sustain", "release" };
const char* const knobLabels[5] { "Attack", "Hold", "Decay", "Sustain", "Release" };
// Envelopes take five consecutive indices each: release (stage 4) of envelope 2 has offset 10 and
// so index 51.
constexpr int firstKnobIndex = 37;
constexpr int firstDigitalIndex = 65;
} // namespace

// An index outside 0..2 is clamped, so 5 becomes 2. The offset is computed from the clamped
// member, which works because index is declared before offset.
KivModularEnvelopeComponent::KivModularEnvelopeComponent (int newIndex, KivCore* core, KivLcdInfoLabelComponent* display)
    : index (juce::jlimit (0, 2, newIndex)), offset (5 * index), processor (core)
{
    digitalButton = std::make_unique<KivLedTextButtonComponent> ("Digital", false);
    addAndMakeVisible (*digitalButton);
    auto* helper = processor->getParamHelper();
    for (int stage = 0; stage < 5; ++stage)
    {
        knobs[stage] = std::make_unique<KivKnobComponent> (helper, knobLabels[stage], firstKnobIndex + stage + offset);
        addAndMakeVisible (*knobs[stage]);
    }

    auto& state = processor->getParams()->getTreeState();
    const juce::String envelope (envelopeNames[index]);
    // In debug builds this checks that the fixed index still agrees with the parameter layout.
    jassert (processor->getParams()->getIndex (envelope + "crush") == firstDigitalIndex + index);
    for (int stage = 0; stage < 5; ++stage)
        knobAttachments[stage] = std::make_unique<KivSliderAttachment> (state, envelope + stageNames[stage], *knobs[stage],
                                                                        display);
    digitalAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, envelope + "crush",
                                                                                                *digitalButton);
}

KivModularEnvelopeComponent::~KivModularEnvelopeComponent()
{
    digitalAttachment.reset();
    for (auto& attachment : knobAttachments)
        attachment.reset();
}

void KivModularEnvelopeComponent::paint (juce::Graphics& g)
{
    // The frame is 4 pixels wider than the page, so its right border falls
    // outside it, as on the other untitled pages of a tab row.
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivModularEnvelopeComponent::resized()
{
    const int h = getHeight();
    digitalButton->setBounds (10, (h - 24) / 2 - 4, 60, 24);
    // The button ends at 70, so the first knob starts at 74. Neighbours overlap by 6 pixels, which
    // puts the next at 128 and the last at 290.
    int x = digitalButton->getRight() + 4;
    for (auto& knob : knobs)
    {
        knob->setBounds (x, (h - 58) / 2, 60, 58);
        x = knob->getRight() - 6;
    }
}
