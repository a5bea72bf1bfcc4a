#include "engine/dsp/FilterHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float rate = 44100.0f;
constexpr int window = 16384; // measurement length; tones sit on its exact bins
// Longer than the biquads' cutoff glide, which lasts 10000 samples at 44.1 kHz.
int settleFor (float sr) { return (int) (12000.0f * sr / 44100.0f); }

// The normalised cutoff sum for a cutoff in Hz (for models 0 to 2 the
// effective cutoff at the doubled rate).
float cutoffFor (double hz) { return (float) ((12.0 * std::log2 (hz / 880.0) + 57.0) / 140.0); }

// The frequency of the window bin nearest to hz.
double onBin (double hz, float sr = rate) { return std::round (hz * window / sr) * sr / window; }

double toDb (double gain) { return 20.0 * std::log10 (gain); }

struct Setting
{
    int model;
    float cutoff;
    float resonance = 0.0f;
    float sampleRate = rate;
};

FilterHandler makeFilter (float sampleRate)
{
    std::srand (1234);
    FilterHandler filter;
    filter.setSampleRate (sampleRate);
    return filter;
}

// Gain of the left channel for a sine of amplitude `amp` at `hz`.
double toneGain (const Setting& s, double hz, float amp = 0.25f)
{
    auto filter = makeFilter (s.sampleRate);
    std::complex<double> acc = 0.0;
    const double w = 2.0 * pi * hz / s.sampleRate;
    const int settle = settleFor (s.sampleRate);
    for (int n = 0; n < settle + window; ++n)
    {
        float l = amp * (float) std::sin (w * n), r = l;
        filter.process (l, r, s.cutoff, s.resonance, s.model);
        if (n >= settle)
            acc += (double) l * std::polar (1.0, -w * n);
    }
    return 2.0 * std::abs (acc) / window / amp;
}

// Mean output for a constant input.
double meanOutput (const Setting& s, float level)
{
    auto filter = makeFilter (s.sampleRate);
    double sum = 0.0;
    const int settle = settleFor (s.sampleRate);
    for (int n = 0; n < settle + window; ++n)
    {
        float l = level, r = level;
        filter.process (l, r, s.cutoff, s.resonance, s.model);
        if (n >= settle)
            sum += l;
    }
    return sum / window;
}

class FilterHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::FloatVectorOperations::disableDenormalisedNumberSupport(); }
};

// Models 0 to 2 run x/2 through the ladder and scale the result by 1.4 and
// their tap weight; the first of each pair of sub-samples is tilted down by
// 0.1 f/maxFreq, which halves into the DC level.
double oversampledDcGain (double tap, double cutoffHz)
{
    const double f = cutoffHz / 2.0;
    const double tilt = 1.0 - 0.1 * f / (0.6 * rate);
    return 0.5 * 1.4 * tap * (1.0 + tilt) / 2.0;
}
} // namespace

TEST_F (FilterHandlerTest, DcGainOfEveryModel)
{
    const double fc = 1000.0;
    const double expected[FilterHandler::numModels] = {
        oversampledDcGain (1.7857143, fc),
        oversampledDcGain (1.6129032, fc),
        -oversampledDcGain (1.6129032, fc),
        1.0,
        -1.0,
        1.0,
        -1.0, // low-passes; 3 and 1 poles come out inverted
        0.0,
        0.0,
        0.0, // high-passes and band-pass
        1.0, // notch
        0.0, // the "All Pass" mix has a zero at DC
        1.0  // biquads
    };
    for (int m = 0; m < FilterHandler::numModels; ++m)
        EXPECT_NEAR (meanOutput ({ m, cutoffFor (fc) }, 0.25f) / 0.25, expected[m], 2e-3) << "model " << m;
}

