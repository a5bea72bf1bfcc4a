/*
 * Checks how samples are copied next to a preset, or written as kivwav files next to their WAVs,
 * and how the zones follow. A typical test makes a temporary folder, gives the fake core a preset
 * path, adds zones and calls run(), where false copies and true converts. It then compares three
 * things that must agree: the counts and errors in the result, the state of the zones, and the
 * files left on disk. The preset path has to be set before run(), because an empty one means there
 * is no folder to copy to. One test calls the temporary-file helper directly instead.
 */
#include "FilesTestSupport.h"
#include "support/KivFifoWatchdog.h"
#include "core/IPresetSelectorInterface.h"
#include "samples/SampleFileManager.h"
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <sys/resource.h>

using namespace filestest;

namespace
{
// The processor as the copy sees it: a loader, the preset's path and a save
// that only records where it would write.
struct FakeCore final : IPresetSelectorInterface
{
    explicit FakeCore (KivAudioDataLoader& l) : loader (l) {}

    void savePreset (juce::File file) override { saved.add (file.getFullPathName()); }
    KivAudioDataLoader* getAudioDataLoader() override { return &loader; }
    // The overrides that return null or empty values carry no state. What the tests steer or
    // observe passes through the loader, programPath and saved.
    Params* getParams() override { return nullptr; }
    KivProperties* getKivProperties() override { return nullptr; }
    juce::String getDefaultPresetDirectory() override { return {}; }
    juce::String getProgramFullPath() override { return programPath; }
    void loadPresetByFile (juce::File, bool) override {}
    bool setStateInformationFromXml (juce::XmlElement*, juce::String, juce::String) override { return false; }
    std::unique_ptr<juce::XmlElement> getCurrentProgramStateInformationAsXml (juce::String, juce::String) override { return {}; }
    std::unique_ptr<juce::XmlElement> getStateInformationAsXml() override { return {}; }
    juce::String getProgramNameInternal() override { return {}; }
    ParamHelper* getParamHelper() override { return nullptr; }
    void stopPreview() override {}
    void playPreview (juce::File, float) override {}
    void changeProgramName (int, const juce::String&) override {}
    void loadDefaultPreset() override {}

    KivAudioDataLoader& loader;
    // Empty until a test sets it, which stands for a preset that was never saved.
    juce::String programPath;
    // Holds one entry per savePreset call, in call order, so a test can check both how often and
    // where the preset was saved.
    juce::StringArray saved;
};

struct Files : TestPlayer
{
    // The base class is built before this member and destroyed after it, so the loader reference
    // held by the core stays valid for the core's whole life.
    FakeCore core { loader };

    SampleFileManager::Result run (bool toKivwav) { return SampleFileManager::copySamplesToPresetDirectory (core, toKivwav); }
};

// Counts the files directly in dir, without subfolders. The first search skips hidden files and
// the second takes only names starting with a dot, so a folder with kick.wav and .tmp gives 1 + 1
// = 2.
int countFiles (const juce::File& dir)
{
    return dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") +
           dir.getNumberOfChildFiles (juce::File::findFiles, ".*"); // hidden leftovers count too
}

// Writes past a few hundred bytes fail while this lives (also for root).
struct SmallFileLimit
{
    SmallFileLimit()
    {
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // By default this signal ends the process when a write crosses the limit. Ignoring it
        // turns that into an ordinary write error, and it has to be ignored before the limit is
        // lowered.
        previous = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit changes. An unprivileged process can't raise a lowered hard limit
        // again, so the destructor could not restore it.
        small.rlim_cur = 512;
        ::setrlimit (RLIMIT_FSIZE, &small);
    }
    // Undoes the constructor in reverse: the limit goes back up while the signal is still ignored,
    // so no write in between can end the process. Both settings apply to the whole process, so
    // keep the lifetime of this object short.
    ~SmallFileLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
    }

