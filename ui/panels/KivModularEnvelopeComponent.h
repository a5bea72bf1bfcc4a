#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivSliderAttachment.h"

class KivCore;
class KivLcdInfoLabelComponent;

// One envelope page of the "ENV 1" .. "ENV 3" tab row: attack, hold,
// decay, sustain and release of envelope `index` (0 amplitude, 1 filter,
// 2 modulation) and its stepped "Digital" form. Message thread.
class KivModularEnvelopeComponent : public juce::Component
{
public:
    KivModularEnvelopeComponent (int index, KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivModularEnvelopeComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const int index;
    // Creation-index offset of this envelope's knobs.
    const int offset;
    KivCore* processor;

    std::unique_ptr<KivLedTextButtonComponent> digitalButton;
    // Attack, hold, decay, sustain, release.
    std::unique_ptr<KivKnobComponent> knobs[5];

    // Declared after the controls, so they go first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> digitalAttachment;
    std::unique_ptr<KivSliderAttachment> knobAttachments[5];

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivModularEnvelopeComponent)
};
