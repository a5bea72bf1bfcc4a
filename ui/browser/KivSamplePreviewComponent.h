#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IPlaySampleCallback.h"
#include "ui/browser/KivFileBrowserArrowButton.h"
#include "ui/browser/KivFileBrowserSliderComponent.h"
#include "ui/browser/KivFileBrowserTextButton.h"
#include "ui/shell/IKivSampleBrowser.h"
#include "ui/shell/KivIconButtonComponent.h"

// The strip at the bottom of the SAMPLES tab: preview volume, auto-play,
// play and the PREVIEW switch of the in-place audition. It decides nothing
// about sound: its controls report to the column and store their settings
// through the editor. It keeps the path of the sample that an in-place
// audition replaced. Message thread only.
class KivSamplePreviewComponent : public juce::Component
{
public:
    KivSamplePreviewComponent (IPlaySampleCallback& playCallback, IKivSampleBrowser& sampleBrowser);
    ~KivSamplePreviewComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Ends an in-place audition without any notification: stops the player,
    // forgets the saved sample and switches PREVIEW off silently.
    void disablePreviewSilent();

    std::unique_ptr<KivFileBrowserSliderComponent> volumeSlider;
    std::unique_ptr<KivFileBrowserArrowButton> playButton;
    std::unique_ptr<KivIconButtonComponent> autoPlayButton;
    IPlaySampleCallback& playCallback;
    std::unique_ptr<KivFileBrowserTextButton> previewButton;
    IKivSampleBrowser& sampleBrowser;
    juce::String savedSamplePath;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSamplePreviewComponent)
};
