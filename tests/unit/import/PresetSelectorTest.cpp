/*
 * Checks how stepping and loading by file name choose between the preset loader and the SFZ
 * importer, on small files written to a temporary folder. A FakeSelector stands in for the
 * processor: its program path tells nextPreset where it stands, preset loads show up in
 * loadedPresets, and SFZ imports show up as zones in its layers. Sample data arrives through the
 * loader's job thread, so the tests call finishJobs before they look at what an import loaded.
 */
#include "ImportTestSupport.h"
#include "samples/PresetSelector.h"

using namespace importtest;

namespace
{
struct PresetFolder
{
    // Tests declare the folder before the FakeSelector. Locals are destroyed in reverse order, so
    // the loader is gone before its files are deleted.
    TempFolder tmp;

    juce::File preset (const juce::String& name)
    {
        const auto f = tmp.file (name);
        f.replaceWithText ("<kiv/>");
        return f;
    }

    juce::File sfz (const juce::String& name, const juce::String& text)
    {
        // A relative sample name in the text, such as sample=s.wav, is found beside this file.
        const auto f = tmp.file (name);
        f.replaceWithText (text);
        return f;
    }
};

juce::StringArray names (const juce::Array<juce::File>& files)
{
    juce::StringArray result;
    for (auto& f : files)
        result.add (f.getFileName());
    return result;
}
} // namespace

TEST (PresetSelector, SteppingUpFromAPresetImportsTheNextSfzFile)
{
    PresetFolder f;
    const auto a = f.preset ("a.kivsmpl");
    writeWav (f.tmp.file ("s.wav"), 2000);
    const auto b = f.sfz ("b.sfz", "<region> sample=s.wav pitch_keycenter=c4 lokey=48 tune=-50 volume=-6 lovel=120");

    FakeSelector p;
    p.engine.params.programPath = a.getFullPathName();

    ASSERT_TRUE (PresetSelector::nextPreset (p, 1).wasOk());
    p.finishJobs();

    EXPECT_TRUE (p.loadedPresets.isEmpty());
    ASSERT_EQ (p.count (0), 1);
    auto* m = p.mapping (0, 0);
    EXPECT_EQ (m->rootkey, 60);
    EXPECT_EQ (m->lowkey, 48);
    EXPECT_EQ (m->highkey, 127);
    // -50 cents is half a semitone down. detune spreads -1 to +1 semitone over 0 to 1, so the
    // value is (-0.5 + 1) / 2 = 0.25.
    EXPECT_FLOAT_EQ (m->detune, 0.25f);
    // -6 dB as a gain: 10^(-6/20) = 0.501.
    EXPECT_NEAR (m->volume, 0.501f, 0.0005f);
    // 120 to the default top of 127 is narrower than ten steps. The top cannot move up, so the
    // start moves down to 127 - 10 = 117.
    EXPECT_EQ (m->velocitystart, 117);
    EXPECT_EQ (m->velocityend, 127);
    EXPECT_EQ (m->length, 2000);
    EXPECT_EQ (m->url, f.tmp.file ("s.wav").getFullPathName());
    EXPECT_EQ (p.engine.params.programPath, b.getFullPathName());
    EXPECT_EQ (p.engine.params.programName, "b");

    // And back down from the SFZ file to the preset.
    ASSERT_TRUE (PresetSelector::nextPreset (p, -1).wasOk());
    // One entry, although two steps were made: the first was an import, which leaves no trace in
    // this list.
    EXPECT_EQ (names (p.loadedPresets), juce::StringArray ({ "a.kivsmpl" }));
}

TEST (PresetSelector, StepsInNaturalOrderWithoutWrappingAround)
{
    PresetFolder f;
    for (auto n : { "10.kivsmpl", "2.kivsmpl", "1.kivsmpl", "B.SFZ", "notes.txt", ".hidden.kivsmpl" })
        f.preset (n);
    f.tmp.file ("sub.kivsmpl").createDirectory();

    // Numbers compare by value, so 10 follows 2, which a plain text sort would swap. The
    // upper-case extension counts; the text file, the dot file and the folder drop out.
    EXPECT_EQ (names (PresetSelector::getSteppableFiles (f.tmp.dir)),
               juce::StringArray ({ "1.kivsmpl", "2.kivsmpl", "10.kivsmpl", "B.SFZ" }));

    FakeSelector p;
    p.engine.params.programPath = f.tmp.file ("2.kivsmpl").getFullPathName();
    PresetSelector::nextPreset (p, 1);
    EXPECT_EQ (names (p.loadedPresets), juce::StringArray ({ "10.kivsmpl" }));

    // Nothing before the first file.
    p.loadedPresets.clear();
    p.engine.params.programPath = f.tmp.file ("1.kivsmpl").getFullPathName();
    PresetSelector::nextPreset (p, -1);
    EXPECT_TRUE (p.loadedPresets.isEmpty());

    // Nothing after the last one (an SFZ file that fails changes nothing either).
    p.engine.params.programPath = f.tmp.file ("B.SFZ").getFullPathName();
    // Running out of files is not an error, so a caller gets an ok result and has nothing to
    // report.
    EXPECT_TRUE (PresetSelector::nextPreset (p, 1).wasOk());
    EXPECT_TRUE (p.loadedPresets.isEmpty());
    EXPECT_EQ (p.engine.params.programPath, f.tmp.file ("B.SFZ").getFullPathName());
}

