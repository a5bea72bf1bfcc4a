/*
 * Runs the engine through a test rig and checks that effects, voice filter, external tuning and
 * modulation matrix act on the sound. Effects are judged by their buffers or by processing single
 * frames directly, the filter and tuning tests by measuring played notes. Settings go in through
 * the rig first, matrix edits end with matrixConfigurationChanged, and only then are notes started
 * and frames rendered. The filter and tuning tests share fixtures whose rig keeps its state
 * between plays within one test, so each play stops the old voices first.
 */
#include <gtest/gtest.h>
#include <new>
#include "unit/voices/VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::cents;
using voicetest::EngineRig;
using voicetest::measureFrequency;
using voicetest::peak;

TEST (EngineEffects, ARateChangeOnTheAudioThreadKeepsTheEffectBuffers)
{
    EngineRig rig;
    auto& e = *rig.engine;
    // The addresses are taken before any rate change. A buffer that was reallocated for a new rate
    // would show a different address, and allocating is what the audio thread must avoid.
    const float* chorusLine = e.getChorus().lines[0].buffer.data();
    const float* delayLine = e.getDelay().leftLine.buffer.data();
    const float* comb = e.getReverb().combs[1][3].buffer.data();
    const float* preDelay = e.getReverb().preDelay.buffer.data();

    // The rates go up and then down, so neither growing nor shrinking a line may replace its
    // storage.
    for (float rate : { 96000.0f, 192000.0f, 22050.0f, 44100.0f })
    {
        e.setSampleRate (rate);
        EXPECT_EQ (e.getChorus().lines[0].buffer.data(), chorusLine) << rate;
        EXPECT_EQ (e.getDelay().leftLine.buffer.data(), delayLine) << rate;
        EXPECT_EQ (e.getReverb().combs[1][3].buffer.data(), comb) << rate;
        EXPECT_EQ (e.getReverb().preDelay.buffer.data(), preDelay) << rate;
        // Only the length in use follows the rate; the storage behind it stays.
        EXPECT_EQ (e.getDelay().leftLine.getLength(), DelayFx::lengthForRate (rate)) << rate;
        EXPECT_EQ (e.getChorus().lines[0].getLength(), Chorus::lengthForRate (rate)) << rate;
    }
}

TEST (EngineEffects, ReverbSwitchedOffAndOnStartsFromEmptyLines)
{
    EngineRig rig;
    rig.set (PI::effectreverbon, 1.0f);
    // A single frame of 1.0 on both channels is the impulse whose echoes form the tail measured
    // next.
    float l = 1.0f, r = 1.0f;
    rig.engine->processBlock (&l, &r, 1);
    const auto tail = rig.render (4410);
    ASSERT_GT (peak (tail.left, 2000, 4410), 1e-3f);

    rig.set (PI::effectreverbon, 0.0f);
    // This frame lets the engine run once with the reverb off. Without it the two switch changes
    // would meet with no processing in between.
    rig.render (1);
    rig.set (PI::effectreverbon, 1.0f);
    // A whole second is searched, so a remainder in even a long line has time to come out. The
    // limit is a hundredth of the tail level required above.
    const auto after = rig.render (44100);
    EXPECT_LT (peak (after.left, 0, after.left.size()), 1e-5f);
}

TEST (EngineEffects, EachSectionRunsOnlyWhileItsSwitchIsOn)
{
    // A 3780 Hz sine through the chain with only the equaliser switched on
    // at full amount: +12 dB; switched off: unchanged.
    EngineRig rig;
    rig.set (PI::effecteq1amount, 1.0f);
    // Returns output over input energy in dB. The first half second is left out so the equaliser
    // can settle, and +12 dB means about 15.8 times the energy. Each call runs exactly 3780
    // cycles, so the sine continues without a jump into the next call.
    auto gainDb = [&rig]
    {
        double in = 0.0, out = 0.0;
        for (int n = 0; n < 44100; ++n)
        {
            const float x = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3780.0 * n / 44100.0);
            float l = x, r = x;
            rig.engine->processBlock (&l, &r, 1);
            if (n >= 22050)
            {
                in += (double) x * x;
                out += (double) l * l;
            }
        }
        return 10.0 * std::log10 (out / in);
    };
    // The amount is already at full here, so this also shows that the amount alone does nothing
    // without the switch.
    EXPECT_NEAR (gainDb(), 0.0, 0.05);
    rig.set (PI::effecteq1enabled, 1.0f);
    EXPECT_NEAR (gainDb(), 12.0, 0.1);
}

namespace
{
// Loads a harmonically rich looped note, so the filter's effect can be read from the level of
// single harmonics.
struct Filtered : ::testing::Test
{
    Filtered()
    {
        // A 100-frame saw at 441 Hz routed to the voice filter.
        auto* record = voicetest::makeRecord (
            rig.store(), "saw", 400, [] (int i, int) { return (float) (i % 100) / 50.0f - 1.0f; }, 44100.0f);
        // The root key equals the note that play() starts, so the saw sounds untransposed at 44100
        // / 100 = 441 Hz.
        auto& m = *rig.store().addNewMapping (0);
        voicetest::link (m, *record);
        m.loopenabled = true;
        m.rootkey = 60;
        rig.set (PI::filterlayera, 1.0f);
        rig.render (1);
    }

