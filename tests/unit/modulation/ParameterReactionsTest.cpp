/*
 * Changes parameters on a SynthEngine the way a host would and checks what each change sets off:
 * voice limits, stop requests, learned controllers, section locks, wheel values, preset steps and
 * chorus switches. The fixture builds one engine over the rig's parameters, helper and loader,
 * with a PresetTarget standing in for the preset side and three preset files on disk. Most effects
 * are read back straight after the change. Preset steps are delayed, so those tests run the
 * message loop before they look at what was loaded.
 */
#include <gtest/gtest.h>
#include "core/KivConstants.h"
#include "core/IPresetSelectorInterface.h"
#include "unit/voices/VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::EngineRig;

namespace
{
// Counts suspensions: a reaction must never enter the loader's suspension
// (it could run on the audio thread).
struct CountingSuspension final : IKivAudioProcessor
{
    // Counts only calls that ask for suspension; a resume passes false and adds nothing.
    void suspendProcessingAndStopAllVoices (bool suspend, bool) override { calls += suspend ? 1 : 0; }
    bool isLoading() override { return false; }
    int calls = 0;
};

// The processor as the preset step sees it: a current preset path and a
// record of the presets it was asked to load.
struct PresetTarget final : IPresetSelectorInterface
{
    void savePreset (juce::File) override {}
    KivAudioDataLoader* getAudioDataLoader() override { return nullptr; }
    Params* getParams() override { return nullptr; }
    KivProperties* getKivProperties() override { return nullptr; }
    juce::String getDefaultPresetDirectory() override { return {}; }
    // The step finds its neighbour from this path, so a test picks the starting preset by setting
    // current.
    juce::String getProgramFullPath() override { return current.getFullPathName(); }
    // Records the file but leaves current as it was, so each step in a test starts again from the
    // same preset.
    void loadPresetByFile (juce::File file, bool) override { loaded.add (file); }
    bool setStateInformationFromXml (juce::XmlElement*, juce::String, juce::String) override { return false; }
    std::unique_ptr<juce::XmlElement> getCurrentProgramStateInformationAsXml (juce::String, juce::String) override { return {}; }
    std::unique_ptr<juce::XmlElement> getStateInformationAsXml() override { return {}; }
    juce::String getProgramNameInternal() override { return {}; }
    ParamHelper* getParamHelper() override { return nullptr; }
    void stopPreview() override {}
    void playPreview (juce::File, float) override {}
    void changeProgramName (int, const juce::String&) override {}
    void loadDefaultPreset() override {}

    juce::File current;
    juce::Array<juce::File> loaded;
};

struct Reactions : ::testing::Test
{
    Reactions()
    {
        engine = std::make_unique<SynthEngine> (rig.paramHelper, rig.params, &presets, nullptr, &rig.loader, 44100.0f);
        // Discards a stop request left by building the engine, so that one seen later comes from
        // the test's own change.
        voices().takeStopAllVoicesRequest();

        // createTempFile only picks an unused name, so the directory has to be made before files
        // can go into it.
        folder = juce::File::createTempFile ("kiv-presets");
        folder.createDirectory();
        for (auto name : { "a.kivsmpl", "b.kivsmpl", "c.kivsmpl" })
            folder.getChildFile (name).replaceWithText ("<x/>");
        // The middle file of the three, so a step up (c) and a step down (a) both have somewhere
        // to go and give different names.
        presets.current = folder.getChildFile ("b.kivsmpl");
    }

    ~Reactions() override
    {
        // The engine goes first, while the folder, the presets and the rig it works with still
        // exist.
        engine.reset();
        folder.deleteRecursively();
    }

    ManualVoiceController& voices() { return engine->getVoiceController(); }

    // Through the tree, as the host or the editor would.
    void set (int index, float value) { rig.set (index, value); }
    // Takes the host's 0 to 1 value, whereas set is given plain numbers such as 11 for numvoices.
    void setNormalised (int index, float v) { rig.params.getParameter (index)->setValueNotifyingHost (v); }

    // Delivers queued messages on the calling thread for about this long. A delayed preset step
    // needs it, as the test itself blocks the message thread.
    static void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // Declared before the engine, as is presets: the engine is built from both, and members are
    // destroyed in reverse order.
    EngineRig rig;
    PresetTarget presets;
    std::unique_ptr<SynthEngine> engine;
    juce::File folder;
};
} // namespace

