/*
 * Puts the program name field between two arrow buttons and lays the three out as one strip. The
 * arrows know nothing of presets: each is tied by an attachment to a parameter in the processor's
 * tree state, so a press only changes that parameter.
 */
#include "ui/browser/PresetComponent.h"
#include "core/IPresetSelectorInterface.h"
#include "core/Params.h"
#include "ui/shell/KivLookAndFeel.h"

PresetComponent::PresetComponent (IPresetSelectorInterface& presetSelector, juce::Component* content, IKivColourComponent* editor)
{
    leftArrow = std::make_unique<KivArrowButtonComponent> (true, false);
    rightArrow = std::make_unique<KivArrowButtonComponent> (false, false);
    for (auto* arrow : { leftArrow.get(), rightArrow.get() })
    {
        arrow->setColour (KivColourIds::arrow, juce::Colour (0xffc8c8c8u));
        arrow->setToggleState (false, juce::dontSendNotification);
        addAndMakeVisible (*arrow);
    }

    auto& state = presetSelector.getParams()->getTreeState();
    presetDownAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, paramPresetDown,
                                                                                                   *leftArrow);
    presetUpAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, paramPresetUp,
                                                                                                 *rightArrow);

    chooser = std::make_unique<PresetChooser> (presetSelector, content, editor);
    addAndMakeVisible (*chooser);

    arrowWidth = 20;
    // setSize calls resized at once, so it comes last: the arrows and the chooser must exist by
    // then.
    setSize (270, 24);
}

PresetComponent::~PresetComponent()
{
    // The chooser, then the attachments, then the arrows they bind.
    chooser.reset();
    presetDownAttachment.reset();
    presetUpAttachment.reset();
}

void PresetComponent::resized()
{
    // Neighbours overlap by 4 pixels. With W = 270 and A = 20 the left arrow spans 0 to 23, the
    // chooser 19 to 252, and the right arrow starts at 248.
    const int W = getWidth(), H = getHeight(), A = arrowWidth;
    leftArrow->setBounds (0, 0, A + 3, H);
    chooser->setBounds (leftArrow->getRight() - 4, 0, W - 2 * A + 3, H);
    rightArrow->setBounds (chooser->getRight() - 4, 0, A + 3, H);
}
