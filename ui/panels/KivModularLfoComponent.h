#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivSliderAttachment.h"

class IPresetSelectorInterface;
class KivLcdInfoLabelComponent;

// One LFO page of the "LFO 1" .. "LFO 3" tab row: rate, phase, waveform and
// the trigger, tempo-sync and unipolar switches of LFO `index` (0..2).
// With sync on, the rate's text is a note value. Message thread.
class KivModularLfoComponent : public juce::Component
{
public:
    KivModularLfoComponent (int index, IPresetSelectorInterface& processor, KivLcdInfoLabelComponent* display);
    ~KivModularLfoComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const int index;
    // Creation-index offset of this LFO's rate, waveform, trigger and sync.
    const int offset;

    std::unique_ptr<KivKnobComponent> rateKnob, phaseKnob;
    std::unique_ptr<KivComboBox> waveformCombo;
    std::unique_ptr<KivLedTextButtonComponent> triggerButton, syncButton, unipolarButton;

    // Declared after the controls, so they go first.
    std::unique_ptr<KivSliderAttachment> rateAttachment, phaseAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> waveformAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> triggerAttachment, syncAttachment, unipolarAttachment;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivModularLfoComponent)
};
