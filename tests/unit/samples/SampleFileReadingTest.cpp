/*
 * Writes sample files of many kinds into a temporary folder, loads them through KivSampleLoader
 * and compares the zone and its audio record with what was written. Sources are converted by sox,
 * with the test skipped where it isn't installed, or built as WAV images in memory whose bytes can
 * then be cut or forged. A Reader bundles the store, the loader and the engine whose parameter
 * helper carries the preset path and the found flag. Use a new Reader wherever a file must really
 * be read again, because a store links a path it already knows.
 */
#include "SampleTestSupport.h"
#include "resources/BuiltInWaves.h"

using namespace sampletest;

namespace
{
struct Reader
{
    Engine engine;
    SampleDataContainer store;
    // The loader is given the store and the engine's helper, so both are declared before it: they
    // are constructed earlier and destroyed later.
    KivSampleLoader loader { store, &engine.paramHelper };

    // Adds one zone to layer 0 per call and loads into it; the store keeps the zone. With
    // newSample the zone takes its points and loop from the file, without it the zone keeps those
    // it has.
    MappedSample* load (const juce::String& path, bool newSample = true, bool isRom = false)
    {
        auto* m = store.addNewMapping (0);
        loader.loadSample (path, m, isRom, newSample);
        return m;
    }
};

// Raw integers -> a file of the given type through sox.
bool makeFile (const TempFolder& tmp, const juce::File& out, const std::vector<juce::int32>& values, int channels, int rawBits,
               const juce::StringArray& outOptions, int rate = 44100)
{
    const auto raw = tmp.file ("in.raw");
    writeRaw (raw, values, rawBits / 8);
    // Raw data has no header, so sox must be told rate, encoding, width, channels and byte order.
    // sox applies options to the file named next, which is why outOptions go between the two
    // paths.
    juce::StringArray args { "-t", "raw",
                             "-r", juce::String (rate),
                             "-e", "signed-integer",
                             "-b", juce::String (rawBits),
                             "-c", juce::String (channels),
                             "-L", raw.getFullPathName() };
    args.addArray (outOptions);
    args.add (out.getFullPathName());
    return sox (args);
}

juce::MemoryBlock wavImage (int frames, int channels, int bits, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> buffer (channels, frames);
    // Channel c runs at c + 1 times the frequency of the first, so swapped or merged channels show
    // up in a comparison. The amplitude is half of full scale.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i * (float) (c + 1)));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100, (unsigned) channels, bits, metadata, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    // The writer owns the stream that fills block. Destroying it finishes the header and the
    // stream, so block is complete only after this.
    w.reset();
    return block;
}

void writeBlock (const juce::File& f, const juce::MemoryBlock& b) { writeBytes (f, b.getData(), b.getSize()); }

// Byte offset of the body of a RIFF chunk ("fmt ", "data") in a WAV image.
size_t chunkBody (const juce::MemoryBlock& b, const char* id)
{
    // The first 12 bytes are RIFF, the size and WAVE. Each chunk then has an 8-byte header of id
    // and body size, and an odd body is followed by a padding byte: a body of 2331 bytes moves the
    // position on by 8 + 2332.
    for (size_t pos = 12; pos + 8 <= b.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (b.begin() + pos + 4);
        if (std::memcmp (b.begin() + pos, id, 4) == 0)
            return pos + 8;
        pos += 8 + size + (size & 1);
    }
    ADD_FAILURE() << "no chunk " << id;
    return 0;
}
} // namespace

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself.
#define REQUIRE_SOX()                                                                                                            \
 if (! haveSox())                                                                                                                \
 GTEST_SKIP() << "sox is not installed"

