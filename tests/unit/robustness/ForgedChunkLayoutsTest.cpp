// Sample files whose chunks declare a layout that doesn't fit in their bytes,
// where the framework's readers would trust it: read past a buffer (an AIFF
// tag list, a RIFF info text that is only a byte-order mark), read the rest of
// the file once per entry (cue texts of negative length), or parse the next
// chunk's bytes as their own fields. Each such file is refused as "Invalid
// Format"; the same files with honest chunks load.

#include "RobustnessSupport.h"
#include "samples/KivSampleFileScan.h"
#include "unit/samples/SampleTestSupport.h"
#include <ogg/ogg.h>
#include <vector>

using namespace robustness;

namespace
{
struct Reader
{
    sampletest::Engine engine;
    SampleDataContainer store;
    KivSampleLoader loader { store, &engine.paramHelper };

    MappedSample* load (const juce::File& file)
    {
        auto* m = store.addNewMapping (0);
        loader.loadSample (file.getFullPathName(), m, false, true);
        return m;
    }
};

constexpr int aiffFrames = 32;

juce::MemoryBlock finding (const char* name)
{
    juce::MemoryBlock image;
    juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings").getChildFile (name).loadFileAsData (image);
    EXPECT_GT (image.getSize(), 0u) << name;
    return image;
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryOutputStream out;
    for (int v : values)
        out.writeByte ((char) v);
    return out.getMemoryBlock();
}

juce::MemoryBlock text (const char* s, size_t padTo = 0)
{
    juce::MemoryBlock block (s, std::strlen (s));
    if (block.getSize() < padTo)
        block.setSize (padTo, true);
    return block;
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

juce::MemoryBlock be16 (int v) { return bytes ({ (v >> 8) & 0xff, v & 0xff }); }
juce::MemoryBlock be32 (juce::uint32 v)
{
    return bytes ({ (int) (v >> 24), (int) (v >> 16) & 0xff, (int) (v >> 8) & 0xff, (int) v & 0xff });
}
juce::MemoryBlock le32 (juce::uint32 v)
{
    return bytes ({ (int) v & 0xff, (int) (v >> 8) & 0xff, (int) (v >> 16) & 0xff, (int) (v >> 24) });
}

// A 16-bit mono AIFC image at 8000 Hz: "COMM", the extra chunks (id and
// body, padded to even), then "SSND" with the given offset field.
juce::MemoryBlock aiffImage (const std::vector<Chunk>& extra, juce::uint32 ssndOffset = 0)
{
    juce::MemoryOutputStream body;
    body.write ("AIFC", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (1);
    body.writeIntBigEndian (aiffFrames);
    body.writeShortBigEndian (16);
    for (int b : { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 })
        body.writeByte ((char) b);

    for (auto& c : extra)
    {
        body.write (c.id, 4);
        body.writeIntBigEndian ((int) (c.declaredLength != 0 ? c.declaredLength : (juce::uint32) c.body.getSize()));
        body.write (c.body.getData(), c.body.getSize());
        if ((c.body.getSize() & 1) != 0)
            body.writeByte (0);
    }

    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + aiffFrames * 2);
    body.writeIntBigEndian ((int) ssndOffset);
    body.writeIntBigEndian (0);
    for (int i = 0; i < aiffFrames; ++i)
        body.writeShortBigEndian ((short) (8000.0 * std::sin (0.3 * i)));

    juce::MemoryOutputStream form;
    form.write ("FORM", 4);
    form.writeIntBigEndian ((int) body.getDataSize());
    form.write (body.getData(), body.getDataSize());
    return form.getMemoryBlock();
}

// A 16-bit stereo RF64 image of 64 frames, its sizes in "ds64", with the
// extra chunks before the audio.
juce::MemoryBlock rf64Image (const std::vector<Chunk>& extra)
{
    const auto riff = wavImage (extra);
    const auto* wave = static_cast<const char*> (riff.getData()) + 8;
    const auto waveSize = riff.getSize() - 8;

    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    put32le (out, 0xffffffffu);
    out.write (wave, 4); // "WAVE"
    out.write ("ds64", 4);
    put32le (out, 28);
    out.writeInt64 ((juce::int64) waveSize + 36);
    out.writeInt64 (64 * 4);
    out.writeInt64 (64);
    put32le (out, 0);

    // The chunks as they are, but the audio's 32-bit length says "see ds64".
    juce::MemoryBlock chunks (wave + 4, waveSize - 4);
    auto* c = static_cast<char*> (chunks.getData());
    const auto dataAt = chunks.getSize() - 8 - 64 * 4;
    EXPECT_EQ (std::memcmp (c + dataAt, "data", 4), 0);
    std::memset (c + dataAt + 4, 0xff, 4);
    out.write (chunks.getData(), chunks.getSize());
    return out.getMemoryBlock();
}

struct Case
{
    const char* name;
    juce::MemoryBlock image;
    const char* extension;
    bool loads;
};

void expectOutcomes (const std::vector<Case>& cases, int frames)
{
    sampletest::TempFolder tmp;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp.file (juce::String ("case") + c.extension);
        sampletest::writeBytes (file, c.image.getData(), c.image.getSize());

        // In a child: a reader that goes past its buffer stops only it.
        const auto outcome = runInChild (
            [&]
            {
                Reader reader;
                auto* m = reader.load (file);
                return c.loads ? m->length == frames && m->statusText.isEmpty()
                               : m->length == 0 && m->statusText == KivSampleLoader::invalidFormatText;
            });
        EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
    }
}
} // namespace

