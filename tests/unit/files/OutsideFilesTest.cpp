// Files from outside that are no regular files, and saving onto a full disk.
#include "FilesTestSupport.h"
#include "support/KivFifoWatchdog.h"
#include "core/processor/KivCore.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"
#include "core/KivMicrotuning.h"
#include "core/KivStateXml.h"
#include "core/KivText.h"
#include "platform/sf2/SF2File.h"
#include "samples/KivWavCipher.h"
#include "samples/PresetSelector.h"
#include "samples/Sf2Importer.h"
#include "samples/SliceMidiExport.h"
#include "samples/SfzExporter.h"
#include "samples/SfzImporter.h"
#include "state/settings/KivProperties.h"
#include "state/KivStateTracker.h"
#include "ui/browser/KivFileNavigation.h"
#include "ui/panels/ColourDialog.h"
#include "ui/panels/ColourThemeFile.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace filestest;

namespace
{
// The four things that can stand where a file is expected.
enum class Special
{
    fifo,
    device,
    folder,
    socket
};

const char* nameOf (Special s)
{
    switch (s)
    {
        case Special::fifo: return "FIFO";
        case Special::device: return "device";
        case Special::folder: return "folder";
        case Special::socket: return "socket";
    }
    return "";
}

// Makes `file` a FIFO, a device that never ends (a node of its own like
// /dev/zero where the system lets us make one, else a link to /dev/zero), a
// folder or a bound Unix socket. The socket stays bound while `socketFd` is
// open. A node of its own keeps a faulty writer from replacing the system's.
bool makeSpecial (const juce::File& file, Special kind, int& socketFd)
{
    file.deleteRecursively();
    file.getParentDirectory().createDirectory();
    const auto path = file.getFullPathName();

    switch (kind)
    {
        case Special::fifo: return ::mkfifo (path.toRawUTF8(), 0600) == 0;
        case Special::device:
            return ::mknod (path.toRawUTF8(), S_IFCHR | 0600, makedev (1, 5)) == 0 ||
                   ::symlink ("/dev/zero", path.toRawUTF8()) == 0;
        case Special::folder: return file.createDirectory().wasOk();
        case Special::socket:
        {
            socketFd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            if (socketFd < 0 || (size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
                return false;
            std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
            return ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        }
    }
    return false;
}

using kivtest::returnsWithinASecond;

struct SpecialFile
{
    SpecialFile (const juce::File& f, Special kind) : file (f) { made = makeSpecial (file, kind, socketFd); }
    ~SpecialFile()
    {
        if (socketFd >= 0)
            ::close (socketFd);
        file.deleteRecursively();
    }
    juce::File file;
    int socketFd = -1;
    bool made = false;
};
} // namespace

// Each kind of outside file: the reader gets a FIFO, a device, a folder and a
// socket in the file's place, comes back at once and says it in its own words.
TEST (OutsideFiles, WhatIsNoRegularFileIsRefusedWithTheKindsText)
{
    TempFolder tmp;
    KivCore core;
    TestPlayer player;
    auto* zone = player.loader.addMapping (0);
    KivMicrotuning tuning { "/nonexistent/kiv-tests/libMTS.so" };
    ColourDialog dialog (core, nullptr, nullptr);
    juce::String reported;
    dialog.errorReporter.presenter = [&reported] (const juce::String& m)
    {
        reported = m;
    };

    struct Kind
    {
        const char* name;
        const char* fileName;
        // Reads the file and returns the text the user is given.
        std::function<juce::String (const juce::File&)> read;
        juce::String expected; // the text starts with this
        // For a folder or a socket, where the kind sees no file at all.
        juce::String expectedWithoutFile = expected;
    };

    const Kind kinds[] {
        { "preset", "lead.kivsmpl",
          [&] (const juce::File& f)
          {
              core.stateTracker->clearLastMessage();
              core.loadPresetByFile (f, true);
              return core.stateTracker->getLastMessage();
          },
          "KIV-Sampler: Preset not loaded: The file \"lead.kivsmpl\" could not be read." },
        { "SFZ", "kit.sfz",
          [] (const juce::File& f)
          {
              SfzImporter importer;
              SfzParseResult result;
              return importer.parseFile (f, 0, result).getErrorMessage();
          },
          "Cannot open SFZ file: " },
        { "SoundFont 2", "bank.sf2",
          [] (const juce::File& f)
          {
              sfzero::SF2File sf2;
              return sf2.read (f).getErrorMessage();
          },
          "Cannot open SF2 file" },
        { "tuning", "scale.tun",
          [&] (const juce::File& f)
          {
              tuning.tuningName = "kept";
              const bool loaded = tuning.loadTuningFile (f, static_cast<juce::PropertySet*> (nullptr));
              return loaded || tuning.tuningName != "kept" ? juce::String ("loaded") : juce::String ("not loaded");
          },
          "not loaded" },
        { "colour theme", "theme.kivsamplercolor",
          [&] (const juce::File& f)
          {
              // A theme that can't be read changes nothing, without a message.
              reported.clear();
              const bool loaded = dialog.loadFromFile (f);
              return loaded || reported.isNotEmpty() ? juce::String ("loaded") : juce::String ("not loaded");
          },
          "not loaded" },
        { "sample", "kick.wav",
          [&] (const juce::File& f)
          {
              player.loader.loadSampleOrRomAsync (f.getFullPathName(), zone, false, true);
              return zone->statusText;
          },
          "Invalid Format", "File not found" },
        { "kivwav sample", "kick.kivwav",
          [&] (const juce::File& f)
          {
              player.loader.loadSampleOrRomAsync (f.getFullPathName(), zone, false, true);
              return zone->statusText;
          },
          "Invalid Format", "File not found" },
    };

    for (auto special : { Special::fifo, Special::device, Special::folder, Special::socket })
    {
        for (auto& kind : kinds)
        {
            SpecialFile file (tmp.file (kind.fileName), special);
            ASSERT_TRUE (file.made) << nameOf (special);

            juce::String text;
            EXPECT_TRUE (returnsWithinASecond (file.file, [&] { text = kind.read (file.file); }))
                << kind.name << " waited on a " << nameOf (special);
            const bool noFile = special == Special::folder || special == Special::socket;
            const auto& expected = noFile && kind.expectedWithoutFile.isNotEmpty() ? kind.expectedWithoutFile : kind.expected;
            EXPECT_TRUE (text.startsWith (expected)) << kind.name << ", " << nameOf (special) << ": " << text;
        }
    }
}

// The favourites, the settings file and the listings have no message of their
// own: a special file there reads as nothing and is left out.
TEST (OutsideFiles, ListsAndSettingsPassOverWhatIsNoRegularFile)
{
    TempFolder tmp;

    for (auto special : { Special::fifo, Special::device, Special::folder, Special::socket })
    {
        SCOPED_TRACE (nameOf (special));
        const auto settingsFile =
            juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vemora/KIV-Sampler.xml");
        settingsFile.getSiblingFile ("KIV-Sampler.xml.broken").deleteRecursively();

        {
            SpecialFile file (settingsFile, special);
            ASSERT_TRUE (file.made);
            std::unique_ptr<KivProperties> properties;
            EXPECT_TRUE (returnsWithinASecond (file.file, [&] { properties = std::make_unique<KivProperties>(); }));
            // Set aside for the user; a fresh file takes its place.
            EXPECT_TRUE (settingsFile.getSiblingFile ("KIV-Sampler.xml.broken").exists());
            properties->setProperty ("kivtest", "1");
            EXPECT_TRUE (KivFileReader::isRegularFile (settingsFile));

            const auto favourites = juce::File (properties->getConfigurationDirectory()).getChildFile ("kits_favorites.txt");
            SpecialFile list (favourites, special);
            ASSERT_TRUE (list.made);
            juce::StringArray entries { "x" };
            EXPECT_TRUE (returnsWithinASecond (list.file, [&] { entries = properties->getFavorites ("kits_favorites.txt"); }));
            EXPECT_TRUE (entries.isEmpty());
        }

        // Stepping and the browser's listing pass over it.
        const auto a = tmp.file ("presets/a.kivsmpl"), c = tmp.file ("presets/c.kivsmpl");
        a.getParentDirectory().createDirectory();
        ASSERT_TRUE (a.replaceWithText ("<a/>"));
        ASSERT_TRUE (c.replaceWithText ("<c/>"));
        SpecialFile b (tmp.file ("presets/b.kivsmpl"), special);
        ASSERT_TRUE (b.made);
        SpecialFile sample (tmp.file ("presets/b.wav"), special);
        ASSERT_TRUE (sample.made);

        EXPECT_EQ (PresetSelector::getSteppableFiles (a.getParentDirectory()), juce::Array<juce::File> ({ a, c }));

        for (bool kits : { true, false })
        {
            std::vector<KivFileListComponent::ListedFile> rows;
            KivFileNavigation::listFolder (a.getParentDirectory(), kits, rows, [] { return false; });
            juce::Array<juce::File> listed;
            for (const auto& row : rows)
                listed.add (row.file);
            EXPECT_EQ (listed.contains (a), kits);
            if (special == Special::folder) // a folder stays listed as a folder
                continue;
            EXPECT_FALSE (listed.contains (b.file));
            EXPECT_FALSE (listed.contains (sample.file));
        }
    }
}

// A settings file set aside once before keeps its place: the next one that
// is no regular file is set aside beside it, never read.
TEST (OutsideFiles, ASettingsFileIsSetAsideWhenTheAsideNameIsTaken)
{
    const auto settingsFile =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vemora/KIV-Sampler.xml");
    const auto earlier = settingsFile.getSiblingFile ("KIV-Sampler.xml.broken");

    for (auto special : { Special::fifo, Special::device, Special::socket })
    {
        SCOPED_TRACE (nameOf (special));
        // The framework takes a socket for a folder, and can't remove it.
        std::filesystem::remove_all (settingsFile.getParentDirectory().getFullPathName().toStdString());
        ASSERT_TRUE (earlier.getChildFile ("kept.xml").create().wasOk());

        SpecialFile file (settingsFile, special);
        ASSERT_TRUE (file.made);
        std::unique_ptr<KivProperties> properties;
        EXPECT_TRUE (returnsWithinASecond (file.file, [&] { properties = std::make_unique<KivProperties>(); }));
        properties.reset();

        EXPECT_TRUE (KivFileReader::isRegularFile (settingsFile));
        EXPECT_TRUE (earlier.getChildFile ("kept.xml").existsAsFile());
        EXPECT_EQ (
            settingsFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "KIV-Sampler.xml*"), 3)
            << "the settings file, the earlier aside and the new one";
    }
    std::filesystem::remove_all (settingsFile.getParentDirectory().getFullPathName().toStdString());
}

// A settings folder that can't be written holds a FIFO, a device or a socket
// in the settings file's place: it can't be set aside, so it is not read at
// all; the instrument starts within a second on its defaults and says that
// its settings can't be saved. The folder is locked with its mode, or (for
// root, whom modes don't stop) with the file system's immutable flag; where
// neither keeps a rename out, the case can't be made here.
TEST (OutsideFiles, ASettingsFileThatCantBeSetAsideIsNotRead)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vemora");
    const auto settingsFile = folder.getChildFile ("KIV-Sampler.xml");

