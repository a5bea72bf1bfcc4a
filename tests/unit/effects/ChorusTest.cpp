/*
 * Checks a two-stage stereo chorus one frame at a time, through its output and by reading its
 * internal state. A switch only sets a stage's target; process() then moves the stage's level
 * towards it, so frames must run before a switch is heard in full. Both stages draw on one
 * smoothed mix share, which stands still while no stage is on. That is why the gain tests settle
 * the engine before they send an impulse. Later tests change the sample rate in mid-use and work
 * the switches through parameter callbacks.
 */
#include <gtest/gtest.h>
#include "engine/dsp/ChorusEngine.h"
#include "core/processor/KivCore.h"
#include "core/ParamIds.h"
#include "unit/effects/EffectsTestSupport.h"

namespace
{
// Runs silence until the mix share has settled and the fades have ended.
void settle (ChorusEngine& chorus, int frames = 60000)
{
    for (int n = 0; n < frames; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (l, r);
    }
}

// Frames until the stage's crossfade has reached the given end.
int framesToLevel (ChorusEngine& chorus, int stage, float level)
{
    // Counts process() calls from 1 and gives -1 if 5000 frames do not get there. The exact
    // comparison relies on the fade ending on precisely 0 or 1, not merely close to it.
    for (int n = 1; n <= 5000; ++n)
    {
        float l = 0.1f, r = 0.1f;
        chorus.process (l, r);
        if (chorus.stages[stage].level == level)
            return n;
    }
    return -1;
}
} // namespace

TEST (Chorus, LineLengthFollowsTheRate)
{
    // The length grows with the rate to hold about 14 ms: 0.014 * 48000 = 672, and twice that at
    // 96 kHz.
    EXPECT_EQ (Chorus::lengthForRate (44100.0f), 616);
    EXPECT_EQ (Chorus::lengthForRate (48000.0f), 672);
    EXPECT_EQ (Chorus::lengthForRate (96000.0f), 1344);

    ChorusEngine chorus (96000.0f);
    for (auto& line : chorus.lines)
        EXPECT_EQ (line.getLength(), 1344);
}

TEST (Chorus, StageOnePassesSevenTenthsDirectly)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    // Without this the mix share would still be near 0 and the stage barely faded in, so the
    // direct gain would not yet be 0.7.
    settle (chorus);
    ASSERT_NEAR (chorus.mix.state, 0.5f, 1e-4f);
    ASSERT_EQ (chorus.stages[0].level, 1.0f);

    // The wet path is at least 0.7 ms late, so the frame of an impulse shows
    // only the direct share; the wet share follows 0.98 times the line.
    float l = 1.0f, r = -1.0f;
    chorus.process (l, r);
    EXPECT_NEAR (l, 0.7f, 2e-4f);
    EXPECT_NEAR (r, -0.7f, 2e-4f);

    std::vector<float> left (600), right (600);
    // The longest delay is 4.9 ms, about 216 frames at 44.1 kHz, so 600 frames are enough for the
    // delayed impulse to come out on both sides.
    for (size_t n = 0; n < left.size(); ++n)
    {
        float a = 0.0f, b = 0.0f;
        chorus.process (a, b);
        left[n] = a;
        right[n] = b;
    }
    EXPECT_GT (EffectsTest::absSum (left, 0, 600), 0.5);
    EXPECT_GT (EffectsTest::absSum (right, 0, 600), 0.5);
}

TEST (Chorus, TwoStagesActInSeries)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    chorus.setStageSwitch (1, true);
    settle (chorus);
    float l = 1.0f, r = 1.0f;
    chorus.process (l, r);
    // The second stage takes the first one's output, so the direct gains multiply: 0.7 * 0.7 =
    // 0.49. The delayed shares arrive too late to count in this frame.
    EXPECT_NEAR (l, 0.49f, 3e-4f);
    EXPECT_NEAR (r, 0.49f, 3e-4f);
}

