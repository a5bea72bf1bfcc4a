/*
 * Feeds SFZ text and files to the importer and checks the regions it parses and the zones it
 * builds from them on the four layers. Part of the checks stay with the parser: text goes in
 * through parse or onlyRegion, or a file through parseFile, and the fields of the resulting
 * regions are compared. The others write SFZ and WAV files into a temporary folder, import them
 * into a FakeSelector and look at its zones, parameters and audio records. After an import that is
 * expected to succeed, finishJobs has to run before the zones are read. Regions that find no layer
 * and include files that can't be read come back as counts and warning text, not as a failed
 * parse.
 */
#include "ImportTestSupport.h"
#include "samples/PresetSelector.h"
#include "samples/SfzImporter.h"
#include <sys/stat.h>
#include <tuple>
#include <vector>

using namespace importtest;

namespace
{
// Parses SFZ text whose samples lie in a fixed folder.
SfzParseResult parse (const juce::String& text, int firstLayer = 0)
{
    // Calls parseText, which gets the folder as a plain path, so /sfz need not exist on the disk.
    // The folder shows up again as the start of the expected sample URLs.
    SfzImporter importer;
    SfzParseResult result;
    const auto r = importer.parseText (text, juce::File ("/sfz"), firstLayer, result);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A failed parse is
    // therefore recorded and the result still goes back, so callers check the number of regions
    // before they index into it.
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    return result;
}

// Narrows a parse to its single region for the table tests. Any other count is recorded as a
// failure and a default region returned, so the remaining rows of a table still run.
SfzRegion onlyRegion (const juce::String& text)
{
    const auto result = parse (text);
    if (result.regions.size() != 1)
    {
        ADD_FAILURE() << "expected one region, got " << result.regions.size();
        return {};
    }
    return result.regions.getFirst();
}

// A folder with an SFZ file and the WAV files it names.
struct SfzFixture
{
    TempFolder tmp;

    // Creates the parent folder first, so that names such as "inc/note.sfz" work. An existing file
    // of the same name is replaced, which lets a loop write its cases to one name in turn.
    juce::File sfz (const juce::String& name, const juce::String& text)
    {
        const auto f = tmp.file (name);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
        return f;
    }

    // Leaving both loop positions at 0 gives a file without a loop: the C3.wav zone in the import
    // test below comes out with looping off.
    juce::File wav (const juce::String& name, int frames, int loopStart = 0, int loopEnd = 0)
    {
        return writeWav (tmp.file (name), frames, loopStart, loopEnd);
    }
};
} // namespace

TEST (SfzImporter, NoteNamesFollowTheSfzStandard)
{
    // A note is 12 * (octave + 1) plus its semitone, so c4 is 60 and g9 is 120 + 7 = 127. The
    // accidental is applied after the octave: cb4 is 60 - 1 = 59 and b#3 is 48 + 11 + 1 = 60. In
    // bb3 the second letter is the flat, giving 58. Blanks around the name are ignored. Names that
    // land outside 0 to 127 give -1, as g#9 (128) does, and so does text that is no note name,
    // plain numbers included.
    const std::pair<const char*, int> cases[] = {
        { "c4", 60 },  { "C4", 60 },  { "c#4", 61 }, { "db4", 61 }, { "Db4", 61 },  { "a4", 69 },   { "bb3", 58 }, { "b3", 59 },
        { "cb4", 59 }, { "b#3", 60 }, { "c-1", 0 },  { "c#-1", 1 }, { "g9", 127 },  { " e2 ", 40 }, { "g#9", -1 }, { "cb-1", -1 },
        { "h4", -1 },  { "c", -1 },   { "60", -1 },  { "c4x", -1 }, { "c100", -1 }, { "", -1 },
    };

    for (auto& [name, note] : cases)
        EXPECT_EQ (SfzImporter::convertNoteToNumber (name), note) << name;
}

TEST (SfzImporter, ReadsOpcodesSeparatedByAnyBlank)
{
    // A value runs up to the next "name=", not to the next blank, which is how "my piano/c 4.wav"
    // stays whole. Names match without regard to case but as whole words: key must not be found
    // inside lokey. When an opcode is repeated the first one counts. A double slash starts a
    // comment even inside a path, so dir//file.wav reads as dir. A missing opcode and one with an
    // empty value both read as an empty string.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "sample=a.wav lokey=3", "lokey", "3" },
        { "sample=a.wav\tlokey=3\thikey=5", "lokey", "3" },
        { "sample=a.wav\r\nlokey=3\r\n", "lokey", "3" },
        { "sample=a.wav\tlokey=3", "sample", "a.wav" },
        { "sample=my piano/c 4.wav lokey=3", "sample", "my piano/c 4.wav" },
        { "LoKey=7", "lokey", "7" },
        { "lokey=48 key=60", "key", "60" },
        { "lokey=48", "key", "" },
        { "lokey=48 // a comment hikey=50\nhivel=9", "hikey", "" },
        { "lokey=48 // a comment hikey=50\nhivel=9", "hivel", "9" },
        { "lokey=48 /* hikey=50 */ hivel=9", "hikey", "" },
        { "sample=dir//file.wav", "sample", "dir" },
        { "lokey=1 lokey=2", "lokey", "1" },
        { "tune=", "tune", "" },
    };

    for (auto& [text, name, value] : cases)
        EXPECT_EQ (SfzImporter::readProperty (text, name), juce::String (value)) << text << " / " << name;
}

