/*
 * Plays files and zones through WavPreview one output frame at a time and compares the result with
 * the known ramp that was written to disk. A file audition queues a load on the preview's own
 * loader, so a test waits for that loader's jobs before it renders; a zone audition borrows the
 * record of another engine's loader and can be heard at once. Holding the loader's jobs back opens
 * the gap between asking for a file and having it. The last tests run the same paths through
 * KivCore, where the audition is mixed into the processor's output.
 */
#include "unit/files/FilesTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/WavPreview.h"

using namespace filestest;

namespace
{
// The order of the members matters: the preview is built from the processor and the engine's
// parameter helper, so both come before it and are destroyed after it.
struct Audition
{
    Engine engine;
    FakeProcessor processor;
    WavPreview preview { processor, &engine.paramHelper };

    MappedSample& zone() { return *preview.previewMapping; }

    // A failed assertion here leaves only this helper, not the test that called it, so the checks
    // after the call still run.
    void startAndLoad (const juce::File& file, float gain = 1.0f)
    {
        preview.startPlaying (file, gain);
        ASSERT_TRUE (waitForJobs (*preview.loader));
    }

    // Renders `frames` output frames over silence.
    std::vector<std::pair<float, float>> render (int frames, float rate = 44100.0f)
    {
        std::vector<std::pair<float, float>> out;
        for (int i = 0; i < frames; ++i)
        {
            // Zeroed for each frame, so that a pair holds this frame's contribution alone and
            // nothing carries over from the one before.
            float l = 0.0f, r = 0.0f;
            preview.processFrame (l, r, rate);
            out.emplace_back (l, r);
        }
        return out;
    }

    // Frames rendered until the preview ends by itself.
    int framesUntilEnd (float rate, int limit)
    {
        // The limit keeps a preview that never ends from hanging the test; a result equal to the
        // limit can mean that it was still playing.
        int n = 0;
        while (preview.isActive() && n < limit)
        {
            float l = 0.0f, r = 0.0f;
            preview.processFrame (l, r, rate);
            ++n;
        }
        return n;
    }
};
} // namespace

TEST (WavPreview, StartsIdleWithItsOwnZoneOnLayerA)
{
    Audition a;
    EXPECT_FALSE (a.preview.isActive());
    EXPECT_EQ (a.preview.playPosition, 0.0);
    EXPECT_EQ (a.preview.previewGain, 1.0f);
    // The loader's own "Saw" zone first, then the preview zone.
    ASSERT_EQ (a.preview.loader->sampleDataContainer->getNumMappings (0), 2);
    EXPECT_EQ (a.preview.loader->sampleDataContainer->getMapping (0, 1), a.preview.previewMapping);
    EXPECT_EQ (a.zone().length, 0);
}

TEST (WavPreview, AShortFilePlaysCompletelyAtItsGainAndEnds)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("short.wav"), 3000);
    Audition a;
    a.startAndLoad (file, 0.5f);

    ASSERT_TRUE (a.preview.isActive());
    EXPECT_EQ (a.zone().startsample, 0);
    // The end frame is inclusive: 3000 frames are numbered 0 to 2999.
    EXPECT_EQ (a.zone().endsample, 2999);

    // Ten frames more than the file holds, so that the silence after the end and the switch to
    // inactive are seen too.
    const auto out = a.render (3010);
    for (int i = 0; i < 3000; ++i)
    {
        ASSERT_FLOAT_EQ (out[(size_t) i].first, 0.5f * rampValue (i)) << i;
        // The right channel is expected as the left one negated, which would show up swapped or
        // duplicated channels.
        ASSERT_FLOAT_EQ (out[(size_t) i].second, -0.5f * rampValue (i)) << i;
    }
    for (int i = 3000; i < 3010; ++i)
        EXPECT_EQ (out[(size_t) i].first, 0.0f);
    EXPECT_FALSE (a.preview.isActive());
}

TEST (WavPreview, ALongFilePlaysFrames0To441000)
{
    TempFolder tmp;
    // 8 kHz on an 8 kHz device: one file frame per output frame.
    const auto file = writeRampWav (tmp.file ("long.wav"), 450000, 8000.0);
    Audition a;
    a.startAndLoad (file);

    // The file is longer than the limit, so the zone's end is cut to it. As the end is inclusive,
    // frame 441000 is still heard and 441001 is the first silent one.
    EXPECT_EQ (a.zone().endsample, WavPreview::maxFilePreviewFrames);
    const auto out = a.render (441005, 8000.0f);
    EXPECT_FLOAT_EQ (out[441000].first, rampValue (441000));
    EXPECT_EQ (out[441001].first, 0.0f);
    EXPECT_FALSE (a.preview.isActive());
}