TEST (Chorus, ChannelsSweepInOppositeDirections)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    chorus.setStageSwitch (1, true);

    // In samples this is 30.87 to 216.09. Mirrored sweeps keep the sum of both delays at 246.96,
    // whatever the phase.
    const float minDelay = 0.7f * 44.1f, maxDelay = 4.9f * 44.1f;
    bool sawLeftAtMax = false;
    for (int n = 0; n < 200000; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (l, r);
        for (int stage = 0; stage < 2; ++stage)
        {
            // Each stage owns two neighbouring lines, left then right: 0 and 1 for the first
            // stage, 2 and 3 for the second.
            const float dl = chorus.lines[stage * 2].getDelay();
            const float dr = chorus.lines[stage * 2 + 1].getDelay();
            ASSERT_NEAR (dl + dr, minDelay + maxDelay, 0.01f);
            ASSERT_GE (dl, minDelay - 0.01f);
            ASSERT_LE (dl, maxDelay + 0.01f);
        }
        if (chorus.lines[0].getDelay() > maxDelay - 0.01f)
        {
            sawLeftAtMax = true;
            EXPECT_NEAR (chorus.lines[1].getDelay(), minDelay, 0.01f);
        }
    }
    EXPECT_TRUE (sawLeftAtMax);
    // Stage II starts mirrored against stage I.
    ChorusEngine fresh (44100.0f);
    EXPECT_EQ (fresh.lines[0].lfoPhase, 1.0f);
    EXPECT_EQ (fresh.lines[1].lfoPhase, -1.0f);
    EXPECT_EQ (fresh.lines[2].lfoPhase, -1.0f);
    EXPECT_EQ (fresh.lines[3].lfoPhase, 1.0f);
}

TEST (Chorus, LfoRatesOfTheStages)
{
    // A full triangle cycle takes sampleRate / rateHz frames.
    ChorusEngine chorus (44100.0f);
    // The phase runs from -1 to 1 and back, a path of 4, so the step is 4 * rateHz / sampleRate. A
    // step of 2 / 44100 thus means 0.5 Hz, and 3.32 / 44100 means 0.83 Hz.
    EXPECT_FLOAT_EQ (chorus.lines[0].lfoStep, 2.0f / 44100.0f);
    EXPECT_FLOAT_EQ (chorus.lines[2].lfoStep, 3.32f / 44100.0f);
}

TEST (Chorus, SwitchingFadesOverAThousandSamples)
{
    for (float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        ChorusEngine chorus (rate);
        chorus.setStageSwitch (0, true);
        // The level moves by 0.001 per frame at either rate, so the fade is fixed in samples, not
        // in time. The margin leaves room for rounding in the repeated float additions.
        const int in = framesToLevel (chorus, 0, 1.0f);
        EXPECT_GE (in, 999);
        EXPECT_LE (in, 1002);

        chorus.setStageSwitch (0, false);
        const int out = framesToLevel (chorus, 0, 0.0f);
        EXPECT_GE (out, 999);
        EXPECT_LE (out, 1002);
        EXPECT_FALSE (chorus.stages[0].active);

        // Off and faded out: the signal passes untouched and the lines rest.
        const int writePos = chorus.lines[0].writePos;
        float l = 0.3f, r = -0.2f;
        chorus.process (l, r);
        EXPECT_EQ (l, 0.3f);
        EXPECT_EQ (r, -0.2f);
        EXPECT_EQ (chorus.lines[0].writePos, writePos);
    }
}

TEST (Chorus, SwitchingBackDuringAFadeReversesFromTheCurrentLevel)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    for (int n = 0; n < 1500; ++n)
    {
        float l = 0.1f, r = 0.1f;
        chorus.process (l, r);
    }
    // 1500 frames were enough to fade in fully, so 300 frames of fading out leave 1 - 300 * 0.001
    // = 0.7.
    chorus.setStageSwitch (0, false);
    for (int n = 0; n < 300; ++n)
    {
        float l = 0.1f, r = 0.1f;
        chorus.process (l, r);
    }
    const float level = chorus.stages[0].level;
    EXPECT_NEAR (level, 0.7f, 0.002f);

    // The fade must go on from 0.7 without a jump. One frame gives 0.701, and the rest takes about
    // 299 frames instead of the 1000 of a full fade.
    chorus.setStageSwitch (0, true);
    float l = 0.1f, r = 0.1f;
    chorus.process (l, r);
    EXPECT_NEAR (chorus.stages[0].level, level + 0.001f, 1e-6f);
    EXPECT_TRUE (chorus.stages[0].active);
    EXPECT_EQ (framesToLevel (chorus, 0, 1.0f) < 310, true);
}

TEST (Chorus, StageOneOffLeavesStageTwoAlone)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    chorus.setStageSwitch (1, true);
    // 3000 frames cover the fade of 1000; the mix share need not settle here, as only levels and
    // flags are compared.
    settle (chorus, 3000);
    chorus.setStageSwitch (0, false);
    settle (chorus, 3000);
    EXPECT_FALSE (chorus.stages[0].active);
    EXPECT_TRUE (chorus.stages[1].active);
    EXPECT_EQ (chorus.stages[1].level, 1.0f);
}

