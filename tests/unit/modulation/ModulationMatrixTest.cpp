/*
 * Checks how the modulation matrix turns source values into parameter offsets, and how those
 * offsets reach pitch and LFOs. Some tests call a voice's updateModMatrix directly with chosen
 * envelope values and read the arrays in ParamHelper; others play notes and inspect the sources or
 * the rendered sound. Those arrays are shared by the voices, so a value must be read before
 * another voice evaluates. Routing has a fixed order: source and destination, then the edit call,
 * then the amount.
 */
#include <gtest/gtest.h>
#include "unit/voices/VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::cents;
using voicetest::EngineRig;
using voicetest::measureFrequency;

namespace
{
// Positions in modSourceValues; they must match the order in which the engine fills that table.
constexpr int sourceEnv1 = 0, sourceEnv2 = 1, sourceLfo1 = 3, sourceAlt = 9, sourceOne = 16;
constexpr int sourcePitchWheel = 7, sourceTimbre = 21, sourcePressure = 22;

// Gives each test a rig with a sine zone, so notes sound and their pitch can be measured from zero
// crossings.
struct Matrix : ::testing::Test
{
    Matrix() { rig.addSineZone (0); }

    ParamHelper& ph() { return rig.paramHelper; }
    SynthVoice& voice (int i = 0) { return rig.voices().getVoice (i); }

    // Routes an entry as the editor does: the destination and source change,
    // then the edit protocol, then the amount through its parameter.
    void route (int entry, int source, int destination, float amount)
    {
        ph().modMatrixSources[entry] = (int16_t) source;
        ph().modMatrixDestinations[entry] = (int16_t) destination;
        ph().matrixConfigurationChanged();
        rig.set (PI::mod_amount_index_start + entry, amount);
    }

    // The three arrays belong together: the effective value is the shaped setting plus the offset
    // from the matrix.
    float offset (int index) { return ph().modulationOffsets[index]; }
    float effective (int index) { return ph().effectiveValues[index]; }
    float shaped (int index) { return ph().shapedValues[index]; }

    EngineRig rig;
};

// The amount setting is centred on 0.5, which means no modulation. 0.75 gives 0.125, 0.25 gives
// -0.125, and the ends 0 and 1 give -1 and +1.
float curve (float amount)
{
    const float c = (amount - 0.5f) * 2.0f;
    return c * c * c;
}
} // namespace

TEST_F (Matrix, WithoutDestinationsOnlyTheSourcesChange)
{
    // The three arguments are the envelope levels and land in sources 0 to 2; no note has to
    // sound.
    voice().updateModMatrix (0.25f, 0.5f, 0.75f);
    EXPECT_EQ (ph().modSourceValues[0], 0.25f);
    EXPECT_EQ (ph().modSourceValues[1], 0.5f);
    EXPECT_EQ (ph().modSourceValues[2], 0.75f);
    EXPECT_EQ (ph().modSourceValues[sourceOne], 1.0f);
    for (int k = 0; k < ParamHelper::numParams; ++k)
    {
        ASSERT_EQ (offset (k), 0.0f) << k;
        ASSERT_EQ (effective (k), shaped (k)) << k;
    }
}

TEST_F (Matrix, AmountsScaleTheFullScaleOfTheirDestination)
{
    struct Case
    {
        float amount;
        int destination;
        float fullScale;
    };
    const Case cases[] {
        { 0.5f, PI::filtercutoff, 1.0f },      { 0.0f, PI::filtercutoff, 1.0f }, { 1.0f, PI::filtercutoff, 1.0f },
        { 0.75f, PI::filtercutoff, 1.0f },     { 1.0f, PI::sampletunea, 24.0f }, { 0.0f, PI::lforate1, 200.0f },
        { 0.9f, PI::effecteq1freq, 15000.0f }, { 0.25f, PI::mastertune, 12.0f },
    };
    for (const auto& c : cases)
    {
        // Entry 0 is used again for each case, so every pass also moves it away from its former
        // destination.
        route (0, sourceEnv1, c.destination, c.amount);
        voice().updateModMatrix (0.5f, 0.0f, 0.0f);
        // For the equaliser frequency, 0.9 curves to 0.8 cubed = 0.512, and 0.512 x 15000 x 0.5
        // gives an offset of 3840.
        const float expected = curve (c.amount) * c.fullScale * 0.5f;
        EXPECT_NEAR (offset (c.destination), expected, 1e-6f * c.fullScale) << c.destination << " " << c.amount;
        EXPECT_FLOAT_EQ (effective (c.destination), shaped (c.destination) + offset (c.destination));
    }
}