TEST_F (FilterHandlerTest, DcGainFollowsTheResonanceGainAndFeedback)
{
    const double fc = 1000.0;
    const float q = 0.5f;

    // Plain ladder, small signal: y = (2q + 1) x / (1 + 4 * 0.268 k), k = 4 q (1 - 0.3195 f / sr).
    {
        const double k = 4.0 * q * (1.0 - 0.45 * 0.71 * fc / rate);
        const double expected = (2.0 * q + 1.0) / (1.0 + 4.0 * 0.268 * k);
        EXPECT_NEAR (meanOutput ({ 3, cutoffFor (fc), q }, 0.01f) / 0.01, expected, 3e-3);
    }

    // Oversampled ladder: u = x - k (y + 0.01) for small v, so the feedback bias
    // gives an offset and the gain is (2q + 1) / (1 + k) of the q = 0 one.
    {
        const double k = (1.0 - 0.18 * (fc / 2.0) / (0.6 * rate)) * q * 4.0 * 1.1;
        const double expected = oversampledDcGain (1.7857143, fc) * (2.0 * q + 1.0) / (1.0 + k);
        const double gain = (meanOutput ({ 0, cutoffFor (fc), q }, 0.02f) - meanOutput ({ 0, cutoffFor (fc), q }, -0.02f)) / 0.04;
        EXPECT_NEAR (gain, expected, 3e-3);
        EXPECT_NEAR (meanOutput ({ 0, cutoffFor (fc), q }, 0.0f), -0.01 * k / (1.0 + k) * 1.7857143 * 1.4, 1e-3);
    }

    // The biquads keep unity gain at DC whatever the resonance.
    EXPECT_NEAR (meanOutput ({ 12, cutoffFor (fc), 1.0f }, 0.25f) / 0.25, 1.0, 2e-3);
}

TEST_F (FilterHandlerTest, ResponseAtTheCutoff)
{
    // At resonance 0 every ladder stage is a one-pole at the cutoff (-3 dB,
    // -45 degrees) and every biquad a Butterworth section (-3 dB).
    struct Case
    {
        int model;
        double db; // relative to the DC gain for the low-passes, absolute otherwise
        bool relativeToDc;
    };
    const Case cases[] = {
        { 0, -12.04, true }, { 1, -6.02, true },   { 2, -3.01, true },   { 3, -12.04, true },
        { 4, -9.03, true },  { 5, -6.02, true },   { 6, -3.01, true },   { 7, -6.02, false },
        { 8, -9.03, false }, { 9, -12.04, false }, { 11, -3.01, false }, { 12, -9.03, true },
    };
    const double fc = onBin (1000.0);
    for (const auto& c : cases)
    {
        const Setting s { c.model, cutoffFor (fc) };
        double db = toDb (toneGain (s, fc));
        if (c.relativeToDc)
            db -= toDb (std::abs (meanOutput (s, 0.25f) / 0.25));
        EXPECT_NEAR (db, c.db, 0.25) << "model " << c.model;
    }

    // The notch removes the cutoff, the ends of the band pass at unity gain.
    const Setting notch { 10, cutoffFor (fc) };
    EXPECT_LT (toDb (toneGain (notch, fc)), -25.0);
    EXPECT_NEAR (toDb (toneGain (notch, onBin (fc / 16.0))), 0.0, 0.1);
    EXPECT_NEAR (toDb (toneGain (notch, onBin (fc * 16.0))), 0.0, 0.3);

    // The band-pass passes its centre better than either side.
    const Setting bandPass { 9, cutoffFor (fc) };
    EXPECT_GT (toneGain (bandPass, fc), 4.0 * toneGain (bandPass, onBin (fc / 8.0)));
    EXPECT_GT (toneGain (bandPass, fc), 4.0 * toneGain (bandPass, onBin (fc * 8.0)));
}