TEST (SfzImporter, RegionOpcodesBecomeZoneValues)
{
    // The values of the acceptance region.
    auto r = onlyRegion ("<region> sample=s.wav pitch_keycenter=c4 lokey=48 tune=-50 volume=-6 lovel=120");
    EXPECT_EQ (r.rootkey, 60);
    EXPECT_EQ (r.lowkey, 48);
    EXPECT_EQ (r.highkey, 127);
    // ASSERT, since the next line dereferences the optional. It holds a value here because the
    // region sets tune.
    ASSERT_TRUE (r.detune.has_value());
    // Detune runs from 0 to 1 with 0.5 as no change and a semitone to either side: -50 cents is
    // -0.5 semitones, and (-0.5 + 1) / 2 = 0.25.
    EXPECT_FLOAT_EQ (*r.detune, 0.25f);
    // Decibels become linear gain: 10 to the power of -6 / 20 is about 0.501.
    EXPECT_NEAR (r.volume, 0.501f, 0.0005f);
    // 120 to 127 spans less than ten steps, so the start moves down to 127 - 10 = 117. The
    // velocity table further down has the other cases.
    EXPECT_EQ (r.velocitystart, 117);
    EXPECT_EQ (r.velocityend, 127);
    EXPECT_EQ (r.url, "/sfz/s.wav");

    struct Case
    {
        const char* opcodes;
        int root, low, high;
    };
    // key= sets the root and both ends at once, and a root that isn't given is 60. Numbers outside
    // the keyboard are clamped to 0 to 127, not refused, and fractions are cut off, so 60.7 is 60.
    // The root doesn't have to lie inside the key range: root 50 with keys 70 to 127 is kept as
    // written.
    const Case keys[] = {
        { "key=60", 60, 60, 60 },
        { "key=c5", 72, 72, 72 },
        // Without lokey and hikey a region spans every key; either alone
        // leaves the other end of the range open.
        { "", 60, 0, 127 },
        { "pitch_keycenter=72", 72, 0, 127 },
        { "lokey=c4", 60, 60, 127 },
        { "hikey=c4", 60, 0, 60 },
        { "hikey=200", 60, 0, 127 },
        { "lokey=-5 hikey=10", 60, 0, 10 },
        { "pitch_keycenter=300", 127, 0, 127 },
        { "pitch_keycenter=db4 lokey=c4 hikey=d4", 61, 60, 62 },
        { "pitch_keycenter=50 hikey=40", 50, 0, 40 },
        { "pitch_keycenter=50 lokey=70", 50, 70, 127 },
        { "pitch_keycenter=60.7", 60, 0, 127 },
    };
    for (auto& c : keys)
    {
        r = onlyRegion (juce::String ("<region> sample=s.wav ") + c.opcodes);
        // The three numbers are joined into one string, so a single failure message shows the root
        // and the range together.
        EXPECT_EQ (juce::String (r.rootkey) + " " + juce::String (r.lowkey) + "-" + juce::String (r.highkey),
                   juce::String (c.root) + " " + juce::String (c.low) + "-" + juce::String (c.high))
            << c.opcodes;
    }

    // Gain stops at 1, so volume=3 gives no boost. A value that isn't a number falls back to the
    // default of 0 dB, the same as leaving the opcode out.
    const std::pair<const char*, float> volumes[] = {
        { "volume=-6", 0.50119f }, { "volume=-20", 0.1f }, { "volume=3", 1.0f }, { "", 1.0f }, { "volume=junk", 1.0f }
    };
    for (auto& [opcode, gain] : volumes)
        EXPECT_NEAR (onlyRegion (juce::String ("<region> sample=s.wav ") + opcode).volume, gain, 1.0e-4f) << opcode;

    struct Vel
    {
        const char* opcodes;
        int start, end;
    };
    // End minus start is at least 10 for a region that stands alone. 0 to 5 grows upwards to 10,
    // while 120 to 127 has no room above and grows downwards to 117. 40 to 60 is wide enough and
    // stays. Values outside 0 to 127 are clamped.
    const Vel velocities[] = {
        { "lovel=120", 117, 127 },
        { "lovel=0 hivel=5", 0, 10 },
        { "lovel=40 hivel=60", 40, 60 },
        { "lovel=-3 hivel=300", 0, 127 },
    };
    for (auto& v : velocities)
    {
        r = onlyRegion (juce::String ("<region> sample=s.wav ") + v.opcodes);
        EXPECT_EQ (r.velocitystart, v.start) << v.opcodes;
        EXPECT_EQ (r.velocityend, v.end) << v.opcodes;
    }

    // The minimum width also applies to an inherited lovel: the group's 125 to 127 becomes 117 to
    // 127 in the region.
    r = onlyRegion ("<group> lovel=125 <region> sample=s.wav");
    EXPECT_EQ (r.velocitystart, 117);
    EXPECT_EQ (r.velocityend, 127);
}

// lokey above hikey: the region answers no key and is left out, so no zone
// gets a range that ends below its start.
TEST (SfzImporter, RegionsWithTheirKeyRangeInvertedAreLeftOut)
{
    // The second region starts at c2, which is 36, and its hikey is neither a note name nor a
    // number. It is dropped like the inverted one, where an unreadable volume would have fallen
    // back to its default.
    const auto result = parse ("<region> sample=a.wav lokey=60 hikey=10 <region> sample=b.wav lokey=c2 hikey=zz"
                               " <region> sample=c.wav lokey=10 hikey=60");
    ASSERT_EQ (result.regions.size(), 1);
    EXPECT_EQ (result.regions[0].url, "/sfz/c.wav");

    SfzImporter importer;
    SfzParseResult none;
    // When the last region is dropped too, the parse fails instead of succeeding with an empty
    // list. parseText is called directly because the parse helper expects success.
    EXPECT_TRUE (importer.parseText ("<region> sample=a.wav lokey=60 hikey=10", juce::File ("/sfz"), 0, none).failed());
}

TEST (SfzImporter, OffsetEndAndLoopModeHoldForEveryRegion)
{
    // The start and end here are the played part of the sample, from offset and end, and not the
    // loop. The loop points are checked just for being present.
    struct Case
    {
        const char* opcodes;
        SfzRegion::LoopMode mode;
        bool points;
        int start, end;
    };
    // Loop points alone leave the mode at fromFile; it takes loop_mode to change it. one_shot and
    // no_loop both mean off, loop_continuous and loop_sustain both mean on. A loop_start of 0
    // still counts as a given point, so presence can't be told from the value. An end that isn't
    // given stays 0 at this stage and becomes the sample's last frame on import.
    const Case cases[] = {
        { "loop_start=0 loop_end=1000", SfzRegion::LoopMode::fromFile, true, 0, 0 },
        { "loop_start=0 loop_end=1000 loop_mode=one_shot offset=10 end=900", SfzRegion::LoopMode::off, true, 10, 900 },
        { "loop_mode=no_loop offset=5", SfzRegion::LoopMode::off, false, 5, 0 },
        { "loop_mode=loop_continuous", SfzRegion::LoopMode::on, false, 0, 0 },
        { "loop_mode=loop_sustain loop_start=4 loop_end=8", SfzRegion::LoopMode::on, true, 0, 0 },
        { "offset=100 end=200", SfzRegion::LoopMode::fromFile, false, 100, 200 },
        // The earlier spellings read as the standard opcodes.
        { "loopstart=4 loopend=8", SfzRegion::LoopMode::fromFile, true, 0, 0 },
        { "loopmode=loop_continuous", SfzRegion::LoopMode::on, false, 0, 0 },
        { "loopmode=one_shot loopstart=4 loopend=8", SfzRegion::LoopMode::off, true, 0, 0 },
    };

    for (auto& c : cases)
    {
        const auto r = onlyRegion (juce::String ("<region> sample=s.wav ") + c.opcodes);
        EXPECT_EQ (r.loopMode, c.mode) << c.opcodes;
        EXPECT_EQ (r.hasLoopPoints(), c.points) << c.opcodes;
        EXPECT_EQ (r.startsample, c.start) << c.opcodes;
        EXPECT_EQ (r.endsample, c.end) << c.opcodes;
    }
}

TEST (SfzImporter, TransposeComesFromRegionGroupOrGlobal)
{
    struct Case
    {
        const char* text;
        int semitones, root;
    };
    // The innermost section that sets transpose wins; the values are not added up. A zone holds
    // -24 to 24 semitones, and what is left over moves the root the other way, since a lower root
    // plays higher: 30 is 24 plus 6, so the root goes from 60 to 54, and -40 is -24 minus 16, so
    // 70 becomes 86.
    const Case cases[] = {
        { "<region> sample=s.wav transpose=12", 12, 60 },
        { "<group> transpose=-5 <region> sample=s.wav", -5, 60 },
        { "<global> transpose=3 <group> <region> sample=s.wav", 3, 60 },
        { "<global> transpose=3 <group> transpose=7 <region> sample=s.wav transpose=-2", -2, 60 },
        // Beyond the zone's two octaves the root key carries the rest.
        { "<region> sample=s.wav transpose=30", 24, 54 },
        { "<region> sample=s.wav transpose=-40 pitch_keycenter=70", -24, 86 },
        { "<region> sample=s.wav", 0, 60 },
    };

    for (auto& c : cases)
    {
        MappedSample m;
        // The zone keeps transpose as 0 to 1 with 0.5 for none. For 12 semitones that is (12 + 24)
        // / 48 = 0.75, which the check below reads back as floor (36 + 0.5 - 24) = 12. The added
        // half absorbs small rounding errors of the float.
        SfzImporter::applyRegion (onlyRegion (c.text), m);
        // The layer player's reading of the zone's transpose.
        EXPECT_EQ ((int) std::floor (48.0f * m.transpose + 0.5f - 24.0f), c.semitones) << c.text;
        EXPECT_EQ (m.rootkey, c.root) << c.text;
    }
}

