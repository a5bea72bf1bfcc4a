#pragma once

#include <memory>
#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/browser/PresetChooser.h"
#include "ui/shell/KivArrowButtonComponent.h"

class IPresetSelectorInterface;
class IKivColourComponent;

// The preset bar at the top of the editor: the program name between two
// arrows bound to "presetdown" and "presetup", whose parameter reaction in
// the engine steps through the current preset folder. Message thread only.
class PresetComponent : public juce::Component
{
public:
    PresetComponent (IPresetSelectorInterface& presetSelector, juce::Component* content, IKivColourComponent* editor);
    ~PresetComponent() override;

    void resized() override;

    std::unique_ptr<KivArrowButtonComponent> leftArrow;
    std::unique_ptr<KivArrowButtonComponent> rightArrow;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> presetDownAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> presetUpAttachment;
    std::unique_ptr<PresetChooser> chooser;
    int arrowWidth = 20;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetComponent)
};