// Every chunk the framework's AIFF reader parses: each shorter than its
// fields, counting entries beyond its bytes, or (the "cate" tag list, found
// by fuzzing) ending where the reader's tag scan would read past its copy.
TEST (ForgedChunkLayouts, AiffChunksThatDontFitTheirLayoutAreRefused)
{
    const auto zeros = [] (size_t n)
    {
        juce::MemoryBlock b;
        b.setSize (n, true);
        return b;
    };
    const auto tags = [&] (const char* tag, size_t bytes)
    {
        return join ({ zeros (4), text (tag, bytes) });
    };

    std::vector<Case> cases {
        { "no extra chunk", aiffImage ({}), ".aiff", true },
        { "FVER of two bytes", aiffImage ({ { "FVER", zeros (2) } }), ".aiff", false },
        { "FVER", aiffImage ({ { "FVER", join ({ be32 (0xa2805140u) }) } }), ".aiff", true },
        { "SSND offset past its chunk", aiffImage ({}, 200), ".aiff", false },
        { "SSND offset of -4", aiffImage ({}, 0xfffffffcu), ".aiff", false },
        { "INST of ten bytes", aiffImage ({ { "INST", zeros (10) } }), ".aiff", false },
        { "INST", aiffImage ({ { "INST", zeros (20) } }), ".aiff", true },
        { "basc of twenty bytes", aiffImage ({ { "basc", zeros (20) } }), ".aiff", false },
        { "basc", aiffImage ({ { "basc", zeros (84) } }), ".aiff", true },
        { "cate of length 0", aiffImage ({ { "cate", {}, 0 } }), ".aiff", false },
        { "cate of two bytes", aiffImage ({ { "cate", zeros (2) } }), ".aiff", false },
        { "cate without tags", aiffImage ({ { "cate", zeros (4) } }), ".aiff", true },
        { "cate with one tag", aiffImage ({ { "cate", tags ("Bass", 50) } }), ".aiff", true },
        { "cate whose last byte starts a tag", aiffImage ({ { "cate", join ({ tags ("Bass", 50), text ("B") }) } }), ".aiff",
          false },
        { "cate whose last two bytes start a tag", aiffImage ({ { "cate", join ({ tags ("Bass", 50), text ("Ba") }) } }), ".aiff",
          false },
        { "MARK whose text runs past it",
          aiffImage ({ { "MARK", join ({ be16 (1), be16 (1), be32 (4), bytes ({ 40 }), text ("cue") }) } }), ".aiff", false },
        { "MARK", aiffImage ({ { "MARK", join ({ be16 (1), be16 (1), be32 (4), bytes ({ 3 }), text ("cue") }) } }), ".aiff",
          true },
        { "COMT whose text runs past it",
          aiffImage ({ { "COMT", join ({ be16 (1), be32 (0), be16 (1), be16 (300), text ("note") }) } }), ".aiff", false },
        { "COMT", aiffImage ({ { "COMT", join ({ be16 (1), be32 (0), be16 (1), be16 (4), text ("note") }) } }), ".aiff", true },
    };
    expectOutcomes (cases, aiffFrames);
}

