/*
 * Builds the master panel's controls, binds them to the processor's parameters and lays them out.
 * The constructor creates nothing; initialize() drops old attachments, makes the controls,
 * attaches them and calls resized(), which does nothing before that. Attachments hold references
 * to the controls, so they must be gone before a control is replaced or destroyed, which is why
 * both initialize() and the destructor start with releaseAttachments().
 */
#include "ui/panels/KivMasterComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivMasterComponent::KivMasterComponent() = default;

KivMasterComponent::~KivMasterComponent() { releaseAttachments(); }

// The attachments come in three types, and a braced list of pointers in a range-for needs a single
// one, hence the separate loops and lines. Resetting an empty pointer does nothing, so calling
// this before the first initialize() or twice in a row is fine.
void KivMasterComponent::releaseAttachments()
{
    for (auto* a : { &portaAttachment, &tuneAttachment, &pitchWheelAttachment, &volumeAttachment, &velocityCurveAttachment })
        a->reset();
    portaModeAttachment.reset();
    voicesAttachment.reset();
    for (auto* a : { &polyAttachment, &panicAttachment, &velocityAttachment, &oneShotAttachment, &timeAttachment })
        a->reset();
}

void KivMasterComponent::initialize (KivCore* core, KivLcdInfoLabelComponent* display)
{
    // On a repeated call the make_unique assignments below destroy the previous controls, so
    // whatever still refers to those has to go first.
    releaseAttachments();
    processor = core;
    auto* helper = processor->getParamHelper();

    portaKnob = std::make_unique<KivKnobComponent> (helper, "Porta", 3);
    addAndMakeVisible (*portaKnob);

    timeButton = std::make_unique<KivTextButtonComponent> ("TIME", false);
    timeButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*timeButton);

    oneShotButton = std::make_unique<KivLedTextButtonComponent> ("One Shot", false);
    oneShotButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*oneShotButton);

    portaModeCombo = std::make_unique<KivComboBox>();
    // The combo attachment goes by position in the list: OFF, ON and ALL stand for the normalised
    // values 0, 0.5 and 1, so their order matters.
    portaModeCombo->addItem ("OFF", 1);
    portaModeCombo->addItem ("ON", 2);
    portaModeCombo->addItem ("ALL", 3);
    portaModeCombo->setSelectedId (1, juce::dontSendNotification);
    addAndMakeVisible (*portaModeCombo);

    panicButton = std::make_unique<KivTextButtonComponent> ("PANIC", true);
    panicButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*panicButton);

    polyButton = std::make_unique<KivTextButtonComponent> ("POLY", false);
    polyButton->setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (*polyButton);

    velocityButton = std::make_unique<KivLedTextButtonComponent> ("Velocity", false);
    addAndMakeVisible (*velocityButton);

    voicesCombo = std::make_unique<KivComboBox>();
    // The id equals the voice count, but the attachment uses the position, which is one less: "6
    // Voices" is position 5 of 0 to 11, normalised 5 / 11. Changing the number of entries would
    // shift what every value but the first selects.
    for (int count = 1; count <= 12; ++count)
        voicesCombo->addItem (juce::String (count) + " Voices", count);
    // A starting choice, set without notifying anyone; the attachment made below replaces it with
    // the parameter's value.
    voicesCombo->setSelectedId (6, juce::dontSendNotification);
    addAndMakeVisible (*voicesCombo);

    tuneKnob = std::make_unique<KivKnobComponent> (helper, "Tune", 164);
    tuneKnob->bipolar = true;
    addAndMakeVisible (*tuneKnob);

    // The pitch-wheel range and the velocity curve are no matrix
    // destinations: without a parameter helper a click never completes a learn.
    pitchWheelKnob = std::make_unique<KivKnobComponent> (nullptr, "P-Wheel", 187);
    addAndMakeVisible (*pitchWheelKnob);

    volumeKnob = std::make_unique<KivKnobComponent> (helper, "Volume", 1);
    volumeKnob->labelOffsetY = -7;
    addAndMakeVisible (*volumeKnob);

    velocityCurveKnob = std::make_unique<KivVelocityKnobComponent> (nullptr, juce::String(), 182);
    velocityCurveKnob->keepNameOnHover = true;
    addAndMakeVisible (*velocityCurveKnob);

    // All controls exist from here on. JUCE's combo and button attachments set their control to
    // the parameter's current value as they are made, which overrides the states given above.
    auto& state = processor->getParams()->getTreeState();
    using ComboAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    portaAttachment = std::make_unique<KivSliderAttachment> (state, "portamentointensity", *portaKnob, display);
    tuneAttachment = std::make_unique<KivSliderAttachment> (state, "mastertune", *tuneKnob, display);
    pitchWheelAttachment = std::make_unique<KivSliderAttachment> (state, "globalpitchbendrange", *pitchWheelKnob, display);
    portaModeAttachment = std::make_unique<ComboAttachment> (state, "portamentomode", *portaModeCombo);
    voicesAttachment = std::make_unique<ComboAttachment> (state, "numvoices", *voicesCombo);
    polyAttachment = std::make_unique<ButtonAttachment> (state, "polymode", *polyButton);
    panicAttachment = std::make_unique<ButtonAttachment> (state, "panic", *panicButton);
    velocityAttachment = std::make_unique<ButtonAttachment> (state, "globalvelocity", *velocityButton);
    oneShotAttachment = std::make_unique<ButtonAttachment> (state, "oneshot", *oneShotButton);
    volumeAttachment = std::make_unique<KivSliderAttachment> (state, "volume", *volumeKnob, display);
    timeAttachment = std::make_unique<ButtonAttachment> (state, "portamentotime", *timeButton);
    velocityCurveAttachment = std::make_unique<KivSliderAttachment> (state, "velocitycurve", *velocityCurveKnob, display);

    // The panel may have got its size before the controls existed, and JUCE calls resized() only
    // when the size changes, so the layout is run here by hand.
    resized();
}

void KivMasterComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, "MASTER", getWidth(), getHeight(), 116, findColour (KivColourIds::border));
}

void KivMasterComponent::resized()
{
    // `portaKnob` is the first control initialize() makes and stands for all of them: while it is
    // null there is nothing to place.
    if (portaKnob == nullptr)
        return;
    // Most positions are taken from controls placed earlier, so the order of these calls matters:
    // `velocityButton`, for one, needs the right edge of `polyButton`, which in turn needs
    // `voicesCombo` and `timeButton`. Moving this knob moves the controls that are chained to it.
    portaKnob->setBounds (12, 40, 60, 58);
    portaModeCombo->setBounds (portaKnob->getX(), portaKnob->getBottom() + 20, 60, 24);
    timeButton->setBounds (portaKnob->getX(), portaModeCombo->getBottom() + 2, 60, 24);
    velocityCurveKnob->setBounds (portaKnob->getRight() + 20, portaKnob->getY(), 80, 50);
    voicesCombo->setBounds (velocityCurveKnob->getX(), portaModeCombo->getY(), 80, portaModeCombo->getHeight());
    polyButton->setBounds (voicesCombo->getX(), timeButton->getY(), 80, 24);
    velocityButton->setBounds (polyButton->getRight() + 20, portaModeCombo->getY(), 72, 24);
    oneShotButton->setBounds (velocityButton->getX(), polyButton->getY(), 72, 24);
    // Fits between the velocity curve, which ends at y = 90, and the voices list at 118: the
    // button covers 92 to 116, leaving 2 pixels on either side.
    panicButton->setBounds (polyButton->getX(), voicesCombo->getY() - 26, 72, 24);
    pitchWheelKnob->setBounds (velocityButton->getX(), 40, 60, 58);
    tuneKnob->setBounds (velocityButton->getRight() + 26, 40, 60, 58);
    // Volume is 24 pixels wider than Tune, so starting 12 further left centres it below: both have
    // their middle at x = 320.
    volumeKnob->setBounds (tuneKnob->getX() - 12, tuneKnob->getBottom() + 4, 84, 77);
}