TEST_F (FilterHandlerTest, SlopesFarFromTheCutoff)
{
    // dB per octave between two tones well away from the cutoff: 6 dB per
    // pole above a low-pass, 6 dB per zero below a high-pass.
    struct Case
    {
        int model;
        double cutoffHz;
        double lowHz, highHz; // an octave apart
        double slope;
    };
    const Case cases[] = {
        { 0, 150, 1200, 2400, -24 }, { 1, 150, 1200, 2400, -12 }, { 2, 150, 1200, 2400, -6 },
        { 3, 150, 1200, 2400, -24 }, { 4, 150, 1200, 2400, -18 }, { 5, 150, 1200, 2400, -12 },
        { 6, 150, 1200, 2400, -6 },  { 12, 150, 600, 1200, -36 }, { 9, 150, 1200, 2400, -12 }, // band-pass, upper skirt
        { 7, 8000, 250, 500, 12 },   { 8, 8000, 250, 500, 18 },   { 9, 8000, 250, 500, 12 },   // band-pass, lower skirt
        { 11, 8000, 250, 500, 6 }, // the "All Pass" mix rises from its zero at DC
    };
    for (const auto& c : cases)
    {
        const Setting s { c.model, cutoffFor (c.cutoffHz) };
        const double low = onBin (c.lowHz), high = onBin (c.highHz);
        const double slope = (toDb (toneGain (s, high)) - toDb (toneGain (s, low))) / std::log2 (high / low);
        EXPECT_NEAR (slope, c.slope, 0.35 + 0.02 * std::abs (c.slope)) << "model " << c.model;
    }
}

TEST_F (FilterHandlerTest, TunedAtOtherSampleRates)
{
    for (float sr : { 48000.0f, 96000.0f, 192000.0f })
    {
        const double fc = onBin (2000.0, sr);
        for (int model : { 0, 3, 12 })
        {
            const Setting s { model, cutoffFor (fc), 0.0f, sr };
            const double db = toDb (toneGain (s, fc)) - toDb (std::abs (meanOutput (s, 0.25f) / 0.25));
            EXPECT_NEAR (db, model == 12 ? -9.03 : -12.04, 0.3) << "model " << model << " at " << sr;
        }
    }
}

TEST_F (FilterHandlerTest, CutoffBeyondTheRangeIsClampedPerModel)
{
    // Above each model's ceiling (0.6 sr before oversampling, 0.45 sr, 0.49 sr)
    // the cutoff sum no longer matters, however far modulation drives it.
    for (int model = 0; model < FilterHandler::numModels; ++model)
    {
        auto a = makeFilter (rate);
        auto b = makeFilter (rate);
        auto c = makeFilter (rate);
        juce::Random random (7);
        for (int n = 0; n < 20000; ++n)
        {
            float la = random.nextFloat() - 0.5f, ra = random.nextFloat() - 0.5f;
            float lb = la, rb = ra, lc = la, rc = ra;
            a.process (la, ra, 1.3f, 0.3f, model);
            b.process (lb, rb, 1.0e6f, 0.3f, model);
            c.process (lc, rc, std::numeric_limits<float>::infinity(), 0.3f, model);
            ASSERT_EQ (la, lb) << "model " << model << " sample " << n;
            ASSERT_EQ (ra, rb) << "model " << model << " sample " << n;
            ASSERT_EQ (la, lc) << "model " << model << " sample " << n;
        }
    }
}

TEST_F (FilterHandlerTest, ResonanceAndModelOutsideTheirRangesAreClamped)
{
    auto a = makeFilter (rate);
    auto b = makeFilter (rate);
    juce::Random random (3);
    for (int n = 0; n < 30000; ++n)
    {
        const int model = (n / 2000) % 15 - 1; // -1 .. 13
        const int clampedModel = std::clamp (model, 0, 12);
        const float q = (n % 3000) < 1500 ? 7.0f : -3.0f;
        const float clampedQ = q > 1.0f ? 1.0f : 0.0f;
        float la = random.nextFloat() - 0.5f, ra = la;
        float lb = la, rb = ra;
        a.process (la, ra, 0.5f, q, model);
        b.process (lb, rb, 0.5f, clampedQ, clampedModel);
        ASSERT_EQ (la, lb) << "sample " << n;
        ASSERT_EQ (ra, rb) << "sample " << n;
    }
}

