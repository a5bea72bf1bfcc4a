#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/KivMidiKeyboardState.h"
#include "samples/SliceMidiExport.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/mapping/ISetMappingDataProvider.h"
#include "ui/mapping/MappingDialogViewComponent.h"
#include "ui/shell/KivArrowButtonComponent.h"
#include "ui/shell/KivTextButtonComponent.h"

class ILeaveMappingDialogCallback;
class IKivSelectFileOrPad;
class KivCore;

// The full-size overlay in which the mappings of one sample layer are
// edited: a button row (BACK >>, the layer letters, ADD/COPY/DEL MAPPING,
// sample stepping, ROM, "<--") over the editor view. It is the parts' single
// access point to the mapping model: loads, structural changes of the layer's
// list (inside the processing suspension), slice edits, previews and the lock
// under which marker edits run. Built once per layer and shown by adding it
// to the editor's content component; BACK >> removes it again.
//
// Message thread, except handleNoteOn, which the keyboard state may call on
// the audio thread: it only stores the note in atomics, and the look-up runs
// on this overlay's timer.
class MappingDialog : public juce::Component,
                      public juce::Button::Listener,
                      public ISetMappingDataProvider,
                      public KivMidiKeyboardState::Listener,
                      public juce::Timer,
                      public juce::ActionListener
{
public:
    MappingDialog (juce::Component* parent, ILeaveMappingDialogCallback& leaveCallback, KivCore& core, int layer,
                   IKivSelectFileOrPad& browser);
    ~MappingDialog() override;

    // ISetMappingDataProvider
    void loadSample (MappedSample* mapping) override;
    void loadSampleDirect (MappedSample* mapping) override;
    void loadSampleByFile (juce::File& file, MappedSample* mapping) override;
    void loadSampleByVstXml (const juce::String& xml, int key, MappedSample* mapping) override;
    void loadByMappings (juce::Array<MappedSample*>* mappings) override;
    void loadRomSample (juce::String name, MappedSample* mapping) override;
    void deleteMapping (MappedSample* mapping) override;
    void loadNextSample (MappedSample* mapping, int direction) override;
    void refreshMappingView (bool) override;
    void sliceSample (MappedSample* mapping, int frame) override;
    void getMappedSamplesOfSliceGroup (MappedSample* mapping, juce::Array<MappedSample*>& result) override;
    void setSlicePosition (MappedSample* mapping, int frame, bool isStart, bool snap) override;
    void selectSlice (MappedSample* mapping, int frame) override;
    juce::File getSliceMidiFile (MappedSample* mapping) override;
    void playSample (MappedSample* mapping) override;
    void playSample (MappedSample* mapping, int frame) override;
    void selectMapByMidi (bool on) override { selectByMidi = on; }
    KivRecursiveMutex& getLock() override;
    bool mappingExists (MappedSample* mapping) override;
    bool canEditSample (MappedSample* mapping) override;
    bool oneVoicePlaying() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void handleNoteOn (KivMidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (KivMidiKeyboardState*, int, int, float) override {}
    void timerCallback() override;
    void actionListenerCallback (const juce::String& message) override;

    // Adds a copy of `source` on the key above it, sharing its file, and
    // selects it in the view.
    MappedSample* copyMapping (MappedSample* source);

    // Sets the flag, rebuilds the view and lays out the parent again.
    void rebuild();

    // What the ROM menu does with its result.
    void romMenuChosen (int result);

    // The first rising zero crossing of the left channel at or after `frame`
    // (within 2000 frames), or `frame` itself; 0 and length - 1 at the ends.
    static int findZeroCrossing (const MappedSample& mapping, int frame);

    // The octave setting as the note names use it.
    int getOctave() const;

    std::unique_ptr<MappingDialogViewComponent> view;
    KivTextButtonComponent backButton { "BACK >>", true };
    KivTextButtonComponent addButton { "ADD MAPPING", true };
    KivTextButtonComponent copyButton { "COPY MAPPING", true };
    KivTextButtonComponent deleteButton { "DEL MAPPING", true };
    KivTextButtonComponent layerButtons[4] { { "A", true }, { "B", true }, { "C", true }, { "D", true } };
    juce::String caption;
    KivTextButtonComponent romButton { "ROM", true };
    KivArrowButtonComponent previousButton { true, false };
    KivArrowButtonComponent nextButton { false, false };
    KivTextButtonComponent showInBrowserButton { "<--", true };
    juce::Component* parent = nullptr;
    ILeaveMappingDialogCallback* leaveCallback = nullptr;
    KivCore& core;
    // Written on the message thread, read by handleNoteOn on any thread.
    std::atomic<bool> selectByMidi { false };
    int layer = 0;
    IKivSelectFileOrPad& browser;

    // The MIDI selection request: one slot, written by handleNoteOn on any
    // thread and taken by the timer on the message thread once the last note
    // is 100 ms old, so only the last note of a chord is looked up.
    std::atomic<bool> midiSelectPending { false };
    std::atomic<int> midiSelectNote { 60 };
    std::atomic<int> midiSelectVelocity { 127 };
    std::atomic<juce::uint32> midiSelectTime { 0 };

    // Writes the slice MIDI files of the drags (the platform's temporary
    // folder; tests point it elsewhere) and tells the user when one could
    // not be written.
    SliceMidiExport sliceMidiExport;
    KivBrowserErrorReporter errorReporter;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialog)
};
