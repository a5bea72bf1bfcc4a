/*
 * Checks how samples are loaded into zones: the messages sent, the nesting of suspend and resume
 * calls on the processor, which sample records stay in the store, and the locks held while a zone
 * is in use. WAV files are generated in a temporary folder, and a fake processor records the calls
 * a loader makes on it. Direct loads have filled the zone when the call returns, while queued
 * loads run on the loader's thread pool and must be waited for before their results are read.
 * Recorded calls and messages are emptied between steps, so that a comparison covers only the step
 * under test.
 */
#include "SampleTestSupport.h"
#include "resources/BuiltInWaves.h"
#include <stdexcept>
#include <thread>

using namespace sampletest;

namespace
{
// Builds a 16-bit stereo WAV at 44100 Hz in memory, with a sine on the left and a cosine on the
// right so that the channels differ. The frame count is the length a zone reports once it has
// loaded the file.
juce::MemoryBlock wavImage (int frames, float level = 0.5f)
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i, level * std::sin (0.03f * (float) i));
        buffer.setSample (1, i, level * std::cos (0.03f * (float) i));
    }
    juce::WavAudioFormat wav;
    // The writer takes over the stream and deletes it; the stream writes straight into block.
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100, 2, 16, {}, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    // Destroying the writer completes the WAV header and closes the stream, which trims the block
    // to the bytes written. Returning the block before this would give an incomplete file.
    w.reset();
    return block;
}

// Using the same name again replaces the file's content; the reload test relies on this to shorten
// a.wav from 1000 to 600 frames.
juce::File writeWav (const TempFolder& tmp, const juce::String& name, int frames, float level = 0.5f)
{
    const auto f = tmp.file (name);
    const auto b = wavImage (frames, level);
    writeBytes (f, b.getData(), b.getSize());
    return f;
}

// The members depend on one another in the order they are declared: the loader takes the processor
// and the engine's helper, and the log takes the loader. Destruction runs in reverse, so the log
// goes before the loader and the loader before the processor.
struct Player
{
    Engine engine;
    FakeProcessor processor;
    KivAudioDataLoader loader { processor, engine.paramHelper };
    MessageLog log { loader };

    Player()
    {
        // Lets the fake count calls made without this lock. It can be set only here, because the
        // lock belongs to the loader, which is built after the processor.
        processor.loaderLock = &loader.sampleLoader->lock;
        processor.takeCalls();
    }

    SampleDataContainer& store() { return *loader.sampleDataContainer; }

    // Waits until the job thread is idle and the messages have arrived.
    void finishJobs (int expectedMessages)
    {
        // The limit of 20 seconds keeps a stuck job from hanging the run; the message check below
        // then decides the outcome.
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (loader.threadPool->getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // A failed ASSERT leaves only this function, so the calling test still runs its own checks
        // afterwards.
        ASSERT_TRUE (log.waitFor (expectedMessages));
        // Gives messages beyond the expected number time to arrive, so that a test comparing the
        // whole list notices them.
        log.settle (50);
    }
};

using Call = FakeProcessor::Call;
} // namespace

TEST (KivAudioDataLoader, StartsWithOneLoopingSawOnLayerA)
{
    Engine engine;
    FakeProcessor processor;
    KivAudioDataLoader loader (processor, engine.paramHelper);
    auto& store = *loader.sampleDataContainer;

    ASSERT_EQ (store.getNumMappings (0), 1);
    for (int layer = 1; layer < 4; ++layer)
        EXPECT_EQ (store.getNumMappings (layer), 0);

    auto* saw = store.getMapping (0, 0);
    EXPECT_EQ (saw->url, "Saw");
    EXPECT_TRUE (saw->isromsample);
    // The end points are indices of the last frame, not counts: 8256 frames give 8256 - 1 = 8255.
    EXPECT_EQ (saw->length, 8256);
    EXPECT_TRUE (saw->loopenabled);
    EXPECT_EQ (saw->startsample, 0);
    EXPECT_EQ (saw->endsample, 8255);
    EXPECT_EQ (saw->loopstartsample, 0);
    EXPECT_EQ (saw->loopendsample, 8255);
    EXPECT_EQ (saw->viewStart, 0);
    EXPECT_EQ (saw->viewEnd, 100);
    EXPECT_EQ (saw->lowkey, 12);
    EXPECT_EQ (saw->highkey, 115);
    EXPECT_FALSE (saw->slice);

    // Built without suspension.
    EXPECT_TRUE (processor.calls.empty());
}