    rlimit saved {};
    void (*previous) (int) = nullptr;
};
} // namespace

// With programPath left empty the run counts as a success, yet the zone keeps its original file
// and no save is recorded.
TEST (CopySamples, ANeverSavedPresetCopiesAndSavesNothing)
{
    TempFolder tmp;
    Files f;
    auto* zone = f.zone (0, writeToneWav (tmp.file ("src/kick.wav"), 200).getFullPathName());
    const auto result = f.run (false);
    EXPECT_TRUE (result.succeeded());
    EXPECT_TRUE (f.core.saved.isEmpty());
    EXPECT_EQ (zone->url, tmp.file ("src/kick.wav").getFullPathName());
}

// Mixes three kinds of zone: an existing sample file, a ROM and a path that doesn't exist. Only
// the first is copied, and the other two neither change nor make the run fail.
TEST (CopySamples, SamplesMoveBesideThePresetWhichIsSavedAgain)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("presets/My Sound.kivsmpl").getFullPathName();
    tmp.file ("presets").createDirectory();
    const auto src = writeToneWav (tmp.file ("lib/kick.wav"), 300);
    auto* zone = f.zone (1, src.getFullPathName());
    // These points differ from the full range of the 300 frames, so a reload that reset them would
    // show up below.
    zone->startsample = 10;
    zone->endsample = 250;
    // The url of a ROM is a bare name and not a path, so there is no file to copy and it must come
    // through unchanged.
    auto* rom = f.loader.addMapping (2);
    f.loader.loadSampleOrRomAsync ("Saw", rom, true, false);
    auto* lost = f.zone (3, "/nowhere/gone.wav", false);

    const auto result = f.run (false);
    EXPECT_TRUE (result.succeeded()) << result.getErrorText();
    EXPECT_EQ (result.filesWritten, 1);

    const auto copy = tmp.file ("presets/kick.wav");
    EXPECT_TRUE (copy.hasIdenticalContentTo (src));
    EXPECT_EQ (zone->url, copy.getFullPathName());
    EXPECT_EQ (zone->length, 300);
    EXPECT_EQ (zone->startsample, 10); // points kept
    EXPECT_EQ (zone->endsample, 250);
    EXPECT_EQ (rom->url, "Saw");
    EXPECT_EQ (lost->url, "/nowhere/gone.wav");
    // Expects exactly one save, to the path the preset already had.
    EXPECT_EQ (f.core.saved, juce::StringArray ({ f.core.programPath }));
    EXPECT_EQ (countFiles (tmp.file ("presets")), 1); // no temporary file left
}

TEST (CopySamples, ASampleAlreadyBesideThePresetIsOnlyReloaded)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    const auto src = writeToneWav (tmp.file ("p/kick.wav"), 300);
    auto* zone = f.zone (0, src.getFullPathName());
    const auto before = src.getLastModificationTime();

    const auto result = f.run (false);
    EXPECT_EQ (result.filesWritten, 0);
    // The zone counts as repointed even though its url ends up the same, because it goes through
    // the reload without any file being written.
    EXPECT_EQ (result.zonesRepointed, 1);
    EXPECT_EQ (zone->url, src.getFullPathName());
    EXPECT_EQ (src.getLastModificationTime(), before);
    EXPECT_EQ (countFiles (tmp.file ("p")), 1);
}

