#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/dsp/Adsr.h"
#include "engine/dsp/VoiceTuning.h"

namespace
{
// An envelope on its own parameter values (shaped: times are v^4 of the knob).
struct EnvelopeRig
{
    explicit EnvelopeRig (float sampleRate = 44100.0f)
        : env (&digital, &attack, &hold, &decay, &sustain, &release, &tuning, sampleRate)
    {
        env.restart();
    }

    std::vector<float> run (int n, bool gate)
    {
        std::vector<float> v;
        for (int i = 0; i < n; ++i)
            v.push_back (env.tick (gate));
        return v;
    }

    // Samples until the envelope is idle (or the limit).
    int samplesToIdle (bool gate, int limit)
    {
        for (int i = 0; i < limit; ++i)
        {
            env.tick (gate);
            if (env.isIdle())
                return i + 1;
        }
        return -1;
    }

    float digital = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
    VoiceTuning tuning;
    Adsr env;
};
} // namespace

TEST (Adsr, ZeroAttackAndHoldReachFullLevelAtOnceThenDecayToSustain)
{
    EnvelopeRig rig;
    rig.sustain = 0.5f;
    const auto v = rig.run (4000, true);
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_EQ (v[1], 1.0f);
    EXPECT_EQ (v[2], 1.0f);
    EXPECT_LT (v[3], 1.0f);
    // Time constant 0.8 x 0.0002 x 20 x 44100 + 1 = 142.1 steps.
    const float k = 0.8f * 0.0002f * 20.0f * 44100.0f;
    const float expected = 0.5f + 0.5f * std::pow (k / (k + 1.0f), 141.0f);
    EXPECT_NEAR (v[3 + 140], expected, 2e-3f);
    EXPECT_NEAR (v.back(), 0.5f, 1e-5f);
    EXPECT_EQ (rig.env.state, Adsr::decayState);
}

TEST (Adsr, SustainOneHoldsAndSustainZeroEndsAtExactlyZeroWithoutGoingIdle)
{
    EnvelopeRig full;
    full.sustain = 1.0f;
    for (float x : full.run (2000, true))
        EXPECT_EQ (x, 1.0f);

    EnvelopeRig zero;
    zero.sustain = 0.0f;
    const auto v = zero.run (20000, true);
    EXPECT_EQ (v.back(), 0.0f);
    EXPECT_EQ (zero.env.state, Adsr::decayState);
}

TEST (Adsr, ReleaseEndsAtZeroAndGoesIdle)
{
    EnvelopeRig rig;
    rig.release = 0.01f;
    rig.run (64, true);
    const int n = rig.samplesToIdle (false, 200000);
    ASSERT_GT (n, 0);
    EXPECT_EQ (rig.env.value, 0.0f);
    // The rest of the block computed when it got there is handed out first.
    rig.run (Adsr::blockSize, false);
    for (float x : rig.run (100, false))
        EXPECT_EQ (x, 0.0f);
}

TEST (Adsr, NoteOffInTheAttackReleasesFromTheCurrentValueAtTheNextBlock)
{
    EnvelopeRig rig;
    rig.attack = 0.01f;
    rig.release = 0.001f;
    auto v = rig.run (20, true); // 16 + 4 of the second block
    const auto rest = rig.run (12, false);
    // The rest of the second block was computed with the gate on: still rising.
    EXPECT_GT (rest[11], v[19]);
    const auto released = rig.run (4, false);
    EXPECT_LT (released[3], released[0]);
    EXPECT_EQ (rig.env.state, Adsr::releaseState);
    EXPECT_GT (released[0], 0.0f);
}

TEST (Adsr, AttackOfHalfKnobReachesFullLevelAfterAboutPointNineEightSeconds)
{
    EnvelopeRig rig;
    rig.attack = 0.0625f; // knob 0.5
    int reached = -1;
    for (int i = 0; i < 2 * 44100 && reached < 0; ++i)
        if (rig.env.tick (true) >= 1.0f)
            reached = i;
    ASSERT_GT (reached, 0);
    EXPECT_NEAR (reached / 44100.0, 0.98, 0.01);
}

TEST (Adsr, DigitalModeStepsAtFiftyHertzAndZeroAttackJumps)
{
    EnvelopeRig rig;
    rig.digital = 1.0f;
    rig.sustain = 0.0f;
    rig.decay = 0.01f;
    const auto v = rig.run (44100 / 50 * 3, true);
    EXPECT_EQ (v[0], 1.0f) << "zero attack sets the smoothed output to full at once";
    // Between 50 Hz steps the smoothing approaches the held value: the output
    // is monotone within one step and the held value changes only at the steps.
    EXPECT_EQ (rig.env.digitalRate, 50.0f / 44100.0f);
    int changes = 0;
    float held = rig.env.digitalHeld;
    EnvelopeRig second;
    second.digital = 1.0f;
    second.sustain = 0.0f;
    second.decay = 0.01f;
    for (int i = 0; i < 44100; ++i)
    {
        second.env.tick (true);
        if (second.env.digitalHeld != held)
        {
            ++changes;
            held = second.env.digitalHeld;
        }
    }
    EXPECT_NEAR (changes, 50, 2);
}

