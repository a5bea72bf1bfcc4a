#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/shell/KivSliderAttachment.h"
#include <memory>
#include <vector>

// The attachments that bind one panel's controls to their parameters, made
// in the order they are added. A panel declares this after its controls, so
// that every attachment goes before the control it listens to. Knobs report
// their parameter to the display given here. Message thread.
class KivParameterAttachments
{
public:
    KivParameterAttachments (juce::AudioProcessorValueTreeState& treeState, KivDisplayParemterChangedCallback* lcd)
        : state (treeState), display (lcd)
    {}

    void add (const juce::String& parameterID, juce::Slider& knob)
    {
        sliders.push_back (std::make_unique<KivSliderAttachment> (state, parameterID, knob, display));
    }

    void add (const juce::String& parameterID, juce::Button& button)
    {
        buttons.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, parameterID, button));
    }

private:
    juce::AudioProcessorValueTreeState& state;
    KivDisplayParemterChangedCallback* display;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttons;
    std::vector<std::unique_ptr<KivSliderAttachment>> sliders;

    JUCE_DECLARE_NON_COPYABLE (KivParameterAttachments)
};