TEST (CopySamples, SameNamesFromOtherFoldersGetTheirOwnFilesAndNothingForeignIsReplaced)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    // A file of another preset already has the name.
    const auto foreign = writeToneWav (tmp.file ("p/kick.wav"), 111, 9);
    // The bytes are kept from before the run, since an overwrite in place would leave the name and
    // the file count unchanged.
    juce::MemoryBlock foreignBytes;
    foreign.loadFileAsData (foreignBytes);

    const auto a = writeToneWav (tmp.file ("drums1/kick.wav"), 200, 1);
    const auto b = writeToneWav (tmp.file ("drums2/kick.wav"), 400, 2);
    auto* za = f.zone (0, a.getFullPathName());
    auto* zb = f.zone (1, b.getFullPathName());
    auto* za2 = f.zone (2, a.getFullPathName()); // the same file in a second zone

    const auto result = f.run (false);
    EXPECT_TRUE (result.succeeded()) << result.getErrorText();
    // Three zones but two distinct sources: a and b are each written once, and the second zone on
    // a shares the copy made for the first.
    EXPECT_EQ (result.filesWritten, 2);
    EXPECT_EQ (result.filesReused, 1);

    juce::MemoryBlock now;
    foreign.loadFileAsData (now);
    EXPECT_EQ (now, foreignBytes);
    // kick.wav is taken by the foreign file, so a gets number 2. That name is then taken too, so b
    // gets number 3.
    EXPECT_EQ (za->url, tmp.file ("p/kick (2).wav").getFullPathName());
    EXPECT_EQ (zb->url, tmp.file ("p/kick (3).wav").getFullPathName());
    EXPECT_EQ (za2->url, za->url);
    EXPECT_EQ (za->length, 200);
    EXPECT_EQ (zb->length, 400);

    // Copying again writes nothing new.
    const auto again = f.run (false);
    // The zones now point into the preset's folder, so the count stays at three: the foreign file
    // and the two copies.
    EXPECT_EQ (again.filesWritten, 0);
    EXPECT_EQ (countFiles (tmp.file ("p")), 3);
}

TEST (CopySamples, AFailedCopyIsReportedAndTheZoneStays)
{
    TempFolder tmp;
    Files f;
    tmp.file ("p").createDirectory();
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    const auto src = writeToneWav (tmp.file ("lib/kick.wav"), 300);
    auto* zone = f.zone (0, src.getFullPathName());

    // Declared outside the block so that the file size limit is lifted again before the checks run
    // and print.
    SampleFileManager::Result result;
    {
        SmallFileLimit diskFull;
        result = f.run (false);
    }
    // Neither a partial copy nor a hidden temporary file may remain after the failure.
    EXPECT_EQ (countFiles (tmp.file ("p")), 0);
    ASSERT_EQ (result.errors.size(), 1);
    EXPECT_TRUE (result.errors[0].startsWith ("Could not copy " + src.getFullPathName()));
    EXPECT_EQ (zone->url, src.getFullPathName());
    EXPECT_EQ (zone->length, 300);
}

// The sample exists but the preset's folder doesn't. The run must fail without creating that
// folder and without saving the preset.
TEST (CopySamples, AMissingPresetFolderIsReported)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("gone/x.kivsmpl").getFullPathName();
    f.zone (0, writeToneWav (tmp.file ("lib/kick.wav"), 300).getFullPathName());
    const auto result = f.run (false);
    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (f.core.saved.isEmpty());
    EXPECT_FALSE (tmp.file ("gone").exists());
}

