#pragma once

#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/mapping/KivWaveAreaComponent.h"

// The frame around a layer's wave view: owns the view, takes the drops for
// it (sample files from the desktop, file rows dragged from the browser's
// list, region XML text) and loads them into the view's current mapping, and
// every 100 ms compares the displayed fields of that mapping with what the
// view last showed, repainting the view when an edit made elsewhere changed
// them. Message thread only.
class KivWaveComponent : public juce::Component,
                         public juce::Button::Listener,
                         public juce::Slider::Listener,
                         public juce::FileDragAndDropTarget,
                         public juce::TextDragAndDropTarget,
                         public juce::DragAndDropTarget,
                         public juce::Timer
{
public:
    KivWaveComponent (juce::Component* content, int layerIndex, KivCore& core, IKivSelectFileOrPad& browser,
                      IMappingSelected& layerPanel);
    ~KivWaveComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider* slider) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void itemDropped (const SourceDetails& details) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void itemDragEnter (const SourceDetails& details) override;
    void fileDragExit (const juce::StringArray& files) override;
    void itemDragExit (const SourceDetails& details) override;
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;
    void timerCallback() override;

    // Repaints the wave view when the shown fields of its current mapping
    // differ from the view's cache, and brings the cache up to date.
    void updateParameters();

    std::unique_ptr<KivWaveAreaComponent> waveArea;
    KivCore& core;
    const int layerIndex;
    bool dragOver = false;
    KivBrowserErrorReporter errorReporter;

private:
    bool hasCurrentMapping() const;
    // Whether the file a region text would load into the current mapping
    // can be opened; says why not when it can't.
    bool acceptsRegionFile (const juce::String& text) const;
    void setDragOver (bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivWaveComponent)
};
