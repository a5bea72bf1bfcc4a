/*
 * Builds small banks in memory, damages them in known or random ways, and checks how the SF2
 * reader answers. The bytes go through the fixture's temporary file into a fresh SF2Sound, whose
 * loadRegions result, error text and remaining contents are then compared. A refused bank must
 * leave nothing behind, and an accepted one must keep its regions inside their samples. Damage is
 * applied at two levels: to the list of pdta chunks before the file is assembled, which keeps the
 * outer sizes right, or to the finished bytes, which can make a size wrong.
 */
#include "platform/sf2/SF2Sound.h"
#include "unit/sf2/Sf2TestBank.h"

#include <functional>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace sf2test;
using sfzero::SF2Sound;

namespace
{

// The helpers here state the two acceptable outcomes: expectEmpty after a refusal, and
// expectRegionsInsideSamples after a successful load.
class SF2BrokenFileTest : public ::testing::Test
{
protected:
    // Rewritten by each load within a test, and deleted by JUCE when the fixture ends. A sound
    // made earlier in the same test therefore sees the newer contents if it reads the file again.
    juce::TemporaryFile temp { ".sf2" };

    // The result comes back through ok, so that the caller still gets the sound after a failure
    // and can look at its error and contents. Tests that expect one outcome set ok to the opposite
    // beforehand.
    std::unique_ptr<SF2Sound> loadBytes (const Bytes& bytes, bool& ok)
    {
        writeBank (temp.getFile(), bytes);
        auto sound = std::make_unique<SF2Sound> (temp.getFile());
        ok = sound->loadRegions();
        return sound;
    }

    // Checks the counts and also that index 0, which is out of range in an empty sound, gives an
    // empty name.
    static void expectEmpty (const SF2Sound& sound)
    {
        EXPECT_EQ (sound.numSubsounds(), 0);
        EXPECT_EQ (sound.getNumRegions(), 0);
        EXPECT_EQ (sound.getNumSamples(), 0);
        EXPECT_EQ (sound.subsoundName (0), juce::String());
    }

