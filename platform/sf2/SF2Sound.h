#pragma once

#include "platform/sf2/Region.h"
#include "platform/sf2/Sample.h"

namespace juce
{
class AudioFormatManager;
}

namespace sfzero
{

/** A SoundFont 2 bank read as sub-sounds (the bank's presets), each a list of
    regions (the preset's zones combined with its instruments' zones), over
    one shared set of samples.

    Use: construct for the file, call loadRegions() to read the bank's
    structure (names and regions are then known), loadSamples() to read the
    audio, and useSubsound() to choose whose regions getRegions() lists.

    Sub-sounds are sorted by bank, then program, and named
    "bank/program: name", or "program: name" for bank 0.

    The bank is outside input: every failure is reported, never thrown or
    crashed on. loadRegions() leaves the sound empty (no sub-sounds, regions
    or samples) when the bank is not readable, and getError() then says why:
      - "Cannot open SF2 file": the file cannot be opened or read;
      - "Invalid SF2 file: <reason>": the bank's structure is broken; the
        reasons are "not a SoundFont 2 bank", "truncated", "malformed LIST
        chunk", "no preset data", "missing '<id>' chunk", "malformed '<id>'
        chunk" (empty, or not whole records), "bad zone index", "bad
        instrument index", "bad sample index", "sample header points past the
        sample data", "too many regions" (more than maxRegions zone pairs) and
        "sample headers use more frames than the sample data holds".
    loadSamples() reports "Cannot read SF2 sample data" and leaves the
    samples it could not read without audio, or "SF2 sample loading was
    stopped" when its thread was asked to exit.

    Each sample header is one mono sample object (the two halves of a stereo
    pair are two samples, in two regions, panned hard left and right); 24-bit extension data is not read,
    16 bits are all the bank's importer keeps. Modulators are not read.

    Zones a player could not play are left out without an error: zones of ROM
    samples (their data is not in the file), of empty samples, and zones whose
    key or velocity range does not meet the preset zone's.

    Not thread-safe: the whole object is used on one thread (the message
    thread), and loadSamples() blocks it until the audio is read.
*/
class SF2Sound
{
public:
    explicit SF2Sound (const juce::File& bankFile);
    virtual ~SF2Sound();

    const juce::File& getFile() const noexcept { return file; }

    /** Reads the bank's presets, instruments and sample headers and builds
        every sub-sound's regions. Selects sub-sound 0. Returns false (see
        getError()) and leaves the sound empty when the bank is not readable.
    */
    bool loadRegions();

    /** Reads the audio of every sample that a region uses, as float frames.
        The format manager is not needed for SoundFont 2 data and may be null.
        progressVar, when given, goes from 0 to 1; a thread, when given, is
        polled so that the load stops early when it is asked to exit (samples
        not yet read then have no audio). Samples that already have audio are
        not read again. Returns false when some sample could not be read.
    */
    bool loadSamples (juce::AudioFormatManager* formatManager, double* progressVar = nullptr, juce::Thread* thread = nullptr);

    int numSubsounds() const noexcept;

    /** The sub-sound's name, or an empty string for an index out of range.
        The preset's own name within it is exactly as stored in the bank.
    */
    juce::String subsoundName (int whichSubsound) const;

    /** Makes getRegions() list the regions of that sub-sound (none for an
        index out of range).
    */
    void useSubsound (int whichSubsound);
    int selectedSubsound() const noexcept { return currentSubsound; }

    const juce::Array<Region*>& getRegions() const noexcept { return regions; }
    int getNumRegions() const noexcept { return regions.size(); }
    Region* regionAt (int index) const noexcept { return regions[index]; }

    /** Every sample object that some region uses, in the bank's order. */
    int getNumSamples() const noexcept { return samples.size(); }
    Sample* sampleAt (int index) const noexcept { return samples[index]; }

    /** The text of the last failure of loadRegions() or loadSamples(), empty
        after a success.
    */
    const juce::String& getError() const noexcept { return error; }

    /** Turns a name from the bank (a sample's or a preset's) into something
        safe to use as part of a file name: letters, digits, space, '-', '_',
        '.', '(' and ')' stay, every other character becomes '_', leading dots
        become '_' too (so no "." or ".."), surrounding spaces go and the
        result is never empty nor longer than 64 characters.
    */
    static juce::String safeFileNamePart (const juce::String& rawName);

    /** Limits that keep a broken bank from asking for absurd memory: the
        regions of all sub-sounds together, and the frames of all samples
        together as a multiple of the frames in the bank's sample data (real
        banks use each frame once; sample headers may overlap a little).
    */
    static constexpr int maxRegions = 400000;
    static constexpr int maxSampleFramesFactor = 2;

private:
    struct Subsound
    {
        juce::String name;
        int bank = 0, program = 0, fileIndex = 0;
        juce::OwnedArray<Region> regions;
    };

    void clear();

    juce::File file;
    juce::OwnedArray<Subsound> subsounds;
    juce::OwnedArray<Sample> samples;
    juce::Array<juce::int64> samplePositions; // file position of each sample's first frame
    juce::Array<Region*> regions;             // the selected sub-sound's regions
    int currentSubsound = -1;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (SF2Sound)
};

} // namespace sfzero
