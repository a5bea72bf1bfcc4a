#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivParameterAttachments.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The "EQ" page: the global equaliser's switch, its 12 dB high-pass and
// its band (amount, frequency, Q). While the switch is off the other
// controls are dimmed, not disabled. Message thread.
class KivEqComponent : public juce::Component, public juce::Button::Listener
{
public:
    KivEqComponent (KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivEqComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Dims the band and the high-pass while the equaliser is off.
    void refreshAlpha();

    std::unique_ptr<KivLedTextButtonComponent> onButton;
    std::unique_ptr<KivKnobComponent> amountKnob, freqKnob, qKnob, highPassKnob;

    // Declared after the controls, so they go first.
    KivParameterAttachments attachments;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivEqComponent)
};
