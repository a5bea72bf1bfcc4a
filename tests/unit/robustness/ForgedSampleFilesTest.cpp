// The sample file reader on files whose chunk sizes, lengths and formats
// lie: each is refused or read no further than its bytes go.

#include "RobustnessSupport.h"
#include "unit/samples/SampleTestSupport.h"
#include <sys/resource.h>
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

// Sets the 36-bit frame count of a FLAC file's STREAMINFO block.
bool claimFlacFrames (const juce::File& file, juce::uint64 frames)
{
    juce::MemoryBlock image;
    if (! file.loadFileAsData (image) || image.getSize() < 42)
        return false;
    auto* bytes = static_cast<juce::uint8*> (image.getData());
    if (std::memcmp (bytes, "fLaC", 4) != 0)
        return false;
    bytes[21] = (juce::uint8) ((bytes[21] & 0xf0) | ((frames >> 32) & 0x0f));
    bytes[22] = (juce::uint8) (frames >> 24);
    bytes[23] = (juce::uint8) (frames >> 16);
    bytes[24] = (juce::uint8) (frames >> 8);
    bytes[25] = (juce::uint8) frames;
    return file.replaceWithData (image.getData(), image.getSize());
}
} // namespace

// A "smpl" chunk of a few bytes that claims to be 150 MB long and to hold
// 2^32 - 1 loops made the framework's reader build millions of loop entries
// (minutes and gigabytes for a file of 300 bytes). Metadata chunks that run
// past the end of the file are refused; audio data cut short is still read
// as far as it goes, and honest loops still load.
TEST (ForgedSampleFiles, MetadataChunksLongerThanTheFileAreRefused)
{
    sampletest::TempFolder tmp;

    struct Case
    {
        const char* name;
        juce::MemoryBlock image;
        bool loads;
        int frames, loopStart, loopEnd;
    };

    auto truncatedData = wavImage ({}, 64);
    truncatedData.setSize (truncatedData.getSize() - 40);

    std::vector<Case> cases;
    cases.push_back ({ "forged smpl length", wavImage ({ { "smpl", smplBody (0xffffffffu, 8, 40), 0x0900003cu } }, 64, true),
                       false, 0, 0, 0 });
    cases.push_back (
        { "forged LIST before data", wavImage ({ { "LIST", juce::MemoryBlock ("INFO", 4), 0x7ffffff0u } }), false, 0, 0, 0 });
    cases.push_back ({ "honest smpl", wavImage ({ { "smpl", smplBody (1, 8, 40) } }), true, 64, 8, 40 });
    cases.push_back (
        { "honest smpl claiming more loops than it holds", wavImage ({ { "smpl", smplBody (1000, 8, 40) } }), true, 64, 8, 40 });
    cases.push_back ({ "audio data cut short", truncatedData, true, 54, 0, 53 });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp.file ("case.wav");
        sampletest::writeBytes (file, c.image.getData(), c.image.getSize());

        const auto outcome = runInChild (
            [&]
            {
                Reader reader;
                auto* m = reader.load (file);

                if (! c.loads)
                    return m->length == 0 && m->statusText == KivSampleLoader::invalidFormatText;

                return m->length == c.frames && m->loopstartsample == c.loopStart && m->loopendsample == c.loopEnd;
            });

        EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
    }
}

