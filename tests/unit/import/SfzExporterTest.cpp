/*
 * Checks that a layer of mapped samples becomes correct SFZ text and survives a trip through the
 * importer. The first two tests feed single values to the static helpers that build region lines,
 * volume text and file names. The third drives a whole layer export against a temporary folder and
 * follows the ask callback, the written file and the folder setting through success, refusal and
 * failure. The last exports zones from one loader, imports the file into another and compares
 * field by field, allowing for what the text format rounds.
 */
#include "ImportTestSupport.h"
#include "samples/SfzExporter.h"
#include "samples/SfzImporter.h"
#include <unistd.h>

using namespace importtest;

namespace
{
// Fields not set here keep the MappedSample defaults, and the exact line expected below relies on
// them: tune, transpose, volume and pan of 0, key tracking of 100 and no loop. Changing one of
// those defaults changes that text.
MappedSample zone (const juce::String& url)
{
    MappedSample m;
    m.url = url;
    m.rootkey = 62;
    m.lowkey = 50;
    m.highkey = 70;
    m.velocitystart = 20;
    m.velocityend = 100;
    m.startsample = 10;
    m.endsample = 990;
    return m;
}
} // namespace

TEST (SfzExporter, WritesOneRegionLinePerZone)
{
    auto m = zone ("/sfz/sub/s.wav");
    EXPECT_EQ (SfzExporter::createRegionLine (m, juce::File ("/sfz")),
               "<region> sample=sub/s.wav pitch_keycenter=62 tune=0 transpose=0 lokey=50 hikey=70 lovel=20 hivel=100 volume=0"
               " pan=0 pitch_keytrack=100 offset=10 end=990 loop_mode=no_loop");

    // An enabled loop puts the two loop points straight after end, where loop_mode=no_loop stood
    // before.
    m.loopenabled = true;
    m.loopstartsample = 100;
    m.loopendsample = 900;
    EXPECT_TRUE (SfzExporter::createRegionLine (m, juce::File ("/sfz")).endsWith (" end=990 loop_start=100 loop_end=900"));

    // A sample in a sibling folder is one parent step away.
    m.url = "/data/samples/s.wav";
    EXPECT_TRUE (SfzExporter::createRegionLine (m, juce::File ("/data/sfz")).startsWith ("<region> sample=../samples/s.wav "));

    // Detune runs from 0 to 1 with 0.5 as in tune, and the text holds whole cents: (detune - 0.5)
    // * 200. So 0.25 gives -50, and 0.7512 gives 50.24, written as 50.
    const std::pair<float, const char*> tunes[] = {
        { 0.5f, "0" }, { 0.25f, "-50" }, { 0.7512f, "50" }, { 0.335f, "-33" }, { 1.0f, "100" }
    };
    for (auto& [detune, text] : tunes)
    {
        m.detune = detune;
        // The space after the number is part of the match, so an expected 0 or -5 cannot pass on
        // the start of a longer number.
        EXPECT_TRUE (SfzExporter::createRegionLine (m, juce::File ("/data")).contains (juce::String (" tune=") + text + " "))
            << detune;
    }

    // Transpose maps 0 to 1 onto -24 to 24 semitones: 0.75 * 48 - 24 = 12. The last entry runs the
    // formula backwards to get -5.
    const std::pair<float, const char*> transposes[] = {
        { 0.5f, "0" }, { 0.75f, "12" }, { 0.0f, "-24" }, { 1.0f, "24" }, { (float) (24 - 5) / 48.0f, "-5" }
    };
    for (auto& [transpose, text] : transposes)
    {
        m.transpose = transpose;
        EXPECT_TRUE (SfzExporter::createRegionLine (m, juce::File ("/data")).contains (juce::String (" transpose=") + text + " "))
            << transpose;
    }

    // Gain becomes decibels, 20 * log10 (gain), with at most two decimals and no trailing zeros:
    // 0.5 gives -6.02, while 0.50119 gives plain -6. Silence has no finite logarithm and is
    // written as -144.
    const std::pair<float, const char*> volumes[] = { { 1.0f, "0" },      { 0.5f, "-6.02" }, { 0.1f, "-20" },
                                                      { 0.50119f, "-6" }, { 2.0f, "6.02" },  { 0.0f, "-144" } };
    for (auto& [gain, text] : volumes)
        EXPECT_EQ (SfzExporter::volumeText (gain), juce::String (text)) << gain;
}

