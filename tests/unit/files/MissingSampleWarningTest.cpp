#include "FilesTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/SearchSamplesInDirectoryThread.h"
#include "state/settings/KivProperties.h"
#include <sys/stat.h>
#include <unistd.h>

using namespace filestest;

namespace
{
juce::OwnedArray<SampleMappingWithLoader> recordsFor (std::vector<std::unique_ptr<MappedSample>>& zones, int count)
{
    juce::OwnedArray<SampleMappingWithLoader> records;
    for (int i = 0; i < count; ++i)
    {
        zones.push_back (std::make_unique<MappedSample>());
        zones.back()->url = "/lost/s" + juce::String (i + 1) + ".wav";
        records.add (new SampleMappingWithLoader { zones.back().get(), nullptr, 0 });
    }
    return records;
}

struct Warning : TestPlayer
{
    std::vector<RecordingPresenter::Shown> shown;
    bool enabled = true;
    juce::String folder;
    MissingSampleSearch search { loader };
    SampleNotFoundWarning warning { loader,
                                    engine.paramHelper,
                                    search,
                                    { [this] { return enabled; },
                                      [this]
                                      {
                                          return folder;
                                      } } };

    Warning() { warning.setPresenter (std::make_unique<RecordingPresenter> (shown)); }

    MappedSample* missingZone (int layer, const juce::String& url)
    {
        auto* m = loader.addMapping (layer);
        m->url = url;
        engine.paramHelper.allSamplesFound = false;
        return m;
    }

