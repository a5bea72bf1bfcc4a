/*
 * Serialises plain descriptions of presets, instruments and samples into the bytes of a SoundFont
 * 2 file. A test fills a `Bank`, where zones refer to instruments and samples by their index in
 * its vectors. `pdtaChunks` flattens the nested zones into index-linked record arrays, and
 * `assemble` wraps them together with the INFO and sample data lists. A malformed file comes from
 * editing the chunk list between those two steps, or from patching the finished bytes at a
 * position given by `findChunkData`. Indices and ranges are written as given, without checks.
 */
#pragma once

// Writes small SoundFont 2 banks for the reader's tests: presets,
// instruments and sample headers are described as plain structs, and the
// RIFF chunks are emitted from them. Tests that need a broken bank take the
// chunk list and change it before assembling.

#include <juce_core/juce_core.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sf2test
{

using Bytes = std::vector<std::uint8_t>;

// One four-byte generator record. The amount is held as raw 16 bits, whether it stands for a
// signed value, an index or a low/high pair.
struct Gen
{
    std::uint16_t oper = 0;
    std::uint16_t amount = 0;
};

enum GenOper : int
{
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    endAddrsCoarseOffset = 12,
    pan = 17,
    instrumentGen = 41,
    keyRangeGen = 43,
    velRangeGen = 44,
    startloopAddrsCoarseOffset = 45,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleIdGen = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58
};

// Going through int16 keeps the two's complement bits of negative amounts: -500 is stored as
// 0xFE0C.
inline Gen gen (int oper, int value) { return { (std::uint16_t) oper, (std::uint16_t) (std::int16_t) value }; }
// The low key sits in the low byte, so keys 36 to 48 become 0x3024. Both values must fit in a
// byte, or `lo` spills into the high key.
inline Gen keyRange (int lo, int hi) { return { (std::uint16_t) keyRangeGen, (std::uint16_t) (lo | (hi << 8)) }; }
inline Gen velRange (int lo, int hi) { return { (std::uint16_t) velRangeGen, (std::uint16_t) (lo | (hi << 8)) }; }
inline Gen instrument (int index) { return gen (instrumentGen, index); }
inline Gen sampleId (int index) { return gen (sampleIdGen, index); }

// Generators are written in the order given here. The format expects a key range first, then a
// velocity range, and the instrument or sample link last, so tests must list them that way.
struct Zone
{
    std::vector<Gen> gens;
};

struct Preset
{
    std::string name;
    int program = 0, bank = 0;
    std::vector<Zone> zones;
};

struct Instrument
{
    std::string name;
    std::vector<Zone> zones;
};

struct SampleHeader
{
    std::string name;
    // Positions count frames from the start of the bank's shared sample data, not from the
    // sample's own start.
    std::uint32_t start = 0, end = 0, startLoop = 0, endLoop = 0, rate = 44100;
    std::uint8_t pitch = 60;
    std::int8_t correction = 0;
    std::uint16_t link = 0, type = 1;
};

using ChunkList = std::vector<std::pair<std::string, Bytes>>;

// Writes little-endian, as RIFF requires, and drops bits above the sixteenth.
inline void put16 (Bytes& b, unsigned v)
{
    b.push_back ((std::uint8_t) (v & 0xff));
    b.push_back ((std::uint8_t) ((v >> 8) & 0xff));
}
inline void put32 (Bytes& b, std::uint32_t v)
{
    put16 (b, v & 0xffff);
    put16 (b, v >> 16);
}

// Names fill a fixed 20-byte field: shorter ones are padded with zeros, and one of 20 or more
// characters is cut there with no terminator.
inline void putName (Bytes& b, const std::string& name)
{
    for (size_t i = 0; i < 20; ++i)
        b.push_back (i < name.size() ? (std::uint8_t) name[i] : 0);
}

// The id is copied as it is, so it must have four characters. The size field leaves out the pad
// byte: a payload of 5 bytes gives size 5 but 14 bytes in all.
inline Bytes chunk (const std::string& id, const Bytes& payload)
{
    Bytes b (id.begin(), id.end());
    put32 (b, (std::uint32_t) payload.size());
    b.insert (b.end(), payload.begin(), payload.end());

    if (payload.size() & 1)
        b.push_back (0);

    return b;
}

// The list type is part of the payload, so a list without chunks still has size 4.
inline Bytes list (const std::string& type, const ChunkList& chunks)
{
    Bytes payload (type.begin(), type.end());

    for (auto& c : chunks)
    {
        auto bytes = chunk (c.first, c.second);
        payload.insert (payload.end(), bytes.begin(), bytes.end());
    }

    return chunk ("LIST", payload);
}

struct Bank
{
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<SampleHeader> samples;
    std::vector<std::int16_t> data;

    /** Appends `frames` frames (value = first + i * step) and the 46 silent
        frames that follow every sample, and a header for them; returns the
        header's index. Loop points are relative to the sample's start.
    */
    int addSample (const std::string& name, int frames, int loopStart = 0, int loopEnd = 0, int first = 0, int step = 1)
    {
        SampleHeader h;
        h.name = name;
        h.start = (std::uint32_t) data.size();
        for (int i = 0; i < frames; ++i)
            data.push_back ((std::int16_t) (first + i * step));
        // Taken before the silence is appended, so `end` is one past the last audible frame. The
        // next sample then starts 46 frames later.
        h.end = (std::uint32_t) data.size();
        h.startLoop = h.start + (std::uint32_t) loopStart;
        h.endLoop = h.start + (std::uint32_t) loopEnd;
        data.insert (data.end(), 46, 0);
        samples.push_back (h);
        return (int) samples.size() - 1;
    }

    // Both counters run on across all presets, because a record stores only where its zones or
    // generators begin; the end is the next record's start. Presets with 2 and 1 zones store bag
    // indices 0 and 2, and the closing record stores 3.
    ChunkList pdtaChunks() const
    {
        Bytes phdr, pbag, pgen, inst, ibag, igen, shdr, pmod, imod;
        int bagIndex = 0, genIndex = 0;

        for (auto& p : presets)
        {
            putName (phdr, p.name);
            put16 (phdr, (unsigned) p.program);
            put16 (phdr, (unsigned) p.bank);
            put16 (phdr, (unsigned) bagIndex);
            put32 (phdr, 0);
            put32 (phdr, 0);
            put32 (phdr, 0);

            for (auto& z : p.zones)
            {
                put16 (pbag, (unsigned) genIndex);
                put16 (pbag, 0);
                for (auto& g : z.gens)
                {
                    put16 (pgen, g.oper);
                    put16 (pgen, g.amount);
                    ++genIndex;
                }
                ++bagIndex;
            }
        }

        // Without this closing record the last preset would have no end to its zone range. The
        // extra bag does the same for the last zone's generators.
        putName (phdr, "EOP");
        put16 (phdr, 0);
        put16 (phdr, 0);
        put16 (phdr, (unsigned) bagIndex);
        put32 (phdr, 0);
        put32 (phdr, 0);
        put32 (phdr, 0);
        put16 (pbag, (unsigned) genIndex);
        put16 (pbag, 0);
        put32 (pgen, 0);

        // Instruments index their own bag and generator arrays, so counting starts again at zero.
        bagIndex = genIndex = 0;

        for (auto& in : instruments)
        {
            putName (inst, in.name);
            put16 (inst, (unsigned) bagIndex);

            for (auto& z : in.zones)
            {
                put16 (ibag, (unsigned) genIndex);
                put16 (ibag, 0);
                for (auto& g : z.gens)
                {
                    put16 (igen, g.oper);
                    put16 (igen, g.amount);
                    ++genIndex;
                }
                ++bagIndex;
            }
        }

        putName (inst, "EOI");
        put16 (inst, (unsigned) bagIndex);
        put16 (ibag, (unsigned) genIndex);
        put16 (ibag, 0);
        put32 (igen, 0);

        for (auto& s : samples)
        {
            putName (shdr, s.name);
            put32 (shdr, s.start);
            put32 (shdr, s.end);
            put32 (shdr, s.startLoop);
            put32 (shdr, s.endLoop);
            put32 (shdr, s.rate);
            shdr.push_back (s.pitch);
            shdr.push_back ((std::uint8_t) s.correction);
            put16 (shdr, s.link);
            put16 (shdr, s.type);
        }

        putName (shdr, "EOS");
        // Together with the 20-byte name this makes 46 bytes, the size of one sample header
        // record.
        shdr.insert (shdr.end(), 26, 0);

        // Each modulator chunk holds just its closing record, and the bags all point at index 0,
        // so no zone has modulators.
        pmod.assign (10, 0);
        imod.assign (10, 0);

        return { { "phdr", phdr }, { "pbag", pbag }, { "pmod", pmod }, { "pgen", pgen }, { "inst", inst },
                 { "ibag", ibag }, { "imod", imod }, { "igen", igen }, { "shdr", shdr } };
    }

    Bytes smpl() const
    {
        Bytes b;
        for (auto v : data)
            put16 (b, (std::uint16_t) v);
        return b;
    }

    // Takes the preset chunks as an argument so that a test can drop, reorder or resize them
    // first. Without sample data the sdta list is still written, but empty.
    Bytes assemble (const ChunkList& pdta, bool withSampleData = true) const
    {
        Bytes ifil;
        put16 (ifil, 2);
        put16 (ifil, 1);
        Bytes name { 'T', 'e', 's', 't', 0, 0 };

        Bytes body { 's', 'f', 'b', 'k' };
        auto append = [&body] (const Bytes& b)
        {
            body.insert (body.end(), b.begin(), b.end());
        };
        append (list ("INFO", { { "ifil", ifil }, { "INAM", name } }));
        append (list ("sdta", withSampleData ? ChunkList { { "smpl", smpl() } } : ChunkList {}));
        append (list ("pdta", pdta));
        return chunk ("RIFF", body);
    }

    Bytes build() const { return assemble (pdtaChunks()); }
};

/** A bank of one preset, one instrument and one sample of 1000 frames
    looped from 200 to 800; tests change the zones to what they need.
*/
inline Bank simpleBank()
{
    Bank b;
    // As the bank's first sample it gets index 0, which the instrument zone below relies on.
    b.addSample ("Sample", 1000, 200, 800);
    b.instruments.push_back ({ "Inst", { { { sampleId (0) } } } });
    b.presets.push_back ({ "Preset", 0, 0, { { { instrument (0) } } } });
    return b;
}

/** Position of the first byte after the header of the first chunk with
    that id (searched as bytes), or 0 when there is none.
*/
inline size_t findChunkData (const Bytes& bytes, const std::string& id)
{
    // The bound leaves room for a whole chunk header. A match therefore returns at least 8, which
    // keeps 0 free to mean "not found".
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (std::equal (id.begin(), id.end(), bytes.begin() + (std::ptrdiff_t) i))
            return i + 8;

    return 0;
}

// Overwrites four bytes in place, little-endian; `pos + 4` must not exceed the size of the vector.
inline void patch32 (Bytes& bytes, size_t pos, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[pos + (size_t) i] = (std::uint8_t) ((value >> (8 * i)) & 0xff);
}

inline juce::File writeBank (const juce::File& file, const Bytes& bytes)
{
    if (bytes.empty())
    {
        // replaceWithData would delete the file instead.
        file.deleteFile();
        file.create();
    }
    else
    {
        file.replaceWithData (bytes.data(), bytes.size());
    }

    return file;
}

} // namespace sf2test