    struct Lock
    {
        explicit Lock (const juce::File& f) : path (f.getFullPathName())
        {
            ::chmod (path.toRawUTF8(), 0555);
            const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0)
                ::close (fd);
        }
        ~Lock()
        {
            const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (immutable && fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
            {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close (fd);
            ::chmod (path.toRawUTF8(), 0755);
        }
        bool keepsRenamesOut() const
        {
            const auto probe = path + "/KIV-Sampler.probe";
            return ::rename (probe.toRawUTF8(), (probe + "2").toRawUTF8()) != 0 && errno != ENOENT;
        }
        juce::String path;
        bool immutable = false;
    };

    for (auto special : { Special::fifo, Special::device, Special::socket })
    {
        SCOPED_TRACE (nameOf (special));
        std::filesystem::remove_all (folder.getFullPathName().toStdString());
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("KIV-Sampler.probe").create().wasOk());
        SpecialFile file (settingsFile, special);
        ASSERT_TRUE (file.made);

        {
            const Lock lock (folder);
            if (! lock.keepsRenamesOut())
                GTEST_SKIP() << "neither the folder's mode nor the immutable flag keeps a rename out here";

            std::unique_ptr<KivProperties> properties;
            EXPECT_TRUE (returnsWithinASecond (file.file, [&] { properties = std::make_unique<KivProperties>(); }));
            ASSERT_NE (properties, nullptr);
            EXPECT_EQ (properties->getSettingsFile(), settingsFile);

            juce::String told;
            properties->onSaveFailed = [&] (const juce::String& title, const juce::String& text)
            {
                told = title + ": " + text;
            };
            properties->setProperty ("scale", "1.5");
            EXPECT_EQ (properties->getProperty ("scale", {}), "1.5");
            EXPECT_TRUE (told.startsWith ("KIV-Sampler: Settings not saved: The settings could not be written to")) << told;
            EXPECT_TRUE (returnsWithinASecond (file.file, [&] { properties.reset(); }));
        }
        EXPECT_TRUE (settingsFile.exists() && ! KivFileReader::isRegularFile (settingsFile)) << "the node stays as it was";
    }
    std::filesystem::remove_all (folder.getFullPathName().toStdString());
}

