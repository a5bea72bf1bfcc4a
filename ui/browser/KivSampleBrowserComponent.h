#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IKivLoadFile.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/browser/IPlaySampleCallback.h"
#include "ui/browser/IStopPreviewCallback.h"
#include "ui/browser/KivFileBrowserTextButton.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/browser/KivFileNavigation.h"
#include "ui/browser/KivSamplePreviewComponent.h"
#include "ui/shell/IKivSampleBrowser.h"

// The browser column at the editor's left edge: the tabs "PRESETS" and
// "SAMPLES" over the folder navigation, and in the SAMPLES tab the preview
// strip. It turns what the user does in the file list into actions on the
// sound, all through the editor's IKivSampleBrowser: auto-play auditions the
// selected file, the in-place audition (PREVIEW) loads each selected sample
// into the target mapping and puts the mapping's own sample back when it
// ends, and loading a file loads a preset, imports an SFZ file or replaces
// the target mapping's sample. The target mapping (layer, index) is told by
// the layer views and the mapping editor. Message thread only; the loads it
// starts run on the sample loader's thread.
class KivSampleBrowserComponent : public juce::Component,
                                  public IKivSelectFileOrPad,
                                  public IKivLoadFile,
                                  public IPlaySampleCallback,
                                  public IStopPreviewCallback,
                                  public juce::Timer,
                                  public juce::ActionListener
{
public:
    KivSampleBrowserComponent (IKivSampleBrowser& sampleBrowser, juce::ActionBroadcaster& broadcaster,
                               juce::Array<juce::Component*> padComponents = {});
    ~KivSampleBrowserComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // IKivSelectFileOrPad
    void selectFile (juce::File file) override;
    void setSelectedMappingIndex (int layer, int mapping) override;

    // IKivLoadFile
    void fileSelected (juce::File file) override;
    void load (juce::File file) override;
    void playStopSelectedSample() override;

    // IPlaySampleCallback
    void play (float volume) override;
    void stop() override;
    void previewEnabled (bool on) override;
    void setOriginalPreviewSample() override;
    void restoreOriginalPreviewSample() override;

    // IStopPreviewCallback
    void previewFinished() override;

    void actionListenerCallback (const juce::String& message) override;
    void timerCallback() override;

    // Loads a file in place into the target mapping (the in-place audition).
    void loadForPreview (juce::File file);

    std::unique_ptr<KivFileBrowserTextButton> presetsTab;
    std::unique_ptr<KivFileBrowserTextButton> samplesTab;
    std::unique_ptr<KivFileNavigation> navigation;
    std::unique_ptr<KivSamplePreviewComponent> previewStrip;
    int layerIndex = 0;
    int mappingIndex = 0;
    IKivSampleBrowser& sampleBrowser;
    juce::File shownFile;
    // Tells the user why a file was not loaded.
    KivBrowserErrorReporter errorReporter;
    juce::ActionBroadcaster& broadcaster;

private:
    void tabClicked (KivFileBrowserTextButton& tab, bool kits);
    // Whether the target mapping exists.
    bool hasTarget();
    // Switches PREVIEW off when the audition lost its mapping.
    void endAuditionWithoutTarget();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSampleBrowserComponent)
};