TEST (WavPreview, TheFileRateSetsTheSpeed)
{
    TempFolder tmp;
    struct Case
    {
        double fileRate;
        float deviceRate;
        int step;
        int frames;
    };
    // The step is the file rate over the device rate: 96000 / 48000 = 2 file frames per output
    // frame, so 4000 file frames last 2000 output frames.
    const Case cases[] = { { 96000.0, 48000.0f, 2, 2000 }, { 48000.0, 48000.0f, 1, 4000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileRate);
        const auto file = writeRampWav (tmp.file ("rate" + juce::String (c.fileRate) + ".wav"), 4000, c.fileRate);
        Audition a;
        a.startAndLoad (file);

        float l = 0.0f, r = 0.0f;
        a.preview.processFrame (l, r, c.deviceRate);
        // The assignments in the arguments clear both channels before the call, so l holds only
        // the second frame, read one step into the file.
        a.preview.processFrame (l = 0.0f, r = 0.0f, c.deviceRate);
        EXPECT_FLOAT_EQ (l, rampValue (c.step));
        // The two frames rendered above count towards the length: 2 + 1998 = 2000 in the first
        // case.
        EXPECT_EQ (2 + a.framesUntilEnd (c.deviceRate, 10000), c.frames);
    }
}

TEST (WavPreview, ANewFileSilencesTheOldOneAtOnceAndPlaysWhenLoaded)
{
    TempFolder tmp;
    const auto first = writeRampWav (tmp.file ("first.wav"), 5000);
    const auto second = writeToneWav (tmp.file ("second.wav"), 5000);
    Audition a;
    a.startAndLoad (first);
    // Leaves 4900 frames of the first file unplayed, so the silence checked below cannot come from
    // its running out.
    a.render (100);

    {
        // Keeps the loader's jobs from running until the end of this block, so the second file is
        // certain not to be loaded while the ten frames are rendered.
        JobBlocker hold (*a.preview.loader);
        a.preview.startPlaying (second, 1.0f);
        // Not loaded yet: nothing of the first file is heard any more.
        const auto out = a.render (10);
        for (auto& f : out)
            EXPECT_EQ (f.first, 0.0f);
    }

    ASSERT_TRUE (waitForJobs (*a.preview.loader));
    EXPECT_TRUE (a.preview.isActive());
    EXPECT_EQ (a.zone().url, second.getFullPathName());
}

TEST (WavPreview, TheSameFileAgainReusesItsRecordAndTheStoreStaysSmall)
{
    TempFolder tmp;
    Audition a;
    const auto kick = writeRampWav (tmp.file ("kick.wav"), 1000);
    a.startAndLoad (kick);
    auto* record = a.zone().sampleData;
    a.startAndLoad (kick);
    // The same address means that the second load took over the existing record instead of making
    // another.
    EXPECT_EQ (a.zone().sampleData, record);

    // Browsing many files keeps only what is still needed.
    for (int i = 0; i < 8; ++i)
        a.startAndLoad (writeRampWav (tmp.file ("f" + juce::String (i) + ".wav"), 500 + i));

    EXPECT_LE (a.preview.loader->sampleDataContainer->getNumSampleData(), 2); // "Saw" and the current file
    // The last of the eight files has 500 + 7 = 507 frames.
    EXPECT_EQ (a.zone().length, 507);
}

TEST (WavPreview, ChangesSuspendWithoutStoppingVoices)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("a.wav"), 800);
    Audition a;
    // Discards what was recorded while the preview was being built, so the next list holds the
    // calls of stopPlaying alone.
    a.processor.takeCalls();

    using Call = FakeProcessor::Call;
    a.preview.stopPlaying();
    // One suspension and its release, in that order; the second flag, which would stop the voices,
    // is false in both.
    EXPECT_EQ (a.processor.takeCalls(), (std::vector<Call> { { true, false }, { false, false } }));

    // With the load held back, the list below shows only what startPlaying itself calls, not what
    // the load adds later.
    JobBlocker hold (*a.preview.loader);
    a.preview.startPlaying (file, 1.0f);
    EXPECT_EQ (a.processor.takeCalls(), (std::vector<Call> { { true, false }, { false, false } }));
    hold.release();
    ASSERT_TRUE (waitForJobs (*a.preview.loader));
    // Back at zero once the load has run, so the suspensions made on the way were all released.
    EXPECT_EQ (a.processor.depth, 0);
}

