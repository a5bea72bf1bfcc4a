#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KivCore;

// The product title "KIV-SAMPLER" on the performance page. Message thread.
class KivInfoComponent : public juce::Component
{
public:
    explicit KivInfoComponent (KivCore* processor = nullptr) : processor (processor) {}
    ~KivInfoComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    KivCore* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivInfoComponent)
};
