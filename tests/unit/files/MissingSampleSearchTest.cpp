/*
 * Tests the search that finds files for zones whose sample has gone. A test makes zones with dead
 * paths, collects them into a list of records, and lets a SearchSamplesInDirectoryThread walk a
 * temporary folder and load the matches into those zones. Some tests call run on their own thread,
 * others start a real worker and pump the message loop until the finished message arrives. The
 * list holds plain pointers to zones, so much of the testing is about zones, locks and lists that
 * change between collecting and loading.
 */
#include "FilesTestSupport.h"
#include "samples/SearchSamplesInDirectoryThread.h"
#include <unistd.h>

using namespace filestest;

namespace
{
// Receives the search's "finished" message on the message thread.
struct FinishListener final : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        if (dynamic_cast<const LoadFinishedMessage*> (&m) != nullptr)
            ++finished;
    }

    // A plain int is enough: the messages are handled on the message thread, which is also the one
    // running the test's loop.
    int finished = 0;
};

struct Search : TestPlayer
{
    // A zone whose stored file has gone.
    MappedSample* missingZone (int layer, const juce::String& url)
    {
        // The zone gets its path without a load, so its length stays 0 until the search finds a
        // file.
        auto* m = loader.addMapping (layer);
        m->url = url;
        return m;
    }

    void collect() { MissingSamples::getInvalidSampleMappingsWithLoader (loader, missing); }

    // Runs the search on the calling thread.
    int run (const juce::File& folder)
    {
        collect();
        // The thread object is used without being started, so the walk is finished when run
        // returns and no message loop is needed.
        SearchSamplesInDirectoryThread t;
        t.searchDirectory = folder;
        t.dataLoader = &loader;
        t.missingMappings = &missing;
        t.run();
        return t.getNumLoads();
    }

    // The search thread only points to this list, so the list has to outlive it.
    juce::OwnedArray<SampleMappingWithLoader> missing;
};
} // namespace

TEST (MissingSampleSearch, AnExactNameWinsOverASuffixWhereverItLies)
{
    TempFolder tmp;
    // The suffix match is walked first in one layout, last in the other.
    struct Case
    {
        const char* suffixAt;
        const char* exactAt;
    };
    // Exact means the whole file name without regard to case, so KICK.wav and Kick.wav both count
    // for kick.wav, while bigkick.wav merely ends with it.
    const Case cases[] = { { "a/bigkick.wav", "b/c/KICK.wav" },
                           { "z/x/bigkick.wav", "a/kick.wav" },
                           { "bigkick.wav", "sub/Kick.wav" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.exactAt);
        // Each case gets a folder of its own inside the shared one, for example b_c_KICK.wav, so
        // that files from an earlier case are not found again.
        const auto root = tmp.file (juce::String (c.exactAt).replaceCharacter ('/', '_'));
        writeToneWav (root.getChildFile (c.suffixAt), 100, 1);
        const auto exact = writeToneWav (root.getChildFile (c.exactAt), 200, 2);

        Search s;
        auto* m = s.missingZone (1, "/old/place/kick.wav");
        // A single load shows that the choice is made after the walk: the suffix match is not
        // loaded first and then replaced. The lengths, 100 and 200 frames, tell which file was
        // used.
        EXPECT_EQ (s.run (root), 1); // loaded once
        EXPECT_EQ (m->url, exact.getFullPathName());
        EXPECT_EQ (m->length, 200);
    }
}

TEST (MissingSampleSearch, ASuffixIsTakenOnlyWithoutAnExactMatch)
{
    TempFolder tmp;
    const auto big = writeToneWav (tmp.file ("drums/bigkick.wav"), 300);
    writeToneWav (tmp.file ("drums/ick.wav"), 100); // shorter than the name: never a match
    Search s;
    auto* kick = s.missingZone (0, "/gone/kick.wav");
    auto* snare = s.missingZone (2, "/gone/snare.wav");

    EXPECT_EQ (s.run (tmp.dir), 1);
    EXPECT_EQ (kick->url, big.getFullPathName());
    EXPECT_EQ (kick->length, 300);
    // A zone without any match keeps its old path, so a later search in another folder can still
    // look for it.
    EXPECT_EQ (snare->url, "/gone/snare.wav");
    EXPECT_EQ (snare->length, 0);
}

