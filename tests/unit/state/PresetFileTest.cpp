// Preset files and the default preset.
#include "unit/state/StateTestSupport.h"
#include <set>

using namespace statetest;
namespace PI = ParamIndex;

// One core goes through all three saves, so each later pass also proves that the previous name and
// path are replaced.
TEST (PresetFile, SaveAppendsTheExtensionAndNamesTheProgram)
{
    TempFolder temp;
    KivCore core;

    struct Case
    {
        const char* given;
        const char* written;
        const char* name;
    };
    // The extension is recognised whatever its case and keeps its spelling: "Bass.KIVSMPL" is
    // written as given and only loses the extension in the program name. A foreign extension
    // counts as part of the name, so "bass.xml" gets a second extension instead of having ".xml"
    // replaced.
    const Case cases[] {
        { "Lead", "Lead.kivsmpl", "Lead" },
        { "Bass.KIVSMPL", "Bass.KIVSMPL", "Bass" },
        { "bass.xml", "bass.xml.kivsmpl", "bass.xml" },
    };

    for (auto& c : cases)
    {
        core.savePreset (temp.file (c.given));
        const auto written = temp.file (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.given;
        EXPECT_EQ (core.getProgramNameInternal(), c.name);
        EXPECT_EQ (core.getProgramFullPath(), written.getFullPathName());
        // The path is held in two places, the core and paramHelper, and both must follow a save.
        EXPECT_EQ (core.paramHelper->presetFilePath, written.getFullPathName());
    }
}

TEST (PresetFile, TextFormat)
{
    TempFolder temp;
    KivCore core;
    core.savePreset (temp.file ("Format"));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (temp.file ("Format.kivsmpl").loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // The cast matters: where char is signed, byte 0xef would read as -17, never equal 239, and
    // the check would pass even with a mark present.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef); // no byte-order mark
    // Once every CRLF pair is removed, a line feed that is left must have been written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // Attributes wrap once a line's attributes pass 60 characters.
    for (auto& line : juce::StringArray::fromLines (text))
        EXPECT_LT (line.length(), 400) << line;
}

// Core a writes the preset, the folder moves, and core b reads it back. Absolute paths stored by a
// would now point at nothing, so b finds the sample only by resolving its path against the
// preset's new folder.
TEST (PresetFile, LoadRestoresEverythingWithRelativeSamplePaths)
{
    TempFolder temp;
    const auto sample = temp.file ("Kit/deep/inner/tone.wav");
    ASSERT_TRUE (writeWav (sample, 777));

    {
        KivCore a;
        setParam (a, "filterresonance", 0.42f);
        // The layer already holds one mapping, so the added one is at index 1. That is why the
        // later checks read child 1 and expect two mappings.
        auto* m = a.audioDataLoader->addDefaultMapping (2);
        m->lowkey = 40;
        a.audioDataLoader->loadSampleOrRomAsync (sample.getFullPathName(), m, false, true);
        a.paramHelper->modMatrixDestinations[4] = (int16_t) PI::volume;
        a.paramHelper->modMatrixSources[4] = 5;
        // The two matrix arrays are written directly, so this call tells the helper about the new
        // row before its amount is set.
        a.paramHelper->matrixConfigurationChanged();
        setParam (a, "mod_amount_index_start_4", 0.2f);
        a.getVoiceTunings().tunings[7].setKnob (VoiceTuning::decayKnob, 0.3f);
        a.params->microtuning.tuningTable[61] = 60.5f;
        a.params->microtuning.tuningName = "Half.tun";
        // Saving does not create folders. Kit exists here because the sample was written beneath
        // it.
        a.savePreset (temp.file ("Kit/Tone"));
    }

    const auto written = juce::parseXML (temp.file ("Kit/Tone.kivsmpl"));
    ASSERT_NE (written, nullptr);
    auto* stored = child (child (programOf (*written), "samplelayer2"), "multisamples")->getChildElement (1);
    // The stored path starts at the folder of the preset file: Kit/deep/inner/tone.wav seen from
    // Kit/Tone.kivsmpl is deep/inner/tone.wav.
    EXPECT_EQ (stored->getStringAttribute ("url"), "deep/inner/tone.wav");

    // The whole kit moves to another folder.
    const auto moved = temp.file ("Moved/Kit");
    // The rename needs an existing parent folder, so Moved is created first and Kit itself is left
    // to the move.
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (temp.file ("Kit").moveFileTo (moved));

    KivCore b;
    // Set beforehand so that the later false can only come from the load, not from the initial
    // value.
    b.params->sampleNotFoundDialogDone = true;
    b.loadPresetByFile (moved.getChildFile ("Tone.kivsmpl"), true);
    // Samples arrive asynchronously; the length of the mapping says nothing until the loads are
    // done.
    waitForLoads (b);

    EXPECT_EQ (b.getProgramNameInternal(), "Tone");
    EXPECT_EQ (b.getProgramFullPath(), moved.getChildFile ("Tone.kivsmpl").getFullPathName());
    EXPECT_FALSE (b.params->sampleNotFoundDialogDone);
    EXPECT_FLOAT_EQ (param (b, "filterresonance"), 0.42f);
    ASSERT_EQ (numMappings (b, 2), 2);
    // In memory the url is absolute again. Only the document holds the relative form.
    EXPECT_EQ (mapping (b, 2, 1)->url, moved.getChildFile ("deep/inner/tone.wav").getFullPathName());
    EXPECT_EQ (mapping (b, 2, 1)->length, 777);
    EXPECT_EQ (b.paramHelper->modMatrixDestinations[4], PI::volume);
    EXPECT_EQ (b.paramHelper->modMatrixSources[4], 5);
    EXPECT_FLOAT_EQ (param (b, "mod_amount_index_start_4"), 0.2f);
    EXPECT_FLOAT_EQ (b.getVoiceTunings().tunings[7].knobs[VoiceTuning::decayKnob], 0.3f);
    // 60.5 is exact in binary, so plain equality is enough after the trip through text.
    EXPECT_EQ (b.params->microtuning.tuningTable[61], 60.5f);
    EXPECT_EQ (b.params->microtuning.tuningName, "Half.tun");

    // Without name and folder the relative path has nothing to resolve against.
    KivCore c;
    c.loadPresetByFile (moved.getChildFile ("Tone.kivsmpl"), false);
    waitForLoads (c);
    // The caller asked for no name from the file, so this one has to come from the document.
    EXPECT_EQ (c.getProgramNameInternal(), "Tone");
    // The mapping itself survives a missing sample, but with length 0.
    EXPECT_EQ (mapping (c, 2, 1)->length, 0);
}

TEST (PresetFile, UnreadableFilesAreReportedAndChangeNothing)
{
    TempFolder temp;
    KivCore core;
    setParam (core, "filtercutoff", 0.2f);
    // A successful save first gives the core a real path, so "unchanged" below means more than
    // "still empty".
    core.savePreset (temp.file ("Good"));
    const auto goodPath = core.getProgramFullPath();
    // Taken after the save, because saving alters the name and path. Comparing the whole state as
    // text also catches a load that fails after changing only some values.
    const auto before = core.getStateInformationAsXml()->toString();

    const auto notXml = temp.file ("junk.kivsmpl");
    ASSERT_TRUE (notXml.replaceWithText ("this is not xml <<<"));
    const auto foreign = temp.file ("foreign.kivsmpl");
    ASSERT_TRUE (foreign.replaceWithText ("<?xml version=\"1.0\"?><other/>"));
    const auto empty = temp.file ("empty.kivsmpl");
    ASSERT_TRUE (empty.create());

    // Four ways to fail: text that does not parse, well-formed XML with the wrong root, a file of
    // zero bytes and a file that does not exist.
    for (auto& f : { notXml, foreign, empty, temp.file ("missing.kivsmpl") })
    {
        // Without this, the message of the previous file could satisfy the first check.
        core.stateTracker->clearLastMessage();
        core.loadPresetByFile (f, true);
        EXPECT_TRUE (core.stateTracker->getLastMessage().startsWith ("KIV-Sampler: Preset not loaded")) << f.getFileName();
        EXPECT_TRUE (core.stateTracker->getLastMessage().contains (f.getFileName())) << f.getFileName();
        EXPECT_EQ (core.getProgramFullPath(), goodPath);
        EXPECT_EQ (core.getStateInformationAsXml()->toString(), before);
    }
}

TEST (PresetFile, FailedSaveKeepsPathAndName)
{
    TempFolder temp;
    KivCore core;
    // A name other than the default shows that a failed save neither takes over "Lead" nor resets
    // the name.
    core.changeProgramName (0, "Keep");
    core.savePreset (temp.file ("no such folder/Lead"));
    EXPECT_EQ (core.getProgramNameInternal(), "Keep");
    EXPECT_EQ (core.getProgramFullPath(), "");
    EXPECT_TRUE (core.stateTracker->getLastMessage().startsWith ("KIV-Sampler: Preset not saved"));
    EXPECT_FALSE (temp.file ("no such folder/Lead.kivsmpl").exists());
}

TEST (PresetFile, SaveIsRefusedWhileALoadRuns)
{
    TempFolder temp;
    KivCore core;
    {
        // While this guard lives, the core counts as loading and savePreset must refuse. The inner
        // block ends it before the results are checked.
        const KivSuspension suspension (*core.audioDataLoader);
        core.savePreset (temp.file ("During"));
    }
    EXPECT_FALSE (temp.file ("During.kivsmpl").exists());
    EXPECT_TRUE (core.stateTracker->getLastMessage().contains ("still loading"));
    EXPECT_EQ (core.getProgramNameInternal(), "Startup");
}

// Everything is first moved away from its default, so each check below tells a value that was
// reset from one that was kept.
TEST (DefaultPreset, ResetsTheSoundButKeepsWhatItShould)
{
    KivCore core;
    setParam (core, "filtercutoff", 0.2f);
    setParam (core, "eqlock", 1.0f);
    setParam (core, "midilearnlock", 1.0f);
    core.params->programCategory = "Pads";
    core.params->midiControllerMap[1] = 7;
    core.params->programPath = "/x/y.kivsmpl";
    core.paramHelper->presetFilePath = "/x/y.kivsmpl";
    core.paramHelper->modMatrixDestinations[2] = 7;
    core.paramHelper->modMatrixSources[2] = 4;
    core.paramHelper->modMatrixLearnIndex = 3;
    core.paramHelper->modSourceValues[5] = 0.7f;
    core.getVoiceTunings().tunings[1].setKnob (VoiceTuning::cutoffKnob, 0.1f);
    core.getVoiceTunings().voiceTuningEnabled = true;
    core.params->microtuning.tuningTable[10] = 10.5f;
    core.params->microtuning.tuningName = "T.tun";
    // The extra mapping in layer 3 makes the later count of one prove that old mappings are
    // removed, not just added to.
    core.audioDataLoader->addDefaultMapping (3);

    core.loadDefaultPreset();

    EXPECT_EQ (core.getProgramNameInternal(), "Startup");
    EXPECT_EQ (core.getProgramFullPath(), "");
    EXPECT_EQ (core.paramHelper->presetFilePath, "");
    EXPECT_EQ (core.params->programCategory, "Pads");
    EXPECT_EQ (core.params->midiControllerMap[1], 7);
    EXPECT_EQ (core.paramHelper->modMatrixLearnIndex, 3);
    EXPECT_FLOAT_EQ (param (core, "filtercutoff"), core.params->getParameter ("filtercutoff")->getDefaultValue());
    EXPECT_FLOAT_EQ (param (core, "eqlock"), 0.0f);
    // The lock exists as a parameter and as a flag; resetting eqlock must clear both.
    EXPECT_FALSE (core.params->sectionLocks[Params::lockEqualiser]);
    // The MIDI-learn lock is not one of the values the defaults touch.
    EXPECT_FLOAT_EQ (param (core, "midilearnlock"), 1.0f);

    // A cleared row has destination -1 but source 0, so the two arrays do not share one empty
    // value.
    EXPECT_EQ (core.paramHelper->modMatrixDestinations[2], -1);
    EXPECT_EQ (core.paramHelper->modMatrixSources[2], 0);
    EXPECT_EQ (core.paramHelper->modSourceValues[5], 0.0f);
    // The neutral knob position is 0.5, which gives an offset of 0. The knobs are reset while the
    // switch that enables voice tuning stays on.
    EXPECT_FLOAT_EQ (core.getVoiceTunings().tunings[1].knobs[VoiceTuning::cutoffKnob], 0.5f);
    EXPECT_FLOAT_EQ (core.getVoiceTunings().tunings[1].cutoffOffset, 0.0f);
    EXPECT_TRUE (core.getVoiceTunings().voiceTuningEnabled);
    EXPECT_EQ (core.params->microtuning.tuningTable[10], 10.0f);
    EXPECT_EQ (core.params->microtuning.tuningName, "");

    ASSERT_EQ (numMappings (core, 0), 1);
    auto* saw = mapping (core, 0, 0);
    EXPECT_EQ (saw->url, "Saw");
    EXPECT_TRUE (saw->isromsample);
    EXPECT_TRUE (saw->loopenabled);
    // The loop end is a sample index, so its largest value is one less than the length.
    EXPECT_EQ (saw->loopendsample, saw->length - 1);
    // The other layers are not left without mappings: each holds one that has no audio.
    for (int layer = 1; layer < 4; ++layer)
    {
        ASSERT_EQ (numMappings (core, layer), 1) << layer;
        EXPECT_EQ (mapping (core, layer, 0)->length, 0);
    }

    // Nothing waits for loads in this test, so the default preset must be complete when the call
    // returns.
    EXPECT_FALSE (core.isLoading());
}

// Same tuning values as in the reset test above; here the lock must keep both the table and its
// name.
TEST (DefaultPreset, TuningLockKeepsTheTuning)
{
    KivCore core;
    core.params->microtuning.lockTuning = true;
    core.params->microtuning.tuningTable[10] = 10.5f;
    core.params->microtuning.tuningName = "T.tun";
    core.loadDefaultPreset();
    EXPECT_EQ (core.params->microtuning.tuningTable[10], 10.5f);
    EXPECT_EQ (core.params->microtuning.tuningName, "T.tun");
}

TEST (DefaultPreset, NotifiesTheHostOfTheDefaults)
{
    KivCore core;
    struct Counting : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // A set ignores repeats, so the counts below say whether a parameter was reported, not how
        // often.
        std::set<int> indices;
    } listener;
    core.addListener (&listener);
    core.loadDefaultPreset();
    // The listener is declared after the core and dies first, so it must be detached before the
    // test ends.
    core.removeListener (&listener);
    EXPECT_EQ (listener.indices.count (PI::filtercutoff), 1u);
    EXPECT_EQ (listener.indices.count (PI::pitchwheel), 0u);
}