TEST_F (Reactions, VoiceCountAndPolyModeEachCutAllVoices)
{
    struct Case
    {
        float polymode, numvoices;
        int expected;
    };
    // With polymode at 1 the voice count is numvoices + 1, so 0 gives 1 and 11 gives 12. With
    // polymode at 0 it is 1 whatever numvoices says. Each row differs from the one before it, so
    // every pass makes a real change. The last row leaves numvoices at 5 for the checks after the
    // loop.
    for (const auto& c : { Case { 1, 0, 1 }, Case { 1, 11, 12 }, Case { 1, 4, 5 }, Case { 0, 11, 1 }, Case { 1, 5, 6 } })
    {
        set (PI::polymode, c.polymode);
        set (PI::numvoices, c.numvoices);
        EXPECT_EQ (voices().voicesInUse, c.expected) << c.polymode << " " << c.numvoices;
        // Read once per row, after both parameters were set, so one request covers the pair.
        EXPECT_TRUE (voices().takeStopAllVoicesRequest());
    }

    // Off and on again restores the count chosen with "numvoices".
    set (PI::polymode, 0.0f);
    EXPECT_EQ (voices().voicesInUse, 1);
    set (PI::polymode, 1.0f);
    EXPECT_EQ (voices().voicesInUse, 6);
    EXPECT_TRUE (voices().takeStopAllVoicesRequest());
}

TEST_F (Reactions, PanicOnlyRaisesTheStopRequest)
{
    // A loader of its own gives this engine a suspension that can be counted. The order of the
    // three objects matters: each uses the one declared before it.
    CountingSuspension suspension;
    KivAudioDataLoader loader (suspension, &rig.paramHelper);
    SynthEngine e (rig.paramHelper, rig.params, nullptr, nullptr, &loader, 44100.0f);
    e.getVoiceController().takeStopAllVoicesRequest();
    // A baseline, so that suspensions made during construction are not blamed on panic.
    const int before = suspension.calls;

    setNormalised (PI::panic, 1.0f);
    EXPECT_TRUE (e.getVoiceController().takeStopAllVoicesRequest());
    EXPECT_EQ (suspension.calls, before);
}

TEST_F (Reactions, ControllerMapIsClearedOnEveryChangeOfMidiLearnDelete)
{
    // Both directions of the switch count as a change, so the map is filled again on each pass and
    // must be empty again after it.
    for (float v : { 1.0f, 0.0f })
    {
        rig.params.midiControllerMap[7] = PI::filtercutoff;
        rig.params.midiControllerMap[100] = PI::volume;
        setNormalised (PI::midilearndelete, v);
        for (int cc = 0; cc < 256; ++cc)
            ASSERT_EQ (rig.params.midiControllerMap[cc], 0) << cc << " after " << v;
    }
}

TEST_F (Reactions, SectionLocksSetAtHalfAndAbove)
{
    // Position in this list is the index into sectionLocks. The loop runs to numSectionLocks, so a
    // new lock needs an entry here at the matching place, or the loop reads past the end.
    const int ids[] { PI::midilearnlock, PI::masterlock, PI::filterlock, PI::matrixlock, PI::daclock,
                      PI::eqlock,        PI::delaylock,  PI::reverblock, PI::choruslock };
    for (int i = 0; i < Params::numSectionLocks; ++i)
    {
        // The values alternate between locked and unlocked, so each one has to flip the flag and a
        // stale state cannot pass.
        for (const auto& [v, locked] : { std::pair { 0.5f, true }, std::pair { 0.49f, false }, std::pair { 1.0f, true } })
        {
            setNormalised (ids[i], v);
            EXPECT_EQ (rig.params.sectionLocks[i], locked) << i << " " << v;
        }
    }
}

