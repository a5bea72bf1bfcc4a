/*
 * Links a slider both to its parameter and to the read-out, registering itself as the slider's
 * display callback for as long as it lives.
 */
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivSetOnDisplay.h"

KivSliderAttachment::KivSliderAttachment (juce::AudioProcessorValueTreeState& newState, const juce::String& newParameterID,
                                          juce::Slider& newSlider, KivDisplayParemterChangedCallback* newDisplay)
    : juce::AudioProcessorValueTreeState::SliderAttachment (newState, newParameterID, newSlider), state (&newState),
      parameterID (newParameterID), display (newDisplay), slider (&newSlider)
{
    // The reference cast throws std::bad_cast if the slider does not implement KivSetOnDisplay.
    dynamic_cast<KivSetOnDisplay&> (newSlider).setOnDisplay (this);
}

KivSliderAttachment::~KivSliderAttachment()
{
    // The slider must still exist here; clearing its callback keeps it from calling a destroyed
    // attachment.
    if (auto* reporter = dynamic_cast<KivSetOnDisplay*> (slider))
        reporter->setOnDisplay (nullptr);
}

void KivSliderAttachment::report()
{
    auto* parameter = state->getParameter (parameterID);
    if (parameter == nullptr || display == nullptr)
        return;
    const auto name = parameter->getName (50);
    const auto text = parameter->getText ((float) slider->getValue(), 20);
    display->showParameterValue (name, text);
}