// Each case gets a fresh Player and one direct load. A failed load must make the same calls and
// send the same messages as a successful one; only the length and the status text differ.
TEST (KivAudioDataLoader, EveryLoadSendsOneMessagePairAndNestsTheSuspension)
{
    TempFolder tmp;
    const auto good = writeWav (tmp, "good.wav", 1000);
    writeBytes (tmp.file ("bad.wav"), "garbage!", 8);

    struct Case
    {
        juce::String path;
        bool newSample;
        bool playing;
        int frames;
        const char* text;
        std::vector<Call> calls;
    };
    // The voices are stopped, inside the suspension, only when one plays the
    // mapping being loaded.
    const std::vector<Call> restore { { true, false },  { true, true },  { false, false },
                                      { false, false }, { true, false }, { false, false } };
    // In each pair the first value is true to suspend and false to resume, and the second asks for
    // the voices to stop. Adding up the depth gives 1, 2, 1, 0, 1, 2, 3, 2, 1, 0, so the load
    // itself peaks at 2 and the part added for a new sample at 3.
    const std::vector<Call> fresh { { true, false }, { true, true }, { false, false }, { false, false }, { true, false },
                                    { true, false }, { true, true }, { false, false }, { false, false }, { false, false } };
    // Without the stop pairs the depth runs 1, 0, 1, 2, 1, 0.
    const std::vector<Call> freshUnplayed { { true, false }, { false, false }, { true, false },
                                            { true, false }, { false, false }, { false, false } };
    const Case cases[] = {
        { good.getFullPathName(), false, true, 1000, "", restore },
        { good.getFullPathName(), true, true, 1000, "", fresh },
        { good.getFullPathName(), true, false, 1000, "", freshUnplayed },
        { tmp.file ("bad.wav").getFullPathName(), true, true, 0, "Invalid Format", fresh },
        { tmp.file ("missing.wav").getFullPathName(), false, true, 0, "File not found", restore },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        Player p;
        p.processor.mappingsPlay = c.playing;
        // Layer B has no zone yet, so no voice plays it: nothing is cut.
        auto* m = p.loader.addDefaultMapping (1);
        // Taking the calls also empties the record, so the comparison after the load sees the
        // load's calls alone.
        EXPECT_EQ (p.processor.takeCalls(), (std::vector<Call> { { true, false }, { false, false } }));

        // The zone is filled when this returns, so it is checked at once without waiting for the
        // pool. Only the messages need the wait further down.
        p.loader.loadSampleOrRomAsync (c.path, m, false, c.newSample);
        EXPECT_EQ (m->length, c.frames);
        EXPECT_EQ (m->statusText, juce::String (c.text));
        EXPECT_FALSE (m->loading);
        EXPECT_EQ (p.processor.takeCalls(), c.calls);
        EXPECT_EQ (p.processor.depth, 0);
        // For example, a new sample on a playing zone gives 2 + 1 = 3, and a restored one gives 1
        // + 1 = 2.
        EXPECT_EQ (p.processor.maxDepth, (c.newSample ? 2 : 1) + (c.playing ? 1 : 0));
        EXPECT_EQ (p.processor.unbalancedResumes, 0);
        EXPECT_EQ (p.processor.callsWithoutLoaderLock.load(), 0);

        ASSERT_TRUE (p.log.waitFor (2));
        p.log.settle();
        EXPECT_EQ (p.log.messages, juce::StringArray ({ "SAMPLE LOADING", "SAMPLE LOADED" }));
    }
}

