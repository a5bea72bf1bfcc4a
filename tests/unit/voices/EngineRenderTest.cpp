/*
 * Plays notes through the whole engine and measures what comes out: pitch by zero crossings, level
 * by peaks, and timing by the frame at which something happens. Most tests share a fixture whose
 * rig already holds a sine zone on the first layer; they set parameters, start a note, render and
 * compare. Notes keep sounding until they are stopped, so a test that plays several in turn has to
 * silence the rig between them. The last test uses a rig of its own to check the tuning of the
 * built-in saw.
 */
#include <gtest/gtest.h>
#include "VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::cents;
using voicetest::EngineRig;
using voicetest::measureFrequency;
using voicetest::peak;

namespace
{
struct Render : ::testing::Test
{
    Render() { rig.addSineZone (0); }

    // Leaves the note held, so callers either silence the rig before the next one or go on
    // measuring the same voice. The first 0.2 s are skipped to keep the onset out of the
    // measurement. The rate is fixed at 44100 Hz, so a test that changes it has to measure for
    // itself.
    double frequencyOf (int note, int warmUp = 8820, int length = 44100)
    {
        rig.voices().setNoteOn (1, note, 1.0f);
        const auto f = rig.render (warmUp + length);
        return measureFrequency (f.left, (size_t) warmUp, (size_t) (warmUp + length), 44100.0);
    }

    // Stops every voice and lets the output blockers' tail die away.
    void quiet()
    {
        rig.voices().requestStopAllVoices();
        rig.render (22050);
    }

    // First frame whose level rises above a threshold.
    static int onset (const std::vector<float>& x, float threshold = 1e-3f)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs (x[i]) > threshold)
                return (int) i;
        // A signal that never rises above the threshold gives -1, which callers must rule out
        // before subtracting onsets.
        return -1;
    }

    EngineRig rig;
};
} // namespace

TEST_F (Render, NoNoteGivesTheInputThroughTheOutputDcBlockers)
{
    float l = 0.25f, r = -0.25f;
    rig.engine->processBlock (&l, &r, 1);
    // The first frame of a DC input passes; the blockers then remove it.
    EXPECT_NEAR (l, 0.25f, 1e-6f);
    for (int i = 0; i < 44100; ++i)
    {
        // processBlock overwrites its input with the output, so the DC level has to be written
        // again for every frame.
        l = 0.25f;
        r = -0.25f;
        rig.engine->processBlock (&l, &r, 1);
    }
    EXPECT_NEAR (l, 0.0f, 1e-4f);
    EXPECT_NEAR (r, 0.0f, 1e-4f);
    EXPECT_EQ (rig.engine->voicesPlaying, 0.0f);
}

TEST_F (Render, RootKeyPlaysTheZoneAtItsOwnPitchAndKeysFollowInSemitones)
{
    struct Case
    {
        int note;
        double hz;
    };
    // The zone's root is key 60 at 261.6256 Hz; twelve keys up doubles that and twelve down halves
    // it.
    for (const auto& c : { Case { 60, 261.6256 }, Case { 69, 440.0 }, Case { 72, 523.2511 }, Case { 48, 130.8128 } })
    {
        quiet();
        EXPECT_NEAR (cents (frequencyOf (c.note), c.hz), 0.0, 1.0) << c.note;
    }
}

TEST_F (Render, PitchHoldsInEveryConverterMode)
{
    for (int mode = 0; mode <= 5; ++mode)
    {
        rig.set (PI::sampleresamplermode, (float) mode);
        quiet();
        EXPECT_NEAR (cents (frequencyOf (69), 440.0), 0.0, 1.0) << mode;
    }
}

TEST_F (Render, PitchWheelRangeIsZeroByDefaultAndHalfGivesAnOctave)
{
    rig.set (PI::pitchwheel, 1.0f);
    EXPECT_NEAR (cents (frequencyOf (60), 261.6256), 0.0, 1.0);
    rig.set (PI::globalpitchbendrange, 0.5f);
    EXPECT_EQ (rig.paramHelper.pitchBendRange, 12.0f);
    // The note started above is still held, so the new range bends a sounding voice by 12
    // semitones. These 0.2 s let the pitch settle before it is measured.
    rig.render (8820);
    const auto f = rig.render (44100);
    EXPECT_NEAR (cents (measureFrequency (f.left, 0, f.left.size(), 44100.0), 523.2511), 0.0, 1.0);
}