TEST (SfzImporter, GroupsSelectLayersAndRegionsInheritFromGroupAndGlobal)
{
    // Groups over different keys: each its own layer while there are layers.
    const juce::String fourGroups = "<region> sample=a.wav key=1 <group> <region> sample=b.wav key=2 <group>"
                                    " <region> sample=c.wav key=3 <group> <region> sample=d.wav key=4 <group>"
                                    " <region> sample=e.wav key=5";
    // The text has a region ahead of four groups, and that region must not use up a layer of its
    // own.
    auto result = parse (fourGroups);
    ASSERT_EQ (result.regions.size(), 5);
    // The region before the first group and the first group share layer 0, and the later groups
    // take 1, 2 and 3.
    const int expectedLayers[] = { 0, 0, 1, 2, 3 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (result.regions[i].layer, expectedLayers[i]);
    for (bool used : result.layerUsed)
        EXPECT_TRUE (used);
    EXPECT_EQ (result.regionsLeftOut, 0);

    // One layer given: the first group goes there, the next to the layers
    // above it.
    result = parse ("<group> <region> sample=a.wav <group> <region> sample=b.wav", 2);
    ASSERT_EQ (result.regions.size(), 2);
    EXPECT_EQ (result.regions[0].layer, 2);
    EXPECT_EQ (result.regions[1].layer, 3);
    // Layers below the given one stay unused, so an import can tell which layers the file touches.
    EXPECT_FALSE (result.layerUsed[0]);
    EXPECT_FALSE (result.layerUsed[1]);

    // Three groups over the same keys from layer C: two find a layer, the
    // third is counted.
    result = parse ("<group> <region> sample=a.wav <group> <region> sample=b.wav <group> <region> sample=c.wav", 2);
    // Layers 2 and 3 are the two left from the given layer upwards. The regions have no lokey or
    // hikey and cover the whole keyboard, so a third can't share a layer with either. Running out
    // of layers is not an error: parse still succeeds.
    ASSERT_EQ (result.regions.size(), 2);
    EXPECT_EQ (result.regionsLeftOut, 1);
    EXPECT_TRUE (result.warningText().startsWith ("SFZ file: 1 region left out")) << result.warningText();

    // Each opcode is looked up by itself, region first, then group, then global. b.wav takes its
    // own hikey f4 (65) over the group's e4 (64), a.wav keeps e4 and has lokey c4 (60) from the
    // group in place of the global 10, and the volume of -20 dB, a gain of 0.1, comes down from
    // the global section.
    result = parse ("<global> volume=-20 lokey=10 <group> lokey=c4 hikey=e4 pitch_keycenter=d4 <region> sample=a.wav"
                    " <region> sample=b.wav hikey=f4 <group> <region> sample=c.wav");
    ASSERT_EQ (result.regions.size(), 3);
    EXPECT_EQ (result.regions[0].rootkey, 62);
    EXPECT_EQ (result.regions[0].lowkey, 60);
    EXPECT_EQ (result.regions[0].highkey, 64);
    EXPECT_EQ (result.regions[1].highkey, 65);
    EXPECT_NEAR (result.regions[0].volume, 0.1f, 1.0e-5f);
    EXPECT_EQ (result.regions[2].lowkey, 10);  // from the global section
    EXPECT_EQ (result.regions[2].rootkey, 60); // the second group resets the first one's opcodes

    // Sections with other headers are skipped with everything in them.
    result = parse ("<Region> sample=x.wav <curve> v000=0 <region> sample=y.wav <effect> <region> sample=z.wav");
    // Header names are matched with their case, unlike opcode names. <Region> therefore counts as
    // an unknown header and takes x.wav with it, which leaves y.wav and z.wav.
    ASSERT_EQ (result.regions.size(), 2);
    EXPECT_EQ (result.regions[0].url, "/sfz/y.wav");
}

TEST (SfzImporter, SamplePathsUseTheDefaultPathAndTheFileFolder)
{
    // Backslashes become slashes, ".." is resolved against the folder, and an absolute path
    // ignores the folder. default_path is put in front of the sample text as it stands before the
    // whole is resolved. A new control section without a default_path clears the earlier one, as
    // the last row shows.
    const std::pair<const char*, const char*> cases[] = {
        { "<region> sample=s.wav", "/sfz/s.wav" },
        { "<region> sample=sub\\s.wav", "/sfz/sub/s.wav" },
        { "<region> sample=../up/s.wav", "/up/s.wav" },
        { "<region> sample=/abs/s.wav", "/abs/s.wav" },
        { "<control> default_path=samples\\piano\\ <region> sample=c4.wav", "/sfz/samples/piano/c4.wav" },
        // Joined as written: the path's own separator, none added.
        { "<control> default_path=samples/ <region> sample=c4.wav", "/sfz/samples/c4.wav" },
        { "<control> default_path=samples <region> sample=c4.wav", "/sfz/samplesc4.wav" },
        { "<control> default_path=samples/piano_ <region> sample=c4.wav", "/sfz/samples/piano_c4.wav" },
        { "<control> default_path=x <control> <region> sample=c4.wav", "/sfz/c4.wav" },
    };

    for (auto& [text, url] : cases)
        EXPECT_EQ (onlyRegion (text).url, juce::String (url)) << text;
}

TEST (SfzImporter, ImportsARealInstrumentFileIntoAllLayers)
{
    SfzFixture f;
    f.wav ("samples/piano/C3.wav", 3000);
    f.wav ("samples/piano/F#3.wav", 3000, 100, 2000);
    f.wav ("samples/piano/C4 soft.wav", 4000);
    f.wav ("samples/pad.wav", 5000, 1000, 4000);

    // Written the way such files are found in practice: CRLF line ends, tabs and blanks mixed,
    // both kinds of comment, and sample names with a # and a blank in them. The second control
    // section changes default_path for pad.wav alone, because the regions above it have already
    // taken the first path.
    const auto file = f.sfz ("My Piano.sfz",
                             "// My Piano, by nobody\r\n"
                             "<control>\r\n"
                             "default_path=samples\\piano\\\r\n"
                             "\r\n"
                             "<global>\tvolume=-6\r\n"
                             "<group>\tlovel=0\thivel=63\t// soft layer\r\n"
                             "<region>\tsample=C3.wav\tlokey=c3\thikey=e3\tpitch_keycenter=c3\r\n"
                             "<region>\tsample=F#3.wav\tlokey=f3\thikey=a3\tpitch_keycenter=f#3\r\n"
                             "/* the loud layer\r\n"
                             "   comes next */\r\n"
                             "<group>\tlovel=64\r\n"
                             "<region>\tsample=C4 soft.wav\tkey=c4 offset=100 end=3500 loop_mode=no_loop\r\n"
                             "<control> default_path=samples/\r\n"
                             "<group>\r\n"
                             "<region> sample=pad.wav lokey=0 hikey=127 pitch_keycenter=a4 loop_mode=loop_continuous\r\n");

    FakeSelector p;
    // A layer of -1 imports into all layers, starting at the first and replacing what they held.
    const auto result = SfzImporter().importAll (file, p, -1);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    p.finishJobs();

    // The strings read as root, key range, velocity range and file name. c3 to e3 are keys 48 to
    // 52, and f#3 is 54.
    EXPECT_EQ (describeLayer (p, 0), juce::StringArray ({ "48 48-52 v0-63 C3.wav", "54 53-57 v0-63 F#3.wav" }));
    EXPECT_EQ (describeLayer (p, 1), juce::StringArray ({ "60 60-60 v64-127 C4 soft.wav" }));
    EXPECT_EQ (describeLayer (p, 2), juce::StringArray ({ "69 0-127 v0-127 pad.wav" }));
    // Three groups fill three layers, so the fourth ends up with no zone at all.
    EXPECT_EQ (p.count (3), 0);

    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < p.count (l); ++i)
        {
            auto* m = p.mapping (l, i);
            EXPECT_TRUE (m->statusText.isEmpty()) << m->url << ": " << m->statusText;
            EXPECT_GT (m->length, 0) << m->url;
            // -6 dB is set once in the global section and must reach the zones of all three
            // groups.
            EXPECT_NEAR (m->volume, 0.501f, 0.001f);
        }

    // The file's own loop where the region says nothing; none where it says
    // no_loop; offset and end hold for the region that does not loop.
    auto* c3 = p.mapping (0, 0);
    EXPECT_FALSE (c3->loopenabled);
    EXPECT_EQ (c3->startsample, 0);
    // The end is the index of the last frame, so an unset end on a 3000 frame file becomes 2999.
    EXPECT_EQ (c3->endsample, 2999);
    auto* fs3 = p.mapping (0, 1);
    EXPECT_TRUE (fs3->loopenabled);
    EXPECT_EQ (fs3->loopstartsample, 100);
    EXPECT_EQ (fs3->loopendsample, 2000);
    auto* c4 = p.mapping (1, 0);
    EXPECT_FALSE (c4->loopenabled);
    EXPECT_EQ (c4->startsample, 100);
    EXPECT_EQ (c4->endsample, 3500);
    auto* pad = p.mapping (2, 0);
    EXPECT_TRUE (pad->loopenabled);
    EXPECT_EQ (pad->loopstartsample, 1000);
    EXPECT_EQ (pad->loopendsample, 4000);

    EXPECT_EQ (p.value ("sampleenableda"), 1.0f);
    EXPECT_EQ (p.value ("sampleenabledb"), 1.0f);
    EXPECT_EQ (p.value ("sampleenabledc"), 1.0f);
    // A layer left without zones is switched off, while the three that received some are on.
    EXPECT_EQ (p.value ("sampleenabledd"), 0.0f);
    // The program name is the file name without its extension; the path beside it is the full
    // path.
    EXPECT_EQ (p.engine.params.programName, "My Piano");
    EXPECT_EQ (p.engine.params.programPath, file.getFullPathName());
    // Audio pauses made during the import have to be balanced by the time it is over: the depth is
    // back at 0 and no resume came without its pause.
    EXPECT_EQ (p.audio.depth, 0);
    EXPECT_EQ (p.audio.unbalancedResumes, 0);
}

