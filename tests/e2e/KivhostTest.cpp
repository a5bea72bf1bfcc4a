// kivhost against third-party VST 2.4 plug-ins (Debian's dpf-plugins-vst):
// a 3-band EQ with audio in and out and an editor, and Kars, a MIDI synth.
// Tests skip when the package is not installed.

#include "e2e/KivhostRunner.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// The tests here run kivhost as a separate process and then check what it leaves: tab-separated
// records on stdout, an exit code, and WAV, state or picture files. Inputs such as sines, MIDI
// files and broken files are first written to a temporary folder that belongs to one test. Because
// a new process starts for each run, settings carry over from one run to another only through a
// saved file. Many checks compare two runs, or two stretches of one render, so they need no stored
// reference audio.
const char* const threeBandEq = "/usr/lib/vst/3BandEQ-vst.so";
const char* const karsSynth = "/usr/lib/vst/Kars-vst.so";

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body,
// before the first run. In a helper it would leave only the helper.
#define REQUIRE_PLUGIN(path)                                                                                                     \
 if (! juce::File (path).existsAsFile())                                                                                         \
 GTEST_SKIP() << path << " is not installed (apt-get install dpf-plugins-vst)"

class KivhostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, so the folder must be made
        // next. If that assertion fails, googletest does not run the test body.
        dir = juce::File::createTempFile ("kivhost-test");
        ASSERT_TRUE (dir.createDirectory());
    }

    // This also runs after a failed test, so rendered files are gone by the time a failure is
    // read. Disable it locally to listen to them.
    void TearDown() override { dir.deleteRecursively(); }

    // Only builds a path. Some failure cases rely on this and name files that are never created.
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    /** Runs kivhost and fails the test, showing its output, unless it succeeded. */
    KivhostRun runOk (const juce::StringArray& args) const
    {
        auto run = KivhostRunner::run (args);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failure is
        // recorded and the caller goes on. The exit code stays -1 if kivhost timed out or ended
        // without its closing exit record.
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << "\n" << run.output;
        return run;
    }

    /** A stereo sine at 0.5 amplitude, written to a WAV file for --in. */
    juce::File writeSine (const juce::String& name, double rate, double seconds, double hz = 440.0) const
    {
        juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));

        // Each phase is computed from the sample index, so no rounding error builds up. The result
        // has an RMS of 0.5 / sqrt (2), about 0.354, which the level thresholds below build on.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

        auto f = file (name);
        EXPECT_TRUE (KivhostRunner::writeWav (f, buffer, rate));
        return f;
    }

    juce::File dir;
};

TEST_F (KivhostTest, ListsIdentityProgramsAndEveryParameter)
{
    REQUIRE_PLUGIN (threeBandEq);
    const auto run = runOk ({ threeBandEq, "--list" });

    EXPECT_EQ (run.value ("name"), "3BandEQ");
    EXPECT_EQ (run.value ("vendor"), "DISTRHO");
    // Must be fatal, since the next line indexes the first record. The record's name is already
    // removed there, so [1] is its second value.
    ASSERT_EQ (run.records ("uniqueId").size(), 1u);
    EXPECT_EQ (run.records ("uniqueId")[0][1], "D3EQ");
    EXPECT_EQ (run.value ("category"), "Effect");
    EXPECT_EQ (run.value ("isSynth"), "0");
    EXPECT_EQ (run.value ("numInputs"), "2");
    EXPECT_EQ (run.value ("numOutputs"), "2");
    EXPECT_EQ (run.value ("acceptsMidi"), "0");
    EXPECT_EQ (run.value ("hasEditor"), "1");
    EXPECT_EQ (run.value ("numPrograms"), juce::String ((int) run.records ("program").size()));

    const auto params = run.params();
    // params() drops param records with too few fields, so a malformed one shows up here as a
    // count that differs from numParams.
    ASSERT_EQ (juce::String ((int) params.size()), run.value ("numParams"));
    ASSERT_EQ (params.size(), 6u);

    for (size_t i = 0; i < params.size(); ++i)
    {
        EXPECT_EQ (params[i].index, (int) i);
        EXPECT_TRUE (params[i].name.isNotEmpty());
        EXPECT_GE (params[i].value, 0.0f);
        EXPECT_LE (params[i].value, 1.0f);
        EXPECT_TRUE (params[i].text.isNotEmpty());
        EXPECT_TRUE (params[i].automatable);
    }

    // At its default every band is at 0 dB.
    ASSERT_TRUE (run.param ("Low").has_value());
    EXPECT_FLOAT_EQ (run.param ("Low")->value, 0.5f);
    EXPECT_NEAR (run.param ("Low")->text.getDoubleValue(), 0.0, 1e-6);
    EXPECT_EQ (run.param ("Low")->label, "dB");
    // The output is trimmed at its end before it is split, so the last line is a real record and
    // not an empty string.
    EXPECT_EQ (run.lines[run.lines.size() - 1], "exit\t0");
}