TEST (Adsr, VoiceFactorStretchesTheRelease)
{
    auto releaseLength = [] (float factor)
    {
        EnvelopeRig rig;
        rig.release = 0.01f;
        rig.tuning.releaseFactor = factor;
        rig.run (64, true);
        return rig.samplesToIdle (false, 1000000);
    };
    const int plain = releaseLength (1.0f);
    const int longer = releaseLength (1.5f);
    ASSERT_GT (plain, 0);
    EXPECT_NEAR ((double) longer / plain, 1.5, 0.02);
}

TEST (Adsr, SampleRateChangeKeepsStageTimesInSeconds)
{
    auto attackSeconds = [] (float rate)
    {
        EnvelopeRig rig (rate);
        rig.attack = 0.01f;
        for (int i = 0; i < 10 * (int) rate; ++i)
            if (rig.env.tick (true) >= 1.0f)
                return i / rate;
        return -1.0f;
    };
    EXPECT_NEAR (attackSeconds (96000.0f), attackSeconds (44100.0f), 0.001f);
}

TEST (Adsr, AHeldSustainJumpsUpToARaisedLevelAndDecaysToALoweredOne)
{
    EnvelopeRig rig;
    rig.sustain = 0.5f;
    rig.run (20000, true);
    EXPECT_NEAR (rig.env.tick (true), 0.5f, 1e-4f);

    // Raised: a later block holds the new level from its first value on,
    // and so does every block after it.
    auto raiseTo = [&rig] (float level)
    {
        rig.sustain = level;
        const auto v = rig.run (3 * Adsr::blockSize, true);
        size_t first = 0;
        while (first < v.size() && v[first] != level)
            ++first;
        ASSERT_LE (first, (size_t) Adsr::blockSize) << level;
        for (size_t i = first; i < v.size(); ++i)
            EXPECT_EQ (v[i], level) << i;
    };
    raiseTo (0.8f);

    // Lowered: it decays from there, never below the level.
    rig.sustain = 0.3f;
    const auto down = rig.run (4000, true);
    EXPECT_LT (down.back(), 0.31f);
    for (size_t i = 1; i < down.size(); ++i)
    {
        EXPECT_LE (down[i], down[i - 1]) << i;
        EXPECT_GE (down[i], 0.3f) << i;
    }
    raiseTo (0.6f);
}

TEST (Adsr, ARunHandsOutWhatTickByTickGives)
{
    // Two twins through attack, decay, a held sustain and the release, one
    // ticked frame by frame, one in runs of odd lengths (whole blocks and
    // parts of blocks).
    EnvelopeRig single, runs;
    for (auto* r : { &single, &runs })
    {
        r->attack = 0.001f;
        r->decay = 0.002f;
        r->sustain = 0.4f;
        r->release = 0.0005f;
    }
    const int lengths[] { 1, 7, 16, 3, 128, 33, 90 };
    int n = 0;
    bool stopped = false;
    for (int round = 0; round < 4000 && ! stopped; ++round)
    {
        // While the sustain holds: a higher level, a new attack and hold
        // time (the envelope's cached times move), the digital mode on and
        // off again, and a lower level it has to decay to.
        for (auto* r : { &single, &runs })
        {
            if (round == 200)
                r->sustain = 0.9f;
            if (round == 230)
                r->attack = r->hold = 0.003f;
            if (round == 250)
                r->digital = 1.0f;
            if (round == 260)
                r->digital = 0.0f;
            if (round == 300)
                r->sustain = 0.5f;
        }
        const bool gate = round < 400;
        const int length = lengths[round % 7];
        float out[128];
        const int got = runs.env.tickRun (gate, out, length, true);
        for (int i = 0; i < got; ++i, ++n)
            ASSERT_EQ (out[i], single.env.tick (gate)) << "frame " << n;
        if (got < length)
        {
            // The run stopped at the first frame that found the envelope idle.
            EXPECT_TRUE (single.env.isIdle());
            stopped = true;
        }
    }
    EXPECT_TRUE (stopped) << "the release ends within the rounds";
    EXPECT_TRUE (runs.env.isIdle());
}