TEST (SfzImporter, ExplicitLoopsAndNoLoopNeverTakeTheFilesLoop)
{
    SfzFixture f;
    f.wav ("looped.wav", 4000, 500, 3000);
    // One key each: regions over the same keys would take layers of their own.
    const auto file = f.sfz ("loops.sfz",
                             "<region> sample=looped.wav loop_start=10 loop_end=1000 offset=5 end=3900 lokey=1 hikey=1\n"
                             "<region> sample=looped.wav loop_mode=one_shot offset=20 end=300 lokey=2 hikey=2\n"
                             "<region> sample=looped.wav loop_start=10 loop_end=1000 loop_mode=no_loop lokey=3 hikey=3\n"
                             "<region> sample=looped.wav lokey=4 hikey=4\n");

    FakeSelector p;
    ASSERT_TRUE (SfzImporter().importAll (file, p, -1).wasOk());
    p.finishJobs();
    ASSERT_EQ (p.count (0), 4);

    struct Expect
    {
        bool loop;
        int loopStart, loopEnd, start, end;
    };
    // Loop points in the region switch looping on even without loop_mode, and they replace the
    // file's 500 to 3000. With looping off the loop fields are still filled, from the region's
    // points if it has any (third row) and otherwise from the file (second row), so loopenabled is
    // what decides. The end of 3999 is the last of the 4000 frames.
    const Expect expected[] = {
        { true, 10, 1000, 5, 3900 }, { false, 500, 3000, 20, 300 }, { false, 10, 1000, 0, 3999 }, { true, 500, 3000, 0, 3999 }
    };
    for (int i = 0; i < 4; ++i)
    {
        auto* m = p.mapping (0, i);
        SCOPED_TRACE (i);
        EXPECT_EQ (m->loopenabled, expected[i].loop);
        EXPECT_EQ (m->loopstartsample, expected[i].loopStart);
        EXPECT_EQ (m->loopendsample, expected[i].loopEnd);
        EXPECT_EQ (m->startsample, expected[i].start);
        EXPECT_EQ (m->endsample, expected[i].end);
    }
    // One audio record for the one file.
    EXPECT_EQ (p.store().getNumSampleData(), 1);
}

TEST (SfzImporter, OneLayerImportKeepsTheOtherLayersAndTheParameters)
{
    SfzFixture f;
    f.wav ("a.wav", 1000);
    f.wav ("b.wav", 1000);
    const auto file = f.sfz ("two.sfz", "<group> <region> sample=a.wav <group> <region> sample=b.wav");

    FakeSelector p;
    // A new FakeSelector already holds one zone, Saw, on the first layer. The pointer is kept to
    // show later that the import left that very object in place.
    auto* saw = p.mapping (0, 0);
    // Gives the layer above the target a zone beforehand, so that appending to it can be told from
    // replacing it.
    p.loader.addMapping (3);
    // Audio that only the replaced layer used goes with it.
    auto* old = p.loader.addMapping (2);
    p.loader.loadSampleOrRomAsync (f.wav ("old.wav", 700).getFullPathName(), old, false, false);
    // The records of Saw and old.wav. The second one has to be there before the import, or its
    // absence afterwards would prove nothing.
    ASSERT_EQ (p.store().getNumSampleData(), 2);
    // A value set by hand, which an import into a single layer has to leave alone.
    p.engine.params.getParameter ("volume")->setValueNotifyingHost (0.25f);
    ASSERT_EQ (p.count (3), 1);

    ASSERT_TRUE (SfzImporter().importAll (file, p, 2).wasOk());
    p.finishJobs();

    // Compares addresses, not contents: a zone that was removed and built again with the same
    // values would not do.
    EXPECT_EQ (p.mapping (0, 0), saw);
    EXPECT_EQ (describeLayer (p, 2), juce::StringArray ({ "60 0-127 v0-127 a.wav" }));
    // The second group is appended to the next layer, which is not cleared.
    ASSERT_EQ (p.count (3), 2);
    // Index 0 is the zone added before the import, so the imported one comes after it.
    EXPECT_EQ (juce::File (p.mapping (3, 1)->url).getFileName(), "b.wav");
    EXPECT_FLOAT_EQ (p.value ("volume"), 0.25f);
    EXPECT_EQ (p.store().getNumSampleData(), 3); // Saw, a.wav, b.wav
    for (int i = 0; i < p.store().getNumSampleData(); ++i)
        EXPECT_FALSE (p.store().getSampleData (i)->url.endsWith ("old.wav"));
    // Both layers that received a zone are switched on, the one above the target included.
    EXPECT_EQ (p.value ("sampleenabledc"), 1.0f);
    EXPECT_EQ (p.value ("sampleenabledd"), 1.0f);
}