TEST_F (KivhostTest, SetsParametersByIndexNameAndNameIgnoringCase)
{
    REQUIRE_PLUGIN (threeBandEq);
    // Covers both spellings, "--set x" and "--set=x". Index 0 has to reach Low, and lower-case
    // "high" has to reach High.
    const auto run = runOk (
        { threeBandEq, "--set", "0=0.25", "--set", "Mid=0.75", "--set=high=1", "--set", "Low-Mid Freq=0", "--list" });

    EXPECT_FLOAT_EQ (run.param ("Low")->value, 0.25f);
    EXPECT_FLOAT_EQ (run.param ("Mid")->value, 0.75f);
    EXPECT_FLOAT_EQ (run.param ("High")->value, 1.0f);
    EXPECT_FLOAT_EQ (run.param ("Low-Mid Freq")->value, 0.0f);
    // Master is not set above, so it must still have its default.
    EXPECT_FLOAT_EQ (run.param ("Master")->value, 0.5f);
    EXPECT_NEAR (run.param ("High")->text.getDoubleValue(), 24.0, 1e-3);
}

TEST_F (KivhostTest, RendersInputAudioThroughAnEffect)
{
    REQUIRE_PLUGIN (threeBandEq);
    // A one-second render without an input file gives 44100 samples in the Kars test below, so
    // 48000 here can only come from this file.
    const auto in = writeSine ("sine.wav", 48000.0, 1.0);
    const auto input = KivhostRunner::readAudio (in);

    const auto flat = runOk ({ threeBandEq, "--in", in.getFullPathName(), "--out", file ("flat.wav").getFullPathName() });
    const auto cut = runOk ({ threeBandEq, "--in", in.getFullPathName(), "--out", file ("cut.wav").getFullPathName(), "--set",
                              "Low=0", "--set", "Mid=0", "--set", "High=0" });

    double rate = 0.0;
    const auto flatOut = KivhostRunner::readAudio (file ("flat.wav"), &rate);
    const auto cutOut = KivhostRunner::readAudio (file ("cut.wav"));

    // The input's rate and length are taken when none is given.
    EXPECT_EQ (rate, 48000.0);
    ASSERT_EQ (flatOut.getNumChannels(), 2);
    ASSERT_EQ (flatOut.getNumSamples(), 48000);
    EXPECT_EQ (flat.records ("rendered").at (0)[0], "48000");

    // Measures from 0.1 s to the end (4800 + 43200 = 48000), which leaves out any start-up
    // transient. Dividing by the input's RMS makes the checks independent of the sine's level.
    const auto inputRms = KivhostRunner::rms (input, 4800, 43200);
    EXPECT_NEAR (KivhostRunner::rms (flatOut, 4800, 43200) / inputRms, 1.0, 0.1);
    EXPECT_LT (KivhostRunner::rms (cutOut, 4800, 43200) / inputRms, 0.1); // -24 dB on every band
}