TEST (WavPreview, StopBeforeTheLoadHasRunLeavesItSilent)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("a.wav"), 800);
    Audition a;
    {
        JobBlocker hold (*a.preview.loader);
        a.preview.startPlaying (file, 1.0f);
        a.preview.stopPlaying();
    }
    // The load that was queued before the stop has to finish first: only then would a late start
    // of the playback show.
    ASSERT_TRUE (waitForJobs (*a.preview.loader));
    EXPECT_FALSE (a.preview.isActive());
}

TEST (WavPreview, AnUnreadableFileStaysSilent)
{
    TempFolder tmp;
    writeBytes (tmp.file ("junk.wav"), "not a wav file at all", 21);
    Audition a;
    a.startAndLoad (tmp.file ("junk.wav"));
    EXPECT_FALSE (a.preview.isActive());
    EXPECT_EQ (a.zone().statusText, "Invalid Format");
    a.startAndLoad (tmp.file ("missing.wav"));
    EXPECT_FALSE (a.preview.isActive());
}

// Playback ends by position, not by level, so a silent preview still advances through all 1200
// frames.
TEST (WavPreview, GainZeroPlaysSilenceForTheFullLength)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("a.wav"), 1200);
    Audition a;
    a.startAndLoad (file, 0.0f);
    EXPECT_EQ (a.framesUntilEnd (44100.0f, 5000), 1200);
}

