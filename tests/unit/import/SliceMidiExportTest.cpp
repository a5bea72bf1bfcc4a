/*
 * Exercises SliceMidiExport by writing real files into a temporary folder and checking what lands
 * on disk. Slices fills layer 1 of a fake loader with a known group of slices, and readEvents
 * decodes the written bytes by itself, so the expected notes don't depend on the exporter's own
 * code. The tests start with timing and byte layout, then cover requests that must write nothing,
 * replacement of slices on another thread, reuse of one file during a drag, and failed writes.
 * Since the tests count the files in the folder, each temporary folder serves a single test or
 * loop pass.
 */
#include "ImportTestSupport.h"
#include "samples/SliceMidiExport.h"
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace importtest;

namespace
{
// Four slices of one 44100 Hz sample on keys 60 to 63, starting at 0, 0.5,
// 1 and 1.5 seconds, each ending one frame before the next starts; added to
// the layer in the order given.
struct Slices
{
    FakeSelector p;
    // Holds the mappings in the order they were added, not by key: with order { 2, 0, 3, 1 },
    // zones[0] is the slice on key 62.
    juce::Array<MappedSample*> zones;

    explicit Slices (std::vector<int> order = { 0, 1, 2, 3 })
    {
        for (int i : order)
        {
            auto* m = p.loader.addMapping (1);
            m->url = "/samples/loop.wav";
            m->slice = true;
            m->sampleRate = 44100.0f;
            m->rootkey = 60 + i;
            m->startsample = i * 22050;
            // The end frame belongs to the slice: slice 1 covers 22050 to 44099, and slice 2
            // starts at 44100.
            m->endsample = (i + 1) * 22050 - 1;
            zones.add (m);
        }
    }
};

struct Event
{
    int tick;
    int status;
    // For a meta event (status 0xff) this holds the meta type instead, and velocity is 0.
    int note;
    int velocity;
};

// Reads the track back as absolute ticks with raw status bytes.
std::vector<Event> readEvents (const juce::File& file, short& division, int& format, int& tracks)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* b = static_cast<const juce::uint8*> (data.getData());
    std::vector<Event> events;
    // 22 bytes are the 14-byte file header plus the 8-byte track header. Anything shorter or
    // without the magic gives no events and leaves the output arguments as they were, so callers
    // must initialise them.
    if (data.getSize() < 22 || std::memcmp (b, "MThd", 4) != 0)
        return events;

    // MIDI header fields are big-endian: the division bytes 0x03 0xc0 give 3 * 256 + 192 = 960.
    format = (b[8] << 8) | b[9];
    tracks = (b[10] << 8) | b[11];
    division = (short) ((b[12] << 8) | b[13]);

    size_t pos = 22; // after "MTrk" and its length
    // Both carry over between events: tick sums the deltas, and status is kept for events that
    // leave out their status byte.
    int tick = 0, status = 0;
    // Runs to the end of the data and ignores the track length, which works only while the file
    // holds a single track.
    while (pos < data.getSize())
    {
        int delta = 0;
        while (pos < data.getSize())
        {
            const int c = b[pos++];
            // A delta time comes in groups of seven bits, high group first, with the top bit set
            // on all but the last byte. 960 is stored as 0x87 0x40: 7, then 7 * 128 + 64.
            delta = (delta << 7) | (c & 0x7f);
            if ((c & 0x80) == 0)
                break;
        }
        tick += delta;
        if (b[pos] == 0xff)
        {
            events.push_back ({ tick, 0xff, b[pos + 1], 0 });
            // Skips 0xff, the type, the length byte and the payload. End of track has length 0, so
            // it takes three bytes.
            pos += 3 + b[pos + 2];
            continue;
        }
        // A byte below 0x80 is already data: the previous status applies again (running status).
        if (b[pos] & 0x80)
            status = b[pos++];
        // Takes two data bytes for each channel message, which is right for note on and note off
        // but not for messages such as program change.
        events.push_back ({ tick, status, b[pos], b[pos + 1] });
        pos += 2;
    }
    return events;
}
} // namespace

