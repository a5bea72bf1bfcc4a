#pragma once

#include "ui/shell/KivGraphicHelper.h"

// The untitled frame behind the sample browser. Message thread.
class KivBackgroundComponent : public juce::Component
{
public:
    KivBackgroundComponent() = default;
    ~KivBackgroundComponent() override = default;

    void paint (juce::Graphics& g) override;

    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivBackgroundComponent)
};