//==============================================================================
TEST (ConvertSamples, AKivwavKeepsTheSizeLeavesTheTailPlainAndPlaysTheSame)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    tmp.file ("p").createDirectory();
    // 16-bit mono, 1001 frames: 44 + 2002 bytes, 6 of them after the last block.
    const auto wav = writeToneWav (tmp.file ("drums/kick.WAV"), 1001, 3, 1);
    // Without leftover bytes the tail comparison below would compare nothing and pass for any
    // output.
    ASSERT_NE (wav.getSize() % 8, 0);
    auto* zone = f.zone (0, wav.getFullPathName());
    zone->loopstartsample = 5;
    zone->loopendsample = 900;
    // A copy taken before the run, because the reload may replace the zone's sample data.
    std::vector<float> original (zone->sampleData->audio);

    const auto result = f.run (true);
    EXPECT_TRUE (result.succeeded()) << result.getErrorText();

    // The converted file lands beside its WAV in drums, not in the preset's folder p.
    const auto kivwav = tmp.file ("drums/kick.kivwav");
    ASSERT_TRUE (kivwav.existsAsFile());
    EXPECT_TRUE (wav.existsAsFile()); // the WAV stays
    EXPECT_EQ (kivwav.getSize(), wav.getSize());

    juce::MemoryBlock plain, ciphered;
    wav.loadFileAsData (plain);
    kivwav.loadFileAsData (ciphered);
    // For the 2046 bytes here, tail is 6 and whole is 2040, which is 255 blocks of 8. The last 6
    // bytes must equal the WAV's, while the first 2040 must differ somewhere.
    const auto tail = plain.getSize() % 8;
    const auto whole = plain.getSize() - tail;
    EXPECT_EQ (std::memcmp ((const char*) plain.getData() + whole, (const char*) ciphered.getData() + whole, tail), 0);
    EXPECT_NE (std::memcmp (plain.getData(), ciphered.getData(), whole), 0);

    EXPECT_EQ (zone->url, kivwav.getFullPathName());
    EXPECT_EQ (zone->length, 1001);
    EXPECT_EQ (zone->loopstartsample, 5);
    EXPECT_EQ (zone->loopendsample, 900);
    ASSERT_NE (zone->sampleData, nullptr);
    EXPECT_EQ (zone->sampleData->audio, original);
    EXPECT_EQ (f.core.saved.size(), 1);
    EXPECT_EQ (countFiles (tmp.file ("drums")), 2);
}

TEST (ConvertSamples, OnlyWavFilesAreConverted)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    tmp.file ("p").createDirectory();
    const auto aiff = tmp.file ("s/pad.aiff");
    {
        tmp.file ("s").createDirectory();
        juce::AudioBuffer<float> buffer (1, 300);
        buffer.clear();
        juce::AiffAudioFormat format;
        // The writer owns the stream, and its destruction at the end of this block completes and
        // closes the file before a zone loads it.
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (new juce::FileOutputStream (aiff), 44100, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (buffer, 0, 300);
    }
    auto* zAiff = f.zone (0, aiff.getFullPathName());
    auto* rom = f.loader.addMapping (1);
    f.loader.loadSampleOrRomAsync ("Pulse", rom, true, false);

    const auto result = f.run (true);
    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.filesWritten, 0);
    EXPECT_EQ (zAiff->url, aiff.getFullPathName());
    EXPECT_EQ (rom->url, "Pulse");
    EXPECT_EQ (countFiles (tmp.file ("s")), 1);
}

TEST (ConvertSamples, ASecondRunKeepsItsOwnFileAndAForeignKivwavIsNotReplaced)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    tmp.file ("p").createDirectory();
    const auto wav = writeToneWav (tmp.file ("s/snare.wav"), 500, 4);
    // Occupies the name the conversion would pick first. Its 19 bytes can't be a conversion of the
    // WAV, as a kivwav has the same size as its source.
    writeBytes (tmp.file ("s/snare.kivwav"), "someone else's file", 19);
    auto* zone = f.zone (0, wav.getFullPathName());

    const auto first = f.run (true);
    EXPECT_EQ (first.filesWritten, 1);
    EXPECT_EQ (tmp.file ("s/snare.kivwav").getSize(), 19);
    EXPECT_EQ (zone->url, tmp.file ("s/snare (2).kivwav").getFullPathName());
    EXPECT_EQ (zone->length, 500);

    // The zone now plays a kivwav: nothing more to convert. A zone still on
    // the WAV finds the file the first run wrote.
    auto* other = f.zone (1, wav.getFullPathName());
    const auto second = f.run (true);
    EXPECT_EQ (second.filesWritten, 0);
    // The zone on the WAV is matched to snare (2).kivwav by way of the occupied first name, so the
    // folder keeps three files: the WAV, the foreign file and the one conversion.
    EXPECT_EQ (second.filesReused, 1);
    EXPECT_EQ (other->url, zone->url);
    EXPECT_EQ (countFiles (tmp.file ("s")), 3);
}