// What is no regular file is refused from a look at the path, before any
// open: opening some devices does something (a tape rewinds). A FIFO shows
// it, as its opens can be watched.
TEST (OutsideFiles, TheReaderNeverOpensWhatIsNoRegularFile)
{
    TempFolder tmp;
    const auto fifo = tmp.file ("pipe.sfz"), plain = tmp.file ("plain.sfz");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (plain.replaceWithText ("<region> sample=a.wav"));

    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, tmp.dir.getFullPathName().toRawUTF8(), IN_OPEN), 0);

    juce::MemoryBlock data;
    KivFileReader::Outcome outcome;
    EXPECT_EQ (KivFileReader::readAll (fifo, 1024, data), KivFileReader::Outcome::notRegular);
    EXPECT_EQ (KivFileReader::open (fifo, 1024, outcome), nullptr);
    EXPECT_EQ (KivFileReader::readAll (plain, 1024, data), KivFileReader::Outcome::ok);

    juce::StringArray opened;
    alignas (inotify_event) char events[4096];
    for (ssize_t got; (got = ::read (watch, events, sizeof (events))) > 0;)
        for (ssize_t at = 0; at < got;)
        {
            const auto* e = reinterpret_cast<const inotify_event*> (events + at);
            if (e->len > 0)
                opened.add (e->name);
            at += (ssize_t) sizeof (inotify_event) + e->len;
        }
    ::close (watch);

    EXPECT_FALSE (opened.contains ("pipe.sfz")) << opened.joinIntoString (", ");
    EXPECT_TRUE (opened.contains ("plain.sfz")) << opened.joinIntoString (", ");
}

