#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The FILTER panel: the global voice filter's cutoff, resonance, keyboard
// tracking and envelope amount, its model, and which sample layers pass
// through it. The editor holds it as a member and builds it with
// initialize(); its controls get fixed bounds there, so it has no layout of
// its own. Message thread.
class KivFilterComponent : public juce::Component
{
public:
    KivFilterComponent();
    ~KivFilterComponent() override;

    void initialize (KivCore* processor, KivLcdInfoLabelComponent* display);
    void paint (juce::Graphics& g) override;

    KivCore* processor = nullptr;

    std::unique_ptr<KivKnobComponent> cutoffKnob, resonanceKnob, keyKnob, envelopeKnob;
    // Layers A to D.
    std::unique_ptr<KivTextButtonComponent> layerButtons[4];
    std::unique_ptr<KivComboBox> modeCombo;

    // Declared after the controls, so they go first.
    std::unique_ptr<KivSliderAttachment> cutoffAttachment, resonanceAttachment, keyAttachment, envelopeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> layerAttachments[4];

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFilterComponent)
};