TEST (Chorus, NothingMovesWhileNoStageIsOn)
{
    ChorusEngine chorus (44100.0f);
    for (int n = 0; n < 1000; ++n)
    {
        float l = 0.5f, r = 0.5f;
        chorus.process (l, r);
        ASSERT_EQ (l, 0.5f);
    }
    EXPECT_EQ (chorus.mix.state, 0.0f);
    EXPECT_EQ (chorus.lines[0].writePos, 0);
}

TEST (Chorus, RateChangeEmptiesLinesAndRestartsTheMix)
{
    ChorusEngine chorus (44100.0f);
    chorus.setStageSwitch (0, true);
    EffectsTest::Noise noise;
    for (int n = 0; n < 20000; ++n)
    {
        float l = noise.next(), r = noise.next();
        chorus.process (l, r);
    }
    // The stage stays switched on across the rate change. The mix share can therefore start rising
    // again from 0 without another call to setStageSwitch.
    chorus.setUpChorus (48000.0f);
    EXPECT_EQ (chorus.mix.state, 0.0f);
    EXPECT_FLOAT_EQ (chorus.dcFactor, 441.0f / 48000.0f);
    for (auto& line : chorus.lines)
    {
        EXPECT_EQ (line.getLength(), 672);
        for (int i = 0; i < line.getLength(); ++i)
            ASSERT_EQ (line.buffer[(size_t) i], 0.0f);
    }

    // The share rises towards 0.5 with a time constant of about 2000 samples
    // at 44.1 kHz, scaled to the rate.
    const int tau = (int) (2000.0f * 48000.0f / 44100.0f);
    // tau comes to 2176 frames. After one time constant the share has covered 1 - 1/e of its way,
    // about 0.316 of the final 0.5.
    for (int n = 0; n < tau; ++n)
    {
        float l = 0.0f, r = 0.0f;
        chorus.process (l, r);
    }
    EXPECT_NEAR (chorus.mix.state, 0.5f * (1.0f - std::exp (-1.0f)), 0.005f);
}

TEST (Chorus, RateBeyondTheReservedRoomStaysInsideTheBuffers)
{
    ChorusEngine chorus (44100.0f);
    const auto room = chorus.lines[0].buffer.size();
    chorus.setUpChorus (768000.0f); // the audio-thread fallback: no new memory
    EXPECT_EQ (chorus.lines[0].buffer.size(), room);
    chorus.setStageSwitch (0, true);
    EffectsTest::Noise noise;
    for (int n = 0; n < 100000; ++n)
    {
        float l = noise.next(), r = noise.next();
        chorus.process (l, r);
        ASSERT_LE (chorus.lines[0].getDelay(), (float) chorus.lines[0].getLength() - 2.0f);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
    }

    // The rate is the one already set, so an unchanged rate must not keep prepare() from enlarging
    // the buffers.
    chorus.prepare (768000.0f); // off the audio thread the room grows
    EXPECT_EQ (chorus.lines[0].getLength(), Chorus::lengthForRate (768000.0f));
}

TEST (Chorus, ListensToItsTwoSwitches)
{
    ChorusEngine chorus (44100.0f);
    chorus.parameterChanged (paramChorusOne, 1.0f);
    EXPECT_TRUE (chorus.stages[0].target.load());
    EXPECT_FALSE (chorus.stages[1].target.load());
    // A value must lie above 0.5 to switch a stage on: 0.51 does, while exactly 0.5 switches it
    // off.
    chorus.parameterChanged (paramChorusTwo, 0.51f);
    EXPECT_TRUE (chorus.stages[1].target.load());
    chorus.parameterChanged (paramChorusOne, 0.5f);
    EXPECT_FALSE (chorus.stages[0].target.load());
    // The enable parameter is not one of the two switches and must leave both targets as they are.
    chorus.parameterChanged (paramChorusEnabled, 0.0f);
    EXPECT_TRUE (chorus.stages[1].target.load());
}

TEST (Chorus, FollowsTheParameterTree)
{
    // The core is declared before the chorus, so it is destroyed after it and the parameter tree
    // outlives the engine listening to it.
    KivCore core;
    auto& params = *core.params;
    params.getParameter (paramChorusTwo)->setValueNotifyingHost (1.0f);

    // A chorus built later applies the current values, then follows changes.
    ChorusEngine chorus (44100.0f, &params);
    EXPECT_FALSE (chorus.stages[0].target.load());
    EXPECT_TRUE (chorus.stages[1].target.load());

    params.getParameter (paramChorusOne)->setValueNotifyingHost (1.0f);
    params.getParameter (paramChorusTwo)->setValueNotifyingHost (0.0f);
    EXPECT_TRUE (chorus.stages[0].target.load());
    EXPECT_FALSE (chorus.stages[1].target.load());
}
