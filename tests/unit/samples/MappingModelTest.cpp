/*
 * Tests the zone and audio-record model in memory, without reading a file. Zones sit in numbered
 * layers of a SampleDataContainer and point to audio records kept by path, so several zones can
 * share one record. KivSampleLoader works on such a store and answers which zone plays a note,
 * which slices belong together and where a zone sits in its layer. Tests that need a playable zone
 * add a mapping and then call giveAudio, because the note query passes over a zone without audio.
 */
#include <gtest/gtest.h>
#include "samples/KivSampleLoader.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// Gives a zone audio of `frames` frames without reading a file.
void giveAudio (SampleDataContainer& store, MappedSample& m, const juce::String& url, int frames)
{
    // For a path already in the store this returns the existing record, so zones given the same
    // path share audio. Later calls for that path need the same frame count, or the lengths of
    // earlier zones no longer fit.
    auto* record = store.create (url);
    // Two floats a frame, left and right interleaved: 10 frames give 20 floats. Assigning also
    // replaces the old overlap, so refilling a shared record doesn't pile up overlaps.
    record->audio.assign ((size_t) (2 * frames), 0.25f);
    record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
    m.sampleData = record;
    m.url = url;
    m.length = frames;
}
} // namespace

TEST (MappedSample, FreshZoneHasTheDocumentedDefaults)
{
    MappedSample m;
    EXPECT_EQ (m.lowkey, 12);
    EXPECT_EQ (m.highkey, 115);
    EXPECT_EQ (m.rootkey, 60);
    EXPECT_EQ (m.velocitystart, 0);
    EXPECT_EQ (m.velocityend, 127);
    EXPECT_FLOAT_EQ (m.volume, 1.0f);
    EXPECT_FLOAT_EQ (m.pan, 0.5f);
    EXPECT_FLOAT_EQ (m.detune, 0.5f);
    EXPECT_FLOAT_EQ (m.transpose, 0.5f);
    EXPECT_TRUE (m.track);
    EXPECT_FLOAT_EQ (m.sampleRate, 44100.0f);
    EXPECT_EQ (m.length, 0);
    EXPECT_EQ (m.sampleData, nullptr);
    EXPECT_FLOAT_EQ (m.panLeftGain, 1.0f);
    EXPECT_FLOAT_EQ (m.panRightGain, 1.0f);
    // An open filter, so switching the zone filter on doesn't mute the zone.
    EXPECT_FLOAT_EQ (m.filtercutoff, 1.0f);
    EXPECT_FLOAT_EQ (m.filterhighpass, 0.0f);
    EXPECT_FLOAT_EQ (m.filterresonance, 0.0f);
    EXPECT_FLOAT_EQ (m.graindensity, 0.5f);
    EXPECT_FLOAT_EQ (m.grainpositionspread, 0.2f);
    EXPECT_FLOAT_EQ (m.grainpitchspread, 0.2f);
    EXPECT_FLOAT_EQ (m.stretchgrainsize, 0.5f);
}

TEST (MappedSample, ValidateWithoutAudioChangesNothing)
{
    MappedSample m;
    m.lowkey = -5;
    m.highkey = 200;
    m.startsample = 5000;
    // With length 0 there is no last frame to clamp to, and validate() then leaves the keys alone
    // as well.
    m.validate();
    EXPECT_EQ (m.lowkey, -5);
    EXPECT_EQ (m.highkey, 200);
    EXPECT_EQ (m.startsample, 5000);
}

TEST (MappedSample, ValidateClampsPointsAndKeysIntoTheAudio)
{
    MappedSample m;
    m.length = 1000;
    m.loopstartsample = 1000;
    m.loopendsample = -1;
    m.startsample = 1200;
    m.endsample = 0;
    m.lowkey = 130;
    m.highkey = 100;
    m.rootkey = -3;
    m.validate();
    // The valid frames are 0 to 999. A loop start outside them falls back to 0 rather than to the
    // nearest end, and a loop end to 999. The start 1200 is clamped to 999, and an end of 0
    // becomes the last frame.
    EXPECT_EQ (m.loopstartsample, 0);
    EXPECT_EQ (m.loopendsample, 999);
    EXPECT_EQ (m.startsample, 999);
    EXPECT_EQ (m.endsample, 999);
    EXPECT_EQ (m.lowkey, 100);
    EXPECT_EQ (m.highkey, 100);
    EXPECT_EQ (m.rootkey, 0);

    // Points inside stay, and start/end are not ordered against each other.
    m.startsample = 700;
    m.endsample = 300;
    m.validate();
    EXPECT_EQ (m.startsample, 700);
    EXPECT_EQ (m.endsample, 300);
}

