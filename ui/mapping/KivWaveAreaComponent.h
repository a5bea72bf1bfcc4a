#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "samples/HeldMapping.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/browser/PresetBrowser.h"
#include "ui/mapping/ILeaveMappingDialogCallback.h"
#include "ui/mapping/IMappingSelected.h"
#include "ui/mapping/KivPlayPositions.h"
#include "ui/shell/KivArrowButtonComponent.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;
class MappedSample;

// The waveform view of one layer on the layer's tab: the current mapping's
// whole sample with its start-end range, loop range and loop crossfade, a
// caption with its keys and the sample name, buttons that step through the
// layer's mappings, step the sample through the files of its folder, put a
// built-in wave into it, audition it and export the layer as SFZ. A click
// elsewhere opens the layer's mapping editor.
//
// The current mapping is the entry at selectedMappingIndex of the layer's
// list; it is looked up again under the sample loader's lock (then the store
// lock, briefly) for every event and never kept. Message thread only.
class KivWaveAreaComponent : public juce::Component,
                             public juce::Button::Listener,
                             public juce::ActionListener,
                             public ILeaveMappingDialogCallback,
                             public juce::Timer
{
public:
    KivWaveAreaComponent (juce::Component* content, int layerIndex, KivCore& core, IKivSelectFileOrPad& browser,
                          IMappingSelected& layerPanel);
    ~KivWaveAreaComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void leaveMappingDialog() override;

    // Opens the layer's mapping editor on the current mapping.
    void openMappingDialog();
    // Steps -1 or +1 through the layer's mappings, wrapping at both ends.
    void showNextMapping (int step);
    // Makes `mapping` current when it is a mapping of this layer that is not
    // loading, telling the layer panel (what leaving the mapping editor does
    // with the mapping the editor ended on).
    void showMapping (MappedSample* mapping);

    void showText (juce::Graphics& g, const juce::String& line1, const juce::String& line2);
    void drawShape (juce::Graphics& g, juce::Path& trace, float endX, juce::Colour fillColour, bool fine);

    // The built-in wave menu's result for the view (null when it is gone).
    static void optionsMenuStaticCallbackRom (int result, KivWaveAreaComponent* view);

    // The SFZ export: the file first offered, and the export itself (what
    // the save chooser's answer runs).
    juce::File getSfzExportProposal() const;
    void exportSfz (const juce::File& chosen);

    // Where the layer's mapping editor overlay sits in the editor's content
    // component of that size.
    static juce::Rectangle<int> getOverlayBounds (int contentWidth, int contentHeight);

    // The caption over the waveform for a mapping's keys.
    juce::String getCaption (const MappedSample& mapping) const;

    // The current mapping; the caller holds the sample loader's lock.
    MappedSample* lookUpCurrent() const;
    // The sample loader's lock for the caller's scope, and the current mapping.
    HeldMapping holdCurrent() const;
    int getMappingCount() const;
    // Stores a new current index (under the sample loader's lock) and, while
    // the view is showing, tells the browser.
    void storeSelectedIndex (int index);
    // Brings an index beyond the layer's list back to 0.
    void clampSelectedIndex();

    static constexpr int initialMappingIndex = 99;

    const int layerIndex;
    const int layerParamOffset;
    int selectedMappingIndex = initialMappingIndex;
    KivCore& core;
    juce::Component* content;
    IKivSelectFileOrPad& browser;
    IMappingSelected& layerPanel;

    // Used only for the SFZ export of this layer.
    std::unique_ptr<PresetBrowser> presetBrowser;
    // The voices' play cursors, children of this view.
    std::unique_ptr<KivPlayPositions> playPositions;

    KivArrowButtonComponent previousFileButton { true, false };
    KivArrowButtonComponent nextFileButton { false, false };
    KivArrowButtonComponent previousMappingButton { true, false };
    KivArrowButtonComponent nextMappingButton { false, false };
    KivTextButtonComponent romButton { "ROM", true };
    KivTextButtonComponent optionsButton { "...", true };
    KivTextButtonComponent playButton { "PLAY", true };

    // What the wave frame last saw of the current mapping (the frame keeps
    // them; this view never reads them).
    double lastStart = -1.0;
    double lastEnd = -1.0;
    int lastLoopStart = -1;
    int lastLoopEnd = -1;
    juce::String lastUrl;
    bool lastLoopEnabled = false;
    double lastKeySum = 0.0;
    int lastTranspose = -1;

    // The overlay's place: the editor's part that shows it (when it exists).
    juce::Rectangle<int> overlayBounds;

private:
    void showOptionsMenu();
    void showRomMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivWaveAreaComponent)
};