TEST (SfzImporter, BrokenFilesAreRefusedAndChangeNothing)
{
    SfzFixture f;
    f.wav ("s.wav", 1000);

    // Built once outside the table, as the text runs to over twenty million characters. The lambda
    // below captures it by reference.
    juce::String million;
    {
        juce::MemoryOutputStream text;
        for (int i = 0; i < 1000000; ++i)
            text << "<region>sample=s.wav\n";
        million = text.toString();
    }

    juce::MemoryBlock junk (5000);
    {
        // A fixed seed gives the same bytes on each run.
        juce::Random r (7);
        for (size_t i = 0; i < junk.getSize(); ++i)
            junk[i] = (char) r.nextInt (256);
        // Puts at least one zero byte into the data, whatever the generator returned.
        junk[10] = 0;
        const char* region = "<region> sample=s.wav";
        // Ends the data with a valid region, without the terminating zero, so that the refusal has
        // to come from the binary content and not from finding no region.
        junk.append (region, std::strlen (region));
    }

    // write puts the broken content into the file it is given. message is compared as a start,
    // because some messages go on with details such as the path.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        const char* message;
    };
    const Case cases[] = {
        { "zero length",
          [] (const juce::File& file)
          {
              file.replaceWithText ("");
              // Makes sure the empty file exists, which is what sets this case apart from the one
              // with no file at the end of the table.
              file.create();
          },
          "Invalid SFZ file: no region found" },
        { "no region", [] (const juce::File& file) { file.replaceWithText ("<group> lovel=3 <control> default_path=x"); },
          "Invalid SFZ file: no region found" },
        { "only comments", [] (const juce::File& file) { file.replaceWithText ("// <region> sample=s.wav\n/* <region> */"); },
          "Invalid SFZ file: no region found" },
        { "truncated header", [] (const juce::File& file) { file.replaceWithText ("<regi"); },
          "Invalid SFZ file: no region found" },
        { "binary junk", [&junk] (const juce::File& file) { file.replaceWithData (junk.getData(), junk.getSize()); },
          "Invalid SFZ file: not a text file" },
        { "a million regions", [&million] (const juce::File& file) { file.replaceWithText (million); },
          "Invalid SFZ file: too many regions (more than 4096)" },
        { "no file", [] (const juce::File& file) { file.deleteFile(); }, "Cannot open SFZ file: " },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new selector for each case, so that a change made in one can't hide or cause a failure
        // in the next.
        FakeSelector p;
        p.engine.params.programName = "Loaded";
        p.engine.params.programPath = "/presets/loaded.kivsmpl";
        p.engine.params.getParameter ("volume")->setValueNotifyingHost (0.25f);
        auto* saw = p.mapping (0, 0);
        // Throws away the audio calls noted so far, so that the last check of the loop sees just
        // those of the import.
        p.audio.takeCalls();

        // The cases share this one name and overwrite it in turn. That is why the last of them has
        // to delete the file.
        const auto file = f.tmp.file ("broken.sfz");
        c.write (file);
        const auto result = SfzImporter().importAll (file, p, -1);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
        EXPECT_EQ (p.count (0), 1);
        EXPECT_EQ (p.mapping (0, 0), saw);
        EXPECT_EQ (saw->url, "Saw");
        EXPECT_EQ (p.engine.params.programName, "Loaded");
        EXPECT_EQ (p.engine.params.programPath, "/presets/loaded.kivsmpl");
        EXPECT_FLOAT_EQ (p.value ("volume"), 0.25f);
        // A refused file is turned down before the audio is paused at all, so a running sound is
        // not interrupted.
        EXPECT_TRUE (p.audio.takeCalls().empty());
    }
}

TEST (SfzImporter, RegionEndWinsOverTheFilesOwnLoop)
{
    SfzFixture f;
    f.wav ("looped.wav", 44100, 1000, 40000);
    const auto file = f.sfz (
        "short.sfz",
        "<region> sample=looped.wav end=900 lokey=1 hikey=1\n"   // ends before the file's loop
        "<region> sample=looped.wav end=20000 lokey=2 hikey=2\n" // inside it: the loop is cut at the end
        "<region> sample=looped.wav loop_mode=loop_continuous end=900 lokey=3 hikey=3\n"
        "<region> sample=looped.wav loop_start=10 loop_end=30000 end=20000 lokey=4 hikey=4\n"); // the region's own loop stays

    FakeSelector p;
    ASSERT_TRUE (SfzImporter().importAll (file, p, -1).wasOk());
    p.finishJobs();
    ASSERT_EQ (p.count (0), 4);

    struct Expect
    {
        bool loop;
        int loopEnd, end;
    };
    // In the first row the end of 900 lies before the file's loop start of 1000, so nothing of the
    // loop is left and it is switched off; the third row shows that loop_continuous doesn't bring
    // it back. In the second row the end lies inside the loop, which is cut from 40000 to 20000.
    // Loop points written in the region are not cut: 30000 stays although the end is 20000.
    const Expect expected[] = { { false, 40000, 900 }, { true, 20000, 20000 }, { false, 40000, 900 }, { true, 30000, 20000 } };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto* m = p.mapping (0, i);
        EXPECT_EQ (m->loopenabled, expected[i].loop);
        EXPECT_EQ (m->loopendsample, expected[i].loopEnd);
        EXPECT_EQ (m->endsample, expected[i].end);
    }
}