TEST (SliceMidiExport, WritesOneNotePerSliceAtTheHostTempo)
{
    struct Case
    {
        float bpm;
        std::vector<int> order;
        // At 120 bpm half a second is one beat, 960 ticks; at 60 bpm it is half a beat, 480 ticks.
        int ticksPerSlice;
    };
    const Case cases[] = { { 120.0f, { 0, 1, 2, 3 }, 960 },
                           { 60.0f, { 0, 1, 2, 3 }, 480 },
                           { 120.0f, { 2, 0, 3, 1 }, 960 },
                           { 0.0f, { 0, 1, 2, 3 }, 960 } /* no tempo yet: 120 */ };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        TempFolder tmp;
        Slices s (c.order);
        SliceMidiExport exporter (tmp.dir);
        // One slice stands for its whole group. In the shuffled case this is key 62, yet all four
        // slices must come out, sorted by time.
        const auto file = exporter.writeFile (*s.p.loader.sampleLoader, 1, s.zones[0], c.bpm);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), tmp.dir);
        EXPECT_TRUE (SliceMidiExport::isExportFileName (file.getFileName())) << file.getFileName();

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const juce::uint8 header[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x03, 0xc0, 'M', 'T', 'r', 'k' };
        ASSERT_GE (data.getSize(), sizeof (header));
        EXPECT_EQ (std::memcmp (data.getData(), header, sizeof (header)), 0);

        // Only needed to call the reader; the byte comparison above already covers the values in
        // the header.
        short division = 0;
        int format = 0, tracks = 0;
        const auto events = readEvents (file, division, format, tracks);
        // Four note ons, four note offs and the end of track. This must be an ASSERT, because the
        // checks below index up to events[8].
        ASSERT_EQ (events.size(), 9u);
        for (int i = 0; i < 4; ++i)
        {
            // Slice i-1's note off at the same tick comes first, then slice i's note on.
            const auto& on = events[(size_t) (2 * i)];
            const auto& off = events[(size_t) (2 * i + 1)];
            EXPECT_EQ (on.tick, i * c.ticksPerSlice);
            EXPECT_EQ (on.status, 0x90);
            EXPECT_EQ (on.note, 60 + i);
            EXPECT_EQ (on.velocity, 127);
            EXPECT_EQ (off.tick, (i + 1) * c.ticksPerSlice);
            EXPECT_EQ (off.status, 0x80);
            EXPECT_EQ (off.note, 60 + i);
            EXPECT_EQ (off.velocity, 127);
        }
        EXPECT_EQ (events[8].status, 0xff);
        EXPECT_EQ (events[8].note, 0x2f); // end of track
        // The track ends on the last note off, so its length is exactly four slices: 3840 ticks at
        // 120 bpm, with no tail.
        EXPECT_EQ (events[8].tick, 4 * c.ticksPerSlice);
    }
}