    // Level of harmonic k of the 441 Hz note after the filter has settled.
    double harmonic (const EngineRig::Frames& f, int k)
    {
        // Only the last 16384 frames are analysed, so the caller must pass at least that many;
        // play() returns 44100.
        juce::AudioBuffer<float> b (1, 16384);
        for (int i = 0; i < 16384; ++i)
            b.setSample (0, i, f.left[(size_t) (f.left.size() - 16384 + (size_t) i)]);
        const double w = 2.0 * juce::MathConstants<double>::pi * 441.0 * k / 44100.0;
        double re = 0.0, im = 0.0;
        for (int i = 0; i < 16384; ++i)
        {
            // The Hann window keeps strong neighbouring harmonics from leaking into a weak one.
            const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / 16383.0);
            re += b.getSample (0, i) * win * std::cos (w * i);
            im += b.getSample (0, i) * win * std::sin (w * i);
        }
        // The window halves the sum and the correlation halves it again, so 4 / 16384 gives back
        // the sine's own amplitude.
        return 4.0 * std::sqrt (re * re + im * im) / 16384.0;
    }

    // Settings must be made before the call. The frame after the stop request lets the engine act
    // on it before the new note starts.
    EngineRig::Frames play()
    {
        rig.voices().requestStopAllVoices();
        rig.render (1);
        rig.voices().setNoteOn (1, 60, 1.0f);
        return rig.render (44100);
    }

    EngineRig rig;
};
} // namespace

TEST_F (Filtered, LowCutoffAttenuatesTheUpperHarmonicsOfTheNote)
{
    const auto open = play();
    // Dividing by the fundamental removes overall level, so the later comparison sees only the
    // change in spectral shape.
    const double open8 = harmonic (open, 8) / harmonic (open, 1);

    rig.set (PI::filtermode, 3.0f); // "LP 4PN"
    rig.set (PI::filtercutoff, 0.35f);
    const auto closed = play();
    const double closed8 = harmonic (closed, 8) / harmonic (closed, 1);
    // Three octaves above a cutoff near the fundamental: far more than 40 dB.
    EXPECT_LT (20.0 * std::log10 (closed8 / open8), -40.0);
}

TEST_F (Filtered, CutoffFollowsTheVoiceTuningOffsetAndTheMatrix)
{
    rig.set (PI::filtermode, 3.0f);
    rig.set (PI::filtercutoff, 0.35f);
    const double base = harmonic (play(), 4);

    // Source "1" into the cutoff raises it: harmonic 4 comes through louder.
    rig.paramHelper.modMatrixSources[0] = 16;
    rig.paramHelper.modMatrixDestinations[0] = PI::filtercutoff;
    rig.paramHelper.matrixConfigurationChanged();
    // (0.75 - 0.5) x 2 = 0.5, cubed 0.125: the cutoff moves from 0.35 to 0.475. The amount comes
    // after the edit call because its scaling depends on the destination.
    rig.set (PI::mod_amount_index_start, 0.75f); // +0.125
    const double raised = harmonic (play(), 4);
    EXPECT_GT (raised, base * 4.0);
}

TEST_F (Filtered, FullResonanceRingsBoundedAndFinite)
{
    for (int model = 0; model < 13; ++model)
    {
        rig.set (PI::filtermode, (float) model);
        rig.set (PI::filtercutoff, 0.5f);
        rig.set (PI::filterresonance, 1.0f);
        const auto f = play();
        float p = 0.0f;
        for (size_t i = 0; i < f.left.size(); ++i)
        {
            // The assertion ends the test at the first bad frame. The level limits below only
            // record a failure, so the other models still run.
            ASSERT_TRUE (std::isfinite (f.left[i]) && std::isfinite (f.right[i])) << model << " at " << i;
            p = std::max (p, std::fabs (f.left[i]));
        }
        // The upper limit catches a resonance that runs away, the lower one a model that falls
        // silent.
        EXPECT_LT (p, 20.0f) << model;
        EXPECT_GT (p, 1e-3f) << model;
    }
}

#ifdef KIV_MTS_STANDIN_PATH
namespace
{
// Params builds its tuning state with the system's MTS-ESP library path;
// the test rebuilds that member in place on the stand-in master, so the
// voices of the rig ask it for their retuning.
struct StandInTuning : ::testing::Test
{
    StandInTuning()
    {
        useLibrary (KIV_MTS_STANDIN_PATH);
        // Opening the same library path gives access to the instance the tuning uses, so changes
        // made through these functions reach the voices.
        control.open (KIV_MTS_STANDIN_PATH);
        reset = (void (*)()) control.getFunction ("StandIn_Reset");
        setNoteFrequency = (void (*) (int, double)) control.getFunction ("StandIn_SetNoteFrequency");
        detuneCents = (double (*) (int)) control.getFunction ("StandIn_GetDetuneCents");
        reset();
        rig.addSineZone (0);
        rig.set (PI::mtsenabled, 1.0f);
    }

