/*
 * Builds a switch and a row of knobs from one table and ties each to its parameter by id. The
 * attachments link controls and parameters; the class itself handles just layout and look. A click
 * on the switch goes through buttonClicked to refreshAlpha, which reads the switch and sets the
 * knobs' opacity.
 */
#include "ui/panels/KivReverbComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
struct KnobSpec
{
    const char* name;
    const char* id;
    int index;
    int x;
};

// Rows are in screen order, not index order: High (152) comes before Low (151). The x step of 52
// is less than the knob width of 60, so neighbours overlap by 8 pixels.
const KnobSpec reverbKnobs[KivReverbComponent::numKnobs] {
    { "Wet", "effectreverbamount", 148, 102 }, { "Delay", "effectreverbdelay", 149, 154 },
    { "Size", "effectreverbsize", 150, 206 },  { "High", "effectreverbhigh", 152, 258 },
    { "Low", "effectreverblow", 151, 310 },
};
} // namespace

KivReverbComponent::KivReverbComponent (KivCore* processor, KivLcdInfoLabelComponent* display)
    : attachments (processor->getParams()->getTreeState(), display)
{
    onButton = std::make_unique<KivLedTextButtonComponent> ("On", false);
    addAndMakeVisible (*onButton);
    auto* helper = processor->getParamHelper();
    for (int i = 0; i < numKnobs; ++i)
    {
        knobs[i] = std::make_unique<KivKnobComponent> (helper, reverbKnobs[i].name, reverbKnobs[i].index);
        addAndMakeVisible (*knobs[i]);
    }
    onButton->addListener (this);

    attachments.add ("effectreverbon", *onButton);
    for (int i = 0; i < numKnobs; ++i)
        attachments.add (reverbKnobs[i].id, *knobs[i]);

    // Must follow the attachments, so that the first dimming matches the state they leave the
    // switch in.
    refreshAlpha();
}

KivReverbComponent::~KivReverbComponent() { onButton->removeListener (this); }

void KivReverbComponent::buttonClicked (juce::Button*) { refreshAlpha(); }

void KivReverbComponent::refreshAlpha()
{
    const float alpha = onButton->getToggleState() ? 1.0f : 0.2f;
    for (auto& knob : knobs)
        knob->setAlpha (alpha);
}

void KivReverbComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivReverbComponent::resized()
{
    const int y = (getHeight() - 58) / 2 + 8;
    onButton->setBounds (18, 10, 60, 24);
    for (int i = 0; i < numKnobs; ++i)
        knobs[i]->setBounds (reverbKnobs[i].x, y, 60, 58);
}
