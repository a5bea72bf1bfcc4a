/*
 * Builds the delay page from one table whose rows hold a knob's caption, parameter id, index, left
 * edge and bipolar flag. Creating, attaching and placing the knobs all walk that table with the
 * same row number, so knobs[i] belongs to row i throughout. Clicks on the switch lead to
 * refreshAlpha(), which sets the opacity of the other controls from the switch's state.
 */
#include "ui/panels/KivDelayComponent.h"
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
    bool bipolar;
};

// Nine rows are needed: a missing one would leave null strings. High has index 163 and Low 162, so
// the index can't be derived from the row number.
const KnobSpec delayKnobs[KivDelayComponent::numKnobs] {
    { "Wet", "effectdelayamount", 155, 116, false },       { "Time", "effectdelaytime", 156, 168, false },
    { "Offset", "effectdelaytimespread", 157, 220, true }, { "Spread", "effectdelayspread", 158, 282, false },
    { "Depth", "effectdelaydepth", 159, 334, false },      { "Rate", "effectdelayrate", 160, 386, false },
    { "Fdb", "effectdelayfeedback", 161, 438, false },     { "High", "effectdelayhigh", 163, 490, false },
    { "Low", "effectdelaylow", 162, 542, false },
};
} // namespace

KivDelayComponent::KivDelayComponent (KivCore* processor, KivLcdInfoLabelComponent* display)
    : attachments (processor->getParams()->getTreeState(), display)
{
    onButton = std::make_unique<KivLedTextButtonComponent> ("On", false);
    addAndMakeVisible (*onButton);
    syncButton = std::make_unique<KivLedTextButtonComponent> ("SYNC", false);
    addAndMakeVisible (*syncButton);
    auto* helper = processor->getParamHelper();
    for (int i = 0; i < numKnobs; ++i)
    {
        knobs[i] = std::make_unique<KivKnobComponent> (helper, delayKnobs[i].name, delayKnobs[i].index);
        knobs[i]->bipolar = delayKnobs[i].bipolar;
        addAndMakeVisible (*knobs[i]);
    }
    // From here a click can reach refreshAlpha(), which dereferences SYNC and every knob, so they
    // must all exist by now.
    onButton->addListener (this);

    attachments.add ("effectdelayon", *onButton);
    attachments.add ("effectdelaysync", *syncButton);
    for (int i = 0; i < numKnobs; ++i)
        attachments.add (delayKnobs[i].id, *knobs[i]);

    refreshAlpha();
}

KivDelayComponent::~KivDelayComponent() { onButton->removeListener (this); }

void KivDelayComponent::buttonClicked (juce::Button*) { refreshAlpha(); }

void KivDelayComponent::refreshAlpha()
{
    const float alpha = onButton->getToggleState() ? 1.0f : 0.2f;
    syncButton->setAlpha (alpha);
    for (auto& knob : knobs)
        knob->setAlpha (alpha);
}

void KivDelayComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivDelayComponent::resized()
{
    const int y = (getHeight() - 58) / 2 + 8;
    onButton->setBounds (18, 10, 60, 24);
    // SYNC takes the size of On and starts at x = 72, six pixels before On ends.
    syncButton->setBounds (onButton->getBounds().translated (54, 0));
    // The knobs are 60 wide but 52 apart, so neighbours overlap by 8 pixels, except between Offset
    // and Spread, which are 62 apart.
    for (int i = 0; i < numKnobs; ++i)
        knobs[i]->setBounds (delayKnobs[i].x, y, 60, 58);
}