TEST (MissingSampleSearch, MovedZonesKeepTheirPointsAndPathsFromOtherSystemsAreFound)
{
    TempFolder tmp;
    const auto moved = writeToneWav (tmp.file ("lib/piano/C4.wav"), 4000);
    Search s;
    // The file name has to be cut at the last backslash, although this test runs on a system that
    // separates folders with slashes.
    auto* m = s.missingZone (3, "C:\\Samples\\Piano\\C4.wav");
    m->startsample = 100;
    m->endsample = 3000;
    m->loopstartsample = 200;
    // The file has 4000 frames, so its last index is 3999. Points that fit are kept as they were,
    // and only the one beyond the end is pulled in.
    m->loopendsample = 9000; // beyond the file: clamped

    s.run (tmp.dir);
    EXPECT_EQ (m->url, moved.getFullPathName());
    EXPECT_EQ (m->startsample, 100);
    EXPECT_EQ (m->endsample, 3000);
    EXPECT_EQ (m->loopstartsample, 200);
    EXPECT_EQ (m->loopendsample, 3999);
}

TEST (MissingSampleSearch, ALinkBackToAParentFolderEndsTheWalk)
{
    TempFolder tmp;
    tmp.file ("a/b").createDirectory();
    // One link leads to the search root and the other to a folder halfway down. A walk that
    // followed them blindly would go round a/b/loop/a/b/loop without end, or report the file under
    // a path that runs through a link.
    ASSERT_EQ (::symlink (tmp.dir.getFullPathName().toRawUTF8(), tmp.file ("a/b/loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (tmp.file ("a").getFullPathName().toRawUTF8(), tmp.file ("a/b/up").getFullPathName().toRawUTF8()), 0);
    const auto deep = writeToneWav (tmp.file ("a/b/c/bigsnare.wav"), 100);

    Search s;
    auto* m = s.missingZone (0, "/x/snare.wav");
    s.run (tmp.dir);
    EXPECT_EQ (m->url, deep.getFullPathName());
}

TEST (MissingSampleSearch, ZonesDeletedOrFixedMeanwhileAreLeftAlone)
{
    TempFolder tmp;
    writeToneWav (tmp.file ("kick.wav"), 100);
    const auto fixed = writeToneWav (tmp.file ("elsewhere/fixed/kick.wav"), 50);

    Search s;
    auto* deleted = s.missingZone (1, "/gone/kick.wav");
    auto* repaired = s.missingZone (2, "/gone/kick.wav");
    s.collect();

    // After the list was made: one zone is removed, the other is given an
    // existing file by someone else.
    {
        // Processing is suspended before the lock is taken, and both are held while the zone is
        // deleted. The inner block gives them back before the search runs.
        const KivSuspension suspension (s.loader);
        const KivRecursiveMutex::ScopedLockType sl (s.loader.sampleLoader->lock);
        // The collected record still points to this deleted zone, so the search must check that a
        // zone is still in its layer before reading anything from it.
        s.store().layers[1].removeObject (deleted);
    }
    // Only the path changes here. The search has to notice that the file now exists and leave the
    // zone alone, although kick.wav in the folder would match.
    repaired->url = fixed.getFullPathName();

    SearchSamplesInDirectoryThread t;
    t.searchDirectory = tmp.dir;
    t.dataLoader = &s.loader;
    t.missingMappings = &s.missing;
    t.run();
    EXPECT_EQ (t.getNumLoads(), 0);
    EXPECT_EQ (repaired->url, fixed.getFullPathName());
}

TEST (MissingSampleSearch, OnItsOwnThreadItPostsFinishedWhenDone)
{
    TempFolder tmp;
    const auto file = writeToneWav (tmp.file ("s/kick.wav"), 400);
    Search s;
    auto* m = s.missingZone (0, "/gone/kick.wav");
    s.collect();
    FinishListener listener;

    // Declared after the listener and the player, so it is destroyed before them and does not
    // outlive what it points to.
    SearchSamplesInDirectoryThread t;
    t.searchDirectory = tmp.dir;
    t.finishListener = &listener;
    t.dataLoader = &s.loader;
    t.missingMappings = &s.missing;
    EXPECT_EQ (t.getThreadName(), "Search file in directory thread.");
    t.startThread();

    const auto end = juce::Time::getMillisecondCounter() + 20000;
    // The finished message is posted, so it is delivered only while this loop runs. The time limit
    // turns a lost message into a failure instead of a hang.
    while (listener.finished == 0 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    EXPECT_EQ (listener.finished, 1);
    // Ends the worker before the zone is read below.
    t.stopSearch();
    EXPECT_EQ (m->url, file.getFullPathName());
    EXPECT_EQ (m->length, 400);
    // Each suspension the search made must have been matched by a resume.
    EXPECT_EQ (s.processor.depth, 0);
}

TEST (MissingSampleSearch, AStopWhileWaitingForTheLoaderLockReturnsWithoutMessageOrChange)
{
    TempFolder tmp;
    writeToneWav (tmp.file ("kick.wav"), 100);
    Search s;
    auto* m = s.missingZone (0, "/gone/kick.wav");
    s.collect();
    FinishListener listener;

    SearchSamplesInDirectoryThread t;
    t.searchDirectory = tmp.dir;
    t.finishListener = &listener;
    t.dataLoader = &s.loader;
    t.missingMappings = &s.missing;

    {
        // The editor (or a preset load) holds the loader lock, then stops
        // the search: neither waits for the other for ever.
        const KivRecursiveMutex::ScopedLockType sl (s.loader.sampleLoader->lock);
        t.startThread();
        // Gives the worker time to find the file and reach the lock held here.
        juce::Thread::sleep (50);
        // Called with the loader lock held. If the worker waited for the lock without watching for
        // a stop, both threads would wait for each other.
        t.stopSearch();
    }

    // Pumps the loop long enough for a message posted by mistake to arrive before the count is
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (listener.finished, 0);
    EXPECT_EQ (t.getNumLoads(), 0);
    EXPECT_EQ (m->url, "/gone/kick.wav");
}

TEST (MissingSampleSearch, ALoaderClearingItsJobsStopsARunningSearch)
{
    TempFolder tmp;
    // A wide tree keeps the walk busy for a while.
    for (int i = 0; i < 200; ++i)
        tmp.file ("tree/d" + juce::String (i) + "/e").createDirectory();
    writeToneWav (tmp.file ("tree/d199/e/kick.wav"), 100);

    Search s;
    s.missingZone (0, "/gone/kick.wav");
    s.collect();
    FinishListener listener;
    SearchSamplesInDirectoryThread t;
    t.searchDirectory = tmp.file ("tree");
    t.finishListener = &listener;
    t.dataLoader = &s.loader;
    t.missingMappings = &s.missing;

    // Several rounds on one thread object, so that clearing the jobs can meet the worker at
    // different moments, and a search that was cut short can be started again.
    for (int round = 0; round < 5; ++round)
    {
        t.startThread();
        // As a preset load or an import does before clearing the zones.
        EXPECT_TRUE (s.loader.removeAllPendingJobs());
        // The search is gone from the loader: its thread ends on its own.
        EXPECT_TRUE (t.waitForThreadToExit (20000));
        // Stopping a thread that has already ended must be harmless and leave it ready for the
        // next start.
        t.stopSearch();
    }
}

TEST (MissingSampleSearch, TheBoxSearchRunsOnAWorkerAndStartingAgainStopsTheFirst)
{
    TempFolder tmp;
    const auto file = writeToneWav (tmp.file ("found/snare.wav"), 250);
    Search s;
    auto* m = s.missingZone (1, "/gone/snare.wav");
    MissingSampleSearch search (s.loader);
    FinishListener listener;

    search.start (tmp.dir, &listener);
    // The second start comes while the first search may still be running, and has to stop it
    // before beginning its own.
    search.start (tmp.dir, &listener);
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (listener.finished == 0 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    search.stop();

    // One message or two: the first search may have finished before the second start stopped it.
    EXPECT_GE (listener.finished, 1);
    EXPECT_EQ (m->url, file.getFullPathName());
    EXPECT_FALSE (search.isSearching());
}

TEST (MissingSampleSearch, AListFromBeforeARebuildOfTheZonesIsNotUsed)
{
    TempFolder tmp;
    writeToneWav (tmp.file ("kick.wav"), 100);
    Search s;
    auto* m = s.missingZone (0, "/gone/kick.wav");
    s.collect();
    // A preset load or import starts this way before it rebuilds the layers.
    EXPECT_TRUE (s.loader.removeAllPendingJobs());

    SearchSamplesInDirectoryThread t;
    t.searchDirectory = tmp.dir;
    t.dataLoader = &s.loader;
    t.missingMappings = &s.missing;
    t.run();
    // The zone still exists and the folder holds a match, yet nothing is loaded: clearing the jobs
    // made the whole list out of date, because its pointers may refer to zones that a rebuild has
    // replaced.
    EXPECT_EQ (t.getNumLoads(), 0);
    EXPECT_EQ (m->url, "/gone/kick.wav");

    // A record made without an epoch is still searched for.
    juce::OwnedArray<SampleMappingWithLoader> unstamped;
    // Only the zone and the loader are given, so the epoch keeps its default, which counts as not
    // stamped and skips the age check.
    unstamped.add (new SampleMappingWithLoader { m, &s.loader });
    t.missingMappings = &unstamped;
    t.run();
    EXPECT_EQ (t.getNumLoads(), 1);
    EXPECT_EQ (m->url, tmp.file ("kick.wav").getFullPathName());
}
