#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

class IPresetSelectorInterface;

namespace sfzero
{
class SF2Sound;
class Sample;
struct Region;
} // namespace sfzero

// Imports SoundFont 2 sub-sounds (the bank's presets) into the four layers.
// A zone always plays a sample file, so every bank sample a sub-sound uses is
// written as a 16-bit WAV file (with its loop) into the export folder, and
// the zones are pointed at those files.
//
// Files are only ever added: each WAV is written to a temporary file, read
// back, and renamed into place; a name already taken by a file with other
// content gets a numbered sibling instead, so an import never replaces WAV
// files that an earlier import wrote for other presets. Names taken from the
// bank are made safe, so no file is written outside the export folder.
//
// Each sub-sound is planned and its files written before the layers are
// cleared: a failure leaves the loaded instrument as it was. The import
// clears the program path, so that a later copy into the preset folder
// cannot overwrite the preset loaded before.
//
// Runs on the message thread, including the loading of the written files.
class LoadSf2AllByFileName
{
public:
    // One sub-sound (subSound >= 0) or all of them, each saved as a preset
    // file in exportFolder. Does not take ownership of the sound. Zones that
    // could not be given a layer where they sound are left out of an import
    // that still succeeds; `warnings`, when given, receives one text per
    // sub-sound that lost zones (leftOutText).
    static juce::Result importAll (IPresetSelectorInterface& processor, sfzero::SF2Sound* sound, int subSound,
                                   const juce::File& exportFolder, const juce::String& prefix, int octaveOffset,
                                   juce::StringArray* warnings = nullptr);

    // Replaces the four layers by one sub-sound. writtenFiles maps a sample
    // object's identity to the WAV file written for it during this call.
    static juce::Result importSubSound (IPresetSelectorInterface& processor, sfzero::SF2Sound* sound, int subSound,
                                        juce::HashMap<juce::String, juce::String>& writtenFiles, const juce::File& exportFolder,
                                        const juce::String& prefix, int octaveOffset, juce::StringArray* warnings = nullptr);

    // The warning for a sub-sound of which `count` zones were left out.
    static juce::String leftOutText (const juce::String& presetName, int count);

    // The 16-bit WAV image of a sample's whole buffer, with a forward loop
    // when looped (the framework writes the "smpl" loop only when
    // "NumSampleLoops" is given) and the root key as unity note. Empty when
    // the sample has no audio or an unusable rate.
    static juce::MemoryBlock createWavImage (const sfzero::Sample& sample, bool looped, int loopStart, int loopEnd, int rootKey);

    // Writes a WAV image as `preferred`, or beside it under a numbered name
    // when a file with other content already has that name; a file with the
    // same content is reused as it is. Returns the file that holds the image,
    // or a failure.
    static juce::Result writeNewFile (const juce::MemoryBlock& image, const juce::File& preferred, juce::File& written);

    static const juce::String cannotWriteText;
};
