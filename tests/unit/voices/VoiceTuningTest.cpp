/*
 * Checks that knobs follow a cubic around their centre: 0.75 gives the factor 1 + 4 * 0.25^3 =
 * 1.0625, and 0 and 1 give offsets of -0.5 and +0.5; reset() restores the neutral values.
 */
#include <gtest/gtest.h>
#include "engine/dsp/VoiceTuning.h"

TEST (VoiceTuning, KnobsGiveCubicOffsetsAndFactors)
{
    VoiceTuning t;
    EXPECT_EQ (t.pitchOffset, 0.0f);
    EXPECT_EQ (t.releaseFactor, 1.0f);

    t.setKnob (VoiceTuning::pitchKnob, 1.0f);
    t.setKnob (VoiceTuning::cutoffKnob, 0.0f);
    t.setKnob (VoiceTuning::attackKnob, 0.75f);
    t.setKnob (VoiceTuning::releaseKnob, 1.0f);
    EXPECT_FLOAT_EQ (t.pitchOffset, 0.5f);
    EXPECT_FLOAT_EQ (t.cutoffOffset, -0.5f);
    EXPECT_FLOAT_EQ (t.attackFactor, 1.0625f);
    EXPECT_FLOAT_EQ (t.releaseFactor, 1.5f);
    EXPECT_FLOAT_EQ (t.decayFactor, 1.0f);

    t.reset();
    EXPECT_EQ (t.pitchOffset, 0.0f);
    EXPECT_EQ (t.attackFactor, 1.0f);
}