TEST (SfzImporter, PitchKeycenterSampleTakesTheFilesUnityNote)
{
    SfzFixture f;
    f.wav ("plain.wav", 1000);

    // A WAV whose sampler chunk names unity note 72.
    const auto withNote = f.tmp.file ("note72.wav");
    {
        juce::AudioBuffer<float> buffer (1, 1000);
        buffer.clear();
        juce::StringPairArray meta;
        meta.set ("MidiUnityNote", "72");
        juce::WavAudioFormat wav;
        // The writer takes over the stream and finishes the file when it is destroyed at the end
        // of this block. The block must close before readUnityNote opens the file.
        std::unique_ptr<juce::AudioFormatWriter> w (
            wav.createWriterFor (new juce::FileOutputStream (withNote), 44100.0, 1, 16, meta, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (buffer, 0, 1000);
    }
    // Checks the prepared file first; otherwise a root of 72 missing further down could just as
    // well be due to the writing.
    ASSERT_EQ (SfzImporter::readUnityNote (withNote), 72);

    // The word sample is accepted from the group as well as from the region, and in capitals. A
    // file without a unity note and one that doesn't exist both give the default root of 60, and
    // the missing file doesn't make the parse fail.
    const auto file = f.sfz ("root.sfz", "<region> sample=note72.wav pitch_keycenter=sample\n"
                                         "<group> pitch_keycenter=sample <region> sample=plain.wav\n"
                                         "<region> sample=gone.wav pitch_keycenter=SAMPLE\n");
    SfzImporter importer;
    SfzParseResult parsed;
    ASSERT_TRUE (importer.parseFile (file, 0, parsed).wasOk());
    ASSERT_EQ (parsed.regions.size(), 3);
    EXPECT_EQ (parsed.regions[0].rootkey, 72);
    EXPECT_EQ (parsed.regions[1].rootkey, 60);
    EXPECT_EQ (parsed.regions[2].rootkey, 60);
}

TEST (SfzImporter, MissingSamplesTakeTheMissingSamplePath)
{
    SfzFixture f;
    f.wav ("s.wav", 1000);
    const auto file = f.sfz ("some missing.sfz",
                             "<region> sample=s.wav lokey=0 hikey=59 <region> sample=gone.wav lokey=60 hikey=100"
                             " <region> sample=gone.wav lokey=101");

    FakeSelector p;
    // Set to true by hand, so that the false found at the end must come from this import.
    p.engine.paramHelper.allSamplesFound = true;
    const auto result = SfzImporter().importAll (file, p, -1);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    p.finishJobs();

    // Regions with missing files still become zones and the import counts as a success. They keep
    // their keys and URLs for a later search.
    ASSERT_EQ (p.count (0), 3);
    EXPECT_GT (p.mapping (0, 0)->length, 0);
    EXPECT_TRUE (p.mapping (0, 0)->statusText.isEmpty());
    for (int i = 1; i < 3; ++i)
    {
        // The URL stays the full path that was looked for. gone.wav is named by two regions, and
        // both zones have to get the status, not just the first to ask for the file.
        EXPECT_EQ (p.mapping (0, i)->url, f.tmp.file ("gone.wav").getFullPathName());
        EXPECT_EQ (p.mapping (0, i)->length, 0);
        EXPECT_EQ (p.mapping (0, i)->statusText, "File not found");
    }
    // The editor's missing-sample warning and the folder search go by this.
    EXPECT_FALSE (p.engine.paramHelper.allSamplesFound);
    EXPECT_EQ (p.engine.params.programPath, file.getFullPathName());
}

namespace
{
// The zones that sound for a key and velocity: each layer's first zone that
// answers them.
std::vector<MappedSample*> playing (FakeSelector& p, int key, int velocity)
{
    std::vector<MappedSample*> zones;
    for (int l = 0; l < 4; ++l)
    {
        // Asks the loader for the zone itself, the way a played note would, instead of comparing
        // ranges here. An answer counts just when it is one of the layer's own zones, and with one
        // answer per layer the list holds at most four.
        auto* m = p.loader.sampleLoader->getPlayingMappingByMidiNote (l, key, velocity);
        for (int i = 0; i < p.count (l); ++i)
            if (p.mapping (l, i) == m)
                zones.push_back (m);
    }
    return zones;
}

int totalZones (FakeSelector& p) { return p.count (0) + p.count (1) + p.count (2) + p.count (3); }

// Imports SFZ text whose regions all play one WAV file.
struct SoundingFixture
{
    SfzFixture f;
    // Declared after f and therefore destroyed before it, so the selector doesn't outlive the
    // folder its samples come from.
    FakeSelector p;
    juce::Result result = juce::Result::ok();

    // A negative layer takes the call without a layer argument, which imports into all of them.
    // s.wav is written first so that the regions find it.
    explicit SoundingFixture (const juce::String& text, int layer = -1)
    {
        f.wav ("s.wav", 1000);
        const auto file = f.sfz ("t.sfz", text);
        // Goes through PresetSelector, whose result also carries the warnings: it isn't ok when
        // regions were left out, although the others were imported.
        result = layer < 0 ? PresetSelector::loadSfzAllByFileName (p, file)
                           : PresetSelector::loadSfzAllByFileName (p, file, layer);
        p.finishJobs();
    }
};

// Semitones above the sample's own pitch at which a zone plays a key.
double playedSemitones (const MappedSample& m, int key)
{
    // Turns the stored 0 to 1 back into whole semitones: 0.5 gives floor (24.5 - 24) = 0 and 1
    // gives 24.
    const double transpose = std::floor (48.0 * m.transpose + 0.5 - 24.0);
    // Transpose and detune are taken off the root, because a lower root makes the same key sound
    // higher. With root 69 and a detune of 0.65, which is 0.3 semitones, the root becomes 68.7 and
    // key 69 plays 0.3 above the sample's pitch.
    const double root = m.rootkey - transpose - (2.0 * m.detune - 1.0);
    // Without tracking the played key is replaced by the root key, so the result is the same
    // across the keyboard and just the transpose and detune remain.
    return (m.track ? key : m.rootkey) - root;
}
} // namespace

TEST (SfzImporter, EveryRegionSoundsOrIsReported)
{
    struct Case
    {
        const char* name;
        juce::String text;
        int zones, leftOut;
        // Notes (key, velocity) and how many zones each plays.
        std::vector<std::tuple<int, int, int>> notes;
    };

    juce::String sixKeys, sixVelocities, sixteenNarrow;
    for (int g = 0; g < 6; ++g)
    {
        sixKeys << "<group> <region> sample=s.wav key=" << (40 + g) << "\n";
        // Slices of 21 velocities: 0 to 20, 21 to 41 and so on. The last would end at 125 and is
        // stretched to 127, so that no velocity is left silent.
        sixVelocities << "<group> lovel=" << (g * 21) << " hivel=" << (g == 5 ? 127 : g * 21 + 20) << " <region> sample=s.wav\n";
    }
    // Sixteen slices of eight, from 0 to 7 up to 120 to 127, with neither gap nor overlap. Widened
    // to ten steps they would run into each other.
    for (int v = 0; v < 16; ++v)
        sixteenNarrow << "<region> sample=s.wav lovel=" << (v * 8) << " hivel=" << (v * 8 + 7) << "\n";

    // A layer can hold many regions as long as they don't cover each other, which is why six
    // groups fit into four layers without loss. In "six deep" the first four regions fill the
    // layers over the whole keyboard, so the last two have nowhere left to sound. In "partly
    // covered" the fifth region sits behind one of the four that end at key 60 and is heard from
    // 61 upwards.
    const Case cases[] = {
        { "six groups over distinct keys", sixKeys, 6, 0, { { 40, 100, 1 }, { 44, 100, 1 }, { 45, 1, 1 }, { 46, 100, 0 } } },
        { "six velocity groups", sixVelocities, 6, 0, { { 60, 100, 1 }, { 60, 1, 1 }, { 60, 127, 1 } } },
        // A unison: both regions sound, in layers of their own.
        { "two full-range regions", "<region> sample=s.wav <region> sample=s.wav tune=5", 2, 0, { { 0, 1, 2 }, { 81, 100, 2 } } },
        // Velocity layers narrower than ten steps don't widen over their
        // neighbours: one velocity, one zone.
        { "narrow velocity layers", sixteenNarrow, 16, 0, { { 60, 0, 1 }, { 60, 7, 1 }, { 60, 8, 1 }, { 60, 127, 1 } } },
        { "six deep",
          "<region> sample=s.wav <region> sample=s.wav <region> sample=s.wav <region> sample=s.wav"
          " <region> sample=s.wav hikey=60 <region> sample=s.wav",
          4,
          2,
          { { 60, 100, 4 } } },
        // Alternatives the zones can't take turns at: the first sounds, the
        // others are reported; a switched region alone on its keys sounds.
        { "round robin and random",
          "<group> seq_length=2 <region> sample=s.wav hikey=100 seq_position=1 <region> sample=s.wav seq_position=2"
          " <group> lorand=0.5 <region> sample=s.wav <group> <region> sample=s.wav key=120 sw_last=36",
          2,
          2,
          { { 60, 100, 1 }, { 120, 100, 1 } } },
        // Partly hidden: still sounds where nothing covers it.
        { "partly covered",
          "<region> sample=s.wav hikey=60 <region> sample=s.wav hikey=60 <region> sample=s.wav hikey=60"
          " <region> sample=s.wav hikey=60 <region> sample=s.wav",
          5,
          0,
          { { 60, 100, 4 }, { 61, 100, 1 } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SoundingFixture s (c.text);
        EXPECT_EQ (totalZones (s.p), c.zones);
        // Left-out regions make the result fail with a message even though the import went
        // through. The text compared here is the plural form, so a case in this table needs at
        // least two of them; a single one is checked after the loop.
        if (c.leftOut == 0)
            EXPECT_TRUE (s.result.wasOk()) << s.result.getErrorMessage();
        else
            EXPECT_TRUE (s.result.getErrorMessage().startsWith ("SFZ file: " + juce::String (c.leftOut) + " regions left out ("))
                << s.result.getErrorMessage();

        // Every zone is the one its layer plays for some note of its own.
        for (int l = 0; l < 4; ++l)
            for (int i = 0; i < s.p.count (l); ++i)
            {
                auto* m = s.p.mapping (l, i);
                bool sounds = false;
                // Searches the zone's own keys and velocities for one note at which its layer
                // picks it, and stops at the first. A zone wholly behind earlier ones in its layer
                // would find none and fail.
                for (int key = m->lowkey; key <= m->highkey && ! sounds; ++key)
                    for (int v = m->velocitystart; v <= m->velocityend && ! sounds; ++v)
                        sounds = s.p.loader.sampleLoader->getPlayingMappingByMidiNote (l, key, v) == m;
                EXPECT_TRUE (sounds) << "layer " << l << " zone " << i;
                EXPECT_EQ (s.p.value (juce::String ("sampleenabled") + juce::String::charToString ((juce::juce_wchar) ('a' + l))),
                           1.0f);
            }

        for (auto& [key, velocity, count] : c.notes)
            EXPECT_EQ ((int) playing (s.p, key, velocity).size(), count) << "key " << key << " velocity " << velocity;

        // Imported all the same: the program is the file.
        EXPECT_EQ (s.p.engine.params.programPath, s.f.tmp.file ("t.sfz").getFullPathName());
    }

    // Into one layer: the layers above it take what overlaps; nothing below.
    SoundingFixture one ("<region> sample=s.wav <region> sample=s.wav <region> sample=s.wav", 2);
    // The first region takes the given layer and the second the one above. The third covers the
    // same keys, and there is no wrapping round to the layers below.
    EXPECT_EQ (one.p.count (2), 1);
    EXPECT_EQ (one.p.count (3), 1);
    EXPECT_EQ (one.p.count (1), 0);
    // Compared in full, unlike in the table: the singular form, and the reason for the loss in
    // brackets.
    EXPECT_EQ (one.result.getErrorMessage(), "SFZ file: 1 region left out (1 hidden by other regions in every layer)");
}

TEST (SfzImporter, PitchKeytrackPlaysTheRootsPitchOrTracksTheKeys)
{
    // root, keytrack and tune feed the expected pitch, while lo and hi are the keys over which it
    // is compared.
    struct Case
    {
        const char* opcodes;
        int root, keytrack, tune, lo, hi;
        bool exactEverywhere; // else right at the centre of the keys
    };
    // A zone either follows the keys by a full semitone or not at all, so other trackings can be
    // met at one key only. For keys 60 to 72 at 50 percent that is the centre, 66, which should
    // play (66 - 60) * 0.5 = 3 semitones up. A region with a single key has just that one to get
    // right, so even 1200 percent fits: key 61 over root 60 plays 12 semitones up.
    const Case cases[] = {
        { "pitch_keycenter=69 pitch_keytrack=0", 69, 0, 0, 0, 127, true }, // drum kits: every key at the root's pitch
        { "pitch_keycenter=69", 69, 100, 0, 0, 127, true },
        { "pitch_keycenter=69 tune=30", 69, 100, 30, 0, 127, true },
        { "key=40 pitch_keycenter=38 pitch_keytrack=50", 40, 50, 0, 40, 40, true },            // key= is the root at its level
        { "lokey=40 hikey=40 pitch_keycenter=38 pitch_keytrack=50", 38, 50, 0, 40, 40, true }, // one key holds any tracking
        { "pitch_keycenter=60 lokey=60 hikey=72 pitch_keytrack=50", 60, 50, 0, 60, 72, false },
        { "pitch_keycenter=60 lokey=61 hikey=61 pitch_keytrack=1200", 60, 1200, 0, 61, 61, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.opcodes);
        SoundingFixture s (juce::String ("<region> sample=s.wav ") + c.opcodes);
        ASSERT_EQ (s.p.count (0), 1);
        const auto& m = *s.p.mapping (0, 0);
        // The pitch the opcodes ask for, in semitones above the sample: keytrack is in percent of
        // a semitone per key and tune in cents, hence both divisions by 100.
        auto expected = [&c] (int key)
        {
            return (key - c.root) * c.keytrack / 100.0 + c.tune / 100.0;
        };
        const int centre = (c.lo + c.hi) / 2;
        // The tolerance of 0.006 semitones is less than a cent.
        EXPECT_NEAR (playedSemitones (m, centre), expected (centre), 0.006);
        if (c.exactEverywhere)
            for (int key = c.lo; key <= c.hi; ++key)
                EXPECT_NEAR (playedSemitones (m, key), expected (key), 0.006) << key;
    }
}

TEST (SfzImporter, DefinesAndMasterSectionsApply)
{
    // #define replaces $NAME in what follows (the longest name first);
    // <master> opcodes apply to its groups' regions below the group's own,
    // and a new master starts from nothing.
    const auto result = parse ("#define $KEY 69\n#define $KEYS 70\n#define $LO $KEY\n"
                               "<global> volume=-20\n"
                               "<master> pitch_keycenter=50 pan=-100\n"
                               "<group> lovel=1 <region> sample=a.wav key=$KEY\n"
                               "<group> pitch_keycenter=52 <region> sample=b.wav lokey=$LO hikey=$KEYS\n"
                               "<master> <group> <region> sample=c$KEY.wav lokey=1 hikey=2\n");
    // $KEYS has to read as 70 and not as $KEY followed by an S. $LO is defined through $KEY and
    // gives 69.
    ASSERT_EQ (result.regions.size(), 3);
    const auto& a = result.regions[0];
    // key= in the region sets the root too, and wins over the master's pitch_keycenter of 50.
    EXPECT_EQ (a.rootkey, 69);
    EXPECT_EQ (a.lowkey, 69);
    EXPECT_EQ (a.highkey, 69);
    ASSERT_TRUE (a.pan.has_value());
    // pan is set in the master section alone, so it got here through a group that says nothing
    // about it.
    EXPECT_FLOAT_EQ (*a.pan, -100.0f);
    EXPECT_EQ (a.velocitystart, 1);
    EXPECT_NEAR (a.volume, 0.1f, 1e-5f);

    const auto& b = result.regions[1];
    EXPECT_EQ (b.rootkey, 52); // the group's own wins over the master's
    EXPECT_EQ (b.lowkey, 69);
    EXPECT_EQ (b.highkey, 70);
    EXPECT_EQ (b.velocitystart, 0); // the next group starts anew

    const auto& c = result.regions[2];
    EXPECT_EQ (c.rootkey, 60);
    // The second master has no opcodes of its own. Neither the pan nor the root of 50 from the
    // first may leak into it, so the root above is the default 60.
    EXPECT_FALSE (c.pan.has_value());
    // A name is also replaced in the middle of a path; the dot ends it.
    EXPECT_EQ (c.url, "/sfz/c69.wav");
    EXPECT_NEAR (c.volume, 0.1f, 1e-5f); // the global section still holds

    // An undefined name stays as written.
    EXPECT_EQ (onlyRegion ("<region> sample=$NONE.wav").url, "/sfz/$NONE.wav");

    // Definitions that would make the text grow without bound are refused.
    juce::String big = "#define $A " + juce::String::repeatedString ("x", 1000) + "\n<region> sample=s.wav ";
    // About 80,000 characters that would expand to 40,000 times 1,000, which is 40 million.
    big << juce::String::repeatedString ("$A", 40000);
    SfzParseResult parsed;
    EXPECT_TRUE (SfzImporter().parseText (big, juce::File ("/sfz"), 0, parsed).failed());
}

TEST (SfzImporter, IncludedFilesAreReadWhereTheyAreNamed)
{
    SfzFixture f;
    f.wav ("s.wav", 1000);
    // Paths are relative to the instrument file's folder, also inside an
    // included file; definitions reach into included files and back out.
    f.sfz ("inc/note.sfz", "<region> sample=s.wav key=$KEY // #include \"commented.sfz\"\n");
    // Names inner.sfz with the inc/ in front although both files lie in inc, because paths start
    // at the instrument file's folder and not at the including file's.
    f.sfz ("inc/middle.sfz", "#include \"inc/inner.sfz\"\n#define $AFTER 90\n");
    f.sfz ("inc/inner.sfz", "<region> sample=s.wav key=70\n");
    // Has a region ahead of the directive, so the test can see that the file is read once and just
    // its inclusion of itself is refused.
    f.sfz ("inc/self.sfz", "<region> sample=s.wav key=80\n#include \"inc/self.sfz\"\n");
    f.sfz ("my notes.sfz", "<region> sample=s.wav key=100\n");
    const auto fifo = f.tmp.file ("pipe.sfz");
    // Opening a named pipe for reading normally waits until something opens it for writing, and
    // nothing does here. The importer has to recognise that this is no regular file before it
    // reads, or the test would hang.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // keys are the expected low keys in the order of the regions. unread holds the include files
    // that were skipped, relative to the folder and with the reason in brackets.
    struct Case
    {
        const char* name;
        juce::String text;
        std::vector<int> keys;
        std::vector<juce::String> unread;
    };
    // A definition counts with the value it has where the file is included, which gives 60 and
    // then 62 for the same file. Including a file twice is allowed as long as it isn't inside
    // itself. In the row with missing and unreadable files, "inc" is a folder, and the region
    // beside the three directives is still read.
    const Case cases[] = {
        { "one file twice, with its own definition each time",
          "#define $KEY 60\n#include \"inc/note.sfz\"\n#define $KEY 62\n#include \"inc/note.sfz\"",
          { 60, 62 },
          {} },
        { "nested, with a definition made inside",
          "#include \"inc/middle.sfz\" <region> sample=s.wav key=$AFTER",
          { 70, 90 },
          {} },
        { "a name with blanks, backslashes", "#include \"my notes.sfz\" #include inc\\inner.sfz", { 100, 70 }, {} },
        { "a file that includes itself", "#include \"inc/self.sfz\"", { 80 }, { "inc/self.sfz (includes itself)" } },
        { "the instrument file naming itself",
          "<region> sample=s.wav key=30 #include \"main.sfz\"",
          { 30 },
          { "main.sfz (includes itself)" } },
        { "missing and unreadable files",
          "<region> sample=s.wav key=10 #include \"gone.sfz\" #include \"pipe.sfz\" #include \"inc\"",
          { 10 },
          { "gone.sfz (File not found)", "pipe.sfz (can't be read)", "inc (can't be read)" } },
        { "a commented-out directive", "<region> sample=s.wav key=20 /* #include \"gone.sfz\" */", { 20 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto start = juce::Time::getMillisecondCounter();
        SfzParseResult result;
        const auto r = SfzImporter().parseFile (f.sfz ("main.sfz", c.text), 0, result);
        // One second is far more than these small files need, so a wait on the pipe or an endless
        // inclusion shows up here. The unsigned difference stays right even if the counter wraps.
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u);
        ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

        std::vector<int> keys;
        for (auto& region : result.regions)
        {
            keys.push_back (region.lowkey);
            // Sample paths also start at the instrument file's folder, so a region read from inc/
            // finds s.wav beside main.sfz and not in inc.
            EXPECT_EQ (region.url, f.tmp.file ("s.wav").getFullPathName());
        }
        EXPECT_EQ (keys, c.keys);

        // ASSERT on the count first, as the loop below indexes into the list. On failure the
        // entries themselves are printed.
        ASSERT_EQ (result.includesNotRead.size(), (int) c.unread.size()) << result.includesNotRead.joinIntoString ("; ");
        for (size_t i = 0; i < c.unread.size(); ++i)
        {
            // The parent of a made-up file name gives the path of the temporary folder, which the
            // expected entries start with.
            EXPECT_EQ (result.includesNotRead[(int) i],
                       f.tmp.file ("x").getParentDirectory().getFullPathName() + "/" + c.unread[i]);
            EXPECT_TRUE (result.warningText().contains ("SFZ file: included file not read: " + result.includesNotRead[(int) i]))
                << result.warningText();
        }
    }

    // Only included files that can't be read: refused, and the message says
    // which.
    SfzParseResult none;
    const auto refused = SfzImporter().parseFile (f.sfz ("only.sfz", "#include \"gone.sfz\""), 0, none);
    ASSERT_TRUE (refused.failed());
    EXPECT_TRUE (refused.getErrorMessage().startsWith ("Invalid SFZ file: no region found\nSFZ file: included file not read: "))
        << refused.getErrorMessage();

    // Text parsed alone reads no file: the directive is reported.
    SfzParseResult alone;
    ASSERT_TRUE (SfzImporter().parseText ("<region> sample=s.wav #include \"a.sfz\"", juce::File ("/sfz"), 0, alone).wasOk());
    // The entry has the path the directive would have led to, joined with the folder passed to
    // parseText.
    EXPECT_EQ (alone.includesNotRead, juce::StringArray ("/sfz/a.sfz (not read)"));

    // A file that includes a large file many times stops at the size bound.
    f.sfz ("inc/big.sfz", "<region> sample=s.wav " + juce::String::repeatedString ("x", 1 << 20));
    // Forty inclusions of a file of about one megabyte. Repeating a file is allowed, so it is the
    // total size that has to stop this one, and it fails the parse where a skipped include file
    // would merely be reported.
    juce::String many;
    for (int i = 0; i < 40; ++i)
        many << "#include \"inc/big.sfz\"\n";
    SfzParseResult big;
    EXPECT_TRUE (SfzImporter().parseFile (f.sfz ("many.sfz", many), 0, big).failed());
}

TEST (SfzImporter, ControlNoteOffsetsMoveTheKeysThatPlayARegion)
{
    // The player adds note_offset + 12 * octave_offset to every incoming
    // note, so a region sounds from keys that much lower, at the same pitch
    // for the note it is reached by.
    struct Case
    {
        const char* text;
        int lowkey, highkey, rootkey, transpose;
    };
    // The offset is subtracted from the keys and the root. One octave up turns 60 to 71 into 48 to
    // 59. An offset of 1 - 12 = -11 turns 100 to 127 into 111 to 138, cut at 127, and root 110
    // into 121. In the fourth row the root would be 5 - 10 = -5; it stops at 0 and the missing 5
    // go to the transpose, 1 + 5 = 6.
    const Case cases[] = {
        { "<control> octave_offset=1 <region> sample=s.wav lokey=60 hikey=71 pitch_keycenter=60", 48, 59, 48, 0 },
        { "<control> note_offset=-2 <region> sample=s.wav key=10", 12, 12, 12, 0 },
        { "<control> note_offset=1 octave_offset=-1 <region> sample=s.wav lokey=100 hikey=127 pitch_keycenter=110", 111, 127, 121,
          0 },
        // The root would lie below the keyboard: the transpose keeps the pitch.
        { "<control> note_offset=10 <region> sample=s.wav lokey=10 hikey=20 pitch_keycenter=5 transpose=1", 0, 10, 0, 6 },
        // Offsets hold over a later control section that doesn't set them.
        { "<control> note_offset=3 <control> default_path=x/ <region> sample=s.wav key=50", 47, 47, 47, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto r = onlyRegion (c.text);
        EXPECT_EQ (r.lowkey, c.lowkey);
        EXPECT_EQ (r.highkey, c.highkey);
        EXPECT_EQ (r.rootkey, c.rootkey);
        // In the region the transpose is still in whole semitones; the 0 to 1 form belongs to the
        // zone.
        EXPECT_EQ (r.transpose, c.transpose);
    }

    // A region moved off the keyboard answers no key and is left out.
    const auto result = parse ("<control> note_offset=5 <region> sample=s.wav lokey=0 hikey=3 <region> sample=s.wav key=60");
    // With an offset of 5 the first region would lie at -5 to -2. It is dropped and not clamped to
    // key 0, where it would sound for a key that was never meant. The second moves from 60 to 55.
    ASSERT_EQ (result.regions.size(), 1);
    EXPECT_EQ (result.regions[0].lowkey, 55);

    // The root taken from the sample file (60 when it names none) moves too.
    SfzFixture f;
    f.wav ("u.wav", 1000);
    SfzParseResult parsed;
    ASSERT_TRUE (
        SfzImporter()
            .parseFile (f.sfz ("u.sfz", "<control> octave_offset=-1 <region> sample=u.wav pitch_keycenter=sample"), 0, parsed)
            .wasOk());
    ASSERT_EQ (parsed.regions.size(), 1);
    // The offset of -12 raises the default root of 60 to 72, so the shift has to come after the
    // root is read from the sample file.
    EXPECT_EQ (parsed.regions[0].rootkey, 72);
}