TEST (ConvertSamples, AFailedWriteIsReportedAndTheZoneStaysOnTheWav)
{
    TempFolder tmp;
    Files f;
    f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
    tmp.file ("p").createDirectory();
    const auto wav = writeToneWav (tmp.file ("s/hat.wav"), 200);
    auto* zone = f.zone (0, wav.getFullPathName());

    SampleFileManager::Result result;
    {
        SmallFileLimit diskFull;
        result = f.run (true);
    }
    // Only the source WAV is left in its folder, so the failed conversion cleaned up after itself.
    EXPECT_EQ (countFiles (tmp.file ("s")), 1);
    ASSERT_EQ (result.errors.size(), 1);
    EXPECT_TRUE (result.errors[0].startsWith ("Could not convert"));
    EXPECT_EQ (zone->url, wav.getFullPathName());
    EXPECT_EQ (zone->length, 200);
}

TEST (ConvertSamples, TheTemporaryFileNeverReplacesAFileThatAppeared)
{
    TempFolder tmp;
    const auto target = tmp.file ("t.kivwav");
    // The first callback fills the temporary file and the second checks it. Both report success
    // here, so the false result can only come from the target that appeared in the meantime.
    const bool moved = SampleFileManager::writeThroughTemporaryFile (
        target,
        [&] (const juce::File& temp)
        {
            // Someone else creates the target while ours is being written.
            writeBytes (target, "theirs", 6);
            return temp.replaceWithText ("ours");
        },
        [] (const juce::File&) { return true; });

    EXPECT_FALSE (moved);
    EXPECT_EQ (target.loadFileAsString(), "theirs");
    // The one file left is the target with the other writer's content. The temporary file is gone.
    EXPECT_EQ (countFiles (tmp.dir), 1);

    // A check that fails leaves nothing behind either.
    EXPECT_FALSE (SampleFileManager::writeThroughTemporaryFile (
        tmp.file ("u.kivwav"), [] (const juce::File& temp) { return temp.replaceWithText ("x"); },
        [] (const juce::File&) { return false; }));
    EXPECT_FALSE (tmp.file ("u.kivwav").exists());
    EXPECT_EQ (countFiles (tmp.dir), 1);
}

// A FIFO where a sample or a copy of it is expected is never opened for
// comparing: the copy goes on at once (a FIFO's open waits for a writer).
TEST (CopySamples, AFifoInASamplesOrACopysPlaceIsNeverWaitedOn)
{
    struct Case
    {
        const char* what;
        bool sampleIsFifo; // else the copy's name holds a FIFO
    };

    for (const auto& c : { Case { "sample", true }, Case { "copy", false } })
    {
        SCOPED_TRACE (c.what);
        // Created anew for each case, so the FIFO of the first can't be found by the second.
        TempFolder tmp;
        Files f;
        tmp.file ("p").createDirectory();
        tmp.file ("lib").createDirectory();
        f.core.programPath = tmp.file ("p/x.kivsmpl").getFullPathName();
        // Both empty, so that the sizes alone can't tell them apart.
        const auto source = tmp.file ("lib/kick.wav"), copy = tmp.file ("p/kick.wav");
        const auto fifo = c.sampleIsFifo ? source : copy;
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        // Puts an empty regular file in the other place, so each case pairs one FIFO with one
        // ordinary file.
        ASSERT_TRUE ((c.sampleIsFifo ? copy : source).create().wasOk());
        f.zone (0, source.getFullPathName(), false);

        SampleFileManager::Result result;
        EXPECT_TRUE (kivtest::returnsWithinASecond (fifo, [&] { result = f.run (false); })) << "waited on the FIFO";
        // A FIFO must not pass as an identical copy, although both sides report a size of zero.
        EXPECT_EQ (result.filesReused, 0);
    }
}