TEST (SampleFileReading, IntegerAndFloatDataReadExactly)
{
    REQUIRE_SOX();
    TempFolder tmp;

    struct Case
    {
        const char* name;
        int bits;
        juce::StringArray options;
        // One over 2 to the power bits - 1, so -32768 in 16 bits becomes -1. Scaling by a power of
        // two doesn't round here and a float holds 24-bit integers exactly, which is why the
        // values can be compared for equality.
        double scale;
    };
    // WAV keeps 8-bit data as unsigned bytes around 128 while the expected values are signed, so
    // the first case also covers that shift. The last one names the type for sox and leaves the
    // upper-case extension to the loader.
    const Case cases[] = {
        { "u8.wav", 8, { "-b", "8" }, 1.0 / 128.0 },         { "s16.wav", 16, { "-b", "16" }, 1.0 / 32768.0 },
        { "s24.wav", 24, { "-b", "24" }, 1.0 / 8388608.0 },  { "s16.aiff", 16, { "-b", "16" }, 1.0 / 32768.0 },
        { "s24.aif", 24, { "-b", "24" }, 1.0 / 8388608.0 },  { "s16.flac", 16, { "-b", "16" }, 1.0 / 32768.0 },
        { "s24.flac", 24, { "-b", "24" }, 1.0 / 8388608.0 }, { "s16.WAV", 16, { "-t", "wav", "-b", "16" }, 1.0 / 32768.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int frames = 3001;
        const auto values = testSignal (frames, 2, c.bits);
        const auto file = tmp.file (c.name);
        // The raw width equals the output width, so sox has no bits to drop and the values arrive
        // unchanged.
        ASSERT_TRUE (makeFile (tmp, file, values, 2, c.bits == 8 ? 8 : (c.bits == 16 ? 16 : 24), c.options));

        Reader r;
        auto* m = r.load (file.getFullPathName());
        ASSERT_EQ (m->statusText, juce::String());
        ASSERT_EQ (m->length, frames);
        EXPECT_EQ (m->url, file.getFullPathName());
        EXPECT_FLOAT_EQ (m->sampleRate, 44100.0f);
        // 3001 frames make 6002 floats of audio plus 32 of overlap; length counts frames without
        // the overlap.
        ASSERT_EQ (m->sampleData->audio.size(), (size_t) (2 * frames + 32));

        for (int i = 0; i < frames; ++i)
        {
            ASSERT_EQ (leftAt (*m, i), (float) (values[(size_t) (2 * i)] * c.scale)) << i;
            ASSERT_EQ (rightAt (*m, i), (float) (values[(size_t) (2 * i + 1)] * c.scale)) << i;
        }

        // The overlap repeats the first 16 frames.
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ (m->sampleData->audio[(size_t) (2 * frames + i)], m->sampleData->audio[(size_t) i]);

        // Without a loop in the file a new zone gets the full range with looping off. End points
        // are inclusive, hence frames - 1.
        EXPECT_EQ (m->startsample, 0);
        EXPECT_EQ (m->endsample, frames - 1);
        EXPECT_EQ (m->loopstartsample, 0);
        EXPECT_EQ (m->loopendsample, frames - 1);
        EXPECT_FALSE (m->loopenabled);
    }
}

TEST (SampleFileReading, FloatWavIsTakenAsItIs)
{
    REQUIRE_SOX();
    TempFolder tmp;
    const float values[] = { 0.0f, 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.333f, -0.777f };
    writeBytes (tmp.file ("f.raw"), values, sizeof (values));
    const auto file = tmp.file ("float.wav");
    ASSERT_TRUE (sox ({ "-t", "raw", "-r", "48000", "-e", "floating-point", "-b", "32", "-c", "2", "-L",
                        tmp.file ("f.raw").getFullPathName(), "-e", "floating-point", "-b", "32", file.getFullPathName() }));
    Reader r;
    auto* m = r.load (file.getFullPathName());
    ASSERT_EQ (m->length, 4);
    EXPECT_FLOAT_EQ (m->sampleRate, 48000.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (m->sampleData->audio[(size_t) i], values[i]) << i;
    EXPECT_FLOAT_EQ (m->viewScaleFactor, 1.0f);
}

// A float file may hold any float: what isn't finite reads as 0, and
// magnitudes no recording reaches are clamped, so the voices never overflow.
TEST (SampleFileReading, FloatValuesBeyondAnyRecordingAreClamped)
{
    TempFolder tmp;
    const float inf = std::numeric_limits<float>::infinity();
    // The limit is 64, so 2.0 passes although it is above full scale, and 70 doesn't. Infinity
    // becomes 0 and not 64, so finiteness has to be tested before the clamp.
    const float values[] = { 1.6e37f, -1.0e10f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 70.0f, 2.0f, -0.5f };
    const float stored[] = { 64.0f, -64.0f, 0.0f, 0.0f, 0.0f, 64.0f, 2.0f, -0.5f };
    // Written by hand: converters clip floats to full scale on the way.
    juce::MemoryOutputStream wav;
    const auto put32 = [&] (juce::uint32 v)
    {
        wav.writeInt ((int) v);
    };
    const auto put16 = [&] (int v)
    {
        wav.writeShort ((short) v);
    };
    wav.write ("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36, plus 32 bytes of floats.
    put32 (36 + sizeof (values));
    wav.write ("WAVE", 4);
    wav.write ("fmt ", 4);
    put32 (16);
    // Format 3 is IEEE float. After it come 2 channels, the rate, the bytes a second, 8 bytes a
    // frame and 32 bits a value.
    put16 (3);
    put16 (2);
    put32 (44100);
    put32 (44100 * 8);
    put16 (8);
    put16 (32);
    wav.write ("data", 4);
    put32 (sizeof (values));
    wav.write (values, sizeof (values));
    const auto file = tmp.file ("huge.wav");
    writeBytes (file, wav.getData(), wav.getDataSize());
    Reader r;
    auto* m = r.load (file.getFullPathName());
    ASSERT_EQ (m->length, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (m->sampleData->audio[(size_t) i], stored[i]) << i;
}

TEST (SampleFileReading, MonoIsCopiedAndExtraChannelsAreDropped)
{
    REQUIRE_SOX();
    TempFolder tmp;
    {
        const auto values = testSignal (1000, 1, 16);
        ASSERT_TRUE (makeFile (tmp, tmp.file ("mono.wav"), values, 1, 16, { "-b", "16" }));
        Reader r;
        auto* m = r.load (tmp.file ("mono.wav").getFullPathName());
        ASSERT_EQ (m->length, 1000);
        EXPECT_EQ (m->sampleData->audio.size(), 2032u);
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_EQ (leftAt (*m, i), (float) values[(size_t) i] / 32768.0f);
            ASSERT_EQ (rightAt (*m, i), leftAt (*m, i));
        }
    }
    {
        // Frame i starts at values[4 * i], so left and right are expected from indices 4 * i and 4
        // * i + 1.
        const auto values = testSignal (500, 4, 16);
        ASSERT_TRUE (makeFile (tmp, tmp.file ("quad.wav"), values, 4, 16, { "-b", "16" }));
        Reader r;
        auto* m = r.load (tmp.file ("quad.wav").getFullPathName());
        ASSERT_EQ (m->length, 500);
        for (int i = 0; i < 500; ++i)
        {
            ASSERT_EQ (leftAt (*m, i), (float) values[(size_t) (4 * i)] / 32768.0f);
            ASSERT_EQ (rightAt (*m, i), (float) values[(size_t) (4 * i + 1)] / 32768.0f);
        }
    }
}

TEST (SampleFileReading, OggVorbisDecodesToItsFullLength)
{
    REQUIRE_SOX();
    TempFolder tmp;
    const auto file = tmp.file ("tone.ogg");
    ASSERT_TRUE (sox ({ "-n", "-r", "44100", "-c", "2", file.getFullPathName(), "synth", "1.5", "sine", "440", "gain", "-6" }));
    Reader r;
    auto* m = r.load (file.getFullPathName());
    ASSERT_EQ (m->statusText, juce::String());
    // 1.5 s at 44100 Hz. Vorbis is lossy, so the samples are judged by their level, but the length
    // has to be exact.
    EXPECT_EQ (m->length, 66150);
    // A -6 dB sine comes back at about half scale, and not as zeros at the end.
    float peak = 0.0f, tailPeak = 0.0f;
    for (int i = 0; i < m->length; ++i)
    {
        peak = std::max ({ peak, std::abs (leftAt (*m, i)), std::abs (rightAt (*m, i)) });
        // The last 1999 frames hold about 20 periods of 440 Hz, enough to reach the peak wherever
        // the tone ends.
        if (i > m->length - 2000)
            tailPeak = std::max (tailPeak, std::abs (leftAt (*m, i)));
    }
    EXPECT_NEAR (peak, 0.5f, 0.05f);
    EXPECT_GT (tailPeak, 0.4f);
    // The view factor brings the loudest value of either channel to 1, here about 1 / 0.5 = 2.
    EXPECT_NEAR (m->viewScaleFactor, 1.0f / peak, 1e-3f);
}

TEST (SampleFileReading, LoopsFromTheSamplerChunk)
{
    TempFolder tmp;
    juce::StringPairArray meta;
    // JUCE writes these keys as loops of the sampler chunk. The zone has room for one loop, so the
    // first, 100 to 900, is taken and the second ignored.
    meta.set ("NumSampleLoops", "2");
    meta.set ("Loop0Type", "0");
    meta.set ("Loop0Start", "100");
    meta.set ("Loop0End", "900");
    meta.set ("Loop1Type", "0");
    meta.set ("Loop1Start", "10");
    meta.set ("Loop1End", "20");
    writeBlock (tmp.file ("loops.wav"), wavImage (1000, 1, 16, meta));

    {
        Reader r;
        auto* m = r.load (tmp.file ("loops.wav").getFullPathName(), true);
        ASSERT_EQ (m->length, 1000);
        // The file's loop is kept in the shared record and, for a new sample, also set in the
        // zone.
        EXPECT_TRUE (m->sampleData->loopenabled);
        EXPECT_EQ (m->sampleData->loopstart, 100);
        EXPECT_EQ (m->sampleData->loopend, 900);
        EXPECT_TRUE (m->loopenabled);
        EXPECT_EQ (m->loopstartsample, 100);
        EXPECT_EQ (m->loopendsample, 900);
    }
    {
        // A restored zone keeps its own points.
        Reader r;
        auto* m = r.store.addNewMapping (0);
        m->loopstartsample = 5;
        m->loopendsample = 50;
        m->startsample = 7;
        m->endsample = 70;
        // The last argument is newSample = false. The loop switch stays off too, although the file
        // has a loop.
        r.loader.loadSample (tmp.file ("loops.wav").getFullPathName(), m, false, false);
        ASSERT_EQ (m->length, 1000);
        EXPECT_FALSE (m->loopenabled);
        EXPECT_EQ (m->loopstartsample, 5);
        EXPECT_EQ (m->loopendsample, 50);
        EXPECT_EQ (m->startsample, 7);
        EXPECT_EQ (m->endsample, 70);
    }

    // Loop points beyond the end are clamped by validation.
    meta.set ("NumSampleLoops", "1");
    meta.set ("Loop0Start", "5000");
    meta.set ("Loop0End", "6000");
    meta.remove ("Loop1Start");
    meta.remove ("Loop1End");
    writeBlock (tmp.file ("far.wav"), wavImage (1000, 2, 24, meta));
    Reader r;
    auto* m = r.load (tmp.file ("far.wav").getFullPathName(), true);
    ASSERT_EQ (m->length, 1000);
    // Both points lie outside 0 to 999, so the start falls back to 0 and the end to 999: the loop
    // spans the whole file.
    EXPECT_EQ (m->loopstartsample, 0);
    EXPECT_EQ (m->loopendsample, 999);
}

TEST (SampleFileReading, FailuresGetTheirTextAndClearTheFoundFlag)
{
    TempFolder tmp;
    writeBytes (tmp.file ("text.wav"), "this is not audio at all, just some words.", 42);
    writeBytes (tmp.file ("x.mp3"), "ID3", 3);
    writeBytes (tmp.file ("empty.wav"), "", 0);
    writeBlock (tmp.file ("good.wav"), wavImage (100, 1, 16));
    // A good WAV under another extension: the bytes alone would load, so it is the name that leads
    // to the refusal below.
    tmp.file ("good.wav").copyFileTo (tmp.file ("x.m4a"));

    struct Case
    {
        juce::String path;
        bool rom;
        const char* text;
    };
    // A built-in name is not looked up on disk, so an unknown one is an invalid format and not a
    // missing file.
    const Case cases[] = {
        { tmp.file ("missing.wav").getFullPathName(), false, "File not found" },
        { tmp.file ("text.wav").getFullPathName(), false, "Invalid Format" },
        { tmp.file ("empty.wav").getFullPathName(), false, "Invalid Format" },
        { tmp.file ("x.mp3").getFullPathName(), false, "Invalid Format" },
        { tmp.file ("x.m4a").getFullPathName(), false, "Invalid Format" },
        { "Triangle", true, "Invalid Format" },
        { "saw", true, "Invalid Format" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        Reader r;
        // The zone played something before; that audio stays in the store.
        auto* m = r.load (tmp.file ("good.wav").getFullPathName());
        ASSERT_EQ (m->length, 100);
        auto* previous = m->sampleData;
        r.engine.paramHelper.allSamplesFound = true;

        r.loader.loadSample (c.path, m, c.rom, true);
        EXPECT_EQ (m->statusText, juce::String (c.text));
        // The zone still points to its old record, so it is length 0 and not the pointer that
        // keeps it from playing.
        EXPECT_EQ (m->length, 0);
        EXPECT_FALSE (r.engine.paramHelper.allSamplesFound);
        EXPECT_EQ (m->sampleData, previous);
        // A missing file leaves the url as it was; the other failures store the new path.
        if (juce::String (c.text) != "File not found")
            EXPECT_EQ (m->url, c.path);
        EXPECT_EQ (r.loader.getPlayingMappingByMidiNote (0, 60, 100), r.loader.defaultMapping.get());

        // Nothing else was lost.
        auto* other = r.load (tmp.file ("good.wav").getFullPathName());
        EXPECT_EQ (other->length, 100);
    }

    Reader r;
    auto* m = r.load ("");
    EXPECT_EQ (m->statusText, juce::String());
    EXPECT_EQ (m->length, 0);
    EXPECT_TRUE (r.engine.paramHelper.allSamplesFound);
    r.loader.loadSample ("x", nullptr, false, true); // no mapping: nothing happens
}

TEST (SampleFileReading, ImplausibleSampleRatesAreRefused)
{
    TempFolder tmp;
    auto image = wavImage (200, 1, 16);
    // In the fmt body the rate comes after two 16-bit fields, the format and the channel count.
    const auto rateOffset = chunkBody (image, "fmt ") + 4;
    for (juce::uint32 rate : { 0u, 1u, 500u, 999u })
    {
        auto forged = image;
        std::memcpy (forged.begin() + rateOffset, &rate, 4);
        const auto f = tmp.file ("rate" + juce::String (rate) + ".wav");
        writeBlock (f, forged);
        Reader r;
        auto* m = r.load (f.getFullPathName());
        EXPECT_EQ (m->statusText, "Invalid Format") << rate;
        EXPECT_EQ (m->length, 0) << rate;
    }

    // A record restored from a stored state with a rate of 0 is refused too.
    for (float rate : { 0.0f, 500.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        Reader r;
        // No file is written at this path. The record is already in the store, so load() links it
        // without opening anything.
        auto* record = r.store.create ("/stored/kick.wav");
        record->audio.assign (200, 0.1f);
        // NaN fails every ordered comparison, so a plain check for a rate below 1000 would let it
        // through, and infinity needs a check of its own as well.
        record->samplerate = rate;
        record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
        auto* m = r.load ("/stored/kick.wav", false);
        EXPECT_EQ (m->statusText, "Invalid Format") << rate;
        EXPECT_EQ (m->length, 0);
    }

    Reader r;
    auto* record = r.store.create ("/stored/ok.wav");
    record->audio.assign (200, 0.1f);
    record->samplerate = 1000.0f;
    record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
    auto* m = r.load ("/stored/ok.wav", false);
    // The record holds 232 floats; without the 32 of overlap, 200 remain, which are 100 stereo
    // frames. A rate of exactly 1000 is accepted.
    EXPECT_EQ (m->length, 100);
    EXPECT_FLOAT_EQ (m->sampleRate, 1000.0f);
}

TEST (SampleFileReading, HeadersAreNotTrusted)
{
    TempFolder tmp;
    const int frames = 5000;
    const auto image = wavImage (frames, 2, 16); // 4 bytes a frame
    const auto dataStart = chunkBody (image, "data");
    Reader reference;
    writeBlock (tmp.file ("ref.wav"), image);
    auto* ref = reference.load (tmp.file ("ref.wav").getFullPathName());
    ASSERT_EQ (ref->length, frames);

    // The block is taken by value, so each case forges its own copy. The size field is the last 4
    // bytes before the body.
    auto setDataSize = [] (juce::MemoryBlock b, juce::uint32 size)
    {
        std::memcpy (b.begin() + chunkBody (b, "data") - 4, &size, 4);
        return b;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        int expectedFrames;
        const char* text;
    };
    std::vector<Case> cases;
    // Claims far more frames than the file holds: read as far as data exists.
    cases.push_back ({ "claims-more.wav", setDataSize (image, 0x7ffffff0u), frames, "" });
    // Cut short in the middle of the data (and in the middle of a frame).
    juce::MemoryBlock cut (image.getData(), dataStart + 4 * 1234 + 3);
    // Three of the next frame's 4 bytes are there. That frame is dropped and 1234 whole ones
    // remain.
    cases.push_back ({ "truncated.wav", cut, 1234, "" });
    // Only a header is left.
    cases.push_back ({ "header-only.wav", juce::MemoryBlock (image.getData(), dataStart), 0, "Invalid Format" });
    // A frame count no buffer can hold.
    auto mono8 = wavImage (100, 1, 8);
    // At one byte a frame this claims 4294967295 frames, more than a 32-bit int can count, and is
    // refused although 100 real frames exist. The claim in the first case, about 537 million
    // frames, is instead cut to what is there.
    cases.push_back ({ "too-big.wav", setDataSize (mono8, 0xffffffffu), 0, "Sample too big" });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        writeBlock (tmp.file (c.name), c.data);
        Reader r;
        auto* m = r.load (tmp.file (c.name).getFullPathName());
        EXPECT_EQ (m->statusText, juce::String (c.text));
        ASSERT_EQ (m->length, c.expectedFrames);

        // The cases of length 0 have nothing to compare. The others must match the untouched file
        // frame by frame, so no fill can hide at the end.
        for (int i = 0; i < m->length; ++i)
        {
            ASSERT_EQ (leftAt (*m, i), leftAt (*ref, i)) << i;
            ASSERT_EQ (rightAt (*m, i), rightAt (*ref, i)) << i;
        }
    }
}

TEST (SampleFileReading, TruncatedAndForgedFlacReadsOnlyRealData)
{
    REQUIRE_SOX();
    TempFolder tmp;
    const auto values = testSignal (44100, 2, 16);
    ASSERT_TRUE (makeFile (tmp, tmp.file ("full.flac"), values, 2, 16, { "-b", "16" }));
    juce::MemoryBlock full;
    ASSERT_TRUE (tmp.file ("full.flac").loadFileAsData (full));

    // Cut in half.
    writeBytes (tmp.file ("half.flac"), full.getData(), full.getSize() / 2);
    // The stream header (total samples in the low 36 bits of bytes 18..25)
    // claims ten times the frames.
    auto forged = full;
    {
        // Before these 8 bytes come the 4-byte marker, a 4-byte block header and 10 bytes of block
        // and frame sizes. FLAC stores numbers big-endian, so the value is put together byte by
        // byte.
        auto* p = (juce::uint8*) forged.getData() + 18;
        juce::uint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | p[i];
        // The upper 28 bits hold rate, channels and bit depth and have to survive, or the test
        // would no longer be about the frame count alone.
        bits = (bits & ~(juce::uint64) 0xfffffffffULL) | (juce::uint64) (44100 * 10);
        for (int i = 7; i >= 0; --i, bits >>= 8)
            p[i] = (juce::uint8) bits;
    }
    writeBlock (tmp.file ("forged.flac"), forged);

    for (auto name : { "half.flac", "forged.flac" })
    {
        SCOPED_TRACE (name);
        Reader r;
        auto* m = r.load (tmp.file (name).getFullPathName());
        ASSERT_EQ (m->statusText, juce::String());
        ASSERT_GT (m->length, 0);
        ASSERT_LE (m->length, 44100);
        // The forged file holds all its audio, so the length must be the real one. How many frames
        // half the bytes hold depends on the compression, so that case gets bounds only.
        if (juce::String (name) == "forged.flac")
            EXPECT_EQ (m->length, 44100);
        else
            EXPECT_GT (m->length, 10000);

        // Every frame is real data, none is fill.
        for (int i = 0; i < m->length; ++i)
        {
            ASSERT_EQ (leftAt (*m, i), (float) values[(size_t) (2 * i)] / 32768.0f) << i << " of " << m->length;
            ASSERT_EQ (rightAt (*m, i), (float) values[(size_t) (2 * i + 1)] / 32768.0f) << i << " of " << m->length;
        }
    }
}

TEST (SampleFileReading, CompressedFilesEndingInSilenceKeepTheirLength)
{
    REQUIRE_SOX();
    TempFolder tmp;
    // Longer than one read block, and the last 0.25 s digital silence.
    for (auto name : { "tail.flac", "tail.ogg" })
    {
        SCOPED_TRACE (name);
        const auto f = tmp.file (name);
        ASSERT_TRUE (sox ({ "-n", "-r", "44100", "-c", "2", "-b", "16", f.getFullPathName(), "synth", "3", "sine", "300", "pad",
                            "0", "0.25" }));
        Reader r;
        auto* m = r.load (f.getFullPathName());
        ASSERT_EQ (m->statusText, juce::String());
        // 132300 frames of tone and 11025 of silence. Finding the end of the data by dropping
        // trailing zeros would give too short a length here.
        EXPECT_EQ (m->length, 3 * 44100 + 11025);
    }
}

TEST (SampleFileReading, KivwavReadsLikeTheWavItWasMadeFrom)
{
    TempFolder tmp;
    // 44 + 3 x 777 bytes: not a multiple of 8, so the tail stays plain.
    const auto image = wavImage (777, 1, 24);
    // Guards the premise: a size divisible by 8 would leave no plain tail to test.
    ASSERT_NE (image.getSize() % 8, 0u);
    writeBlock (tmp.file ("plain.wav"), image);

    KivWavCipher cipher;
    ASSERT_TRUE (cipher.writeFile (image, tmp.file ("secret.kivwav")));
    // The upper-case copy checks that the extension is recognised whatever its case.
    ASSERT_TRUE (cipher.writeFile (image, tmp.file ("upper.KIVWAV")));

    Reader r;
    auto* plain = r.load (tmp.file ("plain.wav").getFullPathName());
    auto* secret = r.load (tmp.file ("secret.kivwav").getFullPathName());
    auto* upper = r.load (tmp.file ("upper.KIVWAV").getFullPathName());
    ASSERT_EQ (plain->length, 777);
    ASSERT_EQ (secret->length, 777);
    ASSERT_EQ (upper->length, 777);
    EXPECT_EQ (secret->sampleData->audio, plain->sampleData->audio);

    // Another key does not read it.
    Reader other;
    juce::MemoryBlock key (72, true);
    other.loader.setKivWavKey (key);
    EXPECT_EQ (other.load (tmp.file ("secret.kivwav").getFullPathName())->statusText, "Invalid Format");

    // A 5-byte file has no block: it is its own bytes, and not a WAV.
    juce::MemoryBlock five (image.getData(), 5);
    ASSERT_TRUE (cipher.writeFile (five, tmp.file ("five.kivwav")));
    juce::MemoryBlock onDisk;
    tmp.file ("five.kivwav").loadFileAsData (onDisk);
    EXPECT_EQ (onDisk, five);
    EXPECT_EQ (r.load (tmp.file ("five.kivwav").getFullPathName())->statusText, "Invalid Format");
}

TEST (SampleFileReading, MovedFilesAreFoundBesideThePreset)
{
    TempFolder tmp;
    const auto presetFolder = tmp.file ("presets/kit");
    presetFolder.createDirectory();
    const auto image = wavImage (300, 1, 16);

    struct Case
    {
        const char* where;
    };
    // Beside the preset, in a samples folder below that, and in a samples folder one level up.
    const juce::File places[] = {
        presetFolder.getChildFile ("kick.wav"),
        presetFolder.getChildFile ("samples/kick.wav"),
        tmp.file ("presets/samples/kick.wav"),
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.getFullPathName());
        // Leaves one copy at a time, so a hit proves that this very place was searched.
        for (const auto& p : places)
            p.deleteFile();
        place.getParentDirectory().createDirectory();
        writeBlock (place, image);

        // The search goes by the last part of the stored path, so both kinds of separator must be
        // understood whatever platform the test runs on.
        for (auto stored : { "/old/place/kick.wav", "C:\\old\\place\\kick.wav" })
        {
            Reader r;
            // The preset file itself isn't created; its folder is what the search starts from.
            r.engine.paramHelper.presetFilePath = presetFolder.getChildFile ("kit.kivsmpl").getFullPathName();
            auto* m = r.load (stored);
            EXPECT_EQ (m->statusText, juce::String());
            EXPECT_EQ (m->length, 300);
            EXPECT_EQ (m->url, place.getFullPathName());
        }
    }

    // Without a preset folder nothing is searched.
    Reader r;
    // A copy of kick.wav is still in presets/samples from the last round, but this preset path
    // doesn't lead there.
    r.engine.paramHelper.presetFilePath = tmp.file ("nowhere/kit.kivsmpl").getFullPathName();
    auto* m = r.load ("/old/place/kick.wav");
    EXPECT_EQ (m->statusText, "File not found");
    EXPECT_EQ (m->url, juce::String()); // unchanged
}

TEST (SampleFileReading, AKnownPathIsLinkedWithoutReading)
{
    TempFolder tmp;
    writeBlock (tmp.file ("a.wav"), wavImage (400, 2, 16));
    Reader r;
    auto* first = r.load (tmp.file ("a.wav").getFullPathName());
    tmp.file ("a.wav").deleteFile(); // a second read would now fail
    auto* second = r.load (tmp.file ("a.wav").getFullPathName());
    EXPECT_EQ (second->length, 400);
    // Both zones point to one record, so the store doesn't grow and the audio exists once.
    EXPECT_EQ (second->sampleData, first->sampleData);
    EXPECT_EQ (r.store.getNumSampleData(), 1);
}

TEST (SampleFileReading, SilenceHasViewScaleOne)
{
    TempFolder tmp;
    juce::MemoryBlock block;
    {
        // The writer has to be gone before block is used, so it lives in this inner scope.
        juce::AudioBuffer<float> silent (1, 500);
        silent.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (silent, 0, 500);
    }
    writeBlock (tmp.file ("silence.wav"), block);
    Reader r;
    auto* m = r.load (tmp.file ("silence.wav").getFullPathName());
    EXPECT_EQ (m->length, 500);
    // The peak is 0 here, and the usual 1 / peak would be infinite.
    EXPECT_FLOAT_EQ (m->viewScaleFactor, 1.0f);
}

TEST (SampleFileReading, BuiltInWavesLoadByName)
{
    Reader r;
    for (int i = 0; i < BuiltInWaves::numWaves; ++i)
    {
        const auto& d = BuiltInWaves::getDescription (i);
        SCOPED_TRACE (d.name);
        // The third argument marks a built-in wave, so the name is not taken for a file path.
        auto* m = r.load (d.name, true, true);
        EXPECT_EQ (m->statusText, juce::String());
        EXPECT_EQ (m->length, d.numFrames);
        EXPECT_TRUE (m->isromsample);
        EXPECT_EQ (m->url, juce::String (d.name));
        EXPECT_FLOAT_EQ (m->sampleRate, 44100.0f);
        EXPECT_FALSE (m->sampleData->loopenabled);
        // A spot check at one frame that both sides carry the same wave.
        EXPECT_EQ (leftAt (*m, 100), rightAt (*m, 100));
    }
}