TEST (OutsideFiles, TheReaderBoundsAndStops)
{
    TempFolder tmp;
    const auto file = tmp.file ("data.bin");
    juce::MemoryBlock bytes (300000);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) (i * 7);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::MemoryBlock read;
    EXPECT_EQ (KivFileReader::readAll (file, (juce::int64) bytes.getSize(), read), KivFileReader::Outcome::ok);
    EXPECT_EQ (read, bytes);
    EXPECT_EQ (KivFileReader::readAll (file, (juce::int64) bytes.getSize() - 1, read), KivFileReader::Outcome::tooBig);
    EXPECT_EQ (read.getSize(), 0u);
    EXPECT_EQ (KivFileReader::readAll (tmp.file ("none"), 100, read), KivFileReader::Outcome::notFound);

    int asked = 0;
    EXPECT_EQ (KivFileReader::readAll (file, 1 << 20, read, [&] { return ++asked > 2; }), KivFileReader::Outcome::stopped);
    EXPECT_EQ (read.getSize(), 0u);

    KivFileReader::Outcome outcome;
    auto stream = KivFileReader::open (file, 1 << 20, outcome);
    ASSERT_NE (stream, nullptr);
    EXPECT_EQ (stream->getTotalLength(), (juce::int64) bytes.getSize());
    ASSERT_TRUE (stream->setPosition (1000));
    char piece[10];
    ASSERT_EQ (stream->read (piece, 10), 10);
    EXPECT_EQ (std::memcmp (piece, static_cast<const char*> (bytes.getData()) + 1000, 10), 0);

    bool stop = false;
    auto stoppable = KivFileReader::open (file, 1 << 20, outcome, [&stop] { return stop; });
    ASSERT_NE (stoppable, nullptr);
    stop = true;
    EXPECT_EQ (stoppable->read (piece, 10), 0);
    // A stopped stream reads as exhausted: the framework's readers skip
    // chunks by reading until it is, and would otherwise never return.
    EXPECT_TRUE (stoppable->isExhausted());
    stoppable->skipNextBytes (200000);
}

