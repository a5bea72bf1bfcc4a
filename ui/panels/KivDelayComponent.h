#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivParameterAttachments.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The "DELAY" page: the global delay's switch, tempo sync and its nine
// knobs, all dimmed (still operable) while the delay is off. Message thread.
class KivDelayComponent : public juce::Component, public juce::Button::Listener
{
public:
    KivDelayComponent (KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivDelayComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Dims "SYNC" and the knobs while the delay is off.
    void refreshAlpha();

    static constexpr int numKnobs = 9;

    std::unique_ptr<KivLedTextButtonComponent> onButton, syncButton;
    // Wet, Time, Offset, Spread, Depth, Rate, Fdb, High, Low.
    std::unique_ptr<KivKnobComponent> knobs[numKnobs];

    // Declared after the controls, so they go first.
    KivParameterAttachments attachments;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivDelayComponent)
};