TEST (SfzExporter, ChoosesTheSfzExtension)
{
    EXPECT_EQ (SfzExporter::withSfzExtension (juce::File ("/x/mapping")).getFullPathName(), "/x/mapping.sfz");
    // An existing extension counts whatever its case, while a foreign one such as .txt is kept and
    // extended, not replaced.
    EXPECT_EQ (SfzExporter::withSfzExtension (juce::File ("/x/mapping.SFZ")).getFullPathName(), "/x/mapping.SFZ");
    EXPECT_EQ (SfzExporter::withSfzExtension (juce::File ("/x/mapping.txt")).getFullPathName(), "/x/mapping.txt.sfz");
}

TEST (SfzExporter, AsksBeforeReplacingAFile)
{
    TempFolder tmp;
    FakeSelector p;
    const auto target = tmp.file ("mapping.sfz");
    target.replaceWithText ("old");

    juce::File written;
    juce::Array<juce::File> asked;
    auto decline = [&asked] (const juce::File& f)
    {
        asked.add (f);
        return false;
    };
    // The name is passed without its extension, yet the callback must receive mapping.sfz, so the
    // extension is added before the check for an existing file. A refusal still returns ok; only
    // the empty written file tells the caller that nothing was saved.
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, tmp.file ("mapping"), decline, written).wasOk());
    EXPECT_EQ (written, juce::File());
    EXPECT_EQ (asked, juce::Array<juce::File> ({ target }));
    EXPECT_EQ (target.loadFileAsString(), "old");

    // Without a way to ask, nothing is replaced either.
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, target, nullptr, written).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "old");

    EXPECT_TRUE (SfzExporter::exportLayer (
                     p.loader, 1, target, [] (const juce::File&) { return true; }, written)
                     .wasOk());
    EXPECT_EQ (written, target);
    // An empty layer: the group line alone.
    EXPECT_EQ (target.loadFileAsString(), "<group>\r\n");

    // The folder of a written file becomes the SFZ folder setting; a
    // declined replacement leaves the setting alone.
    KivProperties properties;
    properties.setSfzDirectory (juce::File ("/elsewhere"));
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, target, decline, written, &properties).wasOk());
    EXPECT_EQ (properties.getProperty (sfzDirectoryProperty, {}), "/elsewhere/");
    tmp.file ("sub").createDirectory();
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, tmp.file ("sub/m"), decline, written, &properties).wasOk());
    EXPECT_EQ (properties.getProperty (sfzDirectoryProperty, {}), tmp.file ("sub").getFullPathName() + "/");

    // A new file is written without asking.
    asked.clear();
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, tmp.file ("new.sfz"), decline, written).wasOk());
    EXPECT_TRUE (asked.isEmpty());
    EXPECT_EQ (written, tmp.file ("new.sfz"));

    // A target whose folder cannot exist (its parent is a file): a failure.
    tmp.file ("plain").replaceWithText ("x");
    EXPECT_TRUE (SfzExporter::exportLayer (p.loader, 0, tmp.file ("plain/sub/m.sfz"), nullptr, written).failed());
    // written still held new.sfz from the export before, so this shows that a failed export resets
    // it.
    EXPECT_EQ (written, juce::File());

    // A folder that cannot be written: a failure, the old file stays.
    tmp.file ("ro").createDirectory();
    tmp.file ("ro/mapping.sfz").replaceWithText ("old");
    // Only the folder loses write access; the old file's own permissions stay as they were.
    tmp.file ("ro").setReadOnly (true);
    const auto result = SfzExporter::exportLayer (
        p.loader, 0, tmp.file ("ro/mapping.sfz"), [] (const juce::File&) { return true; }, written);
    // Removing a folder's entries needs write access to it, so access is restored before any check
    // and whatever the result.
    tmp.file ("ro").setReadOnly (false);
    // Root is not bound by permission bits, so the export could succeed there and the checks would
    // not hold.
    if (::geteuid() != 0)
    {
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (tmp.file ("ro/mapping.sfz").loadFileAsString(), "old");
    }
}