TEST (WavPreview, AZonePlaysFromTheStartFrameToItsEndIgnoringLoopAndTune)
{
    TempFolder tmp;
    TestPlayer engine;
    auto* source = engine.zone (1, writeRampWav (tmp.file ("zone.wav"), 4000).getFullPathName());
    // The region is 1000 frames long. The loop, reverse and detune set below would each alter the
    // output if they were followed; the expected result is the plain ramp, forwards.
    source->startsample = 1000;
    source->endsample = 1999;
    source->loopenabled = true;
    source->loopstartsample = 1200;
    source->loopendsample = 1300;
    source->reverse = true;
    source->detune = 0.9f;
    source->setPan (0.0f);

    struct Case
    {
        int start;
        int heard;
    };
    // From a start inside the region 1999 - start + 1 frames are heard, so 1500 gives 500. A start
    // past the end or below zero plays nothing instead of being moved into range.
    const Case cases[] = { { 1000, 1000 }, { 1500, 500 }, { 1999, 1 }, { 2000, 0 }, { -5, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        // A new preview for each case, so that no position or activity is left from the case
        // before.
        Audition a;
        a.preview.playMapping (*source, c.start, 0.25f, engine.loader);
        // Nothing is loaded: the engine's record is shared.
        EXPECT_EQ (a.zone().sampleData, source->sampleData);

        const auto out = a.render (c.heard + 5);
        for (int i = 0; i < c.heard; ++i)
            ASSERT_FLOAT_EQ (out[(size_t) i].first, 0.25f * rampValue (c.start + i)) << i;
        for (int i = c.heard; i < c.heard + 5; ++i)
            EXPECT_EQ (out[(size_t) i].first, 0.0f);
        EXPECT_FALSE (a.preview.isActive());
    }
}

TEST (WavPreview, AZoneWithoutAudioOrLoadingStopsThePlayer)
{
    TempFolder tmp;
    TestPlayer engine;
    auto* source = engine.zone (0, writeRampWav (tmp.file ("z.wav"), 1000).getFullPathName());
    auto* empty = engine.loader.addMapping (2);
    Audition a;

    a.preview.playMapping (*source, 0, 1.0f, engine.loader);
    // Confirms that it was playing, so that the inactive state below is the work of the empty
    // zone.
    EXPECT_TRUE (a.preview.isActive());
    a.preview.playMapping (*empty, 0, 1.0f, engine.loader);
    EXPECT_FALSE (a.preview.isActive());

    a.preview.playMapping (*source, 0, 1.0f, engine.loader);
    // The zone still has its audio, so the flag alone is what makes the next call stop the player.
    source->loading = true;
    a.preview.playMapping (*source, 0, 1.0f, engine.loader);
    EXPECT_FALSE (a.preview.isActive());
    source->loading = false;
}

TEST (WavPreview, ReleasingBorrowedAudioEndsOnlyAZoneAudition)
{
    TempFolder tmp;
    TestPlayer engine;
    auto* source = engine.zone (0, writeRampWav (tmp.file ("z.wav"), 1000).getFullPathName());
    Audition a;

    a.preview.playMapping (*source, 0, 1.0f, engine.loader);
    a.preview.releaseBorrowedAudio();
    EXPECT_FALSE (a.preview.isActive());
    // The pointer has to go as well as the playback: the record belongs to the engine's store,
    // which may free it afterwards.
    EXPECT_EQ (a.zone().sampleData, nullptr);

    a.startAndLoad (writeRampWav (tmp.file ("file.wav"), 1000));
    a.preview.releaseBorrowedAudio();
    // A file audition plays a record from the preview's own store, so giving up borrowed audio
    // must not touch it.
    EXPECT_TRUE (a.preview.isActive());
}

//==============================================================================
namespace
{
// Renders one block without notes. The buffer is cleared each time, so nothing of an earlier block
// can be taken for new output.
void renderCore (KivCore& core, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    core.setRateAndBufferSizeDetails (44100.0, buffer.getNumSamples());
    buffer.clear();
    core.processBlock (buffer, midi);
}
} // namespace

TEST (WavPreview, TheProcessorAddsTheAuditionToItsOutput)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("a.wav"), 2000);
    KivCore core;
    juce::AudioBuffer<float> buffer (2, 512);
    renderCore (core, buffer);
    // Without notes the engine is all but silent.
    ASSERT_LT (buffer.getMagnitude (0, 512), 1.0e-5f);

    core.playPreview (file, 1.0f);
    ASSERT_TRUE (waitForJobs (*core.wavPreview->loader));
    renderCore (core, buffer);
    renderCore (core, buffer);
    // The second block holds frames 512..1023 of the ramp on top of silence.
    EXPECT_NEAR (buffer.getSample (0, 100), rampValue (612), 2.0e-5);
    // Sample 100 of the second block is frame 512 + 100 = 612. The tolerance leaves room for the
    // engine's own residue, which was measured above as below 1.0e-5.
    EXPECT_NEAR (buffer.getSample (1, 100), -rampValue (612), 2.0e-5);
    EXPECT_NEAR (buffer.getSample (0, 400), rampValue (912), 2.0e-5);

    // 1024 of the 2000 frames have been played, so the silent block that follows is due to the
    // stop and not to the end of the file.
    core.stopPreview();
    renderCore (core, buffer);
    EXPECT_LT (buffer.getMagnitude (0, 512), 1.0e-5f);
}

TEST (WavPreview, AZoneAuditionEndsBeforeTheEngineFreesItsAudio)
{
    TempFolder tmp;
    const auto file = writeRampWav (tmp.file ("a.wav"), 50000);
    KivCore core;
    auto& loader = *core.getAudioDataLoader();
    auto* zone = loader.addMapping (0);
    loader.loadSampleOrRomAsync (file.getFullPathName(), zone, false, true);

    // A zone audition at the main volume gain.
    core.playPreview (zone, 0);
    EXPECT_TRUE (core.wavPreview->isActive());
    // This overload takes no gain, so the preview's gain has to come from the effective volume.
    EXPECT_EQ (core.wavPreview->previewGain, core.paramHelper->effectiveValues[ParamIndex::volume]);

    // The default preset frees every record of the engine's store.
    core.loadDefaultPreset();
    // No frame was rendered since the audition began, so it cannot have ended by itself.
    EXPECT_FALSE (core.wavPreview->isActive());
    juce::AudioBuffer<float> buffer (2, 256);
    // Rendering once more after the records are freed would expose a preview that still reads from
    // them.
    renderCore (core, buffer);

    // A null zone is accepted and starts nothing.
    core.playPreview (nullptr, 0);
    EXPECT_FALSE (core.wavPreview->isActive());
}
