/*
 * Checks the peak band alone and together with the high-pass in processEqualiser. Most gains are
 * measured by feeding a sine through a lambda and comparing output and input energy after a
 * settling second; the remaining tests read the band's coefficients, cached inputs and history
 * directly. Both filters carry state from frame to frame, so a test that reuses one relies on that
 * settling second to flush what the previous signal left behind.
 */
#include <gtest/gtest.h>
#include "engine/dsp/PeakEq.h"
#include "unit/effects/EffectsTestSupport.h"

using EffectsTest::sineGainDb;

namespace
{
// The section's defaults: "effecteq1freq" 0.5 gives 3780 Hz, "effecteq1q" 0.5
// gives 1.05 octaves, "effecteqhp" 0 gives the lowest high-pass cutoff.
EqualiserSettings defaultSettings (float gain)
{
    EqualiserSettings s;
    s.freq = 3780.0f;
    s.bandwidth = 1.05f;
    s.gain = gain;
    s.highPassCutoff = 0.0f;
    return s;
}
} // namespace

// One row of the gain table: the sample rate, the amount knob from 0 to 1 and the gain in dB it
// must give at 3780 Hz.
struct CentreGainCase
{
    float sampleRate;
    float amount;
    double expectedDb;
};

class PeakEqCentreGain : public ::testing::TestWithParam<CentreGainCase>
{};

TEST_P (PeakEqCentreGain, SectionGainAtTheBandCentre)
{
    const auto c = GetParam();
    PeakEq band (c.sampleRate);
    KivSvfStereo highPass;
    // Must match the rate the band was built for: 1 at 44.1 kHz, about 0.459 at 96 kHz.
    highPass.rateRatio = std::min (1.0f, 44100.0f / c.sampleRate);
    const auto settings = defaultSettings (c.amount);

    const double db = sineGainDb (c.sampleRate, 3780.0,
                                  [&] (float& l, float& r) { processEqualiser (band, highPass, l, r, settings); });
    EXPECT_NEAR (db, c.expectedDb, 0.05);
}

// The 0.75 row pins the law between the end points: halfway from 0 dB to +12 dB is +6 dB, so the
// knob is linear in dB. The 96 kHz rows show that the centre gain does not move with the sample
// rate.
INSTANTIATE_TEST_SUITE_P (Amounts, PeakEqCentreGain,
                          ::testing::Values (CentreGainCase { 44100.0f, 1.0f, 12.0 }, CentreGainCase { 44100.0f, 0.0f, -12.0 },
                                             CentreGainCase { 44100.0f, 0.5f, 0.0 }, CentreGainCase { 44100.0f, 0.75f, 6.0 },
                                             CentreGainCase { 96000.0f, 1.0f, 12.0 }, CentreGainCase { 96000.0f, 0.0f, -12.0 },
                                             CentreGainCase { 96000.0f, 0.5f, 0.0 }));

TEST (PeakEq, HalfGainPassesTheSignalUnchanged)
{
    PeakEq band (44100.0f);
    band.calcCoefficients (3780.0f, 1.05f, 0.5f);
    EffectsTest::Noise noise (0.5f);
    double maxError = 0.0;
    for (int n = 0; n < 20000; ++n)
    {
        const float x = noise.next();
        // Comparing sample by sample also catches a phase shift or a delay, which a measurement of
        // energy alone would let through.
        maxError = std::max (maxError, (double) std::fabs (band.process (0, x) - x));
    }
    EXPECT_LT (maxError, 1e-4);
}

TEST (PeakEq, BoostIsConfinedToTheBand)
{
    PeakEq band (44100.0f);
    // The band is 0.3 octaves wide with full boost. 300 Hz lies about 3.7 octaves below the centre
    // and 15000 Hz only 2 above it, hence the looser limit for the latter.
    band.calcCoefficients (3780.0f, 0.3f, 1.0f);
    auto gainAt = [&] (double f)
    {
        // Only the left channel is filtered, since that is the one sineGainDb measures.
        return sineGainDb (44100.0f, f, [&] (float& l, float&) { l = band.process (0, l); });
    };
    EXPECT_NEAR (gainAt (3780.0), 12.0, 0.1);
    EXPECT_LT (gainAt (300.0), 0.5);
    EXPECT_LT (gainAt (15000.0), 1.0);
}

TEST (PeakEq, OutOfRangeInputsAreLimitedAndCachedLimited)
{
    PeakEq reference (44100.0f);
    reference.calcCoefficients (40.0f, 2.0f, 1.0f);

    PeakEq band (44100.0f);
    // All three inputs lie outside their ranges: 5 Hz becomes 40, 7 octaves become 2 and a gain of
    // 3 becomes 1. The result must equal that of the reference, which was given the limits
    // themselves.
    band.calcCoefficients (5.0f, 7.0f, 3.0f);
    EXPECT_EQ (band.cachedFreq, 40.0f);
    EXPECT_EQ (band.cachedBandwidth, 2.0f);
    EXPECT_EQ (band.cachedGain, 1.0f);
    EXPECT_EQ (band.b0, reference.b0);
    EXPECT_EQ (band.a1, reference.a1);

    // The same clamped values again compute nothing.
    band.b0 = 123.0f;
    // The 123 planted in b0 survives only if this call returns early. It does so because the cache
    // holds the limited values; had it kept the raw 5, 7 and 3, these inputs would look new and
    // trigger a recompute.
    band.calcCoefficients (40.0f, 2.0f, 1.0f);
    EXPECT_EQ (band.b0, 123.0f);

    // The opposite ends of the ranges: 40000 Hz becomes 15000, a width of 0 becomes 0.1 and a gain
    // of -1 becomes 0.
    PeakEq high (44100.0f);
    high.calcCoefficients (40000.0f, 0.0f, -1.0f);
    EXPECT_EQ (high.cachedFreq, 15000.0f);
    EXPECT_EQ (high.cachedBandwidth, 0.1f);
    EXPECT_EQ (high.cachedGain, 0.0f);
}

