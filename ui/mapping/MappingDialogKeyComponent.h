#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "core/KivMidiKeyboardState.h"
#include "samples/MappedSample.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/mapping/IGetSelectedMappings.h"

class IMappingRowChanged;
class KivCore;

// One selected zone of the key grid, by index in the layer's list, with the
// zone's keys and velocities as they were at the last press. `mapping` is a
// default zone that carries only the press-time keys and velocity range
// (velocities through the zone velocity rule), used as drag geometry.
struct SelectedMappingInfo
{
    int mappingIndex = 0;
    int lowKey = 0, highKey = 0, rootKey = 0;
    int velocityStart = 0, velocityEnd = 127;
    MappedSample mapping;

    // Fills the record from a zone.
    void takeFrom (const MappedSample& zone, int index);
};

// The key and velocity grid of the mapping editor: the zones of one layer as
// rectangles over 128 key columns (velocity rising upwards) above a 40-pixel
// keyboard strip whose top 10 pixels set the root key. Selects, moves and
// resizes zones, plays notes on the strip, shows held and doubly mapped
// notes, and takes sample files, browser items and region XML text as drops.
//
// Zones are referred to by index and looked up again under the loader locks
// for every use. Message thread, except the keyboard-state callbacks, which
// may come from the audio thread: they only store single bytes.
class MappingDialogKeyComponent : public juce::Component,
                                  public KivMidiKeyboardState::Listener,
                                  public juce::FileDragAndDropTarget,
                                  public juce::TextDragAndDropTarget,
                                  public juce::DragAndDropTarget,
                                  public juce::Timer,
                                  public IGetSelectedMappings
{
public:
    MappingDialogKeyComponent();
    ~MappingDialogKeyComponent() override;

    // Done by the view: the view, the layer and the processor; registers on
    // the keyboard state and starts the 200 ms timer.
    void initialize (IMappingRowChanged* view, int layerIndex, KivCore* processor);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::Array<MappedSample*> getSelectedMappings() override;
    void timerCallback() override;
    void handleNoteOn (KivMidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (KivMidiKeyboardState*, int channel, int note, float velocity) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void itemDropped (const SourceDetails& details) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void itemDragMove (const SourceDetails& details) override;
    void textDragMove (const juce::String& text, int x, int y) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void itemDragEnter (const SourceDetails& details) override;
    void fileDragExit (const juce::StringArray& files) override;
    void itemDragExit (const SourceDetails& details) override;
    bool isInterestedInTextDrag (const juce::String& text) override;
    void textDropped (const juce::String& text, int x, int y) override;
    void textDragEnter (const juce::String& text, int x, int y) override;
    void textDragExit (const juce::String& text) override;

    MappedSample* getFirstMappedSample();
    MappedSample* getMapping (int x, int y);
    bool isSelectedMapping (int x, int y);

    // The selection, replaced by the view and the menu.
    void clearSelection() { selection->clear(); }
    void addToSelection (MappedSample& zone, int index);
    void selectAll();
    void handleMenuResult (int result);

    // Geometry.
    float keyWidth() const { return (float) getWidth() * 0.0078125f; }
    float velocityToY (int velocity) const;
    juce::Rectangle<float> getZoneRectangle (const MappedSample& zone) const;
    static bool contains (juce::Rectangle<float> r, float px, float py)
    {
        return r.getX() <= px && px < r.getRight() && r.getY() <= py && py < r.getBottom();
    }
    float keyAt (float px) const { return getWidth() > 0 ? px / (float) getWidth() * 128.0f : 0.0f; }

    // The zone at an index of the layer, looked up under both locks.
    MappedSample* lookUp (int index) const;
    int numZones() const;
    bool isIndexSelected (int index) const;

    IMappingRowChanged* rowChanged = nullptr;
    std::unique_ptr<juce::Array<SelectedMappingInfo>> selection;
    KivMidiKeyboardState* keyboardState = nullptr;
    juce::uint8 heldNotes[128] {};
    // Written by the keyboard callbacks on any thread, read by the timer.
    std::atomic<bool> repaintPending { false };
    bool dragOver = false;
    int dragX = 0;
    int dragCount = 0;
    // Tells the user which dropped files were left out as unreadable.
    KivBrowserErrorReporter errorReporter;
    KivCore* core = nullptr;
    int keyboardHeight = 40;
    float bandRect[4] {};
    bool rubberBand = false;
    int layer = 0;
    int playedNote = -1;

private:
    enum class Edge
    {
        none,
        top,
        bottom,
        left,
        right
    };
    // Which handle of the first selected zone, with rectangle r and keys
    // low..high, a point is on.
    Edge edgeAt (juce::Rectangle<float> r, int low, int high, float px, float py) const;
    int layerTranspose() const;
    // A drag left the grid or was dropped: no preview any more.
    void endDrag();
    void drawKeyboard (juce::Graphics& g, MappedSample* first);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialogKeyComponent)
};
