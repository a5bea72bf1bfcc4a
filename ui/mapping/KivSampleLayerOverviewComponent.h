#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivSliderAttachment.h"

class KivCore;
class KivLcdInfoLabelComponent;

// One layer's tile on the "ALL" tab: the layer's on switch and its volume,
// pan, fine, coarse and tune knobs, dimmed while the layer is off, and a
// drop target that replaces the whole layer: a dropped sample file becomes
// the layer's only mapping, a dropped SFZ file is imported into the layer,
// and dropped region XML adds mappings above the layer's zones. Message
// thread.
class KivSampleLayerOverviewComponent : public juce::Component,
                                        public juce::FileDragAndDropTarget,
                                        public juce::TextDragAndDropTarget,
                                        public juce::DragAndDropTarget,
                                        public juce::Button::Listener
{
public:
    KivSampleLayerOverviewComponent (int layer, KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivSampleLayerOverviewComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void itemDropped (const SourceDetails& details) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void itemDragEnter (const SourceDetails& details) override;
    void fileDragExit (const juce::StringArray& files) override;
    void itemDragExit (const SourceDetails& details) override;
    bool isInterestedInTextDrag (const juce::String&) override { return true; }
    void textDropped (const juce::String& text, int x, int y) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;

    // Dims the five knobs to 0.2 while the layer is off.
    void refreshAlpha();
    // Why a dropped file can't replace the layer (empty when it can): it must
    // be an existing, readable, non-empty SFZ file or a sample file whose
    // header the sample reader accepts.
    juce::String whyNotReplaceLayerWith (const juce::File& file) const;

    // Tells the user why a drop changed nothing.
    KivBrowserErrorReporter errorReporter;
    static inline const juce::String unusableDropText { "Nothing was loaded: drop a readable sample or SFZ file." };

    std::unique_ptr<KivLedTextButtonComponent> layerButton;
    std::unique_ptr<KivKnobComponent> volumeKnob, panKnob, coarseKnob, fineKnob, tuneKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> layerAttachment;
    std::unique_ptr<KivSliderAttachment> volumeAttachment, panAttachment, coarseAttachment, fineAttachment, tuneAttachment;
    KivGraphicHelper graphicHelper;
    KivCore* processor;
    juce::String letter;
    int paramIndexBase;
    bool dragOver = false;
    int layerIndex;

private:
    void setDragOver (bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSampleLayerOverviewComponent)
};
