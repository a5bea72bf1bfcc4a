#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "samples/MappedSample.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/browser/KivSampleBrowserComponent.h"
#include "ui/browser/PresetComponent.h"
#include "ui/browser/SampleNotFoundDialog.h"
#include "ui/panels/ColourDialog.h"
#include "ui/panels/KivChorusComponent.h"
#include "ui/panels/KivDelayComponent.h"
#include "ui/panels/KivEqComponent.h"
#include "ui/panels/KivFilterComponent.h"
#include "ui/panels/KivMasterComponent.h"
#include "ui/panels/KivMatrixComponent.h"
#include "ui/panels/KivSettingsComponent.h"
#include "ui/panels/KivModularEnvelopeComponent.h"
#include "ui/panels/KivModularLfoComponent.h"
#include "ui/panels/KivPerformanceComponent.h"
#include "ui/panels/KivReverbComponent.h"
#include "ui/panels/KivVintageComponent.h"
#include "ui/panels/ServiceControlDialog.h"
#include "ui/shell/IKivColourComponent.h"
#include "ui/shell/IKivSampleBrowser.h"
#include "ui/shell/KivIconButtonComponent.h"
#include "ui/shell/KivInfoComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivMeterComponent.h"
#include "ui/shell/InfoDialog.h"
#include "ui/shell/KivScalableComponent.h"
#include "ui/shell/KivTabbedComponent.h"
#include "ui/shell/KivTextButtonComponent.h"
#include "ui/mapping/IMappingDialogHost.h"
#include "ui/mapping/KivMappingDialogs.h"
#include "ui/mapping/KivSampleLayerComponent.h"
#include "ui/mapping/KivSampleLayersOverviewComponent.h"

class KivCore;