TEST_F (FilterHandlerTest, NeverProducesNanOrInfAndStaysBounded)
{
    // Loud noise through every model while modulation throws cutoff,
    // resonance and model around, including values far outside their ranges.
    auto filter = makeFilter (rate);
    juce::Random random (11);
    const float wildCutoffs[] = { -50.0f,
                                  -1.0f,
                                  0.0f,
                                  0.3f,
                                  0.7f,
                                  1.0f,
                                  4.0f,
                                  300.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  -std::numeric_limits<float>::infinity() };
    float peak = 0.0f;
    for (int n = 0; n < 400000; ++n)
    {
        const int model = (n / 997) % FilterHandler::numModels;
        const float cutoff = (n / 331) % 4 == 0 ? wildCutoffs[(n / 331) % 10] : random.nextFloat() * 1.4f - 0.2f;
        const float q = random.nextFloat() * 1.2f;
        float l = (random.nextFloat() - 0.5f) * 20.0f, r = (random.nextFloat() - 0.5f) * 20.0f;
        filter.process (l, r, cutoff, q, model);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "sample " << n << " model " << model;
        peak = std::max ({ peak, std::abs (l), std::abs (r) });
    }
    EXPECT_LT (peak, 200.0f);
}

TEST_F (FilterHandlerTest, FullResonanceRingsAtTheCutoffWithoutBlowingUp)
{
    // A short burst, then silence: the ladders at full resonance oscillate on
    // their own at the cutoff; the biquads ring and die away. Nothing grows
    // without bound, at any cutoff up to the ceiling.
    for (int model = 0; model < FilterHandler::numModels; ++model)
    {
        for (double fc : { 300.0, 2000.0, 30000.0 })
        {
            auto filter = makeFilter (rate);
            juce::Random random (5);
            float peak = 0.0f;
            int crossings = 0;
            float previous = 0.0f;
            const int length = (int) rate * 2;
            const int countFrom = length - (int) rate / 2;
            for (int n = 0; n < length; ++n)
            {
                float l = n < 64 ? (random.nextFloat() - 0.5f) * 4.0f : 0.0f, r = l;
                filter.process (l, r, cutoffFor (fc), 1.0f, model);
                ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
                peak = std::max (peak, std::abs (l));
                if (n >= countFrom)
                {
                    if ((previous < 0.0f) != (l < 0.0f))
                        ++crossings;
                    previous = l;
                }
            }
            EXPECT_LT (peak, 12.0f) << "model " << model << " at " << fc;

            // Count the self-oscillation of the low-pass ladders (0, 3).
            if ((model == 0 || model == 3) && fc < 10000.0)
            {
                const double ringHz = crossings / 2.0 / 0.5;
                EXPECT_NEAR (ringHz / fc, 1.0, 0.02) << "model " << model << " at " << fc;
            }
        }
    }
}

TEST_F (FilterHandlerTest, OversampledModelsDitherSilenceAndPlainModelsDoNot)
{
    for (int model = 0; model < FilterHandler::numModels; ++model)
    {
        auto filter = makeFilter (rate);
        float peak = 0.0f;
        bool opposite = true;
        for (int n = 0; n < 5000; ++n)
        {
            float l = 0.0f, r = 0.0f;
            filter.process (l, r, 0.6f, 0.0f, model);
            peak = std::max (peak, std::abs (l));
            opposite = opposite && l == -r;
        }
        if (model <= 2)
        {
            // +-0.01 * 0.002 at the ladder output, opposite signs left and right.
            EXPECT_GT (peak, 1e-6f) << "model " << model;
            EXPECT_LT (peak, 1e-4f) << "model " << model;
            EXPECT_TRUE (opposite) << "model " << model;
        }
        else
        {
            EXPECT_EQ (peak, 0.0f) << "model " << model;
        }
    }
}

TEST_F (FilterHandlerTest, StereoChannelsAreIndependent)
{
    // A signal on the left only leaves the right channel silent (plain
    // ladder, biquads) or at the dither level (oversampled ladder).
    for (int model : { 0, 3, 7, 12 })
    {
        auto filter = makeFilter (rate);
        float rightPeak = 0.0f, leftPeak = 0.0f;
        for (int n = 0; n < 20000; ++n)
        {
            float l = std::sin (0.15f * (float) n), r = 0.0f;
            filter.process (l, r, 0.45f, 0.4f, model);
            leftPeak = std::max (leftPeak, std::abs (l));
            rightPeak = std::max (rightPeak, std::abs (r));
        }
        EXPECT_GT (leftPeak, 0.01f) << "model " << model;
        // The oversampled ladder's feedback bias of 0.01 leaves a small DC.
        EXPECT_LT (rightPeak, model <= 2 ? 0.05f : 1e-30f) << "model " << model;
    }
}