TEST (PresetSelector, SteppingNeedsAnExistingAbsoluteCurrentFile)
{
    PresetFolder f;
    f.preset ("a.kivsmpl");
    f.preset ("b.kivsmpl");

    struct Case
    {
        juce::String current;
        int step;
        juce::StringArray loaded;
    };
    // Braced initialisers run in order: x.other is created by the fourth case and so exists for
    // the fifth, which tests the step and not a missing file.
    const Case cases[] = {
        { "", 1, {} },
        { "a.kivsmpl", 1, {} },
        { f.tmp.file ("gone.kivsmpl").getFullPathName(), 1, {} },
        // A current file outside the listed set: +1 loads the first file, -1 nothing.
        { f.preset ("x.other").getFullPathName(), 1, { "a.kivsmpl" } },
        { f.tmp.file ("x.other").getFullPathName(), -1, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        // A new selector for each case, so that a load recorded by one case cannot show up in the
        // next.
        FakeSelector p;
        p.engine.params.programPath = c.current;
        EXPECT_TRUE (PresetSelector::nextPreset (p, c.step).wasOk());
        EXPECT_EQ (names (p.loadedPresets), c.loaded);
    }
}

TEST (PresetSelector, DispatchesByExtension)
{
    PresetFolder f;
    writeWav (f.tmp.file ("s.wav"), 500);
    const auto upper = f.sfz ("LOUD.SFZ", "<region> sample=s.wav key=70");
    const auto other = f.preset ("thing.xyz");

    FakeSelector p;
    EXPECT_TRUE (PresetSelector::loadPresetByFileName (p, upper).wasOk());
    p.finishJobs();
    EXPECT_TRUE (p.loadedPresets.isEmpty());
    EXPECT_EQ (p.mapping (0, 0)->rootkey, 70);

    // Everything else goes to the preset loader.
    EXPECT_TRUE (PresetSelector::loadPresetByFileName (p, other).wasOk());
    EXPECT_EQ (names (p.loadedPresets), juce::StringArray ({ "thing.xyz" }));

    // A broken SFZ file is reported and changes nothing.
    const auto broken = f.sfz ("broken.sfz", "nothing here");
    const auto result = PresetSelector::loadPresetByFileName (p, broken);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Invalid SFZ file: no region found");
    // Still the zone from LOUD.SFZ: the load of thing.xyz was recorded without touching the
    // layers, and the broken file must be refused before any zone is replaced.
    EXPECT_EQ (p.mapping (0, 0)->rootkey, 70);
}

TEST (PresetSelector, SteppingFromAOneLayerImportReimportsTheNeighbourIntoAllLayers)
{
    PresetFolder f;
    writeWav (f.tmp.file ("s.wav"), 500);
    const auto one = f.sfz ("1.sfz", "<region> sample=s.wav key=40");
    f.sfz ("2.sfz", "<region> sample=s.wav key=50");

    FakeSelector p;
    ASSERT_TRUE (PresetSelector::loadSfzAllByFileName (p, one, 2).wasOk());
    p.finishJobs();
    EXPECT_EQ (p.count (0), 1); // the Saw stays on layer A
    EXPECT_EQ (p.mapping (2, 0)->rootkey, 40);
    EXPECT_EQ (p.engine.params.programPath, one.getFullPathName());

    ASSERT_TRUE (PresetSelector::nextPreset (p, 1).wasOk());
    p.finishJobs();
    ASSERT_EQ (p.count (0), 1);
    EXPECT_EQ (p.mapping (0, 0)->rootkey, 50);
    // The step fills all layers from the new file, so the zone that the one-layer import left on
    // layer C must not go on sounding beside it.
    EXPECT_EQ (p.count (2), 0);
}

TEST (PresetSelector, SteppingPassesOverAFileThatFailsAndReportsIt)
{
    PresetFolder f;
    writeWav (f.tmp.file ("s.wav"), 500);
    const auto a = f.preset ("a.kivsmpl");
    f.sfz ("b.sfz", "no region in here");
    const auto c = f.sfz ("c.sfz", "<region> sample=s.wav key=50");
    f.sfz ("d.sfz", "");

    FakeSelector p;
    p.engine.params.programPath = a.getFullPathName();

    auto result = PresetSelector::nextPreset (p, 1);
    p.finishJobs();
    // A failed result does not mean that nothing happened: it tells of b.sfz, while the path and
    // the zone show that c.sfz was loaded after it.
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage(), "Invalid SFZ file: no region found");
    EXPECT_EQ (p.engine.params.programPath, c.getFullPathName());
    EXPECT_EQ (p.mapping (0, 0)->rootkey, 50);

    // Past the last file that loads, each failure is still reported and
    // nothing changes.
    result = PresetSelector::nextPreset (p, 1);
    // Only the empty d.sfz lies ahead, so the step finds nothing to load and the current file
    // stays c.sfz.
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (p.engine.params.programPath, c.getFullPathName());

    // Down again, over the broken file to the preset.
    result = PresetSelector::nextPreset (p, -1);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (names (p.loadedPresets), juce::StringArray ({ "a.kivsmpl" }));
    EXPECT_EQ (p.engine.params.programPath, a.getFullPathName());
}
