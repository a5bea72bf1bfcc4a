/*
 * Builds the resampler controls, binds them to their parameters and dims those that the chosen
 * mode leaves unused. A mode change, by hand or through the mode attachment, arrives in
 * comboBoxChanged and goes on to updateVisibility. That method turns the combo id into a set of
 * opacities, from a table or from a fixed set, and skips the work when the id has not changed. The
 * knob values themselves pass through the attachments and are not handled here.
 */
#include "ui/panels/KivVintageComponent.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// Mode ids 1..5 ("Variable", "Linear", "AM6070", "Emu II", "Clean") share one
// table; "S 1000" has a set of its own.
enum Row
{
    rowSr,
    rowBits,
    rowSat,
    rowJitter,
    rowLevel,
    rowBias,
    numRows
};

constexpr float dim = 0.2f;
// Indexed by mode id minus 1, then by Row. The columns must stay in the order of Row, and the
// lines in the order in which the combo gets its items.
constexpr float modeAlphas[5][numRows] {
    { 1.0f, 1.0f, 1.0f, 1.0f, dim, dim }, // Variable
    { dim, dim, 1.0f, dim, dim, dim },    // Linear
    { 1.0f, dim, 1.0f, 1.0f, 1.0f, dim }, // AM6070
    { 1.0f, dim, dim, 1.0f, 1.0f, 1.0f }, // Emu II
    { dim, dim, 1.0f, 1.0f, dim, dim },   // Clean
};
} // namespace

KivVintageComponent::KivVintageComponent (KivCore* core, KivLcdInfoLabelComponent* display) : processor (core)
{
    auto* helper = processor->getParamHelper();
    auto makeKnob = [this, helper] (const char* name, int index)
    {
        auto knob = std::make_unique<KivKnobComponent> (helper, name, index);
        addAndMakeVisible (*knob);
        return knob;
    };

    srKnob = makeKnob ("SR", 53);
    bitsKnob = makeKnob ("Bits", 52);
    biasKnob = makeKnob ("Bias", 165);
    jitterKnob = makeKnob ("Jitter", 24);
    levelKnob = makeKnob ("Level", 57);
    adcQKnob = makeKnob ("ADC Q", 180);
    dacQKnob = makeKnob ("DAC Q", 181);
    noFilterButton = std::make_unique<KivTextButtonComponent> ("NO FILTER", false);
    addAndMakeVisible (*noFilterButton);
    hissKnob = makeKnob ("Hiss", 55);
    satKnob = makeKnob ("Sat", 56);

    modeCombo = std::make_unique<KivComboBox>();
    // Ids start at 1 because JUCE keeps 0 for no selection. They pick the line of modeAlphas, so a
    // new or moved item needs the table and the range check in updateVisibility changed with it.
    int id = 1;
    for (auto* text : { "Variable", "Linear", "AM6070", "Emu II", "Clean", "S 1000" })
        modeCombo->addItem (text, id++);
    modeCombo->setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (*modeCombo);
    modeCombo->addListener (this);
    // No combo id is negative, so the first updateVisibility call cannot be taken for a repeat.
    lastMode = -1;

    auto& state = processor->getParams()->getTreeState();
    auto attach = [&state, display] (const char* id, KivKnobComponent& knob)
    {
        return std::make_unique<KivSliderAttachment> (state, id, knob, display);
    };

    bitsAttachment = attach ("samplebits", *bitsKnob);
    biasAttachment = attach ("sampleasymemuii", *biasKnob);
    srAttachment = attach ("samplesamplerate", *srKnob);
    levelAttachment = attach ("sampledacvolume", *levelKnob);
    jitterAttachment = attach ("samplejitter", *jitterKnob);
    adcQAttachment = attach ("sampleadcq", *adcQKnob);
    dacQAttachment = attach ("sampledacq", *dacQKnob);
    noFilterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "samplefilteroff",
                                                                                                 *noFilterButton);
    hissAttachment = attach ("samplehiss", *hissKnob);
    satAttachment = attach ("samplesaturation", *satKnob);
    // The attachment spreads the parameter's range over the items, so the combo must be filled
    // before this point. It may also call comboBoxChanged at once, which needs all the knobs to
    // exist.
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, "sampleresamplermode",
                                                                                               *modeCombo);

    // Still needed after the attachment: if the parameter already matches the preselected first
    // item, the combo does not change and sends no notification.
    updateVisibility();
}

KivVintageComponent::~KivVintageComponent() { modeCombo->removeListener (this); }

void KivVintageComponent::comboBoxChanged (juce::ComboBox*) { updateVisibility(); }

void KivVintageComponent::updateVisibility()
{
    const int id = modeCombo->getSelectedId();
    if (id == lastMode)
        return;
    lastMode = id;

    struct Alphas
    {
        float sr, bits, bias, jitter, level, adcQ, dacQ, sat, noFilter;
    };
    Alphas a;
    // "S 1000" cannot be a sixth line of the table. It keeps "ADC Q" bright with "NO FILTER" dim,
    // and "Jitter" bright with "DAC Q" dim, while the table ties the members of each pair
    // together.
    if (id >= 1 && id <= 5)
    {
        // "ADC Q" and "NO FILTER" follow the sample rate, "DAC Q" the jitter.
        const auto& m = modeAlphas[id - 1];
        a = { m[rowSr], m[rowBits], m[rowBias], m[rowJitter], m[rowLevel], m[rowSr], m[rowJitter], m[rowSat], m[rowSr] };
    }
    else
    {
        // "S 1000", and any selection outside the list.
        a = { 1.0f, 1.0f, dim, 1.0f, dim, 1.0f, dim, 1.0f, dim };
    }

    srKnob->setAlpha (a.sr);
    bitsKnob->setAlpha (a.bits);
    biasKnob->setAlpha (a.bias);
    jitterKnob->setAlpha (a.jitter);
    levelKnob->setAlpha (a.level);
    adcQKnob->setAlpha (a.adcQ);
    dacQKnob->setAlpha (a.dacQ);
    satKnob->setAlpha (a.sat);
    noFilterButton->setAlpha (a.noFilter);
    // "Hiss" stays at full opacity in all modes, so it has no column in the table.
    hissKnob->setAlpha (1.0f);
}

void KivVintageComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, "RESAMPLER", getWidth(), getHeight(), 116, findColour (KivColourIds::border));
}

void KivVintageComponent::resized()
{
    // "ADC Q" sits right above "DAC Q" and "Sat" above "Hiss": the upper knobs end at y = 90,
    // where the lower row begins.
    modeCombo->setBounds (16, 34, 100, 24);
    noFilterButton->setBounds (16, modeCombo->getBottom() + 2, 100, 24);
    srKnob->setBounds (16, 90, 60, 58);
    bitsKnob->setBounds (68, 90, 60, 58);
    biasKnob->setBounds (120, 90, 60, 58);
    adcQKnob->setBounds (172, 32, 60, 58);
    dacQKnob->setBounds (172, 90, 60, 58);
    jitterKnob->setBounds (224, 90, 60, 58);
    levelKnob->setBounds (276, 90, 60, 58);
    hissKnob->setBounds (328, 90, 60, 58);
    satKnob->setBounds (328, 32, 60, 58);
}