TEST (MappedSample, SampleNames)
{
    struct Case
    {
        const char* url;
        bool rom;
        const char* name;
    };
    // Paths starting with / or ~ are cut to the part after the last slash. A built-in name and a
    // relative path come back whole.
    const Case cases[] = {
        { "/data/kick.wav", false, "kick.wav" },
        { "~/drums/snare.aif", false, "snare.aif" },
        { "Saw", true, "Saw" },
        { "drums/kick.wav", false, "drums/kick.wav" },
        { "", false, "" },
    };

    for (const auto& c : cases)
    {
        MappedSample m;
        m.url = c.url;
        m.isromsample = c.rom;
        EXPECT_EQ (m.getSampleName(), juce::String (c.name)) << c.url;
    }
}

TEST (MappedSample, PanGains)
{
    MappedSample m;
    // The values fit min(1, 2 * pan) on the right and min(1, 2 * (1 - pan)) on the left: at 0.25
    // the right side drops to 0.5 and the left stays at 1.
    m.setPan (0.25f);
    EXPECT_FLOAT_EQ (m.panLeftGain, 1.0f);
    EXPECT_FLOAT_EQ (m.panRightGain, 0.5f);
    m.setPan (1.0f);
    EXPECT_FLOAT_EQ (m.panLeftGain, 0.0f);
    EXPECT_FLOAT_EQ (m.panRightGain, 1.0f);
}

TEST (SampleDataContainer, CreateReturnsOneRecordPerExactPath)
{
    SampleDataContainer store;
    auto* a = store.create ("/x/kick.wav");
    // Has to be checked before the second create(): both pointers name the same record, and that
    // call turns its flag off.
    EXPECT_TRUE (a->isNew);
    auto* b = store.create ("/x/kick.wav");
    EXPECT_EQ (a, b);
    EXPECT_FALSE (b->isNew);
    auto* c = store.create ("/x/KICK.wav");
    EXPECT_NE (a, c);
    EXPECT_EQ (store.getNumSampleData(), 2);
    EXPECT_EQ (a->overlapSamples, 32);
    EXPECT_FLOAT_EQ (a->viewscalefactor, 1.0f);
    EXPECT_FLOAT_EQ (a->samplerate, 0.0f);
}

TEST (SampleDataContainer, PitchTables)
{
    SampleData d;
    // The pairs sit on both sides of each change of level. They fit floor(log2(step + 1)) capped
    // at 5: step 14 still gives 3, step 15 gives 4, and step 127 would give 7 but is held at 5.
    const std::pair<int, int> levels[] = { { 0, 0 },  { 1, 1 },  { 2, 1 },  { 3, 2 },  { 6, 2 },  { 7, 3 },
                                           { 14, 3 }, { 15, 4 }, { 30, 4 }, { 31, 5 }, { 127, 5 } };
    for (auto [step, level] : levels)
        EXPECT_EQ (d.octaveLevels[step], level) << step;

    // The factor is the largest power of two not above step + 1, capped at 64: step 62 gives 32,
    // step 63 gives 64.
    const std::pair<int, int> factors[] = { { 0, 1 },   { 1, 2 },   { 2, 2 },   { 3, 4 },   { 7, 8 },
                                            { 15, 16 }, { 31, 32 }, { 62, 32 }, { 63, 64 }, { 127, 64 } };
    for (auto [step, factor] : factors)
        EXPECT_EQ (d.decimationFactors[step], factor) << step;
}

TEST (SampleDataContainer, ClearOfOneLayerKeepsRecordsUntilTheyAreUnused)
{
    SampleDataContainer store;
    giveAudio (store, *store.addNewMapping (0), "/a.wav", 10);
    giveAudio (store, *store.addNewMapping (1), "/b.wav", 10);
    giveAudio (store, *store.addNewMapping (1), "/a.wav", 10);

    // Clearing a layer drops its zones but no audio, so both records survive until the separate
    // clean-up below.
    store.clear (1);
    EXPECT_EQ (store.getNumMappings (1), 0);
    EXPECT_EQ (store.getNumSampleData(), 2);

    store.removeUnusedSamples();
    ASSERT_EQ (store.getNumSampleData(), 1);
    EXPECT_EQ (store.getSampleData (0)->url, "/a.wav");
}