// A WAV header whose sample format the framework's reader does not know (an
// extensible format of 215 channels at 536 bits) left the reader with no bit
// depth and a frame count of 700 million: a file of 150 bytes was "read" as
// 5.7 GB of silence. Such files are refused.
TEST (ForgedSampleFiles, SampleFormatsWithoutABitDepthAreRefused)
{
    sampletest::TempFolder tmp;
    juce::MemoryOutputStream fmt;
    put16le (fmt, 0xfffe);
    put16le (fmt, 215);
    put32le (fmt, 8000);
    put32le (fmt, 48000);
    put16le (fmt, 6);
    put16le (fmt, 536);
    put16le (fmt, 22);
    put16le (fmt, 24);
    put32le (fmt, 0x7e);
    const juce::uint8 pcmGuid[] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    fmt.write (pcmGuid, sizeof (pcmGuid));

    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    put32le (body, (juce::uint32) fmt.getDataSize());
    body.write (fmt.getData(), fmt.getDataSize());
    body.write ("data", 4);
    put32le (body, 144);
    for (int i = 0; i < 90; ++i)
        body.writeByte ((char) 0xff);

    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
    put32le (riff, (juce::uint32) body.getDataSize());
    riff.write (body.getData(), body.getDataSize());

    const auto file = tmp.file ("forged.wav");
    sampletest::writeBytes (file, riff.getData(), riff.getDataSize());

    const auto outcome = runInChild (
        [&]
        {
            Reader reader;
            auto* m = reader.load (file);
            return m->length == 0 && m->statusText == KivSampleLoader::invalidFormatText;
        });
    EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
}

// A FLAC header may claim any number of frames; the reader reserved room for
// all of them before decoding any (4.5 GB for a file of 81 bytes). With the
// memory of a small machine that made a file "too big" instead of reading
// what it holds, and on a host with strict memory accounting it takes memory
// the file can never fill. The reservation is bounded by what the file's
// bytes can decode to.
TEST (ForgedSampleFiles, ForgedCompressedLengthsReserveOnlyWhatTheFileCanHold)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit this test sets";
#else
    if (! sampletest::haveSox())
        GTEST_SKIP() << "sox is not installed";

    sampletest::TempFolder tmp;
    const auto forged = tmp.file ("forged.flac");
    ASSERT_TRUE (sampletest::sox (
        { "-n", "-r", "8000", "-b", "16", "-c", "1", forged.getFullPathName(), "synth", "0.01", "sine", "440" }));
    ASSERT_TRUE (claimFlacFrames (forged, 600000000));

    const auto outcome = runInChild (
        [&]
        {
            // Less address space than the claimed frames would take.
            const rlimit limit { (rlim_t) 3 << 30, (rlim_t) 3 << 30 };
            ::setrlimit (RLIMIT_AS, &limit);
            Reader reader;
            auto* m = reader.load (forged);
            if (m->length == 80)
                return true;
            std::fprintf (stderr, "forged FLAC: length %d, status \"%s\"\n", m->length, m->statusText.toRawUTF8());
            return false;
        });
    EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
#endif
}

// A FLAC file cut off right after its headers holds no audio at all, but its
// header claims frames: the framework's reader fills the block it could not
// decode with zeros and reports success, and the decoder read the whole file
// while the header was parsed, so the reader's starvation check never fires.
// The file loads as 65536 frames of silence instead of being refused.
TEST (ForgedSampleFiles, AFlacFileWithoutAudioFramesIsRefused)
{
    if (! sampletest::haveSox())
        GTEST_SKIP() << "sox is not installed";

    sampletest::TempFolder tmp;
    const auto file = tmp.file ("headers-only.flac");
    ASSERT_TRUE (
        sampletest::sox ({ "-n", "-r", "8000", "-b", "16", "-c", "1", file.getFullPathName(), "synth", "0.01", "sine", "440" }));
    ASSERT_TRUE (claimFlacFrames (file, 600000000));

    juce::MemoryBlock image;
    ASSERT_TRUE (file.loadFileAsData (image));
    // "fLaC", the STREAMINFO block, and the header of the next block.
    sampletest::writeBytes (file, image.getData(), 4 + 38 + 4);

    Reader reader;
    auto* m = reader.load (file);
    EXPECT_EQ (m->length, 0);
    EXPECT_EQ (m->statusText, KivSampleLoader::invalidFormatText);
}

