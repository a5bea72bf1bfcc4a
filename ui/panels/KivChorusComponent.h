#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivParameterAttachments.h"

class KivCore;

// The "CHORUS" page: the global chorus's switch and its two modes, dimmed
// (still clickable) while the chorus is off. Message thread.
class KivChorusComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit KivChorusComponent (KivCore* processor);
    ~KivChorusComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Dims the two modes while the chorus is off.
    void buttonClicked (juce::Button*) override;

    std::unique_ptr<KivLedTextButtonComponent> onButton, chorusOneButton, chorusTwoButton;

    // Declared after the controls, so they go first.
    KivParameterAttachments attachments;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivChorusComponent)
};