TEST (SampleDataContainer, RemoveUnusedDeletesNeighboursInOneCallAndKeepsPinned)
{
    SampleDataContainer store;
    auto* m = store.addNewMapping (0);
    // Three unused records in a row: a loop that erases one and then steps forward would skip its
    // neighbour.
    store.create ("/1.wav");
    store.create ("/2.wav");
    store.create ("/3.wav");
    giveAudio (store, *m, "/used.wav", 4);
    auto* pinned = store.create ("/pinned.wav");
    store.pin (pinned);

    store.removeUnusedSamples();
    ASSERT_EQ (store.getNumSampleData(), 2);
    EXPECT_EQ (store.getSampleData (0)->url, "/used.wav");
    EXPECT_EQ (store.getSampleData (1), pinned);

    store.unpin (pinned);
    store.removeUnusedSamples();
    EXPECT_EQ (store.getNumSampleData(), 1);
}

TEST (SampleDataContainer, ClearSampleDataUnlinksZones)
{
    SampleDataContainer store;
    auto* m = store.addNewMapping (2);
    giveAudio (store, *m, "/a.wav", 100);
    store.clearSampleData();
    EXPECT_EQ (store.getNumSampleData(), 0);
    // The records are gone, so a pointer left in the zone would dangle. The zone itself stays in
    // its layer.
    EXPECT_EQ (m->sampleData, nullptr);
    EXPECT_EQ (m->length, 0);
    EXPECT_EQ (store.getNumMappings (2), 1);
}

TEST (SampleDataContainer, ClearEmptiesEverything)
{
    SampleDataContainer store;
    store.clear();
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ (store.getNumMappings (layer), 0);
    giveAudio (store, *store.addNewMapping (3), "/a.wav", 10);
    store.clear();
    EXPECT_EQ (store.getNumMappings (3), 0);
    EXPECT_EQ (store.getNumSampleData(), 0);
    EXPECT_EQ (store.getMapping (3, 0), nullptr);
}

TEST (KivSampleLoaderQueries, FirstPlayableZoneAnswersTheNote)
{
    SampleDataContainer store;
    KivSampleLoader loader (store, nullptr);

    // The zones are added in search order, and the first three each have a reason to be passed
    // over. This one covers all keys but is still loading.
    auto* loadingZone = store.addNewMapping (0);
    loadingZone->lowkey = 0;
    loadingZone->highkey = 127;
    giveAudio (store, *loadingZone, "/a.wav", 10);
    loadingZone->loading = true;

    auto* reversedVelocity = store.addNewMapping (0);
    // No velocity lies in a range from 10 to 5, so this zone can't match although its default keys
    // include 60.
    reversedVelocity->velocitystart = 10;
    reversedVelocity->velocityend = 5;
    giveAudio (store, *reversedVelocity, "/a.wav", 10);

    auto* silent = store.addNewMapping (0); // no audio
    silent->lowkey = 48;
    silent->highkey = 72;

    auto* zone = store.addNewMapping (0);
    zone->lowkey = 48;
    zone->highkey = 72;
    zone->velocitystart = 90;
    giveAudio (store, *zone, "/b.wav", 10);

    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 60, 100), zone);
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 72, 127), zone);
    // Velocity 89 is one below the zone's start. The answer is then the loader's default mapping
    // and not null.
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 60, 89), loader.defaultMapping.get());
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 7, 7), loader.defaultMapping.get());
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 100, 100), loader.defaultMapping.get());
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (1, 60, 100), loader.defaultMapping.get());
    EXPECT_EQ (loader.defaultMapping->length, 0);

    loadingZone->loading = false;
    // Two zones now fit the note, and the one added first wins.
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 60, 100), loadingZone);
}

