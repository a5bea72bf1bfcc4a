#pragma once

#include <functional>
#include <juce_core/juce_core.h>

class IPresetSelectorInterface;
class KivWavCipher;

// Copies the samples of the current sound into the preset's folder, or
// converts its WAV samples into kivwav files beside them, points each zone at
// its new file and saves the preset again. The preset browser's menu items
// call it; it shows nothing itself and hands back what went wrong.
//
// It never replaces a file it did not write: a different file of the same
// name makes the copy take a numbered name ("kick (2).wav"), and a file that
// already holds exactly what would be written is used as it is. Every file is
// written to a temporary file in the target folder, checked against its
// source, and only then moved to its name; a zone is repointed only when that
// worked and the new file loads.
//
// Message thread; each load runs at once on it (processing is suspended for
// the load's steps), so a long conversion blocks the editor until it ends.
class SampleFileManager
{
public:
    struct Result
    {
        int filesWritten = 0; // new files made
        int filesReused = 0;  // identical files already there
        int zonesRepointed = 0;
        juce::StringArray errors; // one line per failure, in the program's wording

        bool succeeded() const { return errors.isEmpty(); }
        juce::String getErrorText() const { return errors.joinIntoString ("\n"); }
    };

    // `toKivwav` false copies every sample file into the preset folder; true
    // converts every ".wav" sample into a ".kivwav" file next to it.
    static Result copySamplesToPresetDirectory (IPresetSelectorInterface& core, bool toKivwav);

    // The name a new file gets: `preferred`, else "name (2).ext", "name
    // (3).ext" ... The first name that is free, or whose existing file
    // `holdsWanted` accepts (then `isExisting` is set), is returned; none
    // within 9999 tries gives an empty File.
    static juce::File chooseTargetName (const juce::File& preferred, const std::function<bool (const juce::File&)>& holdsWanted,
                                        bool& isExisting);

    // Writes through a temporary file in the target's folder: `write` fills
    // it, `check` verifies it, then it is moved to `target` unless a file of
    // that name appeared meanwhile. The temporary file never stays behind.
    static bool writeThroughTemporaryFile (const juce::File& target, const std::function<bool (const juce::File&)>& write,
                                           const std::function<bool (const juce::File&)>& check);

    // True when `file` deciphers to exactly `wavImage`.
    static bool holdsKivWavOf (const juce::File& file, const juce::MemoryBlock& wavImage, const KivWavCipher& cipher);
};
