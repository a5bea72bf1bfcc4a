/*
 * Checks the LFO by reading and writing its public state directly: phase, increment, tables, hold
 * value and generator. One cycle spans phase 0 to 255. A tick first brings a phase above 255 back
 * into the cycle, then reads the waveform there and finally advances by the increment, so the
 * first tick after a trigger plays the start phase itself. The tests go from table contents and
 * interpolation to timing, random waveforms, broken input and sample rate changes. The last one
 * holds tickMany to the exact state left by single ticks.
 */
#include "engine/dsp/Lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string>

namespace
{
// The output at a given phase, read through one tick.
float outputAt (Lfo& lfo, int waveform, float phase)
{
    lfo.setWaveform (waveform);
    // Set directly and not through trigger, so values outside the cycle reach tick unchanged.
    lfo.phase = phase;
    return lfo.tick();
}
} // namespace

TEST (Lfo, TablesHoldTheThreeShapes)
{
    Lfo lfo (44100.0f);
    struct Case
    {
        int n;
        float triangle, saw, rectangle;
    };
    // The points sit on both sides of each corner. The triangle climbs by 1/64 per step to index
    // 64, falls to -1 at 192 and returns; the rectangle flips at 128. Entry 256 repeats entry 0,
    // which gives phase 255 a next entry to blend with.
    const Case cases[] = {
        { 0, 0.0f, -1.0f, 1.0f },
        { 32, 0.5f, 32.0f / 255.0f * 2.0f - 1.0f, 1.0f },
        { 63, 63.0f / 64.0f, 63.0f / 255.0f * 2.0f - 1.0f, 1.0f },
        { 64, 1.0f, 64.0f / 255.0f * 2.0f - 1.0f, 1.0f },
        { 127, 1.0f / 64.0f, 127.0f / 255.0f * 2.0f - 1.0f, 1.0f },
        { 128, 0.0f, 128.0f / 255.0f * 2.0f - 1.0f, -1.0f },
        { 191, -63.0f / 64.0f, 191.0f / 255.0f * 2.0f - 1.0f, -1.0f },
        { 192, -1.0f, 192.0f / 255.0f * 2.0f - 1.0f, -1.0f },
        { 255, -1.0f / 64.0f, 1.0f, -1.0f },
        { 256, 0.0f, -1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (lfo.triangleTable[c.n], c.triangle) << c.n;
        EXPECT_FLOAT_EQ (lfo.sawTable[c.n], c.saw) << c.n;
        EXPECT_FLOAT_EQ (lfo.rectangleTable[c.n], c.rectangle) << c.n;
    }
}

TEST (Lfo, ReadsTheTablesWithLinearInterpolation)
{
    Lfo lfo (44100.0f);
    lfo.setRate (0.0f);
    // Halfway between entries 32 (0.5) and 33 (0.515625), which gives 0.5078125.
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::triangle, 32.5f), 32.5f / 64.0f);
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::triangle, 64.0f), 1.0f);
    // The saw rises to +1 at the end of the cycle; a phase past 255 has
    // already wrapped, so it drops straight back to the start of the ramp.
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::saw, 254.5f), (254.5f / 255.0f) * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::saw, 255.0f), 1.0f);
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::saw, 0.0f), -1.0f);
    // 255.5 - 255 leaves 0.5, halfway between the first two saw entries, about -0.996.
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::saw, 255.5f), (0.5f / 255.0f) * 2.0f - 1.0f);
    EXPECT_TRUE (lfo.wrapped);
    // The rectangle's edges are one table step wide.
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::rectangle, 127.0f), 1.0f);
    // Midway between +1 and -1. The tolerance is absolute because a relative float comparison is
    // too strict around zero.
    EXPECT_NEAR (outputAt (lfo, Lfo::rectangle, 127.5f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (outputAt (lfo, Lfo::rectangle, 128.0f), -1.0f);
    EXPECT_FLOAT_EQ (lfo.value, -1.0f);
}

TEST (Lfo, OneHertzTriangleLastsOneSecondAndStartsRising)
{
    Lfo lfo (44100.0f);
    lfo.setWaveform (Lfo::triangle);
    lfo.setRate (1.0f);
    // A cycle is 255 steps long, not 256, so the increment is rate * 255 / sample rate.
    EXPECT_FLOAT_EQ (lfo.increment, 255.0f / 44100.0f);

    // Exactly zero, because the phase is read before it advances; the next tick shows the rising
    // direction.
    EXPECT_EQ (lfo.tick(), 0.0f);
    EXPECT_GT (lfo.tick(), 0.0f);

    int wraps = 0, firstWrap = -1;
    float peak = 0.0f, trough = 0.0f;
    // Starts at 2 because two ticks were already taken above, so n is the tick's index since the
    // start.
    for (int n = 2; n < 44100 * 3; ++n)
    {
        const float v = lfo.tick();
        peak = std::max (peak, v);
        trough = std::min (trough, v);
        if (lfo.wrapped)
        {
            if (firstWrap < 0)
                firstWrap = n;
            ++wraps;
        }
    }
    // Float accumulation of the increment shifts the wrap by a few samples.
    EXPECT_NEAR (firstWrap, 44100, 20);
    EXPECT_EQ (wraps, 3);
    // The samples needn't hit the corner exactly: one increment is about 0.0058 steps, or 0.00009
    // of triangle height, well inside the tolerance.
    EXPECT_NEAR (peak, 1.0f, 1e-3f);
    EXPECT_NEAR (trough, -1.0f, 1e-3f);
}

TEST (Lfo, RateZeroFreezesAllButNoise)
{
    Lfo lfo (44100.0f);
    lfo.setRate (0.0f);
    lfo.phase = 100.0f;
    // Sample and hold belongs here because it draws only when the phase wraps, and at rate 0 it
    // never does.
    for (int w : { Lfo::triangle, Lfo::saw, Lfo::rectangle, Lfo::sampleAndHold })
    {
        lfo.setWaveform (w);
        const float first = lfo.tick();
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (lfo.tick(), first) << "waveform " << w;
    }

    // Noise draws a new value on each tick whatever the phase does, so rate 0 can't freeze it.
    lfo.setWaveform (Lfo::noiseWave);
    std::set<float> values;
    for (int n = 0; n < 1000; ++n)
    {
        const float v = lfo.tick();
        ASSERT_GE (v, -1.0f);
        ASSERT_LT (v, 1.0f);
        values.insert (v);
    }
    // Leaves room for a few equal draws among the 1000.
    EXPECT_GT (values.size(), 990u);

    // Any waveform index beyond the four shapes plays noise too.
    lfo.setWaveform (9);
    EXPECT_NE (lfo.tick(), lfo.tick());
}

TEST (Lfo, SampleAndHoldChangesOncePerCycleAndStartsOnTheTriggerValue)
{
    Lfo lfo (1000.0f);
    lfo.setWaveform (Lfo::sampleAndHold);
    lfo.setRate (10.0f); // 100 samples per cycle
    lfo.trigger (0.0f);
    // The trigger's value must be heard from the first tick on, not only after the first wrap.
    const float drawn = lfo.holdValue;
    EXPECT_GE (drawn, -1.0f);
    EXPECT_LT (drawn, 1.0f);

    int changes = 0;
    float previous = drawn;
    for (int n = 0; n < 1000; ++n)
    {
        const float v = lfo.tick();
        // The phase moves 2.55 per tick, so the wrap falls around tick 100; stopping at 99 keeps
        // rounding from mattering.
        if (n < 99)
            ASSERT_EQ (v, drawn) << n;
        if (v != previous)
        {
            ++changes;
            // A new value may appear only in the very tick that reports the wrap.
            EXPECT_TRUE (lfo.wrapped);
        }
        previous = v;
    }
    // The tenth wrap falls right at the end of the 1000 ticks, so rounding decides whether it is
    // counted.
    EXPECT_NEAR (changes, 10, 1);
}

TEST (Lfo, TriggerSetsTheStartPhaseAndWrapsOutOfRangeValues)
{
    Lfo lfo (44100.0f);
    lfo.setRate (0.0f);
    lfo.setWaveform (Lfo::triangle);
    struct Case
    {
        // The start is given as a fraction of the cycle and scaled by 255: 0.25 becomes 63.75.
        // Exactly 1 stays at 255 and doesn't fold to 0, while -0.25 folds to 0.75 (191.25) and 3.5
        // to 0.5 (127.5).
        float phase01, expectedPhase;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { 0.25f, 63.75f },
        { 1.0f, 255.0f },
        // Modulation far outside 0..1 lands inside the cycle instead of
        // indexing outside the tables.
        { -0.25f, 191.25f },
        { 3.5f, 127.5f },
        { std::nanf (""), 0.0f },
    };
    for (const auto& c : cases)
    {
        lfo.trigger (c.phase01);
        EXPECT_NEAR (lfo.phase, c.expectedPhase, 1e-3f) << c.phase01;
    }
}

TEST (Lfo, PhaseFarBeyondACycleComesBackInOneTick)
{
    Lfo lfo (1000.0f);
    lfo.setWaveform (Lfo::saw);
    lfo.setRate (2500.0f); // above the sample rate: 637.5 per sample
    EXPECT_FLOAT_EQ (lfo.increment, 637.5f);
    // Plays phase 0 without a wrap and leaves 637.5 for the next tick. Taking off a single cycle
    // would leave 382.5, still outside the tables, so whole cycles must go at once: 637.5 - 510 =
    // 127.5.
    lfo.tick();
    for (int n = 0; n < 100; ++n)
    {
        const float v = lfo.tick();
        EXPECT_TRUE (lfo.wrapped);
        EXPECT_GE (v, -1.0f);
        EXPECT_LE (v, 1.0f);
    }

    // Absurd or broken states neither hang nor read outside the tables.
    for (float phase : { 1.0e12f, -40.0f, std::numeric_limits<float>::infinity(), std::nanf ("") })
    {
        lfo.phase = phase;
        const float v = lfo.tick();
        EXPECT_TRUE (std::isfinite (v)) << phase;
        EXPECT_LE (std::abs (v), 1.0f) << phase;
    }
    lfo.setRate (std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (lfo.tick()));
    // The second tick matters: it is the first to read a phase that was advanced at the infinite
    // rate.
    EXPECT_TRUE (std::isfinite (lfo.tick()));
}

TEST (Lfo, RateIsRecomputedOnlyOnChangeAndNeverNegative)
{
    Lfo lfo (44100.0f);
    lfo.setRate (5.0f);
    EXPECT_FLOAT_EQ (lfo.increment, 5.0f * 255.0f / 44100.0f);
    lfo.setRate (-3.0f);
    EXPECT_EQ (lfo.rate, 0.0f);
    EXPECT_EQ (lfo.increment, 0.0f);
    // A NaN increment would turn the phase into NaN on the next advance, so such a rate stops the
    // LFO instead.
    lfo.setRate (std::nanf (""));
    EXPECT_EQ (lfo.increment, 0.0f);
}

TEST (Lfo, SampleRateChangeRederivesTheIncrement)
{
    Lfo lfo (44100.0f);
    lfo.setRate (1.0f);
    // Keeps the rate in Hz and halves the increment, so the LFO's speed in seconds stays the same.
    lfo.setSampleRate (88200.0f);
    EXPECT_EQ (lfo.rate, 1.0f);
    // A wanted rate of exactly 1 Hz is not "a change", so the increment must
    // already fit the new rate.
    lfo.setRate (1.0f);
    EXPECT_FLOAT_EQ (lfo.increment, 255.0f / 88200.0f);
    lfo.setRate (4.0f);
    EXPECT_FLOAT_EQ (lfo.increment, 4.0f * 255.0f / 88200.0f);

    // The increment divides by the sample rate, so zero falls back to 44100; the constructor
    // applies the same rule to a negative value.
    lfo.setSampleRate (0.0f);
    EXPECT_EQ (lfo.sampleRate, 44100.0f);
    Lfo fallback (-5.0f);
    EXPECT_EQ (fallback.sampleRate, 44100.0f);
}

TEST (Lfo, GeneratorsOfTwoLfosDiffer)
{
    // A fixed seed makes anything drawn from std::rand repeat from run to run; the two LFOs must
    // still start on different values.
    std::srand (99);
    Lfo a (44100.0f), b (44100.0f);
    a.setWaveform (Lfo::noiseWave);
    b.setWaveform (Lfo::noiseWave);
    EXPECT_NE (a.tick(), b.tick());
}

// A block run advances an LFO with tickMany: state, draws and the returned
// sample must be those of as many ticks, for every waveform, with phases
// that wrap, start out of range or are not numbers.
TEST (Lfo, TickManyLeavesTheStateOfAsManyTicks)
{
    struct Case
    {
        const char* name;
        float rate;
        float startPhase;
    };
    // At 9000 Hz the phase moves about 52 per tick and wraps roughly every five. At 300 Hz it
    // moves about 1.73, so from 200 it wraps after some 32 ticks: the 17-tick run ends before that
    // and the 128-tick run goes past it. At 4 MHz each tick covers about 90 cycles.
    const Case cases[] {
        { "slow", 0.7f, 12.5f },
        { "wraps every few ticks", 9000.0f, 250.0f },
        { "wraps a few dozen ticks in", 300.0f, 200.0f },
        { "many cycles per tick", 4.0e6f, 3.0f },
        { "stopped", 0.0f, 254.9f },
        { "phase beyond a cycle", 3.0f, 700.0f },
        { "negative phase", 3.0f, -4.0f },
        { "phase not a number", 3.0f, std::nanf ("") },
        { "infinite rate", std::numeric_limits<float>::infinity(), 1.0f },
    };
    for (const auto& c : cases)
        for (int waveform = 0; waveform <= 4; ++waveform)
            for (int count : { 1, 2, 17, 128 })
            {
                Lfo one (44100.0f), many (44100.0f);
                for (Lfo* l : { &one, &many })
                {
                    // Two LFOs normally draw different values, so both get the same seed;
                    // otherwise the random waveforms couldn't be compared.
                    l->generator = ParkMiller (4242);
                    l->setWaveform (waveform);
                    l->setRate (c.rate);
                    l->phase = c.startPhase;
                }
                float last = 0.0f;
                for (int i = 0; i < count; ++i)
                    last = one.tick();
                const float got = many.tickMany (count);
                const auto same = [] (float a, float b)
                {
                    // Compares bits, so a NaN matches the same NaN and rounding must agree too. A
                    // phase computed as count * increment would differ from one added up tick by
                    // tick.
                    return std::memcmp (&a, &b, sizeof (float)) == 0;
                };
                SCOPED_TRACE (std::string (c.name) + ", waveform " + std::to_string (waveform) + ", " + std::to_string (count) +
                              " ticks");
                EXPECT_TRUE (same (got, last)) << got << " against " << last;
                EXPECT_TRUE (same (many.phase, one.phase)) << many.phase << " against " << one.phase;
                EXPECT_TRUE (same (many.value, one.value));
                // The flag describes the last tick only: the 300 Hz run of 128 ticks wraps along
                // the way but must end with it false.
                EXPECT_EQ (many.wrapped, one.wrapped);
                // Equal seeds show that both ways drew equally often, so later random values stay
                // in step.
                EXPECT_EQ (many.generator.seed, one.generator.seed);
            }
}
