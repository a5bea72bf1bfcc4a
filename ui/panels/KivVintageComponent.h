#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The RESAMPLER panel: the converter model the engine imitates and the
// converter's knobs. The controls the selected model does not use are
// dimmed, never disabled, so they can still be set ahead of a mode change.
// Message thread.
class KivVintageComponent : public juce::Component, public juce::ComboBox::Listener
{
public:
    KivVintageComponent (KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivVintageComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox*) override;

    // Applies the dimming of the selected mode; nothing when that mode was
    // the last one applied.
    void updateVisibility();

    KivCore* processor;

    std::unique_ptr<KivKnobComponent> srKnob, bitsKnob, biasKnob, jitterKnob, levelKnob, adcQKnob, dacQKnob, hissKnob, satKnob;
    std::unique_ptr<KivTextButtonComponent> noFilterButton;
    std::unique_ptr<KivComboBox> modeCombo;

    // Declared after the controls, so they go first.
    std::unique_ptr<KivSliderAttachment> srAttachment, bitsAttachment, biasAttachment, jitterAttachment, levelAttachment,
        adcQAttachment, dacQAttachment, hissAttachment, satAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> noFilterAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;

    KivGraphicHelper graphicHelper;
    int lastMode = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivVintageComponent)
};
