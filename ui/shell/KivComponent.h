#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KivCore;

// The editor window. It keeps references to the processor's objects and owns
// none of them.
class KivComponent : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 1330;
    static constexpr int defaultHeight = 720;

    explicit KivComponent (KivCore* core);
    ~KivComponent() override;

    void paint (juce::Graphics& g) override;

private:
    KivCore& processor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivComponent)
};
