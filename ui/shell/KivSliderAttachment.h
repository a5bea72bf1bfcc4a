#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivDisplayParemterChangedCallback.h"
#include "ui/shell/KivShowOnDisplayCallback.h"

// Binds a slider to a parameter of the parameter tree both ways (the
// framework's attachment) and reports the parameter's name and value text to
// the display whenever the slider asks (hover, drag, wheel). The slider must
// implement KivSetOnDisplay. Owned by the panel that made it and destroyed
// before its slider. Message thread.
class KivSliderAttachment : public juce::Slider::Listener,
                            public juce::AudioProcessorValueTreeState::SliderAttachment,
                            public KivShowOnDisplayCallback
{
public:
    // Throws std::bad_cast when the slider does not implement KivSetOnDisplay.
    KivSliderAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::Slider& slider,
                         KivDisplayParemterChangedCallback* display);
    ~KivSliderAttachment() override;

    void sliderValueChanged (juce::Slider*) override { report(); }
    void showSliderValue (juce::Slider*) override { report(); }

    juce::AudioProcessorValueTreeState* state;
    // A copy: callers may pass a temporary id.
    const juce::String parameterID;
    KivDisplayParemterChangedCallback* display;
    juce::Slider* slider;

private:
    void report();

    JUCE_DECLARE_NON_COPYABLE (KivSliderAttachment)
};
