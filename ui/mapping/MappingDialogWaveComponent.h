#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "samples/HeldMapping.h"
#include "samples/MappedSample.h"
#include "ui/mapping/KivMidiExportUi.h"
#include "ui/mapping/KivPlayPositions.h"
#include "ui/shell/KivTextButtonComponent.h"

class ISetMappingDataProvider;
class MappingDialogWaveOverviewComponent;

// The waveform editor of the mapping editor: the current zone's sample inside
// the overview's view window, with draggable start, end, loop and fade
// handles, slicing, zero-crossing snap, loop-length link, zoom and pan, and
// audition from a clicked frame. Owns the editor's tool buttons and the slice
// MIDI drag button; takes a sample file, a browser item or region XML text as
// a drop into the zone. Every handler, the timer and the paint hold the
// provider's lock (the sample loader's lock, never taken by the audio
// thread). Message thread.
class MappingDialogWaveComponent : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::FileDragAndDropTarget,
                                   public juce::TextDragAndDropTarget,
                                   public juce::DragAndDropTarget,
                                   public juce::Timer
{
public:
    MappingDialogWaveComponent();
    ~MappingDialogWaveComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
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

    bool isSlicePossible (int x);
    bool isInsideMarker (int frame, bool isLoopMarker, bool isEndMarker, juce::Point<float> p);
    static void snapToEndPosition (int result, MappingDialogWaveComponent* editor);

    void showText (juce::Graphics& g, const juce::String& line1, const juce::String& line2);
    void drawShape (juce::Graphics& g, juce::Path& path, float endX, juce::Colour colour, bool mirror);
    void drawTextVertical (juce::Graphics& g, const juce::String& text, int x, bool isLoopMarker, bool isEndMarker);

    // Geometry over the overview's view window.
    int frameToPixel (int frame) const;
    int frameToPixelLimited (int frame) const { return juce::jmin (frameToPixel (frame), getWidth() + 40); }
    int pixelToFrame (int x) const;
    // The zero-crossing snap of SNAP X.
    int snap (int frame) const;

    // The loader lock for the caller's scope, and the zone being edited while
    // it is still in the layer.
    HeldMapping holdEdited() const;

    std::unique_ptr<KivPlayPositions> playPositions;
    KivTextButtonComponent zoomInButton { "+", true }, zoomWholeButton { "H", true }, zoomOutButton { "-", true };
    KivTextButtonComponent gainUpButton { "+", true }, gainResetButton { "V", true }, gainDownButton { "-", true };
    KivTextButtonComponent sliceButton { "SLICE" }, snapButton { "SNAP X" }, midiMapSelectButton { "MIDI MAP SELECT" },
        loopLinkButton { "LOOP LINK" };
    KivMidiExportUi midiExportButton;
    MappedSample* currentMapping = nullptr;
    float verticalZoom = 1.0f;
    ISetMappingDataProvider* provider = nullptr;
    bool dragOver = false;
    int sliceHoverX = -1;
    MappedSample markerCache;
    double lastPanDx = 0.0;
    MappingDialogWaveOverviewComponent* overview = nullptr;
    bool repaintPending = true;
    bool startGrabbed = false, endGrabbed = false, loopStartGrabbed = false, loopEndGrabbed = false, attackGrabbed = false,
         releaseGrabbed = false;

private:
    bool isOnFadeHandle (const MappedSample& m, juce::Point<float> p, bool release) const;
    void dropPath (const juce::String& path);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialogWaveComponent)
};