    /** Every region of every sub-sound stays inside its sample, whatever
        the bank held.
    */
    static void expectRegionsInsideSamples (SF2Sound& sound)
    {
        // An ASSERT that fails in here leaves this helper only, so the calling test goes on with
        // its next case.
        for (int i = 0; i < sound.numSubsounds(); ++i)
        {
            // The region list belongs to the selected sub-sound, so the selection has to come
            // before getRegions.
            sound.useSubsound (i);

            for (auto* r : sound.getRegions())
            {
                ASSERT_NE (r->sample, nullptr);
                const auto length = r->sample->getSampleLength();
                // Ends are inclusive, hence end < length: a sample of 300 frames allows 299 at
                // most. A region of one frame, with offset equal to end, is valid.
                ASSERT_TRUE (0 <= r->offset && r->offset <= r->end && r->end < length);
                ASSERT_TRUE (0 <= r->loop_start && r->loop_start <= r->loop_end && r->loop_end < length);
                // Holds because zones whose key or velocity range is empty give no region at all.
                ASSERT_TRUE (r->lokey <= r->hikey && r->lovel <= r->hivel);
                ASSERT_GE (r->group, 0);

                // A sample whose frames could not be read keeps its header length but has no
                // audio, so the buffer is compared just when there is one.
                if (r->sample->hasAudio())
                {
                    ASSERT_EQ (r->sample->getBuffer().getNumSamples(), length);
                }
            }
        }
    }
};

/** A bank with a little of everything: two presets (one of them in bank
    128), global zones, two instruments and three samples.
*/
Bank richBank()
{
    // The tests rely on these counts. Lead gives three regions: its keys 20 to 100 cut instrument
    // A's two zones down to 20-63 and 64-100, and instrument B adds one. Kit gives one region. Kit
    // is stored first but sorts last, since it lies in bank 128.
    Bank b;
    b.addSample ("One", 300, 10, 250, 0, 7);
    b.addSample ("Two", 200, 0, 199, 100, -3);
    b.addSample ("Three", 120);
    b.instruments.push_back (
        { "A",
          { { { gen (coarseTune, 1), gen (sampleModes, 1) } },
            { { keyRange (0, 63), velRange (0, 100), sampleId (0) } },
            { { keyRange (64, 127), gen (startAddrsOffset, 5), gen (endloopAddrsOffset, -3), sampleId (1) } } } });
    // The sample generator stands last in its zone. Tests that swap in a bad index replace
    // gens.back() and depend on this order.
    b.instruments.push_back ({ "B", { { { gen (exclusiveClass, 2), gen (overridingRootKey, 40), sampleId (2) } } } });
    b.presets.push_back ({ "Kit", 0, 128, { { { instrument (1) } } } });
    b.presets.push_back (
        { "Lead", 3, 0, { { { gen (fineTune, 5) } }, { { keyRange (20, 100), instrument (0) } }, { { instrument (1) } } } });
    return b;
}

// Works on a copy of the list, so calls can be nested to drop several chunks. An id that is not in
// the list changes nothing.
ChunkList without (ChunkList chunks, const std::string& id)
{
    chunks.erase (std::remove_if (chunks.begin(), chunks.end(), [&id] (auto& c) { return c.first == id; }), chunks.end());
    return chunks;
}

// Puts the new data in the chunk's old place, so the order of the chunks stays the same. An empty
// data argument gives a chunk that is present with length zero, which is a different case from a
// missing one.
ChunkList replaced (ChunkList chunks, const std::string& id, Bytes data)
{
    for (auto& c : chunks)
        if (c.first == id)
            c.second = data;

    return chunks;
}

// The reference points into the caller's list and lasts until chunks are added or removed there.
// An unknown id throws, so a misspelt id cannot pass as a bank left undamaged.
Bytes& chunkData (ChunkList& chunks, const std::string& id)
{
    for (auto& c : chunks)
        if (c.first == id)
            return c.second;

    throw std::logic_error ("no chunk " + id);
}

TEST_F (SF2BrokenFileTest, BrokenBanksAreRefusedWithAReason)
{
    // The lambdas below capture this bank by reference and copy what they change, so one case
    // cannot affect the next.
    const auto good = richBank();

    const struct
    {
        const char* what;
        std::function<Bytes()> make;
        // The full text is compared, so a bank that is refused for some other reason than the
        // intended one also fails the test.
        const char* error;
    } cases[] = {
        { "empty file", [] { return Bytes(); }, "Invalid SF2 file: not a SoundFont 2 bank" },
        { "RIFF header only",
          [] {
              return Bytes { 'R', 'I', 'F', 'F' };
          },
          "Invalid SF2 file: not a SoundFont 2 bank" },
        { "a WAVE file",
          [] {
              return chunk ("RIFF", { 'W', 'A', 'V', 'E' });
          },
          "Invalid SF2 file: not a SoundFont 2 bank" },
        { "text",
          []
          {
              const std::string t = "hello, this is not a bank at all";
              return Bytes (t.begin(), t.end());
          },
          "Invalid SF2 file: not a SoundFont 2 bank" },
        { "no pdta",
          [] {
              return chunk ("RIFF", { 's', 'f', 'b', 'k' });
          },
          "Invalid SF2 file: no preset data" },
        { "LIST too short for its type",
          []
          {
              Bytes b { 's', 'f', 'b', 'k' };
              // Two bytes of content cannot hold the four-character type that a LIST chunk begins
              // with.
              auto l = chunk ("LIST", { 'p', 'd' });
              b.insert (b.end(), l.begin(), l.end());
              return chunk ("RIFF", b);
          },
          "Invalid SF2 file: malformed LIST chunk" },
        { "missing shdr", [&] { return good.assemble (without (good.pdtaChunks(), "shdr")); },
          "Invalid SF2 file: missing 'shdr' chunk" },
        { "missing igen", [&] { return good.assemble (without (good.pdtaChunks(), "igen")); },
          "Invalid SF2 file: missing 'igen' chunk" },
        { "zero-length phdr", [&] { return good.assemble (replaced (good.pdtaChunks(), "phdr", {})); },
          "Invalid SF2 file: malformed 'phdr' chunk" },
        { "phdr of part records",
          [&]
          {
              auto c = good.pdtaChunks();
              // Preset headers are records of 38 bytes, so one extra byte leaves a length that is
              // no multiple of 38.
              chunkData (c, "phdr").push_back (0);
              return good.assemble (c);
          },
          "Invalid SF2 file: malformed 'phdr' chunk" },
        { "shdr of part records",
          [&]
          {
              auto c = good.pdtaChunks();
              // One whole sample header of 46 bytes and 20 bytes of a second.
              chunkData (c, "shdr").resize (46 + 20);
              return good.assemble (c);
          },
          "Invalid SF2 file: malformed 'shdr' chunk" },
        { "zero-length ibag", [&] { return good.assemble (replaced (good.pdtaChunks(), "ibag", {})); },
          "Invalid SF2 file: malformed 'ibag' chunk" },
        { "preset zone index past the zones",
          [&]
          {
              auto c = good.pdtaChunks();
              auto& phdr = chunkData (c, "phdr");
              // The last 38-byte record is the terminator, and byte 24 is the low byte of its zone
              // index. That index marks where the last preset's zones end, and 99 is far beyond
              // the four zones of this bank.
              phdr[phdr.size() - 38 + 24] = 99;
              return good.assemble (c);
          },
          "Invalid SF2 file: bad zone index" },
        { "preset zone indices running backwards",
          [&]
          {
              auto c = good.pdtaChunks();
              auto& phdr = chunkData (c, "phdr");
              // With 1 in the first record and 0 in the second, the first preset's zones would run
              // from 1 to 0, a negative count.
              phdr[38 + 24] = 0;
              phdr[24] = 1;
              return good.assemble (c);
          },
          "Invalid SF2 file: bad zone index" },
        { "generator index past the generators",
          [&]
          {
              auto c = good.pdtaChunks();
              auto& ibag = chunkData (c, "ibag");
              // The terminating zone record has four bytes, beginning with the generator index,
              // low byte first. The two writes make it 0x7fff, or 32767.
              ibag[ibag.size() - 4] = 0xff;
              ibag[ibag.size() - 3] = 0x7f;
              return good.assemble (c);
          },
          "Invalid SF2 file: bad zone index" },
        { "instrument zone index past the zones",
          [&]
          {
              auto c = good.pdtaChunks();
              auto& inst = chunkData (c, "inst");
              // An instrument record ends with its two-byte zone index, so the terminator now says
              // 65535.
              inst[inst.size() - 2] = 0xff;
              inst[inst.size() - 1] = 0xff;
              return good.assemble (c);
          },
          "Invalid SF2 file: bad zone index" },
        { "instrument index out of range",
          [&]
          {
              auto b = good;
              // The bank has instruments 0 and 1, which makes 2 the first index out of range.
              b.presets[0].zones[0].gens.back() = instrument (2);
              return b.build();
          },
          "Invalid SF2 file: bad instrument index" },
        { "sample index out of range",
          [&]
          {
              auto b = good;
              // Three samples exist, so 3 is the first index past them.
              b.instruments[1].zones[0].gens.back() = sampleId (3);
              return b.build();
          },
          "Invalid SF2 file: bad sample index" },
        { "sample end past the sample data",
          [&]
          {
              auto b = good;
              // One frame beyond the data is the smallest overrun, and catches a comparison that
              // is off by one.
              b.samples[2].end = (std::uint32_t) b.data.size() + 1;
              return b.build();
          },
          "Invalid SF2 file: sample header points past the sample data" },
        { "sample end far past the sample data",
          [&]
          {
              auto b = good;
              // The largest 32-bit frame number. Its byte position, at two bytes a frame, no
              // longer fits into 32 bits.
              b.samples[2].end = 0xffffffffu;
              return b.build();
          },
          "Invalid SF2 file: sample header points past the sample data" },
        { "sample start after its end",
          [&]
          {
              auto b = good;
              // The length would be -1, which is a huge number in unsigned arithmetic.
              b.samples[2].start = b.samples[2].end + 1;
              return b.build();
          },
          "Invalid SF2 file: sample header points past the sample data" },
        { "no sample data", [&] { return good.assemble (good.pdtaChunks(), false); },
          "Invalid SF2 file: sample header points past the sample data" },
        { "sub-chunk size past the file",
          [&]
          {
              auto bytes = good.build();
              // A chunk's four-byte size stands directly before its content.
              patch32 (bytes, findChunkData (bytes, "shdr") - 4, 0xfffffff0u);
              return bytes;
          },
          "Invalid SF2 file: truncated" },
        { "pdta size past the file",
          [&]
          {
              auto bytes = good.build();
              // For a list the size comes before the type name, so it lies 12 bytes back here
              // rather than 4.
              patch32 (bytes, findChunkData (bytes, "pdta") - 12, 0x7ffffff0u);
              return bytes;
          },
          "Invalid SF2 file: truncated" },
        { "smpl size past its list",
          [&]
          {
              auto bytes = good.build();
              patch32 (bytes, findChunkData (bytes, "smpl") - 4, 0x10000000u);
              return bytes;
          },
          "Invalid SF2 file: truncated" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool ok = true;
        auto sound = loadBytes (c.make(), ok);
        EXPECT_FALSE (ok);
        EXPECT_EQ (sound->getError(), c.error);
        expectEmpty (*sound);
        // True does not mean that the bank was good: with no samples there is nothing that could
        // fail. Callers have to look at the result of loadRegions.
        EXPECT_TRUE (sound->loadSamples (nullptr)); // nothing to read
    }
}

TEST_F (SF2BrokenFileTest, MissingFileCannotBeOpened)
{
    // Constructing a sound on a missing file is allowed; the failure shows up in loadRegions.
    SF2Sound sound (temp.getFile().getSiblingFile ("no-such-bank.sf2"));
    EXPECT_FALSE (sound.loadRegions());
    EXPECT_EQ (sound.getError(), "Cannot open SF2 file");
    expectEmpty (sound);
}

// Each variant must give the same sub-sounds and regions as the bank as written, so what the
// reader tolerates must not change what it reads.
TEST_F (SF2BrokenFileTest, GoodBankStillReadsDespiteHarmlessOddities)
{
    const auto good = richBank();

    const struct
    {
        const char* what;
        std::function<Bytes()> make;
    } cases[] = {
        { "as written",
          [&]
          {
              return good.build();
          } },
        { "RIFF size larger than the file",
          [&]
          {
              auto b = good.build();
              // Bytes 4 to 7 hold the RIFF size. A wrong value is accepted here, in contrast to
              // the sizes of the chunks inside, which must fit.
              patch32 (b, 4, 0xffffffffu);
              return b;
          } },
        { "junk after the RIFF chunk",
          [&]
          {
              auto b = good.build();
              b.insert (b.end(), 333, 0xab);
              return b;
          } },
        { "no modulator chunks",
          [&]
          {
              return good.assemble (without (without (good.pdtaChunks(), "pmod"), "imod"));
          } },
        { "unknown chunks in pdta",
          [&]
          {
              auto c = good.pdtaChunks();
              // Placed between known chunks, so the reader has to step over it to find the rest.
              // Seven is an odd length, where RIFF's alignment to even positions matters.
              c.insert (c.begin() + 2, { "junk", Bytes (7, 1) });
              return good.assemble (c);
          } },
        { "unknown generator operators",
          [&]
          {
              auto b = good;
              // Inserted in front, because generators after the sample are ignored and would not
              // test anything here.
              b.instruments[1].zones[0].gens.insert (b.instruments[1].zones[0].gens.begin(), gen (99, 5));
              return b.build();
          } },
        { "generators after the sample",
          [&]
          {
              auto b = good;
              // The transpose check at the end of the loop fails if this value is used: Kit plays
              // this instrument and must stay at 0, not 40.
              b.instruments[1].zones[0].gens.push_back (gen (coarseTune, 40));
              return b.build();
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        bool ok = false;
        auto sound = loadBytes (c.make(), ok);
        ASSERT_TRUE (ok) << sound->getError();
        EXPECT_EQ (sound->numSubsounds(), 2);
        EXPECT_EQ (sound->subsoundName (0), "3: Lead");
        EXPECT_EQ (sound->subsoundName (1), "128/0: Kit");
        EXPECT_EQ (sound->getNumRegions(), 3);
        EXPECT_TRUE (sound->loadSamples (nullptr)) << sound->getError();
        expectRegionsInsideSamples (*sound);
        sound->useSubsound (1);
        ASSERT_EQ (sound->getNumRegions(), 1);
        EXPECT_EQ (sound->regionAt (0)->transpose, 0);
    }
}

// Tries each length from 0 to one byte short of the whole file. The error text depends on where
// the cut falls, so just its common beginning is checked.
TEST_F (SF2BrokenFileTest, EveryTruncationIsRefused)
{
    const auto bytes = richBank().build();

    for (size_t length = 0; length < bytes.size(); ++length)
    {
        bool ok = true;
        auto sound = loadBytes (Bytes (bytes.begin(), bytes.begin() + (std::ptrdiff_t) length), ok);
        ASSERT_FALSE (ok) << "length " << length;
        ASSERT_TRUE (sound->getError().startsWith ("Invalid SF2 file: ")) << length << ": " << sound->getError();
        expectEmpty (*sound);
    }
}

TEST_F (SF2BrokenFileTest, ZoneExplosionIsRefusedWithoutAbsurdMemory)
{
    // 300 preset zones over one instrument of 2000 zones would be 600000
    // regions from a file of a few dozen kilobytes.
    Bank b;
    b.addSample ("s", 10);
    Instrument big { "Big", {} };
    // Each zone has a valid key range and sample, so none drops out as silent and the full product
    // of zones counts.
    for (int i = 0; i < 2000; ++i)
        big.zones.push_back ({ { keyRange (i % 128, i % 128), sampleId (0) } });
    b.instruments.push_back (big);
    Preset p { "Many", 0, 0, {} };
    for (int i = 0; i < 300; ++i)
        p.zones.push_back ({ { instrument (0) } });
    b.presets.push_back (p);

    bool ok = true;
    auto sound = loadBytes (b.build(), ok);
    EXPECT_FALSE (ok);
    EXPECT_EQ (sound->getError(), "Invalid SF2 file: too many regions");
    expectEmpty (*sound);
}

TEST_F (SF2BrokenFileTest, OverlappingSampleHeadersCannotMultiplyTheAudio)
{
    // Many headers over the whole sample data would each get a buffer of
    // their own.
    Bank b;
    b.addSample ("s0", 1000);
    Instrument inst { "I", {} };
    for (int i = 0; i < 4; ++i)
    {
        // The copies have the same start and end as the first header. Each fits the data by
        // itself, but four times 1000 frames is far more than the data holds, so the check has to
        // look at the sum.
        if (i > 0)
            b.samples.push_back (b.samples[0]);
        inst.zones.push_back ({ { sampleId (i) } });
    }
    b.instruments.push_back (inst);
    b.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });

    bool ok = true;
    auto sound = loadBytes (b.build(), ok);
    EXPECT_FALSE (ok);
    EXPECT_EQ (sound->getError(), "Invalid SF2 file: sample headers use more frames than the sample data holds");
    expectEmpty (*sound);
}

// Loads three times through one object: good, bad, good. The failure must clear the earlier
// regions, and the last success must clear the error text.
TEST_F (SF2BrokenFileTest, FailedReloadLeavesNothingOfTheEarlierBank)
{
    writeBank (temp.getFile(), richBank().build());
    SF2Sound sound (temp.getFile());
    ASSERT_TRUE (sound.loadRegions());
    ASSERT_EQ (sound.numSubsounds(), 2);

    writeBank (temp.getFile(), Bytes (100, 0x42));
    EXPECT_FALSE (sound.loadRegions());
    expectEmpty (sound);

    writeBank (temp.getFile(), richBank().build());
    EXPECT_TRUE (sound.loadRegions());
    EXPECT_TRUE (sound.getError().isEmpty());
    EXPECT_EQ (sound.numSubsounds(), 2);
}

TEST_F (SF2BrokenFileTest, RandomlyDamagedBanksNeverLeaveTheirBounds)
{
    const auto good = richBank().build();
    const auto pdta = findChunkData (good, "pdta");
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    juce::Random random (20240611);
    int refused = 0, read = 0;

    for (int round = 0; round < 1500; ++round)
    {
        auto bytes = good;
        const int damage = 1 + random.nextInt (6);

        for (int i = 0; i < damage; ++i)
        {
            // Mostly the preset data, where the indices live; sometimes anywhere.
            const auto start = random.nextInt (4) == 0 ? (size_t) 0 : pdta;
            // The random part is below the distance from start to the end of the file, so pos
            // stays within the bytes.
            const auto pos = start + (size_t) random.nextInt ((int) (bytes.size() - start));
            // Half of the writes take a random value, and the rest are split between 0xff and
            // 0x00, which push indices and sizes to their extremes.
            bytes[pos] = random.nextBool() ? (std::uint8_t) random.nextInt (256)
                                           : (std::uint8_t) (random.nextBool() ? 0xff : 0x00);
        }

        bool ok = false;
        auto sound = loadBytes (bytes, ok);

        if (! ok)
        {
            ++refused;
            ASSERT_TRUE (sound->getError().isNotEmpty());
            expectEmpty (*sound);
            continue;
        }

        ++read;
        // The result is ignored on purpose: samples without audio are acceptable here, and the
        // bounds must hold either way.
        sound->loadSamples (nullptr);
        expectRegionsInsideSamples (*sound);
    }

    // Both outcomes occur, so the damage reaches the checks and the readers.
    EXPECT_GT (refused, 0);
    EXPECT_GT (read, 0);
}

} // namespace
