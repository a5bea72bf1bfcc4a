/*
 * Turns the bytes of a SoundFont 2 bank into flat lists of records and refuses a bank whose
 * structure does not hold together. The first pass walks the RIFF chunks in the stream, notes
 * where the sample frames lie and loads the preset list into memory; the second walks that block,
 * finds the seven record lists and unpacks them. The index checks come last, since they compare
 * one list with another. Both read() calls go through parse(), which fills the object as it goes,
 * so read() has to empty it again after a failure.
 */
#include "platform/sf2/SF2File.h"
#include "core/KivFileReader.h"

namespace sfzero
{

namespace
{
// Record sizes in bytes as stored in the file, not the sizes of the structs in memory. They set
// both the stride through a list and the check that its length is a whole number of records.
constexpr int presetHeaderSize = 38;
constexpr int instrumentHeaderSize = 22;
constexpr int sampleHeaderSize = 46;
constexpr int bagSize = 4;
constexpr int generatorSize = 4;

juce::uint16 readLE16 (const char* p) noexcept { return juce::ByteOrder::littleEndianShort (p); }

juce::uint32 readLE32 (const char* p) noexcept { return juce::ByteOrder::littleEndianInt (p); }

bool idIs (const char* p, const char* id) noexcept { return std::memcmp (p, id, 4) == 0; }

juce::Result invalid (const juce::String& detail) { return juce::Result::fail ("Invalid SF2 file: " + detail); }

// A short read counts as failure, so callers never go on with a half-filled buffer.
bool readExactly (juce::InputStream& in, void* dest, int numBytes) { return in.read (dest, numBytes) == numBytes; }

// A view into the preset data block, not a copy, so it is valid only while that block lives
// unchanged. The found flag tells a missing chunk from one that is present but empty, as the two
// give different errors.
struct SubChunk
{
    const char* data = nullptr;
    size_t size = 0;
    bool found = false;
};

// The bags of a header list must run forwards and stay inside the bag
// list (the bag after the last zone is read as its end).
template <typename Header>
bool bagIndicesValid (const std::vector<Header>& headers, size_t numBags)
{
    for (size_t i = 1; i < headers.size(); ++i)
        if (headers[i].bagIndex < headers[i - 1].bagIndex)
            return false;

    // The list must not be empty here; parse() has already refused lists without a record. As the
    // indices ascend, checking the last one covers the rest. The bound is strict because the
    // terminal header's bag is itself read: with 5 bags, index 4 is allowed and 5 is not.
    return (size_t) headers.back().bagIndex < numBags;
}

bool generatorIndicesValid (const std::vector<int>& bags, size_t numGenerators)
{
    for (size_t i = 1; i < bags.size(); ++i)
        if (bags[i] < bags[i - 1])
            return false;

    // Here the last index may equal the count, because it serves only as the exclusive end of the
    // last zone and no generator is read at it.
    return (size_t) bags.back() <= numGenerators;
}
} // namespace

juce::String SF2File::decodeName (const char* bytes, int maxLength)
{
    juce::String name;

    // The cast to an unsigned byte comes first, since a plain char may be signed and 0xE9 would
    // then become a negative character code instead of 233. A field without a NUL stops at
    // maxLength.
    for (int i = 0; i < maxLength && bytes[i] != 0; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (juce::uint8) bytes[i]);

    return name;
}

juce::Result SF2File::read (const juce::File& file)
{
    *this = SF2File();
    // Only a regular file is read: a FIFO or a device in its place is
    // refused at once. A RIFF file is at most 4 GB and its header.
    KivFileReader::Outcome outcome;
    const auto in = KivFileReader::open (file, maxFileBytes, outcome);

    if (in == nullptr)
        return juce::Result::fail ("Cannot open SF2 file");

    return read (*in);
}

juce::Result SF2File::read (juce::InputStream& in)
{
    *this = SF2File();
    auto result = parse (in);

    // parse() may have stored records before it met the fault, and the index rules hold only for a
    // complete set, so a failed read drops everything.
    if (result.failed())
        *this = SF2File();

    return result;
}

juce::Result SF2File::parse (juce::InputStream& in)
{
    const auto totalLength = in.getTotalLength();

    // A stream that cannot tell its length is refused, as the bounds of the chunk walk rest on it.
    if (totalLength < 0 || ! in.setPosition (0))
        return juce::Result::fail ("Cannot open SF2 file");

    char header[12];

    if (! readExactly (in, header, 12) || ! idIs (header, "RIFF") || ! idIs (header + 8, "sfbk"))
        return invalid ("not a SoundFont 2 bank");

    // A RIFF size larger than the file is read as "up to the end of the file";
    // a chunk that then does not fit is what counts as truncation.
    const auto riffEnd = juce::jmin ((juce::int64) 8 + readLE32 (header + 4), totalLength);

    juce::MemoryBlock presetData;
    bool foundPresetData = false, foundSampleData = false;

    // Starts behind the 12-byte header. Fewer than 8 bytes left over cannot hold a chunk header
    // and are ignored. Each turn moves pos on by at least 8, so even a run of empty chunks comes
    // to an end.
    for (juce::int64 pos = 12; pos + 8 <= riffEnd;)
    {
        char chunk[12];

        if (! in.setPosition (pos) || ! readExactly (in, chunk, 8))
            return invalid ("truncated");

        const juce::int64 size = readLE32 (chunk + 4);
        const auto dataStart = pos + 8;

        // The sum is made in 64 bits, so a stored size near 4 GB cannot wrap round and pass.
        if (dataStart + size > riffEnd)
            return invalid ("truncated");

        if (idIs (chunk, "LIST"))
        {
            if (size < 4 || ! readExactly (in, chunk + 8, 4))
                return invalid ("malformed LIST chunk");

            if (idIs (chunk + 8, "sdta") && ! foundSampleData)
            {
                // Only the first list of each kind counts; later ones are stepped over.
                foundSampleData = true;
                const auto listEnd = dataStart + size;

                for (auto sub = dataStart + 4; sub + 8 <= listEnd;)
                {
                    char subHeader[8];

                    if (! in.setPosition (sub) || ! readExactly (in, subHeader, 8))
                        return invalid ("truncated");

                    const juce::int64 subSize = readLE32 (subHeader + 4);

                    if (sub + 8 + subSize > listEnd)
                        return invalid ("truncated");

                    // An empty smpl chunk leaves the count at zero, so a later one in the same
                    // list can still supply the data. The division drops an odd last byte: 7 bytes
                    // make 3 frames.
                    if (idIs (subHeader, "smpl") && sampleDataFrames == 0)
                    {
                        sampleDataPosition = sub + 8;
                        sampleDataFrames = subSize / 2;
                    }

                    sub += 8 + subSize + (subSize & 1);
                }
            }
            else if (idIs (chunk + 8, "pdta") && ! foundPresetData)
            {
                // Nothing has moved the stream since the list type was read, so it stands at the
                // first byte behind it. Those 4 bytes are part of size and are therefore taken off
                // below.
                foundPresetData = true;

                // The size is bounded by the file's length, checked above.
                in.readIntoMemoryBlock (presetData, (ssize_t) (size - 4));

                if ((juce::int64) presetData.getSize() != size - 4)
                    return invalid ("truncated");
            }
        }

        // Chunks are padded to an even length and the pad byte is not in the stored size: a body
        // of 5 bytes takes 8 + 5 + 1 = 14 bytes.
        pos = dataStart + size + (size & 1);
    }

    if (! foundPresetData)
        return invalid ("no preset data");

    SubChunk phdr, pbag, pgen, inst, ibag, igen, shdr;
    const std::pair<const char*, SubChunk*> wanted[] = { { "phdr", &phdr }, { "pbag", &pbag }, { "pgen", &pgen },
                                                         { "inst", &inst }, { "ibag", &ibag }, { "igen", &igen },
                                                         { "shdr", &shdr } };

    const auto* data = static_cast<const char*> (presetData.getData());
    const auto dataSize = presetData.getSize();

    for (size_t pos = 0; pos + 8 <= dataSize;)
    {
        const size_t size = readLE32 (data + pos + 4);

        // Written as a subtraction, which cannot go below zero because the loop has made sure of 8
        // bytes at pos. Adding size to pos instead could wrap where size_t has 32 bits.
        if (size > dataSize - pos - 8)
            return invalid ("truncated");

        // The first chunk of each name wins, and chunks with other names are passed over.
        for (auto& w : wanted)
            if (idIs (data + pos, w.first) && ! w.second->found)
                *w.second = { data + pos + 8, size, true };

        pos += 8 + size + (size & 1);
    }

    const std::pair<const char*, std::pair<SubChunk*, size_t>> recordSizes[] = {
        { "phdr", { &phdr, (size_t) presetHeaderSize } }, { "pbag", { &pbag, (size_t) bagSize } },
        { "pgen", { &pgen, (size_t) generatorSize } },    { "inst", { &inst, (size_t) instrumentHeaderSize } },
        { "ibag", { &ibag, (size_t) bagSize } },          { "igen", { &igen, (size_t) generatorSize } },
        { "shdr", { &shdr, (size_t) sampleHeaderSize } }
    };

    // Each list ends with a terminal record, so none may be empty.
    for (auto& r : recordSizes)
    {
        const auto& sub = *r.second.first;

        if (! sub.found)
            return invalid ("missing '" + juce::String (r.first) + "' chunk");

        // 76 bytes of preset headers are two records, one preset and the terminal one; 80 bytes
        // would be refused.
        if (sub.size == 0 || sub.size % r.second.second != 0)
            return invalid ("malformed '" + juce::String (r.first) + "' chunk");
    }

    // The division is exact after the check above. Of the 38 bytes only the first 26 are used:
    // name, program, bank and first zone.
    for (size_t i = 0; i < phdr.size / presetHeaderSize; ++i)
    {
        const char* p = phdr.data + i * presetHeaderSize;
        presets.push_back ({ decodeName (p, 20), readLE16 (p + 20), readLE16 (p + 22), readLE16 (p + 24) });
    }

    for (size_t i = 0; i < inst.size / instrumentHeaderSize; ++i)
    {
        const char* p = inst.data + i * instrumentHeaderSize;
        instruments.push_back ({ decodeName (p, 20), readLE16 (p + 20) });
    }

    const auto readBags = [] (const SubChunk& sub, std::vector<int>& bags)
    {
        // Only the first of the two 16-bit words is kept, the generator index; the second belongs
        // to the modulators.
        for (size_t i = 0; i < sub.size / bagSize; ++i)
            bags.push_back (readLE16 (sub.data + i * bagSize));
    };

    const auto readGenerators = [] (const SubChunk& sub, std::vector<Generator>& gens)
    {
        for (size_t i = 0; i < sub.size / generatorSize; ++i)
        {
            const char* p = sub.data + i * generatorSize;
            gens.push_back ({ readLE16 (p), readLE16 (p + 2) });
        }
    };

    readBags (pbag, presetBags);
    readBags (ibag, instrumentBags);
    readGenerators (pgen, presetGenerators);
    readGenerators (igen, instrumentGenerators);

    for (size_t i = 0; i < shdr.size / sampleHeaderSize; ++i)
    {
        const char* p = shdr.data + i * sampleHeaderSize;
        SampleHeader s;
        s.name = decodeName (p, 20);
        s.start = readLE32 (p + 20);
        s.end = readLE32 (p + 24);
        s.startLoop = readLE32 (p + 28);
        s.endLoop = readLE32 (p + 32);
        s.sampleRate = readLE32 (p + 36);
        s.originalPitch = (juce::uint8) p[40];
        // Signed cents, so the byte 0xFE means -2. The pitch before it is unsigned, so that 255
        // stays 255 and SF2Sound can tell it from a real key.
        s.pitchCorrection = (juce::int8) p[41];
        s.link = readLE16 (p + 42);
        s.type = readLE16 (p + 44);
        samples.push_back (s);
    }

    if (! bagIndicesValid (presets, presetBags.size()) || ! bagIndicesValid (instruments, instrumentBags.size()) ||
        ! generatorIndicesValid (presetBags, presetGenerators.size()) ||
        ! generatorIndicesValid (instrumentBags, instrumentGenerators.size()))
        return invalid ("bad zone index");

    return juce::Result::ok();
}

} // namespace sfzero