// The file the fuzzer found: an AIFC "cate" chunk of length 0, which the
// framework's reader took as "the rest of the file" and scanned past.
TEST (ForgedChunkLayouts, TheFoundAiffTagListIsRefused)
{
    const auto file =
        juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings").getChildFile ("aiff-cate-overread.aiff");
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock image;
    ASSERT_TRUE (file.loadFileAsData (image));
    expectOutcomes ({ { "aiff-cate-overread.aiff", image, ".aiff", false } }, 0);
}

// WAV chunks whose layout the framework's reader trusts: a format chunk too
// short for its fields or with a rate past 2^31, cue texts of negative
// length, info texts of only a byte-order mark; and RF64 files get the same
// checks as RIFF ones.
TEST (ForgedChunkLayouts, WavChunksThatDontFitTheirLayoutAreRefused)
{
    // The plain image with one more chunk after its audio, the RIFF size
    // covering it.
    auto lastChunk = [] (std::initializer_list<juce::MemoryBlock> chunk)
    {
        auto image = wavImage ({});
        for (auto& part : chunk)
            image.append (part.getData(), part.getSize());
        const auto riffSize = le32 ((juce::uint32) image.getSize() - 8);
        image.copyFrom (riffSize.getData(), 4, 4);
        return image;
    };

    const auto list = [] (const char* type, std::initializer_list<juce::MemoryBlock> parts)
    {
        return join ({ text (type), join (parts) });
    };
    const auto sub = [] (const char* id, const juce::MemoryBlock& body, juce::uint32 declared)
    {
        return join ({ text (id), le32 (declared), body });
    };
    const auto zeros = [] (size_t n)
    {
        juce::MemoryBlock b;
        b.setSize (n, true);
        return b;
    };

    std::vector<Case> cases {
        { "no extra chunk", wavImage ({}), ".wav", true },
        { "a second format chunk of four bytes", wavImage ({ { "fmt ", zeros (4) } }), ".wav", false },
        // Found by fuzzing: a width over 64 bits, a byte rate of -2^31 and a
        // rate of -1, which the reader divided (the host stopped).
        { "wav-wide-format-with-a-rate-of-minus-one.wav", finding ("wav-wide-format-with-a-rate-of-minus-one.wav"), ".wav",
          false },
        { "label of length 0", wavImage ({ { "LIST", list ("adtl", { sub ("labl", {}, 0) }) } }), ".wav", false },
        { "note of length 2", wavImage ({ { "LIST", list ("adtl", { sub ("note", zeros (2), 2) }) } }), ".wav", false },
        { "label of length 2^31", wavImage ({ { "LIST", list ("adtl", { sub ("labl", zeros (8), 0x80000000u) }) } }), ".wav",
          false },
        { "label", wavImage ({ { "LIST", list ("adtl", { sub ("labl", join ({ le32 (1), text ("cue") }), 7), zeros (1) }) } }),
          ".wav", true },
        { "region text of eight bytes", wavImage ({ { "LIST", list ("adtl", { sub ("ltxt", zeros (8), 8) }) } }), ".wav", false },
        { "region text", wavImage ({ { "LIST", list ("adtl", { sub ("ltxt", zeros (20), 20) }) } }), ".wav", true },
        { "info text of only a byte-order mark",
          wavImage ({ { "LIST", list ("INFO", { sub ("INAM", bytes ({ 0xef, 0xbb, 0xbf }), 3), zeros (1) }) } }), ".wav", false },
        { "info text", wavImage ({ { "LIST", list ("INFO", { sub ("INAM", text ("Bell"), 4) }) } }), ".wav", true },
        { "info text after a byte-order mark",
          wavImage ({ { "LIST", list ("INFO", { sub ("INAM", join ({ bytes ({ 0xef, 0xbb, 0xbf }), text ("Bell") }), 7),
                                                zeros (1) }) } }),
          ".wav", true },
        // Found by fuzzing: a cue list of odd length ends the file without
        // its pad byte, and the reader's walk to the list's end never ended.
        { "wav-cue-list-whose-pad-lies-past-the-end.wav", finding ("wav-cue-list-whose-pad-lies-past-the-end.wav"), ".wav",
          false },
        { "cue list last, without its pad byte", lastChunk ({ text ("LIST"), le32 (5), text ("adtl"), zeros (1) }), ".wav",
          false },
        { "cue list last, padded", lastChunk ({ text ("LIST"), le32 (5), text ("adtl"), zeros (2) }), ".wav", true },
        { "RF64", rf64Image ({}), ".wav", true },
        { "RF64 with a smpl chunk longer than the file", rf64Image ({ { "smpl", smplBody (0xffffffffu, 8, 40), 0x0900003cu } }),
          ".wav", false },
        { "RF64 with a label of length 0", rf64Image ({ { "LIST", list ("adtl", { sub ("labl", {}, 0) }) } }), ".wav", false },
    };
    expectOutcomes (cases, 64);
}