    void requestAndWait()
    {
        warning.request();
        ASSERT_TRUE (waitForJobs (loader));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
};
} // namespace

TEST (MissingSampleWarning, TheBoxListsAtMostSevenPaths)
{
    const juce::String intro = "Please open KIV-Sampler and fix following sample paths:\r\n\r\n";
    std::vector<std::unique_ptr<MappedSample>> zones;

    {
        const auto box = MissingSamples::buildWarning (recordsFor (zones, 7), {});
        juce::String expected = intro;
        for (int i = 1; i <= 7; ++i)
            expected << "/lost/s" << i << ".wav\r\n";
        EXPECT_EQ (box.message, expected);
        EXPECT_EQ (box.title, "KIV-Sampler: Missing samples");
        EXPECT_EQ (box.buttons, juce::StringArray ({ "OK" }));
    }
    {
        const auto box = MissingSamples::buildWarning (recordsFor (zones, 8), {});
        juce::String expected = intro;
        for (int i = 1; i <= 7; ++i)
            expected << "/lost/s" << i << ".wav\r\n";
        expected << "more...\r\n";
        EXPECT_EQ (box.message, expected);
    }
    {
        const auto box = MissingSamples::buildWarning (recordsFor (zones, 0), {});
        EXPECT_EQ (box.message, intro);
    }
}

TEST (MissingSampleWarning, AnExistingFolderIsOfferedForASearch)
{
    TempFolder tmp;
    std::vector<std::unique_ptr<MappedSample>> zones;
    const auto records = recordsFor (zones, 1);

    const auto box = MissingSamples::buildWarning (records, tmp.dir.getFullPathName() + "/");
    EXPECT_EQ (box.message, "Please open KIV-Sampler and fix following sample paths:\r\n\r\n/lost/s1.wav\r\n\r\n\r\n"
                            "Do you want to look for the samples in this path?\r\n" +
                                tmp.dir.getFullPathName());
    EXPECT_EQ (box.buttons, juce::StringArray ({ "NO", "YES" }));
    EXPECT_EQ (box.searchFolder, tmp.dir);

    for (auto folder : { juce::String(), tmp.file ("gone").getFullPathName() })
    {
        const auto plain = MissingSamples::buildWarning (records, folder);
        EXPECT_EQ (plain.buttons, juce::StringArray ({ "OK" }));
        EXPECT_FALSE (plain.message.contains ("Do you want"));
    }
}

TEST (MissingSampleWarning, OnlyZonesWithAStoredPathToNothingAreMissing)
{
    TempFolder tmp;
    const auto present = writeToneWav (tmp.file ("here.wav"), 100);
    TestPlayer p;
    auto* rom = p.zone (0, "Sine", false);
    rom->isromsample = true;
    p.zone (0, {}, false);
    p.zone (1, present.getFullPathName());
    p.zone (1, tmp.dir.getFullPathName(), false); // a folder exists too
    auto* lostB = p.zone (1, "/nowhere/b.wav", false);
    auto* lostRelative = p.zone (3, "relative/never/there.wav", false);
    auto* lostA = p.zone (0, "/nowhere/a.wav", false);
    auto* romName = p.zone (2, "Noise", false); // a built-in name on a file zone is a path
    juce::ignoreUnused (romName);

    juce::OwnedArray<SampleMappingWithLoader> missing;
    MissingSamples::getInvalidSampleMappingsWithLoader (p.loader, missing);
    ASSERT_EQ (missing.size(), 4);
    EXPECT_EQ (missing[0]->mapping, lostA);
    EXPECT_EQ (missing[1]->mapping, lostB);
    EXPECT_EQ (missing[2]->mapping, romName);
    EXPECT_EQ (missing[3]->mapping, lostRelative);
    EXPECT_EQ (missing[0]->loader, &p.loader);
}

TEST (MissingSampleWarning, TheStoredFolderEndsWithASlash)
{
    EXPECT_EQ (MissingSamples::toStoredSearchFolder ("/home/u/samples"), "/home/u/samples/");
    EXPECT_EQ (MissingSamples::toStoredSearchFolder ("/home/u/samples/"), "/home/u/samples/");
    EXPECT_EQ (MissingSamples::getSampleFileName ("D:\\kits\\kick.wav"), "kick.wav");
    EXPECT_EQ (MissingSamples::getSampleFileName ("/a/b/snare.aif"), "snare.aif");
}

TEST (MissingSampleWarning, NoBoxWhenSwitchedOffOrEverythingWasFound)
{
    Warning w;
    w.missingZone (0, "/nowhere/kick.wav");
    w.enabled = false;
    w.requestAndWait();
    EXPECT_TRUE (w.shown.empty());

    w.enabled = true;
    w.engine.paramHelper.allSamplesFound = true;
    w.requestAndWait();
    EXPECT_TRUE (w.shown.empty());

    w.engine.paramHelper.allSamplesFound = false;
    w.requestAndWait();
    ASSERT_EQ (w.shown.size(), 1u);
    EXPECT_TRUE (w.shown[0].box.message.contains ("/nowhere/kick.wav"));
}

TEST (MissingSampleWarning, TheCheckWaitsForTheRestoreJob)
{
    TempFolder tmp;
    Warning w;
    auto* zone = w.loader.addMapping (1);
    {
        JobBlocker restore (w.loader);
        // The restore's job, still queued, will find the zone's file missing.
        w.loader.loadSampleOrRom ("/nowhere/pad.wav", zone, false);
        w.warning.request();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (w.shown.empty());
        zone->url = "/nowhere/pad.wav";
    }
    ASSERT_TRUE (waitForJobs (w.loader));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_EQ (w.shown.size(), 1u);
    EXPECT_TRUE (w.shown[0].box.message.contains ("/nowhere/pad.wav"));
}

TEST (MissingSampleWarning, YesSearchesTheOfferedFolderAndNoChangesNothing)
{
    TempFolder tmp;
    const auto moved = writeToneWav (tmp.file ("moved/deeper/kick.wav"), 321);

    for (auto answer : { "NO", "YES" })
    {
        SCOPED_TRACE (answer);
        Warning w;
        w.folder = tmp.dir.getFullPathName() + "/";
        auto* zone = w.missingZone (2, "/old/disk/kick.wav");
        w.requestAndWait();
        ASSERT_EQ (w.shown.size(), 1u);
        const auto& box = w.shown[0].box;
        ASSERT_EQ (box.buttons, juce::StringArray ({ "NO", "YES" }));

        w.shown[0].onButton (box.buttons.indexOf (answer));
        EXPECT_TRUE (w.search.getThread().waitForThreadToExit (20000));
        if (juce::String (answer) == "YES")
        {
            EXPECT_EQ (zone->url, moved.getFullPathName());
            EXPECT_EQ (zone->length, 321);
        }
        else
        {
            EXPECT_EQ (zone->url, "/old/disk/kick.wav");
            EXPECT_FALSE (w.search.isSearching());
        }
        EXPECT_EQ (w.processor.depth, 0);
    }
}

TEST (MissingSampleWarning, AWarningGoneBeforeItsJobRanDoesNothing)
{
    TestPlayer p;
    MissingSampleSearch search (p.loader);
    std::vector<RecordingPresenter::Shown> shown;
    p.engine.paramHelper.allSamplesFound = false;
    {
        JobBlocker hold (p.loader);
        auto w = std::make_unique<SampleNotFoundWarning> (p.loader, p.engine.paramHelper, search,
                                                          SampleNotFoundWarning::Settings {});
        w->setPresenter (std::make_unique<RecordingPresenter> (shown));
        w->request();
        w.reset();
    }
    ASSERT_TRUE (waitForJobs (p.loader));
    EXPECT_TRUE (shown.empty());
}

TEST (MissingSampleWarning, TheProcessorStoresTheSearchedFolder)
{
    KivCore core;
    auto* properties = core.getKivProperties();
    if (properties == nullptr)
        GTEST_SKIP() << "the processor has no settings holder yet";

    TempFolder tmp;
    core.setSampleNotFoundDirectory (tmp.dir.getFullPathName());
    EXPECT_EQ (properties->getProperty (sampleNotFoundDirectoryProperty, {}), tmp.dir.getFullPathName() + "/");
    EXPECT_EQ (properties->readFileProperty (sampleNotFoundDirectoryProperty), tmp.dir.getFullPathName() + "/");
}

// A sample that is there but can't be read is as missing as one that isn't
// there: the box lists both, each with why.
TEST (MissingSampleWarning, ZonesWhoseSampleDidNotLoadAreListedWithWhy)
{
    TempFolder tmp;
    Warning w;

    const auto corrupt = tmp.file ("corrupt.wav");
    ASSERT_TRUE (corrupt.replaceWithText ("RIFF but no wave at all"));
    const auto pipe = tmp.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto device = tmp.file ("device.wav");
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);
    const auto folder = tmp.file ("folder.wav");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto good = writeToneWav (tmp.file ("good.wav"), 100);

