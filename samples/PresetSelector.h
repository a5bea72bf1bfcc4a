#pragma once

#include <juce_core/juce_core.h>

class IPresetSelectorInterface;

namespace sfzero
{
class SF2Sound;
}

// The static operations through which the rest of the system opens
// instrument files: preset files and SFZ files by their extension, SFZ
// files into all layers or one layer, SoundFont 2 sub-sounds, and stepping to
// the previous or next file of the current preset's folder ("presetdown" /
// "presetup"). Holds no state; every operation runs on the message thread.
//
// Each operation returns what went wrong in the system's own words (a file
// that is refused leaves the loaded instrument as it was); callers with a UI
// show the text, the others may drop it. An SFZ or SoundFont 2 import that
// had to leave regions out (no layer where they sound) imports the rest and
// returns a failure that counts them: the instrument then holds the file,
// and the program path names it as after a complete import.
class PresetSelector
{
public:
    // Loads the file `step` places (+1 or -1) after the current preset in its
    // folder, in natural order; nothing happens past either end, without a
    // current preset path, or when that file has gone. A file that fails to
    // load is passed over for the one after it in the same direction; the
    // result then reports each failure.
    static juce::Result nextPreset (IPresetSelectorInterface& processor, int step);

    // An extension ending in "sfz" (any case) imports the file into all
    // layers; every other file is loaded as a preset.
    static juce::Result loadPresetByFileName (IPresetSelectorInterface& processor, juce::File file);

    static juce::Result loadSfzAllByFileName (IPresetSelectorInterface& processor, juce::File file);
    static juce::Result loadSfzAllByFileName (IPresetSelectorInterface& processor, juce::File file, int layer);

    // Imports one sub-sound (subSound >= 0) or every sub-sound in turn, each
    // then saved as a preset file in exportFolder ("Export All", subSound < 0).
    // Takes ownership of `sound` and deletes it. The WAV files are named with
    // the note names of the octave offset given, or (below 0) of the
    // "octaveProperty" setting (default 3).
    static juce::Result loadSf2AllByFileName (IPresetSelectorInterface& processor, juce::File bankFile, sfzero::SF2Sound* sound,
                                              int subSound, juce::File exportFolder, juce::String prefix, int octaveOffset = -1);

    // The preset and SFZ files directly inside a folder, in the order that
    // stepping walks them.
    static juce::Array<juce::File> getSteppableFiles (const juce::File& folder);
};