TEST (SfzExporter, ExportedLayerImportsBackTheSame)
{
    TempFolder tmp;
    // This file carries its own loop, 500 to 3000. One zone using it has no loop and another loops
    // from 100 to 2000, so a loop taken from the file instead of the SFZ text would show up below.
    const auto looped = writeWav (tmp.file ("samples/looped.wav"), 4000, 500, 3000);
    const auto plain = writeWav (tmp.file ("samples/plain kick.wav"), 3000);

    FakeSelector source;
    struct Spec
    {
        juce::File file;
        int root, low, high, v0, v1;
        float detune, volume;
        bool loop;
        int ls, le, start, end, semitones;
        float pan;
        bool track;
    };
    // Hard-panned halves of a stereo pair and a fixed-pitch zone (as SoundFont
    // imports give them) keep their side and their pitch.
    const Spec specs[] = {
        { looped, 60, 48, 64, 0, 63, 0.25f, 0.5f, false, 0, 0, 10, 3900, 0, 0.0f, true }, // file loops, zone does not
        { looped, 72, 65, 80, 64, 127, 0.6f, 1.0f, true, 100, 2000, 0, 3999, -7, 1.0f, true },
        { plain, 36, 36, 36, 10, 20, 0.5f, 0.1f, false, 0, 0, 50, 2000, 12, 0.3f, false },
    };
    for (auto& s : specs)
    {
        auto* m = source.loader.addMapping (2);
        source.loader.loadSampleOrRomAsync (s.file.getFullPathName(), m, false, true);
        m->rootkey = s.root;
        m->lowkey = s.low;
        m->highkey = s.high;
        m->velocitystart = s.v0;
        m->velocityend = s.v1;
        m->detune = s.detune;
        m->volume = s.volume;
        // Inverse of the exported semitone formula: -7 is stored as 17 / 48, about 0.354.
        m->transpose = (float) (s.semitones + 24) / 48.0f;
        m->loopenabled = s.loop;
        m->loopstartsample = s.ls;
        m->loopendsample = s.le;
        m->startsample = s.start;
        m->endsample = s.end;
        m->setPan (s.pan);
        m->track = s.track;
    }

    juce::File written;
    ASSERT_TRUE (SfzExporter::exportLayer (source.loader, 2, tmp.file ("sfz/out.sfz"), nullptr, written).wasOk());
    ASSERT_EQ (written, tmp.file ("sfz/out.sfz"));
    const auto text = written.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<group>\r\n<region> sample=../samples/looped.wav ")) << text;
    // The space in the file name is written without quotes, so the importer has to read the name
    // up to the next opcode.
    EXPECT_TRUE (text.contains ("sample=../samples/plain kick.wav pitch_keycenter=36")) << text;

    FakeSelector target;
    ASSERT_TRUE (SfzImporter().importAll (written, target, 1).wasOk());
    // The imported mappings are counted and read only after the pending jobs are finished.
    target.finishJobs();
    ASSERT_EQ (target.count (1), 3);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& s = specs[i];
        auto* m = target.mapping (1, i);
        EXPECT_EQ (m->url, s.file.getFullPathName());
        EXPECT_EQ (m->rootkey, s.root);
        EXPECT_EQ (m->lowkey, s.low);
        EXPECT_EQ (m->highkey, s.high);
        EXPECT_EQ (m->velocitystart, s.v0);
        EXPECT_EQ (m->velocityend, s.v1);
        // One cent equals 0.005 of detune, so the tolerance covers rounding to whole cents.
        EXPECT_NEAR (m->detune, s.detune, 0.005f);
        // Adding 0.5 before floor rounds to the nearest semitone for negative values too: -7
        // arrives as about -6.5 and floors to -7, where a bare cast would give -6.
        EXPECT_EQ ((int) std::floor (48.0f * m->transpose + 0.5f - 24.0f), s.semitones);
        EXPECT_NEAR (m->volume, s.volume, 0.001f);
        EXPECT_EQ (m->loopenabled, s.loop);
        // Loop points are compared for looping zones only, as a region without a loop is written
        // without them.
        if (s.loop)
        {
            EXPECT_EQ (m->loopstartsample, s.ls);
            EXPECT_EQ (m->loopendsample, s.le);
        }
        EXPECT_EQ (m->startsample, s.start);
        EXPECT_EQ (m->endsample, s.end);
        EXPECT_FLOAT_EQ (m->pan, s.pan);
        EXPECT_EQ (m->track, s.track);
    }
}
