/*
 * Sets parameters as a host would and checks what the helper derives from them: shaped values,
 * routing flags, modulation amounts, and synced delay and LFO times with their texts. The tests
 * share a fixture that owns a whole core, so each starts from the default parameters. Setting a
 * parameter must update the helper before the call returns, since the results are read straight
 * afterwards.
 */
#include <gtest/gtest.h>
#include "core/AudioUtils.h"
#include "core/processor/KivCore.h"

namespace PI = ParamIndex;

namespace
{
// The reference is bound to an object the core owns, so core must stay declared before helper:
// members are initialised in that order.
struct Fixture : ::testing::Test
{
    KivCore core;
    ParamHelper& helper = *core.paramHelper;

    // Takes the value in the parameter's own range and normalises it for the host call, so 6.6 of
    // filtermode's 0 to 12 is sent as 0.55. Returns what the helper stored in response.
    float shapedAt (int index, float value)
    {
        auto* p = core.params->getParameter (index);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        return helper.shapedValues[index];
    }
};

// A value in the parameter's own range and the shaped value it must lead to.
struct ShapeCase
{
    int index;
    float value;
    float shaped;
};
} // namespace

using ParamHelperShaping = Fixture;

TEST_F (ParamHelperShaping, ShapedValuesFollowTheTable)
{
    // Some curves behind the numbers: tune is value * 48 - 24, volume is 4 * value squared (0.5
    // gives 1), and the amp attack is the fourth power (0.5 gives 0.0625). Bits give the largest
    // number of that width, 2^4 - 1 = 15 up to 2^16 - 1 = 65535. Eq Q runs backwards, from 2 down
    // to 0.1, and mode parameters round to the nearest whole number.
    const ShapeCase cases[] {
        { PI::sampletunea, 0.0f, -24.0f },
        { PI::sampletunea, 0.5f, 0.0f },
        { PI::sampletunea, 1.0f, 24.0f },
        { PI::layertransposea, 0.0f, -24.0f },
        { PI::layertransposea, 0.5f, 0.0f },
        { PI::layertransposea, 1.0f, 24.0f },
        { PI::layertransposed, 1.0f, 24.0f },
        { PI::samplebits, 0.0f, 15.0f },
        { PI::samplebits, 1.0f, 65535.0f },
        { PI::samplesamplerate, 1.0f, 44100.0f },
        { PI::samplesamplerate, 0.0f, 8000.0f },
        { PI::effectreverbsize, 0.0f, 0.0f },
        { PI::effectreverbsize, 1.0f, 1.0f },
        { PI::effecteq1freq, 0.0f, 40.0f },
        { PI::effecteq1freq, 1.0f, 15000.0f },
        { PI::adsrampattack, 0.5f, 0.0625f },
        { PI::volume, 0.5f, 1.0f },
        { PI::samplevolumeb, 1.0f, 4.0f },
        { PI::samplestarta, 0.7f, 0.0f },
        { PI::sampleloopendc, 0.7f, 0.0f },
        { PI::sampledelayd, 0.5f, 0.25f },
        { PI::filtermode, 6.6f, 7.0f },
        { PI::portamentomode, 1.4f, 1.0f },
        { PI::mastertune, 0.0f, -1.0f },
        { PI::effecteq1q, 1.0f, 0.1f },
        { PI::effecteq1q, 0.0f, 2.0f },
        { PI::effecteqhp, 0.5f, 0.0625f },
        { PI::samplehiss, 0.0f, 0.5f },
        { PI::filterenvelope, 1.0f, 1.0f },
        { PI::filterenvelope, 0.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        // The tolerance is relative above 1 and absolute below: about 6.6 for 65535, but 0.0001
        // for 0.0625.
        EXPECT_NEAR (shapedAt (c.index, c.value), c.shaped, 1e-4f * std::max (1.0f, std::abs (c.shaped))) << c.index;
        // With no modulation applied the effective value must be exactly the shaped one.
        EXPECT_EQ (helper.effectiveValues[c.index], helper.shapedValues[c.index]);
    }
    EXPECT_NEAR (shapedAt (PI::resonancea, 0.0f), 0.0f, 1e-4f);
    EXPECT_NEAR (shapedAt (PI::resonancea, 1.0f), 1.0f, 1e-3f);
}

TEST_F (ParamHelperShaping, ModeAndWaveformParametersLeaveShapedValuesAlone)
{
    const float before = helper.shapedValues[PI::sampleresamplermode];
    shapedAt (PI::sampleresamplermode, 3.0f);
    EXPECT_EQ (helper.shapedValues[PI::sampleresamplermode], before);
    const float wave = helper.shapedValues[PI::lfowaveform1];
    shapedAt (PI::lfowaveform1, 3.0f);
    EXPECT_EQ (helper.shapedValues[PI::lfowaveform1], wave);
    // The waveform ends up in its own array, as a whole number, instead of among the shaped
    // values.
    EXPECT_EQ (helper.lfoWaveforms[0], 3);
}

TEST_F (ParamHelperShaping, SaturationDerivesDriveAndMakeup)
{
    shapedAt (PI::samplesaturation, 0.5f);
    // Drive is the square of the parameter: 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ (helper.saturationDrive, 0.25f);
    // Computed with the same approximation the code uses; the exact tanh would differ slightly.
    EXPECT_FLOAT_EQ (helper.saturationMakeup, 1.0f / tanhApprox (2.0f * 0.3f));
}

TEST_F (ParamHelperShaping, RoutingFlagsFollowEveryLayer)
{
    shapedAt (PI::sampleenableda, 1.0f);
    shapedAt (PI::filterlayera, 1.0f);
    EXPECT_TRUE (helper.filterRoutedAny);
    // Layers B to D are still off, and a layer that is off counts as bypassing the filter.
    EXPECT_TRUE (helper.filterBypassAny);
    for (int layer = 1; layer < 4; ++layer)
    {
        // The layers' enable switches lie 21 indices apart (59, 80, 101, 122), while their filter
        // switches are neighbours (12 to 15).
        shapedAt (PI::sampleenableda + 21 * layer, 1.0f);
        shapedAt (PI::filterlayera + layer, 1.0f);
    }
    EXPECT_FALSE (helper.filterBypassAny);
    // Layer C is still routed to the filter, yet switching it off raises the bypass flag again.
    shapedAt (PI::sampleenabledc, 0.0f);
    EXPECT_TRUE (helper.filterBypassAny);
}

TEST_F (ParamHelperShaping, MatrixAmountWaitsForADestination)
{
    shapedAt (PI::mod_amount_index_start + 2, 1.0f);
    EXPECT_FLOAT_EQ (helper.modMatrixCurvedAmounts[2], 1.0f);
    // Slot 2 has no destination yet, so there is no range to scale by and the amount stays 0.
    EXPECT_FLOAT_EQ (helper.modMatrixScaledAmounts[2], 0.0f);
    helper.modMatrixDestinations[2] = (int16_t) PI::lforate1;
    // The destination was written directly, past the parameters, so the scaling has to be
    // recomputed by hand. The LFO rate's top of 200 then makes a full amount 200.
    helper.calcModMaxValue();
    EXPECT_FLOAT_EQ (helper.modMatrixScaledAmounts[2], 200.0f);
    // The amount is bipolar around 0.5, so 0 means full depth downwards.
    shapedAt (PI::mod_amount_index_start + 2, 0.0f);
    EXPECT_FLOAT_EQ (helper.modMatrixScaledAmounts[2], -200.0f);
    EXPECT_FLOAT_EQ (core.params->displayedModAmounts[2], -200.0f);
    EXPECT_EQ (core.params->getParameter (PI::mod_amount_index_start + 2)->getCurrentValueAsText(), "-200.0000");
}

TEST_F (ParamHelperShaping, DestinationsOutsideTheTableCountAsNone)
{
    // There are 246 parameters, so 300 lies past the end and -7 before the start; both become -1.
    helper.modMatrixDestinations[0] = 300;
    helper.modMatrixDestinations[1] = -7;
    helper.matrixConfigurationChanged();
    EXPECT_EQ (helper.modMatrixDestinations[0], -1);
    EXPECT_EQ (helper.modMatrixDestinations[1], -1);
    EXPECT_TRUE (helper.matrixChanged.load());
}

using TempoSync = Fixture;

TEST_F (TempoSync, DelayTimes)
{
    shapedAt (PI::effectdelaysync, 1.0f);
    helper.setDelayTime (0.0f);
    EXPECT_FLOAT_EQ (helper.shapedValues[PI::effectdelaytime], 0.0625f);
    EXPECT_EQ (helper.getDelayTimeText(), "1/16");
    helper.setDelayTime (1.0f);
    EXPECT_FLOAT_EQ (helper.shapedValues[PI::effectdelaytime], 1.0f);
    EXPECT_EQ (helper.getDelayTimeText(), "2/1T");
    float v = 0.999f;
    // Just below 1 still gives the entry before the last; the position is not rounded up.
    EXPECT_EQ (AudioUtils::getDelaySyncTimeAndText (&v), "2/1D");

    shapedAt (PI::effectdelaysync, 0.0f);
    helper.setDelayTime (0.0f);
    EXPECT_NEAR (helper.shapedValues[PI::effectdelaytime], 0.005f, 1e-7f);
    // The text shows twice the stored value: 0.005 reads as 0.0100 sec.
    EXPECT_EQ (helper.getDelayTimeText(), "0.0100 sec");
    helper.setDelayTime (1.0f);
    EXPECT_EQ (helper.getDelayTimeText(), "2.0000 sec");
}

TEST_F (TempoSync, SwitchingSyncRecomputesTheDelayTime)
{
    shapedAt (PI::effectdelaytime, 6.0f / 17.0f); // "1/4" when synced
    shapedAt (PI::effectdelaysync, 1.0f);
    EXPECT_FLOAT_EQ (helper.shapedValues[PI::effectdelaytime], 0.25f);
    EXPECT_FLOAT_EQ (helper.effectiveValues[PI::effectdelaytime], 0.25f);
    shapedAt (PI::effectdelaysync, 0.0f);
    const float v = 6.0f / 17.0f;
    EXPECT_NEAR (helper.shapedValues[PI::effectdelaytime], v * v * v + 0.005f, 1e-6f);
}

TEST_F (TempoSync, LfoRates)
{
    const struct
    {
        float v;
        const char* text;
        // In Hz at 120 bpm: a quarter note lasts half a second, so 1/4 is 2, 1/16 is 8 and 1/1 is
        // 0.5. Triplets run 1.5 times as fast: 2/1T is 0.25 * 1.5 = 0.375.
        float rate;
    } cases[] {
        { 29.0f / 31.0f, "1/16", 8.0f }, { 23.0f / 31.0f, "1/4", 2.0f }, { 17.0f / 31.0f, "1/1", 0.5f },
        { 0.0f, "16/1", 0.03125f },      { 0.5f, "2/1T", 0.375f },
    };
    for (const auto& c : cases)
    {
        // The call overwrites its argument with the rate, so it gets a copy.
        float v = c.v;
        EXPECT_EQ (AudioUtils::getSyncedRateAndGetText (&v, 120.0f), c.text);
        EXPECT_NEAR (v, c.rate, 1e-5f) << c.text;
    }
    // The 32 steps are chosen by rounding: 0.0161 * 31 = 0.499 gives step 0 and 0.0162 * 31 =
    // 0.502 gives step 1.
    float a = 0.0161f, b = 0.0162f;
    EXPECT_EQ (AudioUtils::getSyncedRateAndGetText (&a, 120.0f), "16/1");
    EXPECT_EQ (AudioUtils::getSyncedRateAndGetText (&b, 120.0f), "15/1");

    float previous = 0.0f;
    for (int i = 0; i < 32; ++i)
    {
        const float rate = AudioUtils::lfoSyncRate (i, 120.0f);
        // Rates must rise strictly from step to step; starting from 0 also demands that the first
        // is positive.
        EXPECT_GT (rate, previous) << i;
        previous = rate;
    }

    shapedAt (PI::lforate1, 1.0f);
    EXPECT_FLOAT_EQ (helper.lfoRates[0], 200.0f);
    EXPECT_EQ (helper.getLfoRateText (0), "200.00");
    shapedAt (PI::lforate3, 1.0f);
    // The third LFO's text has three decimals where the first one's has two.
    EXPECT_EQ (helper.getLfoRateText (2), "200.000");
    shapedAt (PI::lfosync1, 1.0f);
    shapedAt (PI::lforate1, 23.0f / 31.0f);
    EXPECT_FLOAT_EQ (helper.lfoRates[0], 2.0f);
    EXPECT_EQ (helper.getLfoRateText (0), "1/4");
}