TEST_F (KivhostTest, TimedParameterChangeTakesEffectAtItsTime)
{
    REQUIRE_PLUGIN (threeBandEq);
    const auto in = writeSine ("sine.wav", 44100.0, 1.0);
    runOk ({ threeBandEq, "--in", in.getFullPathName(), "--out", file ("out.wav").getFullPathName(), "--set-at", "0.5:Master=0",
             "--list-after" });

    const auto out = KivhostRunner::readAudio (file ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), 44100);

    // The change falls at sample 22050. This window ends at 17640 and the next starts at 26460, so
    // both keep 0.1 s away from it and a short fade does no harm.
    const auto before = KivhostRunner::rms (out, 4410, 13230); // 0.1 s to 0.4 s
    const auto after = KivhostRunner::rms (out, 26460, 13230); // 0.6 s to 0.9 s
    // Shows that the sine (RMS about 0.354) really came through. Without this, a render that was
    // nearly silent throughout would say nothing about the change.
    EXPECT_GT (before, 0.3);
    EXPECT_LT (after / before, 0.1);
}

TEST_F (KivhostTest, ListAfterShowsTheValuesLeftByTheRender)
{
    REQUIRE_PLUGIN (threeBandEq);
    const auto run = runOk ({ threeBandEq, "--list", "--seconds", "0.2", "--set-at", "0.1:Master=0.125", "--list-after" });

    // Each numParams record starts a new listing, so 0 is the state before the render and 1 the
    // state after it.
    EXPECT_FLOAT_EQ (run.param ("Master", 0)->value, 0.5f);
    EXPECT_FLOAT_EQ (run.param ("Master", 1)->value, 0.125f);
}

TEST_F (KivhostTest, BlockSizeAndOfflineModeLeaveTheOutputUnchanged)
{
    REQUIRE_PLUGIN (threeBandEq);
    const auto in = writeSine ("sine.wav", 44100.0, 0.5, 1000.0);

    runOk ({ threeBandEq, "--in", in.getFullPathName(), "--out", file ("a.wav").getFullPathName(), "--block", "64", "--set",
             "Low=0.1", "--set", "High=0.9" });
    runOk ({ threeBandEq, "--in", in.getFullPathName(), "--out", file ("b.wav").getFullPathName(), "--block", "4096", "--offline",
             "--set", "Low=0.1", "--set", "High=0.9" });

    const auto a = KivhostRunner::readAudio (file ("a.wav"));
    const auto b = KivhostRunner::readAudio (file ("b.wav"));
    // Must be fatal, because the loop reads b with a's sample range. The 22050 samples are a
    // multiple of neither 64 nor 4096, so the end of the render is compared too.
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());

    // ASSERT stops at the first differing sample instead of reporting thousands.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1e-5f) << "channel " << ch << " sample " << i;
}

TEST_F (KivhostTest, PlaysNotesOnASynthOnTheirSample)
{
    REQUIRE_PLUGIN (karsSynth);
    const auto silentRun = runOk ({ karsSynth, "--out", file ("silent.wav").getFullPathName(), "--seconds", "0.5" });
    // The fields are note, velocity, start and length in seconds: this note sounds from 0.1 s and
    // is released at 0.6 s.
    runOk ({ karsSynth, "--out", file ("note.wav").getFullPathName(), "--seconds", "1", "--note", "57:100:0.1:0.5" });

    const auto silent = KivhostRunner::readAudio (file ("silent.wav"));
    const auto note = KivhostRunner::readAudio (file ("note.wav"));

    EXPECT_EQ (silent.getNumChannels(), 1); // Kars has one output
    // Exact silence without notes is what lets the tiny 1e-6 threshold below mark the note's
    // onset.
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);
    ASSERT_EQ (note.getNumSamples(), 44100);

    // 0.1 s is sample 4410, inside the ninth 512-sample block.
    const auto onset = KivhostRunner::firstSampleAbove (note, 1e-6f);
    // The ninth block starts at sample 4096, so a note moved to its block's start would come 314
    // samples early and fail here.
    EXPECT_GE (onset, 4410);
    // The first samples of the note may still lie under the threshold, hence the margin of 64.
    EXPECT_LE (onset, 4410 + 64);
    EXPECT_GT (KivhostRunner::rms (note, 4410, 4410), 0.01);
}