// The Ogg pages of an image with their serial number changed (and the last
// page's end position, when given), their checksums set again: two files sox
// wrote in the same second share one serial number.
juce::MemoryBlock withSerial (const juce::MemoryBlock& image, int serial, juce::int64 lastPosition = -1)
{
    ogg_sync_state sync;
    ogg_sync_init (&sync);
    auto* buffer = ogg_sync_buffer (&sync, (long) image.getSize());
    std::memcpy (buffer, image.getData(), image.getSize());
    ogg_sync_wrote (&sync, (long) image.getSize());

    juce::MemoryOutputStream out;
    ogg_page page;
    while (ogg_sync_pageout (&sync, &page) == 1)
    {
        for (int i = 0; i < 4; ++i)
            page.header[14 + i] = (unsigned char) (serial >> (8 * i));
        if (lastPosition >= 0 && ogg_page_eos (&page))
            for (int i = 0; i < 8; ++i)
                page.header[6 + i] = (unsigned char) (lastPosition >> (8 * i));
        ogg_page_checksum_set (&page);
        out.write (page.header, (size_t) page.header_len);
        out.write (page.body, (size_t) page.body_len);
    }
    ogg_sync_clear (&sync);
    return out.getMemoryBlock();
}

// An Ogg file cut inside its Vorbis headers, or a chained one whose second
// link is: libvorbisfile gives up on such a file and (for the later link)
// keeps a few bytes for good each time, so these are refused before it sees
// them; and so are chained files whose later link has fewer channels than
// the first, and files whose decoder libvorbis can't build. Whole files
// load, chained or not.
TEST (ForgedChunkLayouts, OggFilesCutInsideTheirHeadersAreRefused)
{
    if (! sampletest::haveSox())
        GTEST_SKIP() << "sox is not installed";

    sampletest::TempFolder tmp;
    const auto first = tmp.file ("first.ogg"), second = tmp.file ("second.ogg");
    ASSERT_TRUE (sampletest::sox ({ "-n", "-r", "8000", "-c", "1", first.getFullPathName(), "synth", "0.5", "sine", "440" }));
    ASSERT_TRUE (sampletest::sox ({ "-n", "-r", "8000", "-c", "1", second.getFullPathName(), "synth", "0.3", "sine", "220" }));
    const auto stereo = tmp.file ("stereo.ogg");
    ASSERT_TRUE (sampletest::sox ({ "-n", "-r", "8000", "-c", "2", stereo.getFullPathName(), "synth", "0.3", "sine", "220" }));
    juce::MemoryBlock image, next, wide;
    ASSERT_TRUE (first.loadFileAsData (image));
    ASSERT_TRUE (second.loadFileAsData (next));
    ASSERT_TRUE (stereo.loadFileAsData (wide));
    image = withSerial (image, 1);
    next = withSerial (next, 2);
    wide = withSerial (wide, 3);

    // Found by fuzzing: a chained stream whose later link has fewer channels
    // than the first; the framework's reader copied the first link's count
    // from it, past its channel list.
    // And one whose setup header holds a codebook libvorbis can't build a
    // decoder from: libvorbisfile tried again on each read and decoded with
    // the cleared codebook, dividing by zero (the host stopped).
    const auto findings = juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings");
    // And a third link made only of a page of a stream that never began:
    // libvorbisfile gave up on it and kept the second link's decoder state.
    juce::MemoryBlock found, unbuildable, neverBegan;
    ASSERT_TRUE (findings.getChildFile ("ogg-chained-link-with-fewer-channels.ogg").loadFileAsData (found));
    ASSERT_TRUE (findings.getChildFile ("ogg-codebook-the-decoder-cannot-build.ogg").loadFileAsData (unbuildable));
    ASSERT_TRUE (findings.getChildFile ("ogg-page-of-a-stream-that-never-began.ogg").loadFileAsData (neverBegan));

    const auto cut = [] (const juce::MemoryBlock& b, size_t bytes)
    {
        return juce::MemoryBlock (b.getData(), juce::jmin (bytes, b.getSize()));
    };
    // An image's first page holds only the identification header: 27 bytes
    // of page header, one lacing value and 30 bytes of packet.
    const auto withoutFirstPage = [] (const juce::MemoryBlock& b)
    {
        return juce::MemoryBlock (static_cast<const char*> (b.getData()) + 58, b.getSize() - 58);
    };

    struct Cut
    {
        const char* name;
        juce::MemoryBlock image;
        int frames; // 0: refused
    };
    const Cut cuts[] {
        { "whole", image, 4000 },
        { "cut in the first page", cut (image, 40), 0 },
        { "cut after the first page", cut (image, 58), 0 },
        { "cut in the setup header", cut (image, image.getSize() / 3), 0 },
        { "chained", join ({ image, next }), 6400 },
        { "chained, the second link cut in its headers", join ({ image, cut (next, 100) }), 0 },
        { "chained, the second link with more channels", join ({ image, wide }), 6400 },
        { "chained, the second link with fewer channels", join ({ wide, image }), 0 },
        { "ogg-chained-link-with-fewer-channels.ogg", found, 0 },
        { "ogg-codebook-the-decoder-cannot-build.ogg", unbuildable, 0 },
        { "ogg-page-of-a-stream-that-never-began.ogg", neverBegan, 0 },
        // The pages after the first of a stream of its own.
        { "pages of a stream that never began after a link", join ({ image, withoutFirstPage (withSerial (next, 9)) }), 0 },
        { "pages of a stream that never began after two links", join ({ image, next, withoutFirstPage (withSerial (next, 9)) }),
          0 },
    };
    for (const auto& c : cuts)
    {
        SCOPED_TRACE (c.name);
        // Refused before libvorbisfile opens it, since on some broken chains
        // it gives up keeping memory.
        juce::MemoryInputStream scanned (c.image, false);
        EXPECT_EQ (KivSampleFileScan::oggHasVorbisHeaders (scanned), c.frames > 0);

        const auto file = tmp.file ("case.ogg");
        sampletest::writeBytes (file, c.image.getData(), c.image.getSize());
        // In a child: a reader that goes past its buffer stops only it.
        const auto outcome = runInChild (
            [&]
            {
                Reader reader;
                auto* m = reader.load (file);
                return c.frames > 0 ? m->length == c.frames : m->statusText == KivSampleLoader::invalidFormatText;
            });
        EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
    }
}

// Found by fuzzing: an Ogg file of 15 KB whose end position claims far more
// frames than its packets decode to. The framework's reader took that as the
// length and sought back for each block the packets couldn't fill, for over
// a minute. It is read only as far as its packets can decode to (half a long
// block each), which takes a moment.
TEST (ForgedChunkLayouts, AnOggEndPositionBeyondItsPacketsIsNotTrusted)
{
    const auto image = finding ("ogg-end-position-beyond-its-packets.ogg");
    sampletest::TempFolder tmp;
    const auto file = tmp.file ("forged.ogg");
    sampletest::writeBytes (file, image.getData(), image.getSize());

    Reader reader;
    auto* m = reader.load (file);
    EXPECT_LE (m->length, (int) image.getSize() * 256) << m->statusText;
}