TEST_F (Matrix, EntriesOnOneDestinationAddUpAndAreClearedEachEvaluation)
{
    route (0, sourceEnv1, PI::filtercutoff, 1.0f);
    route (1, sourceEnv2, PI::filtercutoff, 0.0f);
    route (2, sourceOne, PI::filtercutoff, 0.75f);
    voice().updateModMatrix (0.5f, 0.25f, 0.0f);
    // Entry 1 has amount 0, which curves to -1, so it subtracts its source: 0.5 - 0.25 + 0.125 =
    // 0.375.
    EXPECT_NEAR (offset (PI::filtercutoff), 0.5f - 0.25f + 0.125f, 1e-6f);

    // The next evaluation starts again from zero, not from the last sum.
    voice().updateModMatrix (0.0f, 0.0f, 0.0f);
    // Only the constant source still contributes. A sum that was not cleared would read 0.375 +
    // 0.125 = 0.5.
    EXPECT_NEAR (offset (PI::filtercutoff), 0.125f, 1e-6f);
}

TEST_F (Matrix, AnEntryAimedAtAnotherEntrysAmountScalesItsDepth)
{
    // Entry 0: ENV1 into the amount of entry 1; entry 1: ENV2 into the cutoff.
    route (0, sourceEnv1, PI::mod_amount_index_start + 1, 1.0f);
    route (1, sourceEnv2, PI::filtercutoff, 0.75f);

    for (float env1 : { 0.0f, 0.5f, 1.0f })
    {
        // A single evaluation must carry the change of depth through. With ENV1 at 0.5 the cutoff
        // offset is (0.125 + 0.5) x 0.8 = 0.5.
        voice().updateModMatrix (env1, 0.8f, 0.0f);
        // (curved 1 + curved 0 x ENV1) x full scale x ENV2
        EXPECT_NEAR (offset (PI::filtercutoff), (0.125f + 1.0f * env1) * 0.8f, 1e-6f) << env1;
        EXPECT_FLOAT_EQ (effective (PI::filtercutoff), shaped (PI::filtercutoff) + offset (PI::filtercutoff));
    }

    // Aimed at the amount of an entry without destination it changes
    // nothing that sounds.
    route (1, sourceEnv2, -1, 0.75f);
    // The amount of entry 1 may still receive its offset, so the loop leaves out that one index.
    voice().updateModMatrix (1.0f, 0.8f, 0.0f);
    for (int k = 0; k < ParamHelper::numParams; ++k)
        if (k != PI::mod_amount_index_start + 1)
            ASSERT_EQ (offset (k), 0.0f) << k;
}

TEST_F (Matrix, DestinationsAndSourcesOutsideTheTablesCountAsNone)
{
    // Written behind the edit protocol's back (as a racing editor could):
    // the evaluation itself must not index outside its tables.
    route (0, sourceOne, PI::filtercutoff, 1.0f);
    ph().modMatrixDestinations[1] = 300;
    ph().modMatrixDestinations[2] = -7;
    // numParams is the first index past the end, the case an off-by-one check would let through.
    ph().modMatrixDestinations[3] = (int16_t) ParamHelper::numParams;
    ph().modMatrixSources[4] = 40;
    ph().modMatrixDestinations[4] = PI::filterresonance;
    // The amounts are set by hand because the edit call is left out. With zero amounts a wrong
    // index could go unnoticed.
    ph().modMatrixScaledAmounts[1] = ph().modMatrixScaledAmounts[2] = ph().modMatrixScaledAmounts[3] = 1.0f;
    ph().modMatrixScaledAmounts[4] = 1.0f;

    voice().updateModMatrix (0.0f, 0.0f, 0.0f);
    // The valid entry must still work beside the invalid ones.
    EXPECT_FLOAT_EQ (offset (PI::filtercutoff), 1.0f);
    EXPECT_EQ (offset (PI::filterresonance), 0.0f);
    EXPECT_EQ (effective (PI::filterresonance), shaped (PI::filterresonance));
}