TEST_F (KivhostTest, PlaysAStandardMidiFileLikeTheSameNotesGivenInline)
{
    REQUIRE_PLUGIN (karsSynth);

    // 120 BPM at 960 ticks a beat: tick 960 is 0.5 s.
    juce::MidiMessageSequence track;
    // Event times are in ticks. The tempo is 500000 microseconds a beat, so the note-off at tick
    // 1440 falls at 0.75 s, giving the 0.25 s length used inline below.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 960.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 64), 1440.0);
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    {
        // The inner scope closes the stream, which flushes it to disk before kivhost opens the
        // file.
        juce::FileOutputStream stream (file ("notes.mid"));
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (midi.writeTo (stream));
    }

    runOk ({ karsSynth, "--midi", file ("notes.mid").getFullPathName(), "--out", file ("midi.wav").getFullPathName(), "--seconds",
             "1.5" });
    runOk ({ karsSynth, "--note", "64:90:0.5:0.25", "--out", file ("inline.wav").getFullPathName(), "--seconds", "1.5" });

    const auto fromFile = KivhostRunner::readAudio (file ("midi.wav"));
    const auto inlineNotes = KivhostRunner::readAudio (file ("inline.wav"));

    const auto onset = KivhostRunner::firstSampleAbove (fromFile, 1e-6f);
    EXPECT_GE (onset, 22050);
    EXPECT_LE (onset, 22050 + 64);
    // Both ways of giving the note must start on the very same sample, not just within the margin.
    EXPECT_EQ (KivhostRunner::firstSampleAbove (inlineNotes, 1e-6f), onset);
    EXPECT_NEAR (KivhostRunner::rms (fromFile, 22050, 22050), KivhostRunner::rms (inlineNotes, 22050, 22050), 1e-3);
}

TEST_F (KivhostTest, SavedStateRestoresIntoAFreshInstance)
{
    REQUIRE_PLUGIN (threeBandEq);
    const auto state = file ("eq.fxb");

    const auto saved = runOk (
        { threeBandEq, "--set", "Low=0.2", "--set", "Master=0.9", "--save-state", state.getFullPathName() });
    ASSERT_TRUE (state.existsAsFile());
    ASSERT_EQ (saved.records ("state-saved").size(), 1u);
    EXPECT_EQ (saved.records ("state-saved")[0][2], "fxb"); // the EQ keeps no chunk

    // This is a new process, so 0.2 and 0.9 can only come from the file. Mid was never changed and
    // must come back at its default.
    const auto restored = runOk ({ threeBandEq, "--load-state", state.getFullPathName(), "--list" });
    EXPECT_NEAR (restored.param ("Low")->value, 0.2f, 1e-6f);
    EXPECT_NEAR (restored.param ("Master")->value, 0.9f, 1e-6f);
    EXPECT_FLOAT_EQ (restored.param ("Mid")->value, 0.5f);

    // --state-after keeps what a timed change left.
    runOk (
        { threeBandEq, "--seconds", "0.1", "--set-at", "0.05:Mid=0.3", "--state-after", file ("after.fxb").getFullPathName() });
    // The change at 0.05 s lies inside the 0.1 s render. A state taken before rendering would give
    // Mid as 0.5 here.
    const auto after = runOk ({ threeBandEq, "--load-state", file ("after.fxb").getFullPathName(), "--list" });
    EXPECT_NEAR (after.param ("Mid")->value, 0.3f, 1e-6f);
}

