#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace sfzero
{

/** The records of a SoundFont 2 bank as stored in the file: its preset,
    instrument and sample headers, their zones and generators, and where the
    16-bit sample data lies. read() checks the RIFF structure, every record
    size and every zone and generator index, so that code walking the records
    afterwards never leaves the arrays; indices stored inside generators
    (instrument, sample) are checked by their user. Modulators are not read.

    Every array keeps the bank's terminal record, so the zones of header i
    run from header[i].bagIndex to header[i + 1].bagIndex.
*/
struct SF2File
{
    // A RIFF file holds at most 4 GB after its 8-byte header.
    static constexpr juce::int64 maxFileBytes = (juce::int64) 0xffffffff + 8;

    struct PresetHeader
    {
        juce::String name;
        int program = 0, bank = 0, bagIndex = 0;
    };

    struct InstrumentHeader
    {
        juce::String name;
        int bagIndex = 0;
    };

    struct Generator
    {
        int oper = 0;
        juce::uint16 amount = 0;

        juce::int16 signedAmount() const noexcept { return (juce::int16) amount; }
        int rangeLow() const noexcept { return amount & 0xff; }
        int rangeHigh() const noexcept { return (amount >> 8) & 0xff; }
    };

    struct SampleHeader
    {
        juce::String name;
        juce::uint32 start = 0, end = 0, startLoop = 0, endLoop = 0, sampleRate = 0;
        int originalPitch = 60, pitchCorrection = 0;
        int link = 0, type = 0;

        bool isRomSample() const noexcept { return (type & 0x8000) != 0; }
    };

    std::vector<PresetHeader> presets; // with the terminal record
    std::vector<int> presetBags;       // first generator of each preset zone, with terminal
    std::vector<Generator> presetGenerators;
    std::vector<InstrumentHeader> instruments;
    std::vector<int> instrumentBags;
    std::vector<Generator> instrumentGenerators;
    std::vector<SampleHeader> samples; // with the terminal record

    juce::int64 sampleDataPosition = 0; // file position of the first frame of 'smpl'
    juce::int64 sampleDataFrames = 0;   // 16-bit frames in 'smpl' (0 when there is none)

    int numPresets() const noexcept { return (int) presets.size() - 1; }
    int numInstruments() const noexcept { return (int) instruments.size() - 1; }
    int numSamples() const noexcept { return (int) samples.size() - 1; }

    /** Reads and checks the bank's structure; the sample data itself is not read.
        On failure the message starts with "Invalid SF2 file" (or is "Cannot open
        SF2 file") and the arrays are left empty.
    */
    juce::Result read (const juce::File& file);

    /** The same on a bank held in memory; the sample data position is then an
        offset into the block.
    */
    juce::Result read (juce::InputStream& input);

    /** Decodes a fixed-size name field: up to the first NUL, each byte one
        character (Latin-1), nothing else changed.
    */
    static juce::String decodeName (const char* bytes, int maxLength);

private:
    juce::Result parse (juce::InputStream& input);
};

} // namespace sfzero