TEST (KivSampleLoaderQueries, NoteQueryNeverWaitsForTheLoaderLock)
{
    SampleDataContainer store;
    KivSampleLoader loader (store, nullptr);
    auto* zone = store.addNewMapping (0);
    giveAudio (store, *zone, "/a.wav", 10);

    std::atomic<bool> held { false }, release { false };
    // The lock is recursive, so holding it on this thread would not block the query. Another
    // thread has to own it.
    std::thread holder (
        [&]
        {
            const KivRecursiveMutex::ScopedLockType sl (loader.lock);
            held = true;
            while (! release)
                std::this_thread::yield();
        });
    while (! held)
        std::this_thread::yield();

    // A query that waited for the lock would hang here, since release is set afterwards. An ASSERT
    // that failed would return with the thread still joinable, and its destructor would end the
    // process.
    EXPECT_EQ (loader.getPlayingMappingByMidiNote (0, 60, 100), zone);
    release = true;
    holder.join();
}

TEST (KivSampleLoaderQueries, IndexExistenceHighestNote)
{
    SampleDataContainer store;
    KivSampleLoader loader (store, nullptr);
    EXPECT_EQ (loader.getHighestNote (0), 59);

    auto* a = store.addNewMapping (0);
    auto* b = store.addNewMapping (0);
    auto* other = store.addNewMapping (1);
    a->highkey = 0;
    b->highkey = 0;
    EXPECT_EQ (loader.getHighestNote (0), 59);
    a->highkey = 72;
    b->highkey = 84;
    EXPECT_EQ (loader.getHighestNote (0), 84);

    EXPECT_EQ (loader.getMappedSampleIndex (0, *b), 1);
    // A zone from another layer gives 0, the same as the first zone does; mappedSampleExists()
    // tells the two apart.
    EXPECT_EQ (loader.getMappedSampleIndex (0, *other), 0);
    EXPECT_TRUE (loader.mappedSampleExists (0, b));
    EXPECT_FALSE (loader.mappedSampleExists (0, other));
    EXPECT_FALSE (loader.mappedSampleExists (0, nullptr));
}

TEST (KivSampleLoaderQueries, SliceGroupIsOrderedByStartAndIgnoresCase)
{
    SampleDataContainer store;
    KivSampleLoader loader (store, nullptr);
    // Added out of order: sorted by start, the group is slices[1], slices[2], slices[0].
    const int starts[] = { 5000, 0, 2500 };
    MappedSample* slices[3];

    for (int i = 0; i < 3; ++i)
    {
        slices[i] = store.addNewMapping (0);
        slices[i]->slice = true;
        slices[i]->startsample = starts[i];
        slices[i]->url = i == 2 ? "/Loops/Break.wav" : "/loops/break.wav";
    }

    auto* whole = store.addNewMapping (0);
    whole->url = "/loops/break.wav";
    auto* otherFile = store.addNewMapping (0);
    otherFile->slice = true;
    otherFile->url = "/loops/other.wav";

    juce::Array<MappedSample*> group;
    loader.getMappedSamplesOfSliceGroup (0, slices[0], group);
    ASSERT_EQ (group.size(), 3);
    EXPECT_EQ (group[0], slices[1]);
    EXPECT_EQ (group[1], slices[2]);
    EXPECT_EQ (group[2], slices[0]);
}

TEST (KivSampleLoader, OverlapRepeatsTheFirstFloats)
{
    std::vector<float> audio;
    EXPECT_EQ (KivSampleLoader::addOverlapSamples (&audio), 0);
    EXPECT_TRUE (audio.empty());

    for (int i = 0; i < 40; ++i)
        audio.push_back ((float) i);
    // The return value is the number of floats appended, which the record needs to tell audio from
    // overlap.
    EXPECT_EQ (KivSampleLoader::addOverlapSamples (&audio), 32);
    ASSERT_EQ (audio.size(), 72u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (audio[(size_t) (40 + i)], (float) i);

    // Shorter than the overlap: the contents repeat periodically.
    std::vector<float> tiny { 1.0f, 2.0f, 3.0f, 4.0f };
    // 32 more floats take eight rounds through these 4, so the copy has to wrap at the old size.
    // Index 35 holds 35 % 4 + 1 = 4.
    KivSampleLoader::addOverlapSamples (&tiny);
    ASSERT_EQ (tiny.size(), 36u);
    for (size_t i = 0; i < tiny.size(); ++i)
        EXPECT_EQ (tiny[i], (float) (i % 4 + 1));
}
