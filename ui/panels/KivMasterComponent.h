#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/panels/KivVelocityKnobComponent.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The MASTER panel: portamento, polyphony and voice count, panic, velocity
// and one-shot switches, master tune, pitch-wheel range, master volume and
// the velocity curve. Built by initialize(); the editor places it right of
// the filter panel. Message thread.
class KivMasterComponent : public juce::Component
{
public:
    KivMasterComponent();
    ~KivMasterComponent() override;

    void initialize (KivCore* processor, KivLcdInfoLabelComponent* display);
    void paint (juce::Graphics& g) override;
    void resized() override;

    KivCore* processor = nullptr;

    std::unique_ptr<KivKnobComponent> portaKnob, tuneKnob, pitchWheelKnob, volumeKnob;
    std::unique_ptr<KivVelocityKnobComponent> velocityCurveKnob;
    std::unique_ptr<KivComboBox> portaModeCombo, voicesCombo;
    std::unique_ptr<KivTextButtonComponent> timeButton, polyButton, panicButton;
    std::unique_ptr<KivLedTextButtonComponent> velocityButton, oneShotButton;

    // Declared after the controls, so they go first.
    std::unique_ptr<KivSliderAttachment> portaAttachment, tuneAttachment, pitchWheelAttachment, volumeAttachment,
        velocityCurveAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> portaModeAttachment, voicesAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> polyAttachment, panicAttachment, velocityAttachment,
        oneShotAttachment, timeAttachment;

    KivGraphicHelper graphicHelper;

private:
    void releaseAttachments();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMasterComponent)
};