TEST (SliceMidiExport, NothingToExportGivesNoFile)
{
    TempFolder tmp;
    Slices s;
    SliceMidiExport exporter (tmp.dir);
    // This one sits in the same layer, but has another url and is never marked as a slice here.
    auto* other = s.p.loader.addMapping (1);
    other->url = "/samples/other.wav";

    EXPECT_EQ (exporter.writeFile (*s.p.loader.sampleLoader, 1, nullptr, 120.0f), juce::File());
    EXPECT_EQ (exporter.writeFile (*s.p.loader.sampleLoader, 1, other, 120.0f), juce::File());
    // The group is looked for in the given layer only.
    EXPECT_EQ (exporter.writeFile (*s.p.loader.sampleLoader, 0, s.zones[0], 120.0f), juce::File());
    // Counted after all three calls, so none of them may leave even an empty file behind.
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (SliceMidiExport, AMappingNoLongerInTheLayerExportsNothing)
{
    TempFolder tmp;
    Slices s;
    SliceMidiExport exporter (tmp.dir);
    // A slice of the same sample that a restore has taken out of the layer.
    MappedSample gone;
    // The url and the slice flag match the group in the layer, so those alone must not be enough
    // to start an export.
    gone.url = "/samples/loop.wav";
    gone.slice = true;
    EXPECT_EQ (exporter.writeFile (*s.p.loader.sampleLoader, 1, &gone, 120.0f), juce::File());
    EXPECT_NE (exporter.writeFile (*s.p.loader.sampleLoader, 1, s.zones[0], 120.0f), juce::File());
}

// A state restore replaces the slices on another thread while the editor
// drags the MIDI file out: the export reads every slice under the lock.
TEST (SliceMidiExport, ExportWhileAnotherThreadReplacesTheSlices)
{
    TempFolder tmp;
    Slices s;
    SliceMidiExport exporter (tmp.dir);
    auto& loader = *s.p.loader.sampleLoader;
    auto& store = s.p.store();
    std::atomic<bool> stop { false };
    std::thread restore (
        [&]
        {
            for (int round = 0; ! stop.load(); ++round)
            {
                // Both locks are held until the round ends, so a thread holding either one never
                // sees the list between the removal and the refilled mapping.
                const KivRecursiveMutex::ScopedLockType l (loader.lock);
                const KivRecursiveMutex::ScopedLockType c (store.lock);
                auto& list = store.layers[1];
                // Only the last entry is swapped. The main thread keeps using zones[0], which must
                // stay in the list; the pointer in zones[3] is out of date after the first round.
                list.remove (list.size() - 1, true);
                auto* m = store.addNewMapping (1);
                m->url = "/samples/loop.wav";
                m->slice = true;
                m->sampleRate = 44100.0f;
                m->rootkey = 60 + round % 4;
                m->startsample = (round % 4) * 22050;
                m->endsample = m->startsample + 22049;
            }
        });
    int written = 0;
    for (int i = 0; i < 200; ++i)
        if (exporter.writeFile (loader, 1, s.zones[0], 120.0f) != juce::File())
            ++written;
    // The thread stops only on this flag and uses locals by reference, so it must be joined before
    // they go. An ASSERT must not return before the join either, since destroying a joinable
    // std::thread ends the process.
    stop = true;
    restore.join();
    EXPECT_EQ (written, 200) << "the first slice stays in the layer throughout";
}

TEST (SliceMidiExport, OneFilePerGestureAndOldExportsGo)
{
    TempFolder tmp;
    Slices s;
    SliceMidiExport exporter (tmp.dir);
    auto& loader = *s.p.loader.sampleLoader;

    // The first call of a gesture writes the file; repeated calls hand back the same one until
    // endGesture.
    const auto first = exporter.getFileForGesture (loader, 1, s.zones[0], 120.0f);
    ASSERT_TRUE (first.existsAsFile());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (exporter.getFileForGesture (loader, 1, s.zones[0], 120.0f), first);
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles), 1);
    exporter.endGesture();

    const auto second = exporter.getFileForGesture (loader, 1, s.zones[0], 120.0f);
    exporter.endGesture();
    ASSERT_TRUE (second.existsAsFile());
    EXPECT_NE (second, first);
    // Writing the second export removed the first, which keeps the folder at one file.
    EXPECT_FALSE (first.exists());
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles), 1);

    // Files that are not ours are never touched.
    const auto foreign = tmp.file ("notes.mid");
    foreign.replaceWithText ("x");
    // The gesture was ended above, so this writes a new file and triggers the cleanup that must
    // spare notes.mid but remove the second export.
    exporter.getFileForGesture (loader, 1, s.zones[0], 120.0f);
    EXPECT_TRUE (foreign.existsAsFile());
    EXPECT_FALSE (second.exists());
}