TEST_F (Matrix, SourceOneOnSampleTuneTransposesTwoOctaves)
{
    route (0, sourceOne, PI::sampletunea, 1.0f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    const auto f = rig.render (8820 + 22050);
    // Full scale is 24 semitones, a factor of 4, so middle C is expected at about 1046.5 Hz. The
    // first 8820 frames are left out of the measurement.
    EXPECT_NEAR (cents (measureFrequency (f.left, 8820, f.left.size(), 44100.0), 4.0 * 261.6256), 0.0, 2.0);
}

TEST_F (Matrix, UnipolarLfoLiesBetweenZeroAndTwo)
{
    rig.set (PI::lfounipolar1, 1.0f);
    rig.set (PI::lforate1, 0.5f); // 25 Hz
    rig.voices().setNoteOn (1, 60, 1.0f);
    float lo = 10.0f, hi = -10.0f;
    // 4410 frames hold two and a half cycles at 25 Hz, so both extremes occur. Rendering single
    // frames is needed because the table keeps only the latest value.
    for (int i = 0; i < 4410; ++i)
    {
        rig.render (1);
        lo = std::min (lo, ph().modSourceValues[sourceLfo1]);
        hi = std::max (hi, ph().modSourceValues[sourceLfo1]);
    }
    EXPECT_GE (lo, 0.0f);
    EXPECT_LT (lo, 0.05f);
    EXPECT_LE (hi, 2.0f);
    EXPECT_GT (hi, 1.95f);
}

TEST_F (Matrix, AltAlternatesBetweenConsecutiveNotes)
{
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.voices().setNoteOn (1, 64, 1.0f);
    voice (0).updateModMatrix (0, 0, 0);
    // Read at once, as the evaluation of voice 1 overwrites the same table entry.
    const float first = ph().modSourceValues[sourceAlt];
    voice (1).updateModMatrix (0, 0, 0);
    const float second = ph().modSourceValues[sourceAlt];
    EXPECT_EQ (std::fabs (first), 1.0f);
    EXPECT_EQ (first, -second);
}

TEST_F (Matrix, ExpressionSourcesStartExactlyAtTheNotesStartingValues)
{
    rig.set (PI::mpeEnabled, 1.0f);
    rig.set (PI::numvoices, 0.0f); // mono: the second key fades the voice out first
    rig.render (1);
    auto& voices = rig.voices();
    voices.setNoteOn (1, 60, 1.0f);
    rig.render (2000);
    voices.setNoteOn (1, 62, 1.0f);
    // The expression calls below test the waiting note only if the voice is still fading out the
    // first one.
    ASSERT_TRUE (voice().pendingRetrigger);
    // Expression arriving during the fade belongs to the waiting note.
    voices.setMpePressure (62, 0.6f);
    voices.setMpeTimbre (62, -0.4f);
    voices.setMpeMasterPitchbend (62, 0.3f);
    EXPECT_EQ (voice().pressure, 0.0f);

    // The fade plus one frame reaches the first frame of the new note, before smoothing could blur
    // its starting values.
    rig.render (voice().declickLength + 1);
    ASSERT_FALSE (voice().pendingRetrigger);
    ASSERT_EQ (voice().startedNote, 62);
    // Exact equality is intended: a source gliding up from the old note's value would miss it.
    EXPECT_EQ (ph().modSourceValues[sourcePressure], 0.6f);
    EXPECT_EQ (ph().modSourceValues[sourceTimbre], -0.4f);
    EXPECT_EQ (ph().modSourceValues[sourcePitchWheel], 0.3f);

    // From then on they follow their targets smoothly.
    voices.setMpePressure (62, 0.0f);
    rig.render (1);
    // One frame may cover only a small part of the way from 0.6 to 0; a jump would fail here.
    EXPECT_GT (ph().modSourceValues[sourcePressure], 0.5f);
    rig.render (4410);
    EXPECT_NEAR (ph().modSourceValues[sourcePressure], 0.0f, 1e-3f);
}

TEST_F (Matrix, PitchWheelSourceFollowsTheWheelSmoothlyInLegacyMode)
{
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (10);
    ph().pitchBend = 1.0f;
    rig.render (1);
    const float first = ph().modSourceValues[sourcePitchWheel];
    EXPECT_GT (first, 0.0f);
    // The upper limit rules out a jump to the new wheel position; after a tenth of a second it
    // must have arrived.
    EXPECT_LT (first, 0.05f);
    rig.render (4410);
    EXPECT_NEAR (ph().modSourceValues[sourcePitchWheel], 1.0f, 1e-3f);
}

TEST_F (Matrix, LfoRateOffsetsReachTheLfos)
{
    rig.set (PI::lforate1, 0.5f);              // 200 x 0.5^3 = 25 Hz
    route (0, sourceOne, PI::lforate1, 0.75f); // + 0.125 x 200 Hz
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (4);
    // The shared rate keeps the plain setting. Only the voice's own LFO gets the offset: 25 +
    // 0.125 x 200 = 50 Hz.
    EXPECT_FLOAT_EQ (ph().lfoRates[0], 25.0f);
    EXPECT_FLOAT_EQ (voice().lfos[0].rate, 50.0f);
    // One cycle spans 255 phase units, so at 50 Hz it takes 882 frames of about 0.289 each.
    EXPECT_FLOAT_EQ (voice().lfos[0].increment, 50.0f * 255.0f / 44100.0f);
}

TEST_F (Matrix, TriggeredLfoStartsAtItsPhaseAtNoteStart)
{
    rig.set (PI::lfotrigger1, 1.0f);
    rig.set (PI::lfophase1, 0.25f);
    rig.render (500);
    rig.voices().setNoteOn (1, 60, 1.0f);
    // Note start evaluates the matrix once, which ticks every LFO.
    const auto& lfo = voice().lfos[0];
    // A quarter of the cycle is 63.75, plus the one step made by the evaluation at note start.
    EXPECT_NEAR (lfo.phase, 0.25f * 255.0f + lfo.increment, 1e-4f);

    // Without its trigger an LFO runs on from where it was.
    rig.set (PI::lfotrigger1, 0.0f);
    rig.render (1000);
    rig.voices().allNotesOff();
    // One second lets the released note end, so the next note on starts the voice anew.
    rig.render (44100);
    float before = voice().lfos[0].phase;
    // The stored phase can lie just past the end of the cycle. 255.2, for example, stands for 0.2,
    // and the next step counts from there.
    if (before > 255.0f)
        before -= 255.0f;
    rig.voices().setNoteOn (1, 60, 1.0f);
    EXPECT_NEAR (voice().lfos[0].phase, before + lfo.increment, 1e-3f);
}

TEST_F (Matrix, LfoOnPitchModulatesAtItsRate)
{
    // 5 Hz triangle into "mastertune" (full scale 12): a vibrato whose
    // period the pitch track shows.
    const float rateHz = 5.0f;
    // Inverts the cubic rate curve: the cube root of 5 / 200 is about 0.292, and 200 x 0.292 cubed
    // is 5 Hz again.
    rig.set (PI::lforate1, std::cbrt (rateHz / 200.0f));
    route (0, sourceLfo1, PI::mastertune, 0.75f); // +-1.5 semitones
    rig.voices().setNoteOn (1, 60, 1.0f);
    const auto f = rig.render (44100 * 3);

    // Pitch per cycle from the zero crossings, then the period of that track.
    std::vector<double> times, pitch;
    double last = -1.0;
    for (size_t i = 4410; i < f.left.size(); ++i)
    {
        if (f.left[i - 1] < 0.0f && f.left[i] >= 0.0f)
        {
            // Interpolates between the two frames around the crossing. Samples of -0.1 and 0.3
            // place it a quarter of a frame after the first; whole frames would make the pitch
            // track too coarse.
            const double t = (double) (i - 1) + (double) -f.left[i - 1] / (double) (f.left[i] - f.left[i - 1]);
            if (last >= 0.0)
            {
                // Each pitch value is dated to the middle of its cycle, as it is an average over
                // that cycle.
                times.push_back ((t + last) * 0.5);
                pitch.push_back (44100.0 / (t - last));
            }
            last = t;
        }
    }
    ASSERT_GT (pitch.size(), 100u);
    double mean = 0.0;
    for (double p : pitch)
        mean += p;
    mean /= (double) pitch.size();
    double firstUp = -1.0, lastUp = -1.0;
    // Starts at -1 because the first upward crossing only opens the count: fifteen crossings
    // enclose fourteen cycles.
    int cycles = -1;
    for (size_t i = 1; i < pitch.size(); ++i)
    {
        if (pitch[i - 1] < mean && pitch[i] >= mean)
        {
            lastUp = times[i];
            if (firstUp < 0.0)
                firstUp = lastUp;
            ++cycles;
        }
    }
    ASSERT_GE (cycles, 10);
    // Times are in frames. Fourteen cycles over 123480 frames, for example, give 44100 x 14 /
    // 123480 = 5 Hz.
    const double measured = 44100.0 * cycles / (lastUp - firstUp);
    EXPECT_NEAR (measured, rateHz, rateHz * 0.01);
}
