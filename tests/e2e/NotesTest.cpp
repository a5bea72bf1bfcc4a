/*
 * Plays single notes and small chords with mostly default settings and checks pitch, key range,
 * sustain, bend, pan, delay, velocity, attack and voice stealing in the rendered audio. A test
 * describes a performance as host arguments, with notes written as key:velocity:start:length in
 * seconds, and renders it to a wav. Most then compare it with a second render that differs in one
 * setting or event, so the effect shows as a ratio or a change in pitch. Parameters are addressed
 * by bare index, so renumbering them changes what these tests set.
 */
#include "e2e/KivPluginTest.h"

using NotesTest = KivPluginTest;

namespace
{
constexpr double rate = 44100.0;
}

TEST_F (NotesTest, DefaultSawIsInTune)
{
    const struct
    {
        int key;
        double hz;
    } cases[] { { 60, 261.6256 }, { 69, 440.0 }, { 72, 523.2511 }, { 48, 130.8128 } };
    for (const auto& c : cases)
    {
        const auto audio = renderAudio ({ "--seconds", "1.5", "--note", juce::String (c.key) + ":100:0:1.2" },
                                        "key" + juce::String (c.key) + ".wav");
        // The frequency window ends at sample 38434, so this guards its range; the note is held to
        // 1.2 s.
        ASSERT_GT (audio.getNumSamples(), 44100);
        const double f = AudioAnalysis::frequency (audio, 0, 22050, 16384, rate);
        // One cent at 440 Hz is about 0.25 Hz.
        EXPECT_NEAR (AudioAnalysis::cents (f, c.hz), 0.0, 1.0) << "key " << c.key << " measured " << f;
    }
}

TEST_F (NotesTest, KeyRangeOfTheDefaultSound)
{
    for (const auto& [key, sounds] :
         std::vector<std::pair<int, bool>> { { 11, false }, { 12, true }, { 115, true }, { 116, false } })
    {
        const auto audio = renderAudio ({ "--seconds", "0.5", "--note", juce::String (key) + ":100:0:0.4" },
                                        "range" + juce::String (key) + ".wav");
        // Covers 0.1 s to 0.3 s, inside the 0.4 s note.
        const float level = AudioAnalysis::peak (audio, 0, 4410, 8820);
        if (sounds)
            EXPECT_GT (level, 0.01f) << key;
        else
            EXPECT_LT (level, 1e-4f) << key;
    }
}

TEST_F (NotesTest, SustainHoldsAndAllNotesOffReleases)
{
    // Pedal down, note released at 0.2 s: still sounding at 0.6 s.
    const auto held = renderAudio ({ "--seconds", "1", "--cc", "1:64:127:0", "--note", "60:100:0:0.2" }, "held.wav");
    EXPECT_GT (AudioAnalysis::peak (held, 0, (int) (0.6 * rate), 2000), 0.05f);

    // The same note without the pedal. It shows that the sound at 0.6 s above comes from the pedal
    // and not from a long release.
    const auto released = renderAudio ({ "--seconds", "1", "--note", "60:100:0:0.2" }, "released.wav");
    EXPECT_LT (AudioAnalysis::peak (released, 0, (int) (0.6 * rate), 2000), 0.01f);

    // Controller 123 arrives at 0.3 s while both keys are held until 1.4 s, so silence at 0.9 s
    // can only come from that message.
    const auto cut = renderAudio (
        { "--seconds", "1.5", "--note", "60:100:0:1.4", "--note", "64:100:0:1.4", "--cc", "1:123:0:0.3" }, "allnotesoff.wav");
    EXPECT_LT (AudioAnalysis::peak (cut, 0, (int) (0.9 * rate), 2000), 0.01f);
}

TEST_F (NotesTest, PitchWheelRange)
{
    // "globalpitchbendrange" is 0 by default: full bend changes nothing.
    const auto none = renderAudio ({ "--seconds", "1.2", "--pitchbend", "1:16383:0", "--note", "60:100:0.01:1.1" }, "bend0.wav");
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (none, 0, 22050, 16384, rate), 261.6256), 0.0, 2.0);

    // At 0.5 a full upward bend is an octave: key 60 sounds as key 72, 523.25 Hz. The bend comes
    // 10 ms before the note, so the pitch is settled when measured.
    const auto twelve = renderAudio (
        { "--seconds", "1.2", "--set", "187=0.5", "--pitchbend", "1:16383:0", "--note", "60:100:0.01:1.1" }, "bend12.wav");
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (twelve, 0, 22050, 16384, rate), 523.2511), 0.0, 2.0);
}