TEST_F (KivhostTest, FailuresGiveAClearMessageAndANonZeroExitCode)
{
    REQUIRE_PLUGIN (karsSynth);

    const auto garbagePlugin = file ("garbage.so");
    ASSERT_TRUE (garbagePlugin.replaceWithText ("this is no shared object"));
    const auto garbageState = file ("garbage.state");
    ASSERT_TRUE (garbageState.replaceWithText ("not a bank"));
    const auto out = file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };

    // Exit code 2 stands for a command line that is wrong in itself, 1 for a failure that involves
    // the plug-in or a file. Several values lie just past a limit: velocity 0, channel 17, pitch
    // bend 16384.
    const Case cases[] {
        { { karsSynth, "--bogus" }, 2, "unknown option --bogus" },
        { { karsSynth, "--note", "60:0:0:1", "--out", out }, 2, "velocity must be 1 to 127" },
        { { karsSynth, "--note", "60:100:0:1:ch17", "--out", out }, 2, "channel must be 1 to 16" },
        { { karsSynth, "--cc", "1:7:200:0", "--out", out }, 2, "value must be 0 to 127" },
        { { karsSynth, "--pitchbend", "1:16384:0", "--out", out }, 2, "0 to 16383" },
        { { karsSynth, "--note", "60:100:0:1" }, 2, "nothing is rendered" },
        { { karsSynth, "--set", "0=1.5" }, 2, "normalised number from 0 to 1" },
        { { karsSynth, "--rate" }, 2, "--rate needs a value" },
        { { "--list" }, 2, "no plug-in given" },
        { { karsSynth, "--set", "Nothing=0.5" }, 1, "no parameter \"Nothing\"" },
        { { karsSynth, "--set", "3=0.5" }, 1, "index 3 is out of range" },
        { { "/no/such/plugin.so" }, 1, "plug-in not found" },
        { { garbagePlugin.getFullPathName() }, 1, "cannot load the plug-in" },
        { { karsSynth, "--load-state", garbageState.getFullPathName() }, 1, "no .fxb/.fxp bank either" },
        { { karsSynth, "--load-state", file ("missing").getFullPathName() }, 1, "cannot read the state file" },
        { { karsSynth, "--in", file ("missing.wav").getFullPathName(), "--out", out }, 1, "input file not found" },
        { { karsSynth, "--midi", garbageState.getFullPathName(), "--out", out }, 1, "not a Standard MIDI File" },
        { { karsSynth, "--editor" }, 1, "no editor" },
    };

    for (const auto& c : cases)
    {
        // Calls the runner directly, as runOk would fail the test on a non-zero code. A crash or
        // timeout gives -1 and so matches no case.
        const auto run = KivhostRunner::run (c.args);
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // error() returns only the text after the first "kivhost: error: ", so the same words
        // elsewhere in the output do not count.
        EXPECT_TRUE (run.error().contains (c.message)) << run.output;
    }
}

TEST_F (KivhostTest, SavesAPictureOfTheEditor)
{
    REQUIRE_PLUGIN (threeBandEq);

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display (run under xvfb-run)";

    const auto png = file ("editor.png");
    const auto run = runOk ({ threeBandEq, "--editor-png", png.getFullPathName(), "--editor-seconds", "0.5" });

    ASSERT_EQ (run.records ("editor").size(), 1u);
    const auto width = run.records ("editor")[0][0].getIntValue();
    const auto height = run.records ("editor")[0][1].getIntValue();
    EXPECT_GT (width, 100);
    EXPECT_GT (height, 100);

    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), width);
    EXPECT_EQ (image.getHeight(), height);

    // The plug-in drew into its window: the picture is not one flat colour.
    juce::SortedSet<juce::uint32> colours;

    // Every seventh pixel in both directions is enough: an image just over 100 by 100 still gives
    // at least 15 x 15 = 225 samples. The set keeps each colour once, so its size is the number of
    // different colours.
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.add (image.getPixelAt (x, y).getARGB());

    EXPECT_GT (colours.size(), 50);
}
} // namespace