TEST_F (Render, TransposeAndTuneMoveThePitch)
{
    // The knob spans 48 semitones around 0.5, so an octave up is 0.5 + 12/48 = 0.75.
    rig.set (PI::sampletunea, 0.5f + 12.0f / 48.0f); // +12
    EXPECT_NEAR (cents (frequencyOf (60), 523.2511), 0.0, 1.0);
}

TEST_F (Render, SampleRateChangeMidNoteKeepsThePitch)
{
    rig.voices().setNoteOn (1, 69, 1.0f);
    rig.render (4410);
    rig.engine->setSampleRate (48000.0f);
    const auto f = rig.render (48000 + 9600);
    // A voice that kept its 44100 Hz step would play 440 * 48000 / 44100, about 479 Hz, some 147
    // cents sharp.
    EXPECT_NEAR (cents (measureFrequency (f.left, 9600, f.left.size(), 48000.0), 440.0), 0.0, 1.0);
}

TEST_F (Render, KeysOutsideTheZoneAreSilent)
{
    struct Case
    {
        int note;
        bool sounds;
    };
    // Keys 12 and 115 are the outermost ones that sound; their neighbours 11 and 116 must already
    // be silent.
    for (const auto& c : { Case { 12, true }, Case { 115, true }, Case { 11, false }, Case { 116, false } })
    {
        quiet();
        rig.voices().setNoteOn (1, c.note, 1.0f);
        const auto f = rig.render (4410);
        EXPECT_EQ (peak (f.left, 100, f.left.size()) > 0.01f, c.sounds) << c.note;
    }
}

TEST_F (Render, AZoneWithoutAudioIsSilentAndItsVoiceFinishes)
{
    rig.store().getMapping (0, 0)->length = 0;
    rig.voices().setNoteOn (1, 60, 1.0f);
    const auto f = rig.render (100);
    EXPECT_LT (peak (f.left, 0, f.left.size()), 1e-6f);
    EXPECT_FALSE (rig.voices().getVoice (0).isPlaying());
}

TEST_F (Render, VelocityActsOnlyWithTheGlobalSwitch)
{
    auto level = [this] (float velocity)
    {
        quiet();
        rig.voices().setNoteOn (1, 60, velocity);
        const auto f = rig.render (8820);
        // Only the second half is measured, so that the attack and the volume ramps do not count.
        return peak (f.left, 4410, f.left.size());
    };
    const float full = level (1.0f);
    EXPECT_NEAR (level (64.0f / 127.0f) / full, 1.0f, 1e-3f);
    rig.set (PI::globalvelocity, 1.0f);
    // With the switch on, the gain is the velocity itself: 64 / 127 = 0.504. Dividing by the full
    // level cancels the rest of the gain chain.
    EXPECT_NEAR (level (64.0f / 127.0f) / level (1.0f), 0.504f, 2e-3f);
}