TEST (PeakEq, TinyValuesFlushToZero)
{
    PeakEq band (44100.0f);
    band.calcCoefficients (3780.0f, 1.0f, 0.5f);
    // At neutral gain the input would otherwise come out at about 1e-9. Output and stored history
    // must both be exactly zero, so that a fading signal does not keep circulating as ever smaller
    // numbers.
    EXPECT_EQ (band.process (0, 1e-9f), 0.0f);
    EXPECT_EQ (band.history[0][2], 0.0f);
    // An ordinary level on the other channel must not be caught by the flush.
    EXPECT_NE (band.process (1, 0.25f), 0.0f);
}

TEST (PeakEq, RateChangeAlwaysRecomputes)
{
    // Built at 44.1 kHz the band already caches the neutral setting; a move
    // to 48 kHz must still give coefficients for 48 kHz.
    PeakEq band (44100.0f);
    band.setSampleRate (48000.0f);
    // A band built directly at 48 kHz is the reference. The comparison is exact because both must
    // run the same calculation on the same inputs.
    PeakEq fresh (48000.0f);
    EXPECT_EQ (band.sampleRate, 48000.0f);
    EXPECT_EQ (band.a1, fresh.a1);
    EXPECT_EQ (band.b0, fresh.b0);

    PeakEq old (44100.0f);
    // Without this check the test would also pass if the coefficients did not depend on the rate
    // at all.
    EXPECT_NE (band.a1, old.a1);
}

TEST (PeakEq, LowRatesKeepTheBandBelowNyquist)
{
    // The requested 15000 Hz is above half the rate at 8000 and 22050 and exactly on it at 30000,
    // where an unlimited centre frequency could give an unstable filter.
    for (float rate : { 8000.0f, 22050.0f, 30000.0f })
    {
        SCOPED_TRACE (rate);
        PeakEq band (rate);
        band.calcCoefficients (15000.0f, 2.0f, 1.0f);
        for (float c : { band.a1, band.a2, band.b0, band.b1, band.b2 })
            EXPECT_TRUE (std::isfinite (c));

        EffectsTest::Noise noise;
        float peak = 0.0f;
        for (int n = 0; n < 50000; ++n)
            peak = std::max (peak, std::fabs (band.process (0, noise.next())));
        // A boost of 12 dB is a factor of about 4, so noise within 1 stays well below 20 unless
        // the filter rings up.
        EXPECT_LT (peak, 20.0f);
    }
}

TEST (EqualiserSection, LowestHighPassRemovesOnlyDc)
{
    PeakEq band (44100.0f);
    KivSvfStereo highPass;
    const auto settings = defaultSettings (0.5f);
    float l = 0.0f, r = 0.0f;
    for (int n = 0; n < 200000; ++n)
    {
        l = r = 0.5f + 0.25f * (float) std::sin (2.0 * EffectsTest::pi * 1000.0 * n / 44100.0);
        processEqualiser (band, highPass, l, r, settings);
    }
    // After several time constants of the 2.2 Hz high-pass the DC is gone
    // while the 1 kHz tone passes.
    double mean = 0.0;
    // 441 samples at 44.1 kHz hold exactly ten cycles of 1 kHz, so the tone sums to nothing and
    // the mean shows only leftover DC. The phase goes on from frame 200000 to avoid a jump that
    // would excite the filter.
    for (int n = 0; n < 441; ++n)
    {
        float a = 0.5f + 0.25f * (float) std::sin (2.0 * EffectsTest::pi * 1000.0 * (200000 + n) / 44100.0), b = a;
        processEqualiser (band, highPass, a, b, settings);
        mean += a;
    }
    EXPECT_NEAR (mean / 441.0, 0.0, 0.01);

    const double db = sineGainDb (44100.0f, 1000.0,
                                  [&] (float& a, float& b) { processEqualiser (band, highPass, a, b, settings); });
    EXPECT_NEAR (db, 0.0, 0.05);
}

TEST (EqualiserSection, HighPassKnobCutsBelowItsCutoff)
{
    PeakEq band (44100.0f);
    KivSvfStereo highPass;
    auto settings = defaultSettings (0.5f);
    settings.highPassCutoff = 0.1f; // 2205 Hz
    const double low = sineGainDb (44100.0f, 200.0,
                                   [&] (float& a, float& b) { processEqualiser (band, highPass, a, b, settings); });
    const double high = sineGainDb (44100.0f, 15000.0,
                                    [&] (float& a, float& b) { processEqualiser (band, highPass, a, b, settings); });
    // 200 Hz lies about 3.5 octaves below the cutoff. A slope of 6 dB per octave would reach only
    // about -21 dB there, so this limit demands a steeper one.
    EXPECT_LT (low, -30.0);
    EXPECT_NEAR (high, 0.0, 0.5);
}