// A file that can't be written gives no file and says where it would have
// gone; the previous export stays for the drag that may still use it.
TEST (SliceMidiExport, AFailedWriteReturnsNoFileSaysWhyAndKeepsThePreviousExport)
{
    Slices s;
    auto& loader = *s.p.loader.sampleLoader;
    const juce::File missing ("/nonexistent-kiv-folder/deeper");
    SliceMidiExport missingFolder (missing);
    // Starts non-empty to show that the call replaces the text instead of adding to it.
    juce::String failure = "stale";
    EXPECT_EQ (missingFolder.writeFile (loader, 1, s.zones[0], 120.0f, &failure), juce::File());
    EXPECT_TRUE (failure.startsWith ("The MIDI file could not be written to \"" + missing.getFullPathName() + "/")) << failure;
    EXPECT_TRUE (failure.endsWith (".mid\".")) << failure;
    EXPECT_EQ (missingFolder.getFileForGesture (loader, 1, s.zones[0], 120.0f, &failure), juce::File());
    EXPECT_TRUE (failure.startsWith ("The MIDI file could not be written")) << failure;

    // Nothing to export is no failure.
    s.zones[0]->slice = false;
    // The text still holds the last failure here. It must be cleared, as it is what tells "nothing
    // to export" from "could not write" when both return no file.
    EXPECT_EQ (missingFolder.writeFile (loader, 1, s.zones[0], 120.0f, &failure), juce::File());
    EXPECT_TRUE (failure.isEmpty()) << failure;
    s.zones[0]->slice = true;

    TempFolder tmp;
    SliceMidiExport exporter (tmp.dir);
    const auto first = exporter.writeFile (loader, 1, s.zones[0], 120.0f, &failure);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_TRUE (failure.isEmpty());
    juce::MemoryBlock before;
    first.loadFileAsData (before);

    if (::geteuid() != 0) // a privileged account writes anyway
    {
        // Without write permission on the folder no new file can be created in it, although the
        // existing export stays readable.
        tmp.dir.setReadOnly (true);
        EXPECT_EQ (exporter.writeFile (loader, 1, s.zones[0], 120.0f, &failure), juce::File());
        // Undone at once, so that the next failure comes from the size limit and not from the
        // permissions.
        tmp.dir.setReadOnly (false);
        EXPECT_TRUE (failure.startsWith ("The MIDI file could not be written to \"" + tmp.dir.getFullPathName())) << failure;
    }
    // Writes past a few bytes fail while the limit holds (also for root).
    {
        rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that
        // the exporter can report.
        const auto previous = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit drops, so it can be raised again without privileges. 16 bytes can't
        // even hold the two chunk headers, which take 22.
        small.rlim_cur = 16;
        ::setrlimit (RLIMIT_FSIZE, &small);
        // The limit covers the whole process, including test output sent to a file, so the checks
        // wait until it is lifted.
        const auto written = exporter.writeFile (loader, 1, s.zones[0], 120.0f, &failure);
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previous);
        EXPECT_EQ (written, juce::File());
        EXPECT_TRUE (failure.startsWith ("The MIDI file could not be written")) << failure;
    }
    juce::MemoryBlock after;
    first.loadFileAsData (after);
    EXPECT_EQ (after, before);
    // Visible and dot files are counted separately, since a leftover temporary file might be
    // hidden. The one file expected is the first export.
    EXPECT_EQ (tmp.dir.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") +
                   tmp.dir.getNumberOfChildFiles (juce::File::findFiles, ".*"),
               1)
        << "no temporary file is left";
}

TEST (SliceMidiExport, DefaultFolderIsTheTemporaryFolderItself)
{
    // The folder is shared with other programs, so cleanup has to rely on the file name pattern
    // checked below.
    EXPECT_EQ (SliceMidiExport::getDefaultFolder(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    // An export name is 32 lowercase hex digits plus ".mid"; capitals or a 31-digit name don't
    // match.
    EXPECT_TRUE (SliceMidiExport::isExportFileName ("0123456789abcdef0123456789abcdef.mid"));
    EXPECT_FALSE (SliceMidiExport::isExportFileName ("0123456789ABCDEF0123456789abcdef.mid"));
    EXPECT_FALSE (SliceMidiExport::isExportFileName ("0123456789abcdef0123456789abcde.mid"));
}