// The editor window. All of it lives on one content component of 1330 x 720
// logical pixels (1010 x 720 without the sample browser), zoomed as a whole
// so the window can take any size; the zoom and the browser's visibility are
// user settings, the selected layer tab lives in the processor. It keeps
// references to the processor's objects and owns none of them; it listens to
// the main loader's message channel and polls the engine on a 40 ms timer.
// Message thread only.
class KivComponent : public juce::AudioProcessorEditor,
                     public juce::Button::Listener,
                     public IKivColourComponent,
                     public juce::Timer,
                     public juce::ActionListener,
                     public juce::ActionBroadcaster,
                     public IKivSampleBrowser,
                     public IMappingDialogHost,
                     public juce::DragAndDropContainer
{
public:
    static constexpr int defaultWidth = 1330;
    static constexpr int widthWithoutBrowser = 1010;
    static constexpr int defaultHeight = 720;
    static constexpr int minimumHeight = 144;
    static constexpr int browserWidth = 320;

    explicit KivComponent (KivCore* core);
    ~KivComponent() override;

    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;

    // IKivSampleBrowser
    void setProperty (juce::String key, juce::String value) override;
    juce::String getProperty (juce::String key) override;
    void saveKitsFavorites (juce::StringArray& list) override;
    juce::StringArray getKitsFavorites() override;
    void saveSamplesFavorites (juce::StringArray& list) override;
    juce::StringArray getSamplesFavorites() override;
    juce::File getSamplePath (int layer, int index) override;
    juce::File getDefaultPresetDirectory() override;
    void previewSampleStop() override;
    bool previewIsPlaying() override;
    juce::Result loadSampleOrPreset (juce::File file, int layer, int index, bool freeUnusedAudio) override;
    void previewSample (juce::File file, int layer, float volume, int, int) override;
    void setThisAsOriginalPreviewSample (int layer, int index) override;
    bool restoreOriginalPreviewSample (int layer, int index) override;
    bool hasOriginalPreviewSample (int layer, int index) override;

    void colourChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void updateBrowser();
    // Opens the colour dialog over the content (the preset bar's
    // "Change colour..." item).
    void openColourDialog();
    bool isBrowserShown();

    // IMappingDialogHost: the overlays sit over the content.
    void openMappingDialog (int layer, MappedSample* current = nullptr) override;
    bool getMappingDialogMapping (int layer, MappedSample*& current) override;

    KivCore* processor;

    std::unique_ptr<KivScalableComponent> content;
    std::unique_ptr<KivLcdInfoLabelComponent> lcdDisplay;
    std::unique_ptr<KivMeterComponent> outputMeter;
    std::unique_ptr<KivSettingsComponent> settingsPage;
    KivTabbedComponent layerTabs;
    // What the layer views tell the browser column, passed on to it while it
    // exists (the column is destroyed before the layer views).
    struct LayerBrowserSelection : IKivSelectFileOrPad
    {
        void selectFile (juce::File file) override
        {
            if (target != nullptr)
                target->selectFile (file);
        }
        void setSelectedMappingIndex (int layer, int mapping) override
        {
            if (target != nullptr)
                target->setSelectedMappingIndex (layer, mapping);
        }
        IKivSelectFileOrPad* target = nullptr;
    } layerBrowser;
    std::unique_ptr<KivSampleLayerComponent> layerViews[4];
    std::unique_ptr<KivTabbedComponent> lfoTabs;
    std::unique_ptr<KivModularLfoComponent> lfoPanels[3];
    std::unique_ptr<KivTabbedComponent> envelopeTabs;
    std::unique_ptr<KivModularEnvelopeComponent> envelopePanels[3];
    std::unique_ptr<KivTabbedComponent> effectTabs;
    std::unique_ptr<KivPerformanceComponent> performancePanel;
    std::unique_ptr<KivReverbComponent> reverbPanel;
    std::unique_ptr<KivChorusComponent> chorusPanel;
    std::unique_ptr<KivEqComponent> eqPanel;
    std::unique_ptr<KivDelayComponent> delayPanel;
    std::unique_ptr<KivInfoComponent> infoPanel;
    KivSampleLayersOverviewComponent layerOverview;
    // The four tiles of the "ALL" tab, children of layerOverview.
    std::unique_ptr<KivSampleLayerOverviewComponent> layerTiles[4];
    KivFilterComponent filterPanel;
    std::unique_ptr<KivMatrixComponent> matrixPanel;
    std::unique_ptr<KivMasterComponent> masterPanel;
    std::unique_ptr<KivVintageComponent> resamplerPanel;
    std::unique_ptr<SampleNotFoundDialog> sampleNotFoundDialog;
    std::unique_ptr<juce::Component> infoDialog;
    std::unique_ptr<ServiceControlDialog> serviceControlDialog;
    std::unique_ptr<ColourDialog> colourDialog;
    std::unique_ptr<juce::Component> browserBackground;
    std::unique_ptr<KivSampleBrowserComponent> sampleBrowser;
    std::unique_ptr<PresetComponent> presetBar;
    juce::Label microtuningLabel;
    std::unique_ptr<KivIconButtonComponent> settingsButton;
    std::unique_ptr<KivIconButtonComponent> saveButton;
    std::unique_ptr<KivIconButtonComponent> lockIcons[8];
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> lockAttachments[8];
    KivTextButtonComponent midiLearnButton;
    KivTextButtonComponent lockButton;
    KivTextButtonComponent clearButton;
    KivTextButtonComponent embedAudioButton;
    std::unique_ptr<KivTextButtonComponent> browserButton;
    KivTextButtonComponent mpeButton;
    KivTextButtonComponent serviceControlButton;
    KivTextButtonComponent voiceTuningButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> topBarAttachments[4];
    juce::TooltipWindow tooltipWindow { nullptr, 700 };
    // The in-place audition's snapshot; its zoneId names the mapping it was
    // taken from, 0 while none is kept.
    MappedSample previewSnapshot;
    // Tells what went wrong when a file from the browser is loaded.
    KivBrowserErrorReporter errorReporter;
    // The four layers' mapping editor overlays; destroyed before the content.
    std::unique_ptr<KivMappingDialogs> mappingDialogs;

    // The browser mode the browser column would show; handed back to the
    // processor when the editor closes.
    bool browserShowsPresets = true;

    // The lock icons' parameters, in the icons' order.
    static const juce::String* const lockParameterIds[8];

private:
    void buildTopBar();
    void buildSynthPage();
    void buildOverlaysAndAttachments();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivComponent)
};