// A FLAC stream of 210 bytes (junk before the "fLaC" marker, a header that
// claims billions of frames, a broken frame) made the decoder repeat what it
// had decoded until the reader had taken 3.5 GB and the machine's memory ran
// out. A compressed file is read no further than its bytes could hold.
TEST (ForgedSampleFiles, AForgedFlacStreamIsReadNoFurtherThanItsBytesCouldHold)
{
#if KIV_ROBUSTNESS_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit this test sets";
#else
    const char* const hex =
        "664c2065206c6962464c414320312e342e322032303232313032320100000018000000436f6d6d656e74664c6143000000221000100000"
        "009300009301f402f02d0100000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000000000000000000000000075e2ace10c219a48724332b68400004420000000"
        "7265666572656e6365206c6962464c414320313d50726f63657373656420627920536f582e342e322032fff8643032";
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    ASSERT_EQ (bytes.getSize(), 210u);

    sampletest::TempFolder tmp;
    const auto file = tmp.file ("forged.flac");
    sampletest::writeBytes (file, bytes.getData(), bytes.getSize());

    const auto outcome = runInChild (
        [&]
        {
            const rlimit limit { (rlim_t) 2 << 30, (rlim_t) 2 << 30 };
            ::setrlimit (RLIMIT_AS, &limit);
            Reader reader;
            auto* m = reader.load (file);
            return m->length <= (210 + 1) * 8192 && (m->length > 0 || m->statusText == KivSampleLoader::invalidFormatText);
        },
        60000);
    EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
#endif
}

// An AIFF "COMT" chunk of a few bytes claiming 65535 notes made the
// framework's reader read every one of them from past the end of the file
// (seconds for a file of 200 bytes). Metadata chunks of AIFF files that run
// past the end are refused like those of WAV files; whole files still load.
TEST (ForgedSampleFiles, AiffMetadataChunksLongerThanTheFileAreRefused)
{
    if (! sampletest::haveSox())
        GTEST_SKIP() << "sox is not installed";

    sampletest::TempFolder tmp;
    const auto honest = tmp.file ("honest.aiff");
    ASSERT_TRUE (sampletest::sox (
        { "-n", "-r", "8000", "-b", "16", "-c", "2", honest.getFullPathName(), "synth", "0.01", "sine", "440" }));

    juce::MemoryBlock image;
    ASSERT_TRUE (honest.loadFileAsData (image));
    ASSERT_EQ (std::memcmp (image.getData(), "FORM", 4), 0);

    // A COMT chunk right after the form header, claiming far more than the
    // file holds and 65535 notes.
    juce::MemoryOutputStream forged;
    forged.write (image.getData(), 12);
    forged.write ("COMT", 4);
    forged.writeIntBigEndian (0x0046434f);
    forged.writeShortBigEndian ((short) 0xffff);
    forged.write (static_cast<const char*> (image.getData()) + 12, image.getSize() - 12);
    const auto file = tmp.file ("forged.aiff");
    sampletest::writeBytes (file, forged.getData(), forged.getDataSize());

    Reader reader;
    auto* m = reader.load (file);
    EXPECT_EQ (m->length, 0);
    EXPECT_EQ (m->statusText, KivSampleLoader::invalidFormatText);
    EXPECT_EQ (reader.load (honest)->length, 80);
}

