#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivParameterAttachments.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The "REVERB" page: the global reverb's switch and its five knobs, dimmed
// (still operable) while the reverb is off. Message thread.
class KivReverbComponent : public juce::Component, public juce::Button::Listener
{
public:
    KivReverbComponent (KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivReverbComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Dims the knobs while the reverb is off.
    void refreshAlpha();

    static constexpr int numKnobs = 5;

    std::unique_ptr<KivLedTextButtonComponent> onButton;
    // Wet, Delay, Size, High, Low.
    std::unique_ptr<KivKnobComponent> knobs[numKnobs];

    // Declared after the controls, so they go first.
    KivParameterAttachments attachments;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivReverbComponent)
};
