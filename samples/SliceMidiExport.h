#pragma once

#include <vector>
#include <juce_audio_basics/juce_audio_basics.h>

class KivSampleLoader;
class MappedSample;

// Turns a sliced sample (one zone per slice, each on its own key) into a
// Standard MIDI File with one note per slice at the slice's place in time at
// the host tempo, for the mapping editor's "DRAG & DROP MIDI" button to drag
// out of the window.
//
// One exporter belongs to one button. A drag gesture writes one file, on its
// first request: later requests of the same gesture get that file again,
// until endGesture(). A new file replaces the exporter's previous one, which
// is removed. Files are written under a temporary name, checked and renamed;
// a failed write returns the empty file, says why in `failure` and keeps the
// previous file.
//
// Message thread only.
class SliceMidiExport
{
public:
    static constexpr int ticksPerQuarterNote = 960;

    // The platform's temporary folder.
    static juce::File getDefaultFolder();

    explicit SliceMidiExport (juce::File folder = getDefaultFolder());

    // The file of the current gesture, written on the first call; empty when
    // there is nothing to export or the write failed. A failed write sets
    // `failure` (when given) to the message for the user, on the first call
    // only; nothing to export leaves it empty.
    juce::File getFileForGesture (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm,
                                  juce::String* failure = nullptr);
    void endGesture();

    // Always writes a new file for the slice group of `mapping` in `layer`;
    // none when `mapping` is no longer one of the layer's mappings. `failure`
    // as for getFileForGesture.
    juce::File writeFile (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm,
                          juce::String* failure = nullptr);

    // The message for a file that could not be written.
    static juce::String notWrittenText (const juce::File& target);

    // Format 1, one track, 960 ticks per quarter note: a note on at each
    // slice's start and a note off at its end, on the slice's root key, in
    // the order of their start frames. A tempo that is not a positive finite
    // number counts as 120 beats per minute.
    struct Slice
    {
        int rootkey, startsample, endsample;
        float sampleRate;
    };
    static juce::MidiFile createMidiFile (std::vector<Slice> slices, float hostBpm);

    // The tick of a frame position at a sample rate and tempo.
    static int frameToTick (int frame, float sampleRate, float hostBpm) noexcept;

    // 32 lowercase hexadecimal digits and ".mid".
    static bool isExportFileName (const juce::String& name);

private:
    juce::File folder;
    juce::File lastFile;
    juce::File gestureFile;
    bool inGesture = false;
};
