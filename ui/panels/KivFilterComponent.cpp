/*
 * Sets up the filter's knobs, layer buttons and model list with fixed positions and binds them to
 * their parameters. The constructor leaves the panel empty; initialize() creates the controls
 * first and the attachments last, since each attachment takes a reference to a finished control.
 * Until then paint() draws just the titled border. The destructor drops the attachments while the
 * controls they refer to still exist.
 */
#include "ui/panels/KivFilterComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivFilterComponent::KivFilterComponent() = default;

KivFilterComponent::~KivFilterComponent()
{
    for (auto& attachment : layerAttachments)
        attachment.reset();
    modeAttachment.reset();
    cutoffAttachment.reset();
    resonanceAttachment.reset();
    keyAttachment.reset();
    envelopeAttachment.reset();
}

void KivFilterComponent::initialize (KivCore* core, KivLcdInfoLabelComponent* display)
{
    processor = core;
    auto* helper = processor->getParamHelper();
    // Left edges of 3, 55, 107 and 159 with a width of 60 make neighbours overlap by 8 pixels.
    // Every knob ends at y = 99, from which the rows below are measured.
    auto makeKnob = [this, helper] (const char* name, int index, int x, bool bipolar)
    {
        auto knob = std::make_unique<KivKnobComponent> (helper, name, index);
        knob->bipolar = bipolar;
        knob->setBounds (x, 41, 60, 58);
        addAndMakeVisible (*knob);
        return knob;
    };
    cutoffKnob = makeKnob ("Cutoff", 7, 3, false);
    resonanceKnob = makeKnob ("Reso", 8, 55, false);
    keyKnob = makeKnob ("Key", 10, 107, true);
    envelopeKnob = makeKnob ("Env 2", 11, 159, true);

    const int buttonY = cutoffKnob->getBottom() + 20;
    for (int layer = 3; layer >= 0; --layer)
    {
        auto& button = layerButtons[layer];
        button = std::make_unique<KivTextButtonComponent> (juce::String::charToString ((juce::juce_wchar) ('A' + layer)), false);
        // Gives x = 9, 44, 79 and 114 with gaps of 2 pixels, all at y = 119. The loop runs from D
        // down to A, but index 0 is still layer A.
        button->setBounds (9 + 35 * layer, buttonY, 33, 24);
        addAndMakeVisible (*button);
    }

    modeCombo = std::make_unique<KivComboBox>();
    int id = 1;
    // The ids run from 1 to 13, because JUCE keeps 0 for "nothing selected".
    for (auto* text : { "LP 4P", "LP 2P", "LP 1P", "LP 4PN", "LP 3PN", "LP 2PN", "LP 1PN", "HP 2PN", "HP 3PN", "BP 4PN",
                        "Notch 2P", "All Pass", "BW 6P" })
        modeCombo->addItem (text, id++);
    modeCombo->setSelectedId (1, juce::dontSendNotification);
    // 103 pixels is the width of three layer buttons with their two gaps: 3 * 33 + 2 * 2.
    modeCombo->setBounds (layerButtons[0]->getX(), layerButtons[0]->getBottom() + 2, 103, 24);
    addAndMakeVisible (*modeCombo);

    auto& state = processor->getParams()->getTreeState();
    cutoffAttachment = std::make_unique<KivSliderAttachment> (state, "filtercutoff", *cutoffKnob, display);
    resonanceAttachment = std::make_unique<KivSliderAttachment> (state, "filterresonance", *resonanceKnob, display);
    keyAttachment = std::make_unique<KivSliderAttachment> (state, "filterkeyboardvalue", *keyKnob, display);
    envelopeAttachment = std::make_unique<KivSliderAttachment> (state, "filterenvelope", *envelopeKnob, display);
    // JUCE's combo attachment works by item position, not by id or text: of the 13 items, "LP 1PN"
    // at position 6 stands for the normalised value 6 / 12 = 0.5. So the list must be filled
    // before this line, and adding or moving an item changes what a stored value selects.
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "filtermode", *modeCombo);
    // Buttons A to D get the parameters "filterlayera" to "filterlayerd".
    for (int layer = 0; layer < 4; ++layer)
        layerAttachments[layer] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            state, "filterlayer" + juce::String::charToString ((juce::juce_wchar) ('a' + layer)), *layerButtons[layer]);
}

void KivFilterComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, "FILTER", getWidth(), getHeight(), 116, findColour (KivColourIds::border));
    if (layerButtons[0] == nullptr)
        return;

    // A bracket over the layer buttons, with a tick between each pair, marks
    // them as one group.
    const float top = (float) (layerButtons[0]->getY() - 8);
    // With the buttons at y = 119 the bracket runs from 111 to 117, in the gap below the knobs.
    const float bottom = (float) (layerButtons[0]->getY() - 2);
    // The x positions are fixed numbers and don't follow the buttons as the y positions do, so a
    // change to the button row's x layout needs a change here too.
    juce::Path bracket;
    bracket.startNewSubPath (34.0f, bottom);
    bracket.lineTo (34.0f, top);
    bracket.lineTo (190.0f, top);
    bracket.lineTo (190.0f, bottom);
    for (float x : { 68.0f, 102.0f, 136.0f })
    {
        // A new sub-path for each tick keeps it from being joined to the one before.
        bracket.startNewSubPath (x, top);
        bracket.lineTo (x, bottom);
    }
    g.setColour (findColour (KivColourIds::text).withMultipliedAlpha (0.5f));
    g.strokePath (bracket, juce::PathStrokeType (1.0f));
}