TEST_F (Render, PanAtZeroSilencesTheRightChannel)
{
    rig.set (PI::samplepana, 0.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    const auto f = rig.render (4410);
    EXPECT_GT (peak (f.left, 100, f.left.size()), 0.1f);
    // Only the output blockers' denormal offset remains (2^-32 / (1 - R)).
    EXPECT_LT (peak (f.right, 0, f.right.size()), 1e-6f);
}

TEST_F (Render, AttackOfHalfKnobReachesFullLevelAfterAboutPointNineEightSeconds)
{
    rig.set (PI::adsrampattack, 0.5f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    auto& env = rig.voices().getVoice (0).ampEnvelope;
    int reached = -1;
    // Rendering single frames finds the exact frame on which the attack ends. The search gives up
    // after two seconds, and the -1 then left fails the check below.
    for (int i = 0; i < 88200 && reached < 0; ++i)
    {
        rig.render (1);
        if (env.state != Adsr::attackState)
            reached = i;
    }
    EXPECT_NEAR (reached / 44100.0, 0.98, 0.01);
}

TEST_F (Render, StartDelayOfOneSecondAddsExactlyOneSecondOfSilence)
{
    quiet(); // the volume ramps of the first frames have ended
    rig.voices().setNoteOn (1, 60, 1.0f);
    const int plain = onset (rig.render (2000).left);
    // Without this stop, an onset of -1 would make the difference below meaningless.
    ASSERT_GE (plain, 0);

    quiet();
    rig.set (PI::sampledelaya, 1.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    // 46000 frames cover the 44100 of the delay and leave 1900 for the onset itself.
    const int delayed = onset (rig.render (46000).left);
    EXPECT_EQ (delayed - plain, 44100);
}

TEST_F (Render, OneShotPlaysANonLoopingZoneToItsEndAfterRelease)
{
    auto& zone = *rig.store().getMapping (0, 0);
    zone.loopenabled = false;
    rig.set (PI::oneshot, 1.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (10);
    rig.voices().setNoteOff (60);
    // 400 frames at 26162 Hz last about 674 host frames.
    rig.render (500);
    // 510 frames have been played by now, fewer than the 674 the zone lasts, so the released voice
    // must still be running.
    EXPECT_TRUE (rig.voices().getVoice (0).isPlaying()) << "the envelope stays open";
    rig.render (1000);
    EXPECT_FALSE (rig.voices().getVoice (0).isPlaying()) << "the zone has run out";
}

TEST_F (Render, OneShotLetsALoopingZoneRunOutThroughItsEnd)
{
    rig.set (PI::oneshot, 1.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (10000);
    EXPECT_TRUE (rig.voices().getVoice (0).isPlaying()) << "looping while held";
    // The release ends the looping, so the zone plays on past its loop to its end and the voice
    // finishes.
    rig.voices().setNoteOff (60);
    rig.render (2000);
    EXPECT_FALSE (rig.voices().getVoice (0).isPlaying());
}

TEST_F (Render, MeterHoldsPeaksAndDecays)
{
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (4410);
    const float held = rig.engine->meterLevel[0];
    EXPECT_GT (held, 0.1f);
    EXPECT_LE (held, 1.0f);
    rig.set (PI::panic, 1.0f);
    rig.render (4410);
    EXPECT_LT (rig.engine->meterLevel[0], held);
    EXPECT_NEAR (rig.engine->meterDecay, 1.0f - 2.0f / 44100.0f, 1e-7f);
}

TEST_F (Render, DeclickLengthFollowsTheSampleRate)
{
    EXPECT_EQ (rig.voices().getVoice (0).declickLength, 160);
    rig.engine->setSampleRate (96000.0f);
    // 160 frames at 44100 Hz scale to 160 * 96000 / 44100 = 348.3, cut to 348. Looking at another
    // voice shows that the change does not stop at the first.
    EXPECT_EQ (rig.voices().getVoice (3).declickLength, 348);
}

TEST_F (Render, LayersAreMixedWithTheirOwnVolume)
{
    rig.addSineZone (1);
    rig.set (PI::sampleenabledb, 1.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    const float both = peak (rig.render (8820).left, 4410, 8820);
    quiet();
    rig.set (PI::samplevolumeb, 0.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    const float one = peak (rig.render (8820).left, 4410, 8820);
    // Both layers play the same sine in phase, so together they peak at twice the level of one.
    EXPECT_NEAR (both / one, 2.0f, 0.01f);
}

namespace
{
// Period of a harmonic signal: band-pass around the expected fundamental,
// then count the zero crossings (the period survives any linear filter).
double fundamentalOf (const std::vector<float>& x, size_t from, double expected, double sampleRate)
{
    // A saw's harmonics could add zero crossings of their own, so the band around the expected
    // pitch is isolated first. The filter runs in place, hence on a copy, and callers skip its
    // settling time through the start frame.
    juce::IIRFilter bp;
    bp.setCoefficients (juce::IIRCoefficients::makeBandPass (sampleRate, expected, 4.0));
    std::vector<float> y (x);
    bp.processSamples (y.data(), (int) y.size());
    return measureFrequency (y, from, y.size(), sampleRate);
}
} // namespace

TEST (DefaultSound, SawPlaysMiddleCAndConcertA)
{
    EngineRig rig (44100.0f, true);
    auto* saw = rig.store().getNumMappings (0) > 0 ? rig.store().getMapping (0, 0) : nullptr;
    if (saw == nullptr || saw->length <= 0)
        GTEST_SKIP() << "the built-in waves are not loadable in this build";

    // Only the first element names its type; the bare pairs after it take theirs from it.
    for (const auto& [note, hz] : { std::pair<int, double> { 60, 261.6256 }, { 69, 440.0 }, { 72, 523.2511 } })
    {
        rig.voices().requestStopAllVoices();
        rig.render (4410);
        rig.voices().setNoteOn (1, note, 1.0f);
        const auto f = rig.render (8820 + 44100);
        EXPECT_NEAR (cents (fundamentalOf (f.left, 8820, hz, 44100.0), hz), 0.0, 1.0) << note;
    }
}