    auto* corruptZone = w.zone (0, corrupt.getFullPathName());
    for (auto& file : { pipe, device, folder, good })
        w.zone (0, file.getFullPathName());
    w.zone (1, "/nowhere/gone.wav");
    ASSERT_FALSE (w.engine.paramHelper.allSamplesFound);

    w.requestAndWait();
    ASSERT_EQ (w.shown.size(), 1u);
    const auto& message = w.shown[0].box.message;
    for (auto& file : { corrupt, pipe, device })
        EXPECT_TRUE (message.contains (file.getFullPathName() + " (Invalid Format)\r\n")) << message;
    EXPECT_TRUE (message.contains (folder.getFullPathName() + " (File not found)\r\n")) << message;
    EXPECT_TRUE (message.contains ("/nowhere/gone.wav (File not found)\r\n")) << message;
    EXPECT_FALSE (message.contains (good.getFullPathName())) << message;

    // Loaded again from a readable file, a zone is no longer listed.
    corrupt.deleteFile();
    writeToneWav (corrupt, 100);
    w.loader.loadSampleOrRomAsync (corrupt.getFullPathName(), corruptZone, false, true);
    juce::OwnedArray<SampleMappingWithLoader> missing;
    MissingSamples::getInvalidSampleMappingsWithLoader (w.loader, missing);
    EXPECT_EQ (missing.size(), 4);
    for (auto* record : missing)
        EXPECT_NE (record->mapping->url, corrupt.getFullPathName());
}