namespace
{
// The disk is "full" once a file passes `bytes`: the kernel's file size limit
// refuses every write beyond it, as a disk with that much room would.
struct FreeSpace
{
    explicit FreeSpace (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FreeSpace()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Some 20 KB of text that is no file any writer makes.
juce::MemoryBlock oldContent()
{
    juce::String text;
    for (int i = 0; i < 2000; ++i)
        text << "old line " << i << "\n";
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

// Every writer, on a disk with 0 to 32 KB free in 4 KB steps: the new file is
// complete, or the old one is untouched and the user is told; no temporary
// file is left.
TEST (OutsideFiles, AWriterOnAFullDiskKeepsTheOldFile)
{
    TempFolder tmp;
    KivCore core;
    auto* properties = core.getKivProperties();
    ASSERT_NE (properties, nullptr);
    TestPlayer player;
    for (int i = 0; i < 300; ++i)
    {
        auto* m = player.loader.addMapping (0);
        m->url = tmp.file ("samples/zone" + juce::String (i) + ".wav").getFullPathName();
    }
    ColourDialog dialog (core, nullptr, nullptr);
    KivWavCipher cipher;
    juce::MemoryBlock wavImage (30000);
    for (size_t i = 0; i < wavImage.getSize(); ++i)
        wavImage[i] = (char) (i * 13);

    juce::String told;
    int timesTold = 0;
    dialog.errorReporter.presenter = [&] (const juce::String& m)
    {
        told = m, ++timesTold;
    };
    properties->onSaveFailed = [&] (const juce::String& title, const juce::String& text)
    {
        told = title + ": " + text, ++timesTold;
    };

    juce::StringArray favourites;
    for (int i = 0; i < 600; ++i)
        favourites.add ("4294901760;/some/folder/number/" + juce::String (i));

    struct Writer
    {
        const char* name;
        juce::File target;
        // Writes the new file; true when it reports success.
        std::function<bool()> write;
        // Whether a file read back is the complete new one.
        std::function<bool (const juce::MemoryBlock&)> isComplete;
        juce::String expectedText; // what the user is told on failure (starts with)
        bool toldOnce = false;     // told on the first failure only, until a save succeeds
    };

    const auto presetTarget = tmp.file ("presets/Lead.kivsmpl");
    const auto sfzTarget = tmp.file ("sfz/layer.sfz");
    const auto themeTarget = tmp.file ("themes/t.kivsamplercolor");
    const auto kivwavTarget = tmp.file ("converted/s.kivwav");
    const auto settingsFile = properties->getUserSettings()->getFile();
    const auto favouritesFile = juce::File (properties->getConfigurationDirectory()).getChildFile ("kits_favorites.txt");

    juce::String settingsValue;
    juce::String expectedSfz;
    {
        juce::File written;
        ASSERT_TRUE (SfzExporter::exportLayer (
                         player.loader, 0, sfzTarget, [] (const juce::File&) { return true; }, written)
                         .wasOk());
        expectedSfz = KivText::readFile (sfzTarget).value_or ("");
        ASSERT_GT (expectedSfz.length(), 28000);
    }

    const Writer writers[] {
        { "preset", presetTarget,
          [&]
          {
              core.stateTracker->clearLastMessage();
              core.savePreset (presetTarget);
              told = core.stateTracker->getLastMessage();
              timesTold += told.isNotEmpty();
              return told.isEmpty();
          },
          [&] (const juce::MemoryBlock& bytes)
          {
              auto root = KivStateXml::parseText (KivText::fromBytes (bytes));
              return root != nullptr && root->getNumChildElements() > 0 &&
                     KivText::fromBytes (bytes).endsWith ("</" + root->getTagName() + ">\r\n");
          },
          "KIV-Sampler: Preset not saved: The preset could not be written to" },
        { "settings file", settingsFile,
          [&]
          {
              settingsValue = "value " + juce::String (juce::Random::getSystemRandom().nextInt()) +
                              juce::String::repeatedString ("x", 20000);
              properties->setProperty ("kivtest", settingsValue);
              return ! properties->getUserSettings()->needsToBeSaved();
          },
          [&] (const juce::MemoryBlock& bytes)
          {
              auto root = juce::parseXML (KivText::fromBytes (bytes));
              if (root == nullptr)
                  return false;
              for (auto* e : root->getChildIterator())
                  if (e->getStringAttribute ("name") == "kivtest")
                      return e->getStringAttribute ("val") == settingsValue;
              return false;
          },
          "KIV-Sampler: Settings not saved: The settings could not be written to", true },
        { "favourites", favouritesFile, [&] { return properties->saveKitsFavorites (favourites, "kits_favorites.txt"); },
          [&] (const juce::MemoryBlock& bytes) { return KivText::fromBytes (bytes) == favourites.joinIntoString ("\r\n"); },
          "KIV-Sampler: Favorites not saved: The favorites could not be written to" },
        { "colour theme", themeTarget, [&] { return dialog.saveToFile (themeTarget); },
          [&] (const juce::MemoryBlock& bytes) { return ColourThemeFile::fromText (KivText::fromBytes (bytes)).has_value(); },
          "The colors could not be written to" },
        { "SFZ export", sfzTarget,
          [&]
          {
              juce::File written;
              const auto result = SfzExporter::exportLayer (
                  player.loader, 0, sfzTarget, [] (const juce::File&) { return true; }, written);
              told = result.getErrorMessage();
              timesTold += result.failed();
              return result.wasOk();
          },
          [&] (const juce::MemoryBlock& bytes) { return KivText::fromBytes (bytes) == expectedSfz; }, "Cannot write SFZ file: " },
        { "converted sample", kivwavTarget,
          [&]
          {
              const bool ok = cipher.writeFile (wavImage, kivwavTarget);
              // Its caller, the sample converter, words the failure.
              told = ok ? juce::String() : juce::String ("Could not convert");
              timesTold += ! ok;
              return ok;
          },
          [&] (const juce::MemoryBlock& bytes)
          {
              juce::MemoryBlock back (bytes);
              cipher.decipher (back);
              return back == wavImage;
          },
          "Could not convert" },
    };

    for (auto& writer : writers)
    {
        SCOPED_TRACE (writer.name);
        const auto folder = writer.target.getParentDirectory();
        folder.createDirectory();
        const auto old = oldContent();
        bool failedBefore = false;
        timesTold = 0;

        for (rlim_t free = 0; free <= 32 * 1024; free += 4 * 1024)
        {
            SCOPED_TRACE (juce::String ((int) free / 1024) + " KB free");
            ASSERT_TRUE (writer.target.replaceWithData (old.getData(), old.getSize()));
            const auto before = namesIn (folder);
            told.clear();
            const int toldBefore = timesTold;

            bool reported;
            {
                FreeSpace space (free);
                reported = writer.write();
            }

            const auto now = contentOf (writer.target);
            if (writer.isComplete (now))
            {
                EXPECT_TRUE (reported);
                failedBefore = false;
            }
            else
            {
                EXPECT_EQ (now, old) << "neither the new file nor the old one";
                EXPECT_FALSE (reported);
                if (writer.toldOnce && failedBefore)
                    EXPECT_EQ (timesTold, toldBefore) << "told again";
                else
                    EXPECT_TRUE (told.startsWith (writer.expectedText)) << told;
                failedBefore = true;
            }
            EXPECT_EQ (namesIn (folder), before) << "a temporary file was left";
        }

        // With room enough it is written.
        EXPECT_TRUE (writer.write());
        EXPECT_TRUE (writer.isComplete (contentOf (writer.target)));
    }
}

// A settings change that could not be saved is tried once more when the
// instrument closes; on a disk that is still full that last try, too, leaves
// the old file as it was (the framework's own save would cut it short).
TEST (OutsideFiles, ClosingOnAFullDiskKeepsTheOldSettings)
{
    const auto oldValue = juce::String::repeatedString ("o", 20000);
    const auto newValue = juce::String::repeatedString ("n", 28000);

    for (rlim_t free = 0; free <= 32 * 1024; free += 4 * 1024)
    {
        SCOPED_TRACE (juce::String ((int) free / 1024) + " KB free");
        auto properties = std::make_unique<KivProperties>();
        const auto file = properties->getUserSettings()->getFile();
        properties->setProperty ("kivtest", oldValue);
        const auto old = contentOf (file);
        const auto before = namesIn (file.getParentDirectory());
        ASSERT_TRUE (KivText::fromBytes (old).contains (oldValue));

        {
            FreeSpace space (free);
            properties->setProperty ("kivtest", newValue);
            properties.reset();
        }

        const auto now = contentOf (file);
        const auto text = KivText::fromBytes (now);
        const bool complete = text.contains (newValue) && text.endsWith ("</PROPERTIES>\r\n");
        EXPECT_TRUE (complete || now == old) << now.getSize() << " bytes";
        EXPECT_EQ (namesIn (file.getParentDirectory()), before);
        file.deleteFile();
    }
}

TEST (OutsideFiles, TheWriterReplacesOnlyAfterACompleteWrite)
{
    TempFolder tmp;
    const auto target = tmp.file ("t.txt");

    // A failing producer leaves the old file and nothing else.
    ASSERT_TRUE (target.replaceWithText ("old"));
    ::chmod (target.getFullPathName().toRawUTF8(), 0640);
    EXPECT_TRUE (
        KivFileWriter::replace (target, [] (juce::OutputStream& out) { return out.writeString ("half") && false; }).failed());
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (tmp.dir), juce::StringArray ({ "t.txt" }));

    // The new file keeps the old one's permissions.
    EXPECT_TRUE (KivFileWriter::replaceWithText (target, "new").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new");
    struct stat info;
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u);

    // A new file gets what the user's mask leaves, as an ordinary open gives.
    for (const auto [mask, expected] : { std::pair<mode_t, mode_t> { 022, 0644 }, { 077, 0600 }, { 002, 0664 } })
    {
        const auto fresh = tmp.file ("fresh" + juce::String ((int) mask) + ".txt");
        const auto previous = ::umask (mask);
        const bool written = KivFileWriter::replaceWithText (fresh, "new").wasOk();
        ::umask (previous);
        ASSERT_TRUE (written);
        ASSERT_EQ (::stat (fresh.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, expected) << "mask " << std::oct << mask;
    }

    // Saving over a link replaces the file it names, the link stays.
    const auto real = tmp.file ("real.txt"), link = tmp.file ("link.txt");
    ASSERT_TRUE (real.replaceWithText ("real"));
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (KivFileWriter::replaceWithText (link, "through the link").wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (real.loadFileAsString(), "through the link");

    // A link to a FIFO, a device or a socket: the node stays, nothing is written.
    for (auto special : { Special::fifo, Special::device, Special::socket })
    {
        SCOPED_TRACE (nameOf (special));
        SpecialFile node (tmp.file ("node"), special);
        ASSERT_TRUE (node.made);
        const auto nodeLink = tmp.file ("node-link.txt");
        ASSERT_EQ (::symlink (node.file.getFullPathName().toRawUTF8(), nodeLink.getFullPathName().toRawUTF8()), 0);
        struct stat before, after;
        ASSERT_EQ (::lstat (node.file.getFullPathName().toRawUTF8(), &before), 0);
        EXPECT_TRUE (KivFileWriter::replaceWithText (nodeLink, "x").failed());
        EXPECT_TRUE (KivFileWriter::replaceWithText (node.file, "x").failed());
        ASSERT_EQ (::lstat (node.file.getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_EQ (after.st_ino, before.st_ino);
        EXPECT_EQ (after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        nodeLink.deleteFile();
    }

    // A folder, or a folder that isn't there, is no target.
    EXPECT_TRUE (KivFileWriter::replaceWithText (tmp.dir, "x").failed());
    EXPECT_TRUE (KivFileWriter::replaceWithText (tmp.file ("none/x.txt"), "x").failed());
}

// The writers that only ever make new files (slice MIDI, the samples of a
// SoundFont 2 import): on a full disk they make none, and leave nothing.
TEST (OutsideFiles, AWriterOfNewFilesOnAFullDiskLeavesNoBrokenFile)
{
    TempFolder tmp;
    TestPlayer player;
    juce::Array<MappedSample*> slices;
    for (int i = 0; i < 4; ++i)
    {
        auto* m = player.loader.addMapping (1);
        m->url = "/samples/loop.wav";
        m->slice = true;
        m->sampleRate = 44100.0f;
        m->rootkey = 60 + i;
        m->startsample = i * 22050;
        m->endsample = (i + 1) * 22050 - 1;
        slices.add (m);
    }
    const auto midiFolder = tmp.file ("midi"), wavFolder = tmp.file ("wav");
    midiFolder.createDirectory();
    wavFolder.createDirectory();
    SliceMidiExport exporter (midiFolder);
    juce::MemoryBlock image (30000);
    for (size_t i = 0; i < image.getSize(); ++i)
        image[i] = (char) (i * 31);

    for (rlim_t free = 0; free <= 32 * 1024; free += 4 * 1024)
    {
        SCOPED_TRACE (juce::String ((int) free / 1024) + " KB free");
        juce::File midi, wav;
        juce::Result wavResult = juce::Result::ok();
        {
            FreeSpace space (free);
            midi = exporter.writeFile (*player.loader.sampleLoader, 1, slices[0], 120.0f);
            wavResult = LoadSf2AllByFileName::writeNewFile (image, wavFolder.getChildFile ("s.wav"), wav);
        }

        // A MIDI file is there complete (a few hundred bytes), or not at all.
        if (midi != juce::File())
            EXPECT_EQ (namesIn (midiFolder), juce::StringArray ({ midi.getFileName() }));
        else
            EXPECT_TRUE (namesIn (midiFolder).isEmpty()) << namesIn (midiFolder).joinIntoString (",");

        if (wavResult.wasOk())
        {
            EXPECT_EQ (contentOf (wav), image);
            EXPECT_EQ (namesIn (wavFolder), juce::StringArray ({ wav.getFileName() }));
            wav.deleteFile();
        }
        else
        {
            EXPECT_TRUE (wavResult.getErrorMessage().isNotEmpty());
            EXPECT_TRUE (namesIn (wavFolder).isEmpty()) << namesIn (wavFolder).joinIntoString (",");
        }
        EXPECT_EQ (free == 0, midi == juce::File());
        EXPECT_EQ (free >= 32 * 1024, wavResult.wasOk());
    }
}