TEST_F (Reactions, WheelRangeAndConverterMode)
{
    // The range is 24 times the value, rounded to a whole semitone: 0.52 gives 12.48 and so 12,
    // while 0.53 gives 12.72 and so 13.
    for (const auto& [v, semitones] : { std::pair { 0.5f, 12.0f }, std::pair { 0.52f, 12.0f }, std::pair { 0.53f, 13.0f },
                                        std::pair { 0.0f, 0.0f }, std::pair { 1.0f, 24.0f } })
    {
        setNormalised (PI::globalpitchbendrange, v);
        EXPECT_EQ (rig.paramHelper.pitchBendRange, semitones) << v;
    }

    setNormalised (PI::pitchwheel, 1.0f);
    EXPECT_FLOAT_EQ (rig.paramHelper.pitchBend, 1.0f);
    // The 0 to 1 wheel maps onto -1 to 1: 0.25 * 2 - 1 = -0.5.
    setNormalised (PI::pitchwheel, 0.25f);
    EXPECT_FLOAT_EQ (rig.paramHelper.pitchBend, -0.5f);

    for (int mode = 0; mode <= 5; ++mode)
    {
        set (PI::sampleresamplermode, (float) mode);
        EXPECT_EQ (rig.paramHelper.resamplerMode, mode);
    }
}

TEST_F (Reactions, EveryChangeBecomesTheLearnTarget)
{
    setNormalised (PI::filtercutoff, 0.3f);
    EXPECT_EQ (rig.paramHelper.getMidiLearnTargetIndex(), PI::filtercutoff);
    // A lock switch becomes the target just as a sound parameter does, replacing the cutoff.
    setNormalised (PI::reverblock, 1.0f);
    EXPECT_EQ (rig.paramHelper.getMidiLearnTargetIndex(), PI::reverblock);
}

TEST_F (Reactions, PresetButtonsStepOnce20msLater)
{
    // Just short of 1 is not a press, and the wait shows that no step is merely late.
    setNormalised (PI::presetup, 0.99f);
    runMessageLoop (100);
    EXPECT_TRUE (presets.loaded.isEmpty());

    setNormalised (PI::presetup, 1.0f);
    // Not on the thread that pressed the button.
    EXPECT_TRUE (presets.loaded.isEmpty());
    runMessageLoop (150);
    ASSERT_EQ (presets.loaded.size(), 1);
    EXPECT_EQ (presets.loaded[0].getFileName(), "c.kivsmpl");

    // Two presses within the delay give one step, in the direction of the last.
    setNormalised (PI::presetup, 0.0f);
    // Both buttons go back to 0 first, so that setting them to 1 again is a change.
    setNormalised (PI::presetdown, 0.0f);
    setNormalised (PI::presetup, 1.0f);
    setNormalised (PI::presetdown, 1.0f);
    runMessageLoop (150);
    ASSERT_EQ (presets.loaded.size(), 2);
    // The start is still b, because loading never moved current: one step down gives a. Had both
    // presses counted, the size check above would have failed.
    EXPECT_EQ (presets.loaded[1].getFileName(), "a.kivsmpl");
}

TEST_F (Reactions, PresetButtonsNeverStepWhileMidiLearnIsOn)
{
    // The press below is the same one that loads c when learning is off.
    setNormalised (PI::midilearn, 1.0f);
    setNormalised (PI::presetup, 1.0f);
    runMessageLoop (150);
    EXPECT_TRUE (presets.loaded.isEmpty());
}

TEST_F (Reactions, BuildingTheEngineNeitherStepsNorPanics)
{
    // A saved "presetup" of 1 must not step when the engine is built.
    setNormalised (PI::presetup, 1.0f);
    // Lets the step caused by this press itself happen, so that it can be cleared and only the new
    // engine's behaviour is left to see.
    runMessageLoop (150);
    presets.loaded.clear();

    SynthEngine other (rig.paramHelper, rig.params, &presets, nullptr, &rig.loader, 44100.0f);
    runMessageLoop (150);
    EXPECT_TRUE (presets.loaded.isEmpty());
    // The press above had made presetup the learn target; building an engine leaves none, shown as
    // -1.
    EXPECT_EQ (rig.paramHelper.getMidiLearnTargetIndex(), -1);
}

TEST_F (Reactions, ChorusStagesFollowTheirSwitches)
{
    auto& chorus = engine->getChorus();
    setNormalised (PI::chorusone, 1.0f);
    setNormalised (PI::chorustwo, 0.0f);
    // The first stage follows chorusone and the second chorustwo. The target is set as soon as the
    // parameter changes, with no audio rendered.
    EXPECT_TRUE (chorus.stages[0].target.load());
    EXPECT_FALSE (chorus.stages[1].target.load());
    setNormalised (PI::chorusone, 0.0f);
    EXPECT_FALSE (chorus.stages[0].target.load());
}