    ~StandInTuning() override { useLibrary (KivMtsClient::defaultLibraryPath); }

    void useLibrary (const juce::String& path)
    {
        auto& tuning = rig.params.microtuning;
        // The object is destroyed and rebuilt at the same address, so references to the member
        // stay usable. Nothing may render in between.
        tuning.~KivMicrotuning();
        new (&tuning) KivMicrotuning (path);
        tuning.keepTuningName = true;
    }

    // Skips the given number of frames, then measures the following half second. The rig moves on,
    // so a second call hears the same note later.
    double frequencyAfter (int frames)
    {
        const auto f = rig.render (frames + 22050);
        return measureFrequency (f.left, (size_t) frames, f.left.size(), 44100.0);
    }

    static double et (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    EngineRig rig;
    juce::DynamicLibrary control;
    void (*reset)() = nullptr;
    void (*setNoteFrequency) (int, double) = nullptr;
    double (*detuneCents) (int) = nullptr;
};
} // namespace

TEST_F (StandInTuning, NotesFollowTheMastersRetuning)
{
    ASSERT_TRUE (rig.params.microtuning.hasMaster());
    ASSERT_TRUE (rig.params.microtuning.mtsEnabled);
    for (int note : { 60, 64, 69 })
    {
        rig.voices().requestStopAllVoices();
        rig.render (1);
        rig.voices().setNoteOn (1, note, 1.0f);
        EXPECT_NEAR (cents (frequencyAfter (4410), et (note)), detuneCents (note), 1.0) << note;
    }

    // A change of the master's table reaches a sounding note.
    setNoteFrequency (69, et (69) * std::pow (2.0, 25.0 / 1200.0));
    // Note 69 was the last in the loop and still sounds. 25 cents up takes it from 440 to about
    // 446.4 Hz.
    EXPECT_NEAR (cents (frequencyAfter (8820), et (69)), 25.0, 1.0);
}

TEST_F (StandInTuning, ALegatoNoteTakesItsOwnRetuning)
{
    rig.set (PI::polymode, 0.0f);
    rig.set (PI::portamentomode, 1.0f);
    rig.render (1);
    // With equal retunings, a voice that wrongly kept that of note 60 would pass unnoticed.
    ASSERT_NE (detuneCents (60), detuneCents (64));

    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (4410);
    rig.voices().setNoteOn (1, 64, 1.0f);
    ASSERT_FALSE (rig.voices().getVoice (0).pendingRetrigger); // a glide, not a restart
    EXPECT_EQ (rig.voices().getVoice (0).startedNote, 64);
    EXPECT_NEAR (cents (frequencyAfter (8820), et (64)), detuneCents (64), 1.0);
}
#endif

TEST (EngineModulation, DrivingEveryDestinationFarOutOfRangeStaysFinite)
{
    // Source "1" at full amount (both signs) into destinations with large
    // full scales, with the filter, the hiss band and every effect running.
    const int destinations[] {
        // The list is indexed by matrix entry, so it needs at least numMatrixEntries items.
        PI::filtercutoff, PI::filterresonance, PI::lforate1,   PI::samplesamplerate, PI::effecteq1freq,
        PI::effecteq1q,   PI::mastertune,      PI::samplehiss, PI::effectdelaytime,  PI::effectreverbsize
    };
    // Amounts 0 and 1 curve to -1 and +1, so each destination is pushed by its whole full scale,
    // for example 12 either way for "mastertune".
    for (float amount : { 0.0f, 1.0f })
    {
        for (int model : { 0, 3, 7, 12 })
        {
            // A fresh rig for each combination keeps state left by one filter model out of the
            // next.
            EngineRig rig;
            rig.addSineZone (0);
            rig.set (PI::filterlayera, 1.0f);
            rig.set (PI::filtermode, (float) model);
            for (int sw :
                 { PI::effecteq1enabled, PI::chorusenabled, PI::chorusone, PI::chorustwo, PI::effectdelayon, PI::effectreverbon })
                rig.set (sw, 1.0f);
            for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
            {
                rig.paramHelper.modMatrixSources[i] = 16;
                rig.paramHelper.modMatrixDestinations[i] = (int16_t) destinations[i];
            }
            rig.paramHelper.matrixConfigurationChanged();
            for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
                rig.set (PI::mod_amount_index_start + i, amount);

            rig.voices().setNoteOn (1, 60, 1.0f);
            rig.voices().setNoteOn (1, 72, 1.0f);
            const auto f = rig.render (22050);
            for (size_t i = 0; i < f.left.size(); ++i)
                ASSERT_TRUE (std::isfinite (f.left[i]) && std::isfinite (f.right[i]))
                    << "amount " << amount << " model " << model << " frame " << i;
        }
    }
}