TEST_F (NotesTest, PanAndLayerDelay)
{
    const auto left = renderAudio ({ "--seconds", "0.5", "--set", "63=0", "--note", "60:100:0:0.4" }, "pan.wav");
    EXPECT_GT (AudioAnalysis::peak (left, 0, 0, left.getNumSamples()), 0.05f);
    // The voice puts nothing on the right; the output DC blockers' denormal
    // guard (2^-32 a frame) settles at about 1e-7 there, nothing more.
    EXPECT_LT (AudioAnalysis::peak (left, 1, 0, left.getNumSamples()), 2e-7f);

    const auto delayed = renderAudio ({ "--seconds", "1.5", "--set", "79=1", "--note", "60:100:0:1.4" }, "delay.wav");
    const int onset = KivhostRunner::firstSampleAbove (delayed, 1e-4f);
    // The delay at its maximum is one second, 44100 samples. The 64 samples of slack, about 1.5
    // ms, leave room for the wave to rise past the threshold.
    EXPECT_NEAR (onset, 44100, 64);
}

TEST_F (NotesTest, VelocityAndAttack)
{
    const auto flat = renderAudio ({ "--seconds", "0.6", "--note", "60:64:0:0.5", "--note", "60:127:0.01:0.5:ch2" }, "flat.wav");
    const auto loud = renderAudio ({ "--seconds", "0.6", "--note", "60:127:0:0.5" }, "loud.wav");
    const auto soft = renderAudio ({ "--seconds", "0.6", "--note", "60:64:0:0.5" }, "soft.wav");
    // Velocity has no effect by default.
    EXPECT_NEAR (KivhostRunner::rms (soft, 4410, 8820) / KivhostRunner::rms (loud, 4410, 8820), 1.0, 0.01);
    juce::ignoreUnused (flat);

    const auto softV = renderAudio ({ "--seconds", "0.6", "--set", "19=1", "--note", "60:64:0:0.5" }, "softv.wav");
    const auto loudV = renderAudio ({ "--seconds", "0.6", "--set", "19=1", "--note", "60:127:0:0.5" }, "loudv.wav");
    // With parameter 19 at full, level is proportional to velocity: 64 / 127 = 0.504.
    EXPECT_NEAR (KivhostRunner::rms (softV, 4410, 8820) / KivhostRunner::rms (loudV, 4410, 8820), 0.504, 0.01);

    const auto slow = renderAudio ({ "--seconds", "1.5", "--set", "37=0.5", "--note", "60:100:0:1.4" }, "attack.wav");
    // The level after the attack is the yardstick, so the checks below depend on the envelope's
    // shape and not on the sound's loudness. At 0.5 s it must still be climbing and by 0.98 s be
    // nearly there.
    const float full = AudioAnalysis::peak (slow, 0, (int) (1.1 * rate), 4410);
    EXPECT_LT (AudioAnalysis::peak (slow, 0, (int) (0.5 * rate), 2000), 0.75f * full);
    EXPECT_GT (AudioAnalysis::peak (slow, 0, (int) (0.98 * rate), 2000), 0.95f * full);
}

TEST_F (NotesTest, PolyphonyAndStealing)
{
    // Five voices by default: a sixth note steals, and all six keys can't sound.
    juce::StringArray args { "--seconds", "1" };
    // Keys 48, 52, 56, 60, 64 and 68 start 0.1 s apart, the last at 0.5 s. The first is held until
    // 0.85 s, so all six overlap in the window from 0.6 s to 0.79 s.
    for (int i = 0; i < 6; ++i)
    {
        args.add ("--note");
        args.add (juce::String (48 + 4 * i) + ":100:" + juce::String (0.1 * i) + ":0.85");
    }
    const auto five = renderAudio (args, "five.wav");
    // Added after the first render, so the two differ only in the voice count.
    args.addArray ({ "--set", "4=1" });
    const auto twelve = renderAudio (args, "twelve.wav");
    // The oldest note (key 48, 130.8 Hz, which no other key's harmonics hit)
    // is stolen with five voices and keeps sounding with twelve.
    const double firstFive = AudioAnalysis::toneLevel (five, 0, (int) (0.6 * rate), 8192, rate, 130.8128);
    const double firstTwelve = AudioAnalysis::toneLevel (twelve, 0, (int) (0.6 * rate), 8192, rate, 130.8128);
    // Key 68, the sixth note. It must sound, and its level is the scale for judging whether key 48
    // is gone.
    const double lastFive = AudioAnalysis::toneLevel (five, 0, (int) (0.6 * rate), 8192, rate, 415.3047);
    EXPECT_GT (lastFive, 0.01);
    EXPECT_LT (firstFive, 0.05 * lastFive);
    EXPECT_GT (firstTwelve, 0.3 * lastFive);
}