// A "COMT" or "MARK" chunk that fits in the file but counts 65535 entries in
// a few bytes made the framework's reader take over a minute for a file of
// 82 bytes (found by fuzzing). Such chunks are refused; a count the chunk
// can hold still loads.
TEST (ForgedSampleFiles, AiffCommentAndMarkerCountsBeyondTheirChunkAreRefused)
{
    if (! sampletest::haveSox())
        GTEST_SKIP() << "sox is not installed";

    sampletest::TempFolder tmp;
    const auto honest = tmp.file ("honest.aiff");
    ASSERT_TRUE (sampletest::sox (
        { "-n", "-r", "8000", "-b", "16", "-c", "2", honest.getFullPathName(), "synth", "0.01", "sine", "440" }));
    juce::MemoryBlock image;
    ASSERT_TRUE (honest.loadFileAsData (image));
    ASSERT_EQ (std::memcmp (image.getData(), "FORM", 4), 0);

    struct Case
    {
        const char* chunk;
        int count;
        bool loads;
    };
    const Case cases[] {
        { "COMT", 0xffff, false }, { "MARK", 0xffff, false }, { "COMT", 6, false }, { "COMT", 5, true }, { "MARK", 5, true },
    };
    for (const auto& c : cases)
    {
        // A chunk of 42 bytes right after the form header: its count, then
        // zeros (an entry of zeros is a valid empty comment or marker).
        juce::MemoryOutputStream forged;
        forged.write ("FORM", 4);
        forged.writeIntBigEndian ((int) image.getSize() + 42);
        forged.write (static_cast<const char*> (image.getData()) + 8, 4);
        forged.write (c.chunk, 4);
        forged.writeIntBigEndian (42);
        forged.writeShortBigEndian ((short) c.count);
        for (int i = 0; i < 40; ++i)
            forged.writeByte (0);
        forged.write (static_cast<const char*> (image.getData()) + 12, image.getSize() - 12);
        const auto file = tmp.file (juce::String (c.chunk) + juce::String (c.count) + ".aiff");
        sampletest::writeBytes (file, forged.getData(), forged.getDataSize());

        Reader reader;
        auto* m = reader.load (file);
        const auto what = juce::String (c.chunk) + " counting " + juce::String (c.count);
        if (c.loads)
            EXPECT_EQ (m->length, 80) << what;
        else
            EXPECT_EQ (m->statusText, KivSampleLoader::invalidFormatText) << what;
    }
}

// Sample widths no reader knows, both found by fuzzing: frames of less than
// a byte (an AIFF file whose second "COMM" chunk says two channels of 1 bit)
// made the framework's reader divide by a frame size of zero bytes, which
// stops the process; a width of half a billion bits overflowed our frame
// size. Such files are refused, as found or written from scratch.
TEST (ForgedSampleFiles, SampleWidthsNoReaderKnowsAreRefused)
{
    sampletest::TempFolder tmp;
    const auto findings = juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings");
    std::vector<juce::File> files { findings.getChildFile ("aiff-two-comm-chunks-frame-under-a-byte.aiff"),
                                    findings.getChildFile ("aiff-sample-width-of-half-a-billion-bits.aiff") };
    for (const auto& f : files)
        ASSERT_TRUE (f.existsAsFile()) << f.getFullPathName();

    // Mono WAV files of 1 to 7 bits.
    for (int bits : { 1, 4, 7 })
    {
        juce::MemoryOutputStream body;
        body.write ("WAVE", 4);
        body.write ("fmt ", 4);
        put32le (body, 16);
        put16le (body, 1);
        put16le (body, 1);
        put32le (body, 8000);
        put32le (body, 8000);
        put16le (body, 1);
        put16le (body, (juce::uint16) bits);
        body.write ("data", 4);
        put32le (body, 64);
        for (int i = 0; i < 64; ++i)
            body.writeByte ((char) 0x5a);

        juce::MemoryOutputStream riff;
        riff.write ("RIFF", 4);
        put32le (riff, (juce::uint32) body.getDataSize());
        riff.write (body.getData(), body.getDataSize());
        files.push_back (tmp.file ("bits" + juce::String (bits) + ".wav"));
        sampletest::writeBytes (files.back(), riff.getData(), riff.getDataSize());
    }

    for (const auto& file : files)
    {
        const auto outcome = runInChild (
            [&]
            {
                Reader reader;
                auto* m = reader.load (file);
                return m->length == 0 && m->statusText == KivSampleLoader::invalidFormatText;
            });
        EXPECT_EQ (outcome, Outcome::finished) << file.getFileName() << ": " << describe (outcome);
    }
}