// A zone added to a layer cuts the voices only when one of them plays a zone
// of that layer; the suspension is always one level, closed again.
TEST (KivAudioDataLoader, AddingAZoneCutsOnlyWhenTheLayerPlays)
{
    struct Case
    {
        int layer;
        bool playing;
        std::vector<Call> calls;
    };
    // Layer 0 starts with the Saw zone, which a voice can be playing. Layer 2 has no zone, so
    // adding one there stops nothing even while mappingsPlay is true. The stop is a nested pair of
    // its own inside the one suspension.
    const Case cases[] = {
        { 0, true, { { true, false }, { true, true }, { false, false }, { false, false } } },
        { 0, false, { { true, false }, { false, false } } },
        { 2, true, { { true, false }, { false, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.layer) + (c.playing ? " playing" : " silent"));
        Player p;
        p.processor.mappingsPlay = c.playing;
        const int before = p.store().getNumMappings (c.layer);
        ASSERT_NE (p.loader.addDefaultMapping (c.layer), nullptr);
        EXPECT_EQ (p.store().getNumMappings (c.layer), before + 1);
        EXPECT_EQ (p.processor.takeCalls(), c.calls);
        EXPECT_EQ (p.processor.depth, 0);
        EXPECT_EQ (p.processor.callsWithoutLoaderLock.load(), 0);
    }
}

// The zone's own flag decides how a queued load reads its source, and it is looked at when the job
// starts. Read at queuing time, it would still be unset and "Sine" would be taken for a file path.
TEST (KivAudioDataLoader, QueuedLoadsRunInOrderAndReadTheRomFlagWhenTheyStart)
{
    TempFolder tmp;
    const auto a = writeWav (tmp, "a.wav", 500);
    Player p;
    auto* m1 = p.loader.addMapping (0);
    auto* m2 = p.loader.addMapping (0);

    // Hold the job thread until both loads are queued.
    juce::WaitableEvent go;
    // The job uses go by reference, so it must have ended before go leaves scope; finishJobs waits
    // for that.
    p.loader.threadPool->addJob ([&go] { go.wait (10000); });
    p.loader.loadSampleOrRom ("Sine", m1, true);
    p.loader.loadSample (a, m2, true);
    m1->isromsample = true; // set after queuing, before the job runs
    go.signal();

    // Two loads with two messages each.
    p.finishJobs (4);
    EXPECT_EQ (m1->url, "Sine");
    EXPECT_EQ (m1->length, 34218);
    EXPECT_EQ (m2->length, 500);
    // The strict alternation shows that the second load began only after the first had ended.
    EXPECT_EQ (p.log.messages, juce::StringArray ({ "SAMPLE LOADING", "SAMPLE LOADED", "SAMPLE LOADING", "SAMPLE LOADED" }));
    EXPECT_EQ (p.processor.depth, 0);
}

TEST (KivAudioDataLoader, OnlyANewSampleFreesUnusedAudio)
{
    TempFolder tmp;
    const auto a = writeWav (tmp, "a.wav", 300);
    const auto b = writeWav (tmp, "b.wav", 400);
    const auto c = writeWav (tmp, "c.wav", 500);
    Player p;
    auto* m = p.loader.addMapping (1);

    // The last argument tells a newly chosen sample (true) from a restored one (false).
    p.loader.loadSampleOrRomAsync (a.getFullPathName(), m, false, true);
    auto* recordA = m->sampleData;
    p.loader.loadSampleOrRomAsync (b.getFullPathName(), m, false, false);
    // Restoring never frees: a's record stays although nothing links it.
    EXPECT_EQ (p.store().getNumSampleData(), 3); // Saw, a, b
    // Comparing the address shows that this is the same record, not a's audio read again.
    EXPECT_EQ (p.store().getSampleData (1), recordA);

    // Choosing c as a new sample frees both a, unused since the restore, and b, which m has just
    // let go. The Saw record stays because layer A's zone still links to it.
    p.loader.loadSampleOrRomAsync (c.getFullPathName(), m, false, true);
    ASSERT_EQ (p.store().getNumSampleData(), 2); // Saw and c
    EXPECT_EQ (p.store().getSampleData (1)->url, c.getFullPathName());
    EXPECT_EQ (p.processor.stopAllRequests, 5); // 3 loads, 2 removals
}

// Runs a race between the job thread and a direct load. A record that is being filled may not be
// linked to its zone yet, so freeing unused audio must not take it for unused. Three rounds give
// the threads more chances to overlap.
TEST (KivAudioDataLoader, DirectAndQueuedLoadsNeverFreeARecordBeingFilled)
{
    TempFolder tmp;
    const auto big = writeWav (tmp, "big.wav", 400000, 0.25f);
    const auto small1 = writeWav (tmp, "s1.wav", 100);
    const auto small2 = writeWav (tmp, "s2.wav", 120);

    for (int round = 0; round < 3; ++round)
    {
        Player p;
        auto* bigZone = p.loader.addMapping (0);
        auto* smallZone = p.loader.addMapping (1);

        // The job thread keeps choosing new samples (each one frees unused
        // audio) while another thread reads a large file for a restored zone.
        for (int i = 0; i < 20; ++i)
            p.loader.loadSample (i % 2 == 0 ? small1 : small2, smallZone, true);

        // The load runs on a thread of its own so that it can overlap the queued jobs. After the
        // join it has finished, though jobs may remain.
        std::thread direct ([&] { p.loader.loadSampleOrRomAsync (big.getFullPathName(), bigZone, false, false); });
        direct.join();
        // 20 queued loads and one direct load send two messages each, 42 in all.
        p.finishJobs (42);

        ASSERT_EQ (bigZone->length, 400000);
        ASSERT_NE (bigZone->sampleData, nullptr);
        // Looks for the record by address alone, without reading through the zone's pointer.
        bool found = false;
        for (int i = 0; i < p.store().getNumSampleData(); ++i)
            found = found || p.store().getSampleData (i) == bigZone->sampleData;
        EXPECT_TRUE (found);
        // 400000 frames of two channels make 800000 values, and the buffer holds 32 more.
        EXPECT_EQ (bigZone->sampleData->audio.size(), 800032u);
        EXPECT_EQ (bigZone->sampleData->url, big.getFullPathName());
        EXPECT_EQ (p.processor.depth, 0);
    }
}

TEST (KivAudioDataLoader, ReloadReadsAgainAndAFailureLeavesNoDanglingLink)
{
    TempFolder tmp;
    const auto a = writeWav (tmp, "a.wav", 1000);
    const auto b = writeWav (tmp, "b.wav", 2000);
    Player p;
    auto* ma = p.loader.addMapping (0);
    auto* mb = p.loader.addMapping (2);
    p.loader.loadSampleOrRomAsync (a.getFullPathName(), ma, false, true);
    p.loader.loadSampleOrRomAsync (b.getFullPathName(), mb, false, true);
    // These points sit inside the 1000 frames but partly beyond the 600 that remain after the
    // reload. The start at 100 still fits and is kept, while 900 and 950 are both pulled back to
    // the last frame, 599.
    ma->startsample = 100;
    ma->endsample = 900;
    ma->loopendsample = 950;
    ASSERT_TRUE (p.log.waitFor (4));
    // Emptied so that the six messages awaited below are the reload's own.
    p.log.messages.clear();

    // a gets shorter on disk; b disappears.
    writeWav (tmp, "a.wav", 600);
    b.deleteFile();

    ASSERT_TRUE (p.loader.reloadSamples());
    p.finishJobs (6); // Saw, a, b

    EXPECT_EQ (ma->length, 600);
    EXPECT_EQ (ma->startsample, 100);
    EXPECT_EQ (ma->endsample, 599);
    EXPECT_EQ (ma->loopendsample, 599);
    EXPECT_FALSE (ma->loading);

    EXPECT_EQ (mb->statusText, "File not found");
    EXPECT_EQ (mb->length, 0);
    // The link must be null after the failure, since the zone's earlier audio no longer stands for
    // a file that can be read.
    EXPECT_EQ (mb->sampleData, nullptr);
    EXPECT_FALSE (mb->loading);

    auto* saw = p.store().getMapping (0, 0);
    EXPECT_EQ (saw->length, 8256);
    EXPECT_EQ (p.processor.depth, 0);
}

// Building the default layers must clear away what was loaded before: the sample on layer C goes,
// layer A gets the looping Saw and the other layers get one empty zone each.
TEST (KivAudioDataLoader, DefaultLayers)
{
    TempFolder tmp;
    Player p;
    auto* old = p.loader.addMapping (2);
    p.loader.loadSampleOrRomAsync (writeWav (tmp, "a.wav", 100).getFullPathName(), old, false, true);
    ASSERT_TRUE (p.log.waitFor (2));
    p.log.settle();
    p.log.messages.clear();
    p.processor.takeCalls();

    p.loader.buildDefaultLayers();

    for (int layer = 0; layer < 4; ++layer)
        ASSERT_EQ (p.store().getNumMappings (layer), 1) << layer;
    auto* saw = p.store().getMapping (0, 0);
    EXPECT_EQ (saw->url, "Saw");
    EXPECT_EQ (saw->length, 8256);
    EXPECT_TRUE (saw->loopenabled);
    EXPECT_EQ (saw->loopstartsample, 0);
    EXPECT_EQ (saw->loopendsample, 8255);
    for (int layer = 1; layer < 4; ++layer)
    {
        EXPECT_EQ (p.store().getMapping (layer, 0)->length, 0);
        EXPECT_EQ (p.store().getMapping (layer, 0)->url, juce::String());
    }
    // Only the Saw's record remains, so the audio of a.wav has been freed along with its zone's
    // use of it.
    EXPECT_EQ (p.store().getNumSampleData(), 1);

    const auto calls = p.processor.takeCalls();
    ASSERT_FALSE (calls.empty());
    // The voices have to be stopped at the very first step, before the zones they may be playing
    // are replaced.
    EXPECT_EQ (calls.front(), (Call { true, true }));
    EXPECT_EQ (p.processor.depth, 0);
    ASSERT_TRUE (p.log.waitFor (2));
    p.log.settle();
    // One pair of messages only: the empty zones on the other layers load nothing and send none.
    EXPECT_EQ (p.log.messages, juce::StringArray ({ "SAMPLE LOADING", "SAMPLE LOADED" }));
}

// A key is doubly mapped when two zones of the same layer cover it and their velocity ranges
// overlap; either condition alone is not enough.
TEST (KivAudioDataLoader, DoubleMappedKeys)
{
    struct Case
    {
        int v1a, v1b, v2a, v2b;
        bool expected;
    };
    // The range ends are inclusive: 0 to 64 and 64 to 127 share velocity 64, while 0 to 63 and 64
    // to 127 share none. The third case puts one range inside the other, and the last has the
    // higher range first.
    const Case cases[] = {
        { 0, 64, 64, 127, true },
        { 0, 63, 64, 127, false },
        { 0, 127, 30, 40, true },
        { 100, 110, 0, 99, false },
    };

    for (const auto& c : cases)
    {
        Engine engine;
        FakeProcessor processor;
        KivAudioDataLoader loader (processor, engine.paramHelper);
        // Removes the initial Saw zone, whose keys 12 to 115 would otherwise cover the keys asked
        // about below.
        loader.sampleDataContainer->clear();
        auto* a = loader.addMapping (0);
        auto* b = loader.addMapping (0);
        a->velocitystart = c.v1a;
        a->velocityend = c.v1b;
        b->velocitystart = c.v2a;
        b->velocityend = c.v2b;
        a->lowkey = 40;
        a->highkey = 60;
        b->lowkey = 70; // reversed range, covering 50..70
        b->highkey = 50;
        EXPECT_EQ (loader.isDoubleMapping (55, 0), c.expected) << c.v1a << " " << c.v2a;
        EXPECT_FALSE (loader.isDoubleMapping (45, 0)); // covered by one zone only
        EXPECT_FALSE (loader.isDoubleMapping (55, 1));
    }
}

// The depth is counted on the processor, so levels opened by different loaders add up and it stays
// suspended until the last one closes.
TEST (KivAudioDataLoader, TwoLoadersShareOneProcessor)
{
    Engine engine;
    FakeProcessor processor;
    KivAudioDataLoader engineLoader (processor, engine.paramHelper);
    KivAudioDataLoader previewLoader (processor, nullptr);

    KivSuspension engineSuspension (engineLoader);
    // Passing false suspends without asking the voices to stop, which is why one stop request is
    // counted at the end. Going from depth 1 to 2 is not a new suspension either, so that count
    // stays at 1.
    KivSuspension previewSuspension (previewLoader, false);
    EXPECT_EQ (processor.depth, 2);
    EXPECT_EQ (processor.suspensions, 1);
    previewSuspension.close();
    EXPECT_TRUE (processor.isLoading());
    engineSuspension.close();
    EXPECT_FALSE (processor.isLoading());
    EXPECT_EQ (processor.stopAllRequests, 1);
}

TEST (KivAudioDataLoader, SuspensionClosesOnEveryWayOut)
{
    Engine engine;
    FakeProcessor processor;
    KivAudioDataLoader loader (processor, engine.paramHelper);

    // An early return and an exception both close the level they opened.
    auto editThatReturnsEarly = [&] (bool early)
    {
        const KivSuspension suspension (loader);
        if (early)
            return;
        EXPECT_EQ (processor.depth, 1);
    };
    editThatReturnsEarly (true);
    EXPECT_EQ (processor.depth, 0);
    editThatReturnsEarly (false);
    EXPECT_EQ (processor.depth, 0);

    // The suspension's destructor runs while the exception unwinds the block, so the level is
    // already closed when the depth is checked.
    EXPECT_THROW (
        {
            const KivSuspension suspension (loader);
            throw std::runtime_error ("failed edit");
        },
        std::runtime_error);
    EXPECT_EQ (processor.depth, 0);

    // Closing before the scope ends resumes once, not twice.
    {
        KivSuspension suspension (loader, false);
        suspension.close();
        EXPECT_FALSE (processor.isLoading());
        // Neither this second close nor the destructor at the end of the block may resume again;
        // otherwise one suspend would be answered by up to three resumes.
        suspension.close();
        EXPECT_EQ (processor.depth, 0);
    }
    EXPECT_EQ (processor.depth, 0);
}

// The engine and the processor are declared outside the inner block because loads still running
// during the loader's destruction use them.
TEST (KivAudioDataLoader, DestructionWaitsForARunningLoad)
{
    TempFolder tmp;
    const auto big = writeWav (tmp, "big.wav", 300000);
    Engine engine;
    FakeProcessor processor;
    MappedSample* m = nullptr;
    {
        KivAudioDataLoader loader (processor, engine.paramHelper);
        m = loader.addMapping (0);
        for (int i = 0; i < 5; ++i)
            loader.loadSample (big, m, i % 2 == 0);
        // A short pause lets the job thread start, so that the destructor can meet a load in
        // progress with others still queued.
        juce::Thread::sleep (5);
    }
    // A load that was under way must have closed its suspension before the destructor returned.
    EXPECT_EQ (processor.depth, 0);
}

TEST (ZoneAccess, FindsAZoneByIndexOrAddressOnlyWhileItIsInTheLayer)
{
    Player p;
    auto* saw = p.store().getMapping (0, 0);
    auto* second = p.loader.addDefaultMapping (0);
    ASSERT_NE (second, nullptr);

    struct Case
    {
        int layer, index;
        MappedSample* expected;
    };
    // Layer 0 holds two zones, so indices 0 and 1 are found and -1 and 2 are not. Layers run from
    // 0 to 3, and a layer of -1 or 4 gives null as well.
    const Case byIndex[] {
        { 0, 0, saw },     { 0, 1, second },   { 0, 2, nullptr }, { 0, -1, nullptr },
        { 1, 0, nullptr }, { -1, 0, nullptr }, { 4, 0, nullptr },
    };
    for (const auto& c : byIndex)
    {
        EXPECT_EQ (p.loader.findMapping (c.layer, c.index), c.expected) << c.layer << "/" << c.index;
        EXPECT_EQ (p.loader.holdMapping (c.layer, c.index).get(), c.expected) << c.layer << "/" << c.index;
    }

    EXPECT_EQ (p.loader.holdMapping (0, second).get(), second);
    EXPECT_EQ (p.loader.holdMapping (1, second).get(), nullptr); // another layer's zone
    EXPECT_EQ (p.loader.holdMapping (0, (MappedSample*) nullptr).get(), nullptr);

    // A zone that was never added to the store is not found, even though its address is valid.
    MappedSample stray;
    EXPECT_EQ (p.loader.holdMapping (0, &stray).get(), nullptr);

    int calls = 0;
    // The function runs only when the zone is found, and the result says whether it ran; the
    // single count below covers both cases.
    EXPECT_TRUE (p.loader.withMapping (0, 1,
                                       [&] (MappedSample& m)
                                       {
                                           ++calls;
                                           EXPECT_EQ (&m, second);
                                       }));
    EXPECT_FALSE (p.loader.withMapping (0, 5, [&] (MappedSample&) { ++calls; }));
    EXPECT_EQ (calls, 1);
}

TEST (ZoneAccess, TheLoaderLockIsHeldForTheScopeAndTheStoreLockOnlyForTheLookUp)
{
    Player p;
    // Tells whether another thread could take the lock at this moment. A successful try is undone
    // on the same thread, so asking leaves the lock as it was.
    auto lockIsFree = [] (KivRecursiveMutex& lock)
    {
        // Asked from another thread: the lock is recursive for this one.
        std::atomic<bool> free { false };
        std::thread other (
            [&]
            {
                if (lock.tryEnter())
                {
                    free = true;
                    lock.exit();
                }
            });
        other.join();
        return free.load();
    };
    auto& loaderLock = p.loader.sampleLoader->lock;
    auto& storeLock = p.store().lock;

    {
        const auto held = p.loader.holdMapping (0, 0);
        ASSERT_TRUE (held);
        EXPECT_FALSE (lockIsFree (loaderLock));
        // Other threads can use the store during the hold; it is the loader lock that protects the
        // zone.
        EXPECT_TRUE (lockIsFree (storeLock));
    }
    EXPECT_TRUE (lockIsFree (loaderLock));

    // Also when there is no such zone: callers do other work under it.
    {
        const auto held = p.loader.holdMapping (3, 7);
        EXPECT_FALSE (held);
        EXPECT_FALSE (lockIsFree (loaderLock));
    }
    EXPECT_TRUE (lockIsFree (loaderLock));

    // A default-built holder has no zone and takes no lock, unlike a failed look-up, which keeps
    // the lock for its scope.
    const HeldMapping nothing;
    EXPECT_FALSE (nothing);
    EXPECT_TRUE (lockIsFree (loaderLock));
}

TEST (KivLoaderMessage, EveryMessageHasItsTextAndReadsBack)
{
    using M = KivLoaderMessage;
    // Each row is checked in both directions, so a text changed on one side only makes the test
    // fail.
    const std::pair<M, const char*> table[] = {
        { M::sampleLoading, "SAMPLE LOADING" },
        { M::sampleLoaded, "SAMPLE LOADED" },
        { M::disablePreview, "DisablePreview" },
        { M::showLayerA, "A" },
        { M::showLayerB, "B" },
        { M::showLayerC, "C" },
        { M::showLayerD, "D" },
        { M::tabChanged, "Tab Changed" },
    };
    for (const auto& [message, text] : table)
    {
        EXPECT_EQ (KivLoaderMessages::toText (message), text);
        EXPECT_EQ (KivLoaderMessages::fromText (text), message) << text;
    }

    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ (KivLoaderMessages::layerShown (KivLoaderMessages::showLayer (layer)), layer);
    EXPECT_EQ (KivLoaderMessages::layerShown (M::tabChanged), std::nullopt);

    // Texts of no message (another case, a near miss, an empty one) are none.
    for (const char* other : { "sample loaded", "E", "", "Tab Changed " })
        EXPECT_EQ (KivLoaderMessages::fromText (other), std::nullopt) << other;
}