TEST_F (FilterHandlerTest, NoteStartKeepsASelfOscillatingLadder)
{
    auto ringUp = [] (FilterHandler& filter)
    {
        for (int n = 0; n < 20000; ++n)
        {
            float l = n < 32 ? 1.0f : 0.0f, r = l;
            filter.process (l, r, cutoffFor (500.0), 1.0f, 3);
        }
    };
    auto energyAfter = [] (FilterHandler& filter, float resonance)
    {
        double sum = 0.0;
        for (int n = 0; n < 2000; ++n)
        {
            float l = 0.0f, r = 0.0f;
            filter.process (l, r, cutoffFor (500.0), resonance, 3);
            sum += (double) l * l;
        }
        return sum;
    };

    auto kept = makeFilter (rate);
    ringUp (kept);
    kept.noteStart (1.0f);
    EXPECT_GT (energyAfter (kept, 1.0f), 1.0);

    // Below full resonance the stages start from rest: silence in, silence out.
    auto cleared = makeFilter (rate);
    ringUp (cleared);
    cleared.noteStart (0.999f);
    EXPECT_EQ (energyAfter (cleared, 0.0f), 0.0);
}

TEST_F (FilterHandlerTest, NoteStartClearsTheBiquads)
{
    auto filter = makeFilter (rate);
    for (int n = 0; n < 15000; ++n)
    {
        float l = std::sin (0.02f * (float) n), r = l;
        filter.process (l, r, 0.5f, 0.8f, 12);
    }
    filter.noteStart (1.0f);
    float peak = 0.0f;
    for (int n = 0; n < 100; ++n)
    {
        float l = 0.0f, r = 0.0f;
        filter.process (l, r, 0.5f, 0.8f, 12);
        peak = std::max (peak, std::abs (l));
    }
    EXPECT_EQ (peak, 0.0f);
}

TEST_F (FilterHandlerTest, ChangingModelCarriesTheLadderStatesOver)
{
    // The two ladders share their stages: after a note on one, the other
    // starts from its states instead of from rest.
    for (auto [from, to] : { std::pair { 3, 5 }, std::pair { 3, 0 }, std::pair { 0, 6 } })
    {
        auto filter = makeFilter (rate);
        for (int n = 0; n < 5000; ++n)
        {
            float l = 0.8f, r = 0.8f;
            filter.process (l, r, cutoffFor (200.0), 0.0f, from);
        }
        // A few samples, for the oversampled model's resamplers to pass it on.
        float peak = 0.0f;
        for (int n = 0; n < 8; ++n)
        {
            float l = 0.0f, r = 0.0f;
            filter.process (l, r, cutoffFor (200.0), 0.0f, to);
            peak = std::max (peak, std::abs (l));
        }
        EXPECT_GT (peak, 0.1f) << from << " to " << to;
    }
}

TEST_F (FilterHandlerTest, BiquadCutoffGlidesOverTenThousandSamplesAt44k)
{
    // The glide restarts from the bottom of the range at a rate change and is
    // 10000 samples long at 44.1 kHz, proportionally longer at higher rates.
    for (float sr : { 44100.0f, 88200.0f })
    {
        auto filter = makeFilter (sr);
        const int glide = (int) (10000.0f * sr / 44100.0f);
        const double w = 2.0 * pi * 4000.0 / sr;
        std::vector<float> out;
        for (int n = 0; n < glide + 4000; ++n)
        {
            float l = (float) std::sin (w * n), r = l;
            filter.process (l, r, 1.0f, 0.0f, 12);
            out.push_back (std::abs (l));
        }
        auto peak = [&] (int from, int to)
        {
            return *std::max_element (out.begin() + from, out.begin() + to);
        };
        EXPECT_LT (peak (glide / 4, glide / 4 + 500), 0.01f) << sr;         // still far below 4 kHz
        EXPECT_NEAR (peak (glide + 2000, glide + 4000), 1.0f, 0.02f) << sr; // fully open
    }
}
