#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivSliderAttachment.h"

class KivCore;
class KivLcdInfoLabelComponent;

// The "PARAM" page of the effect tab row: the four free performance knobs
// "P 1" .. "P 4", which the modulation matrix offers as sources. The editor
// also puts its tuning name and info panel on this page. Message thread.
class KivPerformanceComponent : public juce::Component
{
public:
    KivPerformanceComponent (KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivPerformanceComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<KivKnobComponent> knobs[4];
    // Declared after the knobs, so they go first.
    std::unique_ptr<KivSliderAttachment> attachments[4];

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivPerformanceComponent)
};
