#include <cstring>
#include <utility>
#include <vector>
#include "engine/dsp/kernels/Kernels.h"
#include "unit/converter/ChainTestSupport.h"

namespace PI = ParamIndex;
using chaintest::Chain;
using chaintest::Zone;

namespace
{
constexpr ResamplerMode allModes[] { resamplerVariable, resamplerLinear, resamplerAm6070,
                                     resamplerEmuII,    resamplerClean,  resamplerS1000 };

// The layer's pitch ratio for a key played on a zone with that root key.
float ratioFor (int key, int rootKey)
{
    const float root = 440.0f * fastPow2 (((float) rootKey - 57.0f) / 12.0f);
    return std::min (127.0f, 440.0f * fastPow2 (((float) key - 57.0f) / 12.0f) / root);
}

// Where a and b (of equal size) first differ bit for bit; their size if nowhere.
size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    size_t i = 0;
    while (i < a.size() && std::memcmp (&a[i], &b[i], sizeof (float)) == 0)
        ++i;
    return i;
}

// A setting of the burst-loop comparisons: parameter values set before the note.
struct BurstSetting
{
    const char* name;
    std::vector<std::pair<int, float>> values;
};

// Calls body (chain setup, mode, ratio, zone) for every mode that plays
// through the burst loops, every setting and four ratios, on a looped sine;
// the setup sets the setting's values on a chain and starts its note.
template <typename Body>
void forEachBurstCase (const std::vector<BurstSetting>& settings, Body&& body)
{
    for (auto mode : allModes)
    {
        if (mode == resamplerLinear)
            continue; // its bursts are one frame each and never come as a run
        for (const auto& setting : settings)
            for (float ratio : { 1.0f, 1.3f, 0.7f, 2.9f })
            {
                SCOPED_TRACE (std::to_string ((int) mode) + ", " + setting.name + " at ratio " + std::to_string (ratio));
                auto zone = Zone::sine (60000, 100.0);
                zone.zone.loopenabled = true;
                const auto setUp = [&] (Chain& c)
                {
                    for (const auto& [index, value] : setting.values)
                        c.parameters.set (index, value);
                    c.start (zone.zone, ratio, mode);
                };
                body (setUp, ratio);
            }
    }
}

// Least-squares slope of y over x in [from, to).
double slope (const std::vector<float>& y, size_t from, size_t to)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = (double) (to - from);
    for (size_t i = from; i < to; ++i)
    {
        sx += (double) i;
        sy += y[i];
        sxx += (double) i * (double) i;
        sxy += (double) i * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}
} // namespace

TEST (ConverterBursts, RootKey127PlayedAtKey0KeepsItsPitchWithJitterAtMaximum)
{
    // About 6.6e-4 source frames per host frame: one converter sample spans
    // thousands of host frames, many bursts long, with the phase advance
    // randomised by up to +-100 %.
    const float ratio = ratioFor (0, 127);
    ASSERT_NEAR (ratio, std::pow (2.0, -127.0 / 12.0), 1e-5);
    for (auto mode : allModes)
    {
        Chain chain;
        chain.parameters.set (PI::samplejitter, 1.0f);
        chain.parameters.set (PI::samplesamplerate, 8000.0f);
        auto zone = Zone::ramp (2000, 1.0e-3f);
        const auto out = chain.play (zone.zone, ratio, mode, 120000);
        ASSERT_TRUE (chaintest::allFinite (out)) << mode;
        // Source frames per host frame, from the ramp's rise (0.001 a frame).
        const double rise = slope (out, 40000, 120000) / 1.0e-3;
        const double tolerance = mode == resamplerAm6070 || mode == resamplerEmuII ? 0.15 : 0.05;
        const double gain = mode == resamplerLinear ? 1.248 : (mode == resamplerS1000 ? 1.3 : 1.0);
        EXPECT_NEAR (rise / ratio / gain, 1.0, tolerance) << mode;
        EXPECT_GT (chain.bursts, 120000 / KivDacResampler::bufferFrames - 1) << mode;
    }
}

TEST (ConverterBursts, RootKey0PlayedAtKey127KeepsItsPitchThroughDecimation)
{
    // The ratio clamps at 127; at an 8 kHz converter the reader strides 16 or
    // 32 frames and the phase step is divided by the same stride.
    const float ratio = ratioFor (127, 0);
    ASSERT_EQ (ratio, 127.0f);
    const double cycle = 44.0 * 127.0; // 44 host frames per cycle at the ratio
    const double expectedHz = 44100.0 * 127.0 / cycle;
    for (auto mode : allModes)
    {
        Chain chain;
        chain.parameters.set (PI::samplejitter, 1.0f);
        chain.parameters.set (PI::samplesamplerate, 8000.0f);
        auto zone = Zone::sine ((int) (cycle * 10), cycle);
        zone.zone.loopenabled = true;
        const auto out = chain.play (zone.zone, ratio, mode, 12000);
        ASSERT_TRUE (chaintest::allFinite (out)) << mode;
        const double hz = voicetest::measureFrequency (out, 2000, out.size(), 44100.0);
        EXPECT_NEAR (voicetest::cents (hz, expectedHz), 0.0, 15.0) << mode << " " << hz;
        if (mode != resamplerLinear)
            EXPECT_GE (chain.dac.decimation, 16.0f) << mode;
    }
}

TEST (ConverterBursts, ParametersAreTakenEveryThirtyTwoBursts)
{
    Chain chain;
    auto zone = Zone::sine (100000, 100.0);
    chain.parameters.set (PI::samplesamplerate, 22050.0f);
    chain.start (zone.zone, 1.0f, resamplerVariable);
    EXPECT_EQ (chain.dac.converterRate, 22050.0f);

    chain.parameters.set (PI::samplesamplerate, 11025.0f);
    chain.parameters.set (PI::samplejitter, 0.5f);
    while (chain.bursts < 31)
        chain.frame (1.0f);
    EXPECT_EQ (chain.dac.converterRate, 22050.0f);
    EXPECT_EQ (chain.dac.jitter, 0.0f);
    while (chain.bursts < 32)
        chain.frame (1.0f);
    EXPECT_EQ (chain.dac.converterRate, 11025.0f);
    EXPECT_EQ (chain.dac.jitter, 0.5f);
    EXPECT_FLOAT_EQ (chain.dac.hostPerConverter, 4.0f);
}

// A block run asks for all its bursts at once (produceFrames); a layer whose
// pitch moves every frame asks for one burst at a time (produceBurst). Both
// must give the same frames bit for bit, through refreshes, jitter, filter
// choices and blocks that end inside a burst. Without jitter a run's steady
// bursts go stage by stage over chunks of converter samples, with and
// without downsampling (ratio 2.9 at the default converter rate).
TEST (ConverterBursts, BlockRunsPlayExactlyWhatBurstByBurstPlays)
{
    const std::vector<BurstSetting> settings { { "jitter, 11025 Hz",
                                                 { { PI::samplejitter, 0.5f }, { PI::samplesamplerate, 11025.0f } } },
                                               { "11025 Hz", { { PI::samplejitter, 0.0f }, { PI::samplesamplerate, 11025.0f } } },
                                               { "default rate", { { PI::samplejitter, 0.0f } } } };
    const int blockSizes[] { 128, 7, 1, 64, 33 };
    forEachBurstCase (settings,
                      [&] (const auto& setUp, float ratio)
                      {
                          Chain single, runs;
                          std::vector<float> singleOut, runsOut;
                          setUp (single);
                          setUp (runs);

                          const int total = 3000;
                          for (int i = 0; i < total; ++i)
                              singleOut.push_back (single.frame (ratio));

                          for (int block = 0; (int) runsOut.size() < total; ++block)
                          {
                              int left = std::min (blockSizes[block % 5], total - (int) runsOut.size());
                              while (left > 0)
                              {
                                  int playable = runs.dac.outputCount / 2;
                                  if (playable <= 0)
                                      playable = runs.dac.produceFrames (ratio, 1.0f, left);
                                  for (int k = 0; k < std::min (playable, left); ++k)
                                  {
                                      float l = 0.0f, r = 0.0f;
                                      runs.dac.addNextFrame (&l, &r);
                                      runsOut.push_back (l);
                                  }
                                  left -= std::min (playable, left);
                              }
                          }

                          ASSERT_EQ (runsOut.size(), singleOut.size());
                          const size_t at = firstDifference (runsOut, singleOut);
                          EXPECT_EQ (at, runsOut.size()) << "first difference at frame " << at;
                          EXPECT_EQ (runs.dac.refreshCounter, single.dac.refreshCounter);
                      });
}

// A one-shot zone drains the stretch engine inside a run: the run must end
// on the frame where burst-by-burst play ends (a draining burst plays only
// its first frame), with the same frames up to it, however the chunks of
// the steady bursts fall.
TEST (ConverterBursts, BlockRunsEndWhereBurstByBurstDrains)
{
    const int blockSizes[] { 128, 7, 1, 64, 33 };
    for (auto mode : allModes)
    {
        if (mode == resamplerLinear)
            continue;
        for (float ratio : { 1.0f, 0.7f, 2.9f })
        {
            SCOPED_TRACE (std::to_string ((int) mode) + " at ratio " + std::to_string (ratio));
            auto zone = Zone::sine (3000, 100.0);
            Chain single, runs;
            std::vector<float> singleOut, runsOut;
            single.start (zone.zone, ratio, mode);
            runs.start (zone.zone, ratio, mode);

            for (bool drained = false; ! drained && singleOut.size() < 20000;)
            {
                if (single.dac.isEmpty())
                {
                    single.dac.produceBurst (ratio, 1.0f);
                    drained = single.stretch.isDrained();
                }
                float l = 0.0f, r = 0.0f;
                single.dac.addNextFrame (&l, &r);
                singleOut.push_back (l);
            }

            for (int block = 0; runsOut.size() < 20000; ++block)
            {
                int left = blockSizes[block % 5];
                bool drained = false;
                while (left > 0 && ! drained)
                {
                    int playable = runs.dac.outputCount / 2;
                    if (playable <= 0)
                    {
                        playable = runs.dac.produceFrames (ratio, 1.0f, left);
                        drained = runs.stretch.isDrained();
                    }
                    for (int k = 0; k < std::min (playable, left); ++k)
                    {
                        float l = 0.0f, r = 0.0f;
                        runs.dac.addNextFrame (&l, &r);
                        runsOut.push_back (l);
                    }
                    left -= std::min (playable, left);
                }
                if (drained)
                    break;
            }

            ASSERT_LT (singleOut.size(), 20000u);
            ASSERT_EQ (runsOut.size(), singleOut.size());
            const size_t at = firstDifference (runsOut, singleOut);
            EXPECT_EQ (at, runsOut.size()) << "first difference at frame " << at;
        }
    }
}

// Where the processor has AVX2 the bursts run a build of their loops for it;
// it must give the baseline build's frames bit for bit, in every mode and
// with the settings that take the loops' other branches.
TEST (ConverterBursts, WideLoopsPlayBitForBitWhatTheBaselineLoopsPlay)
{
    if (! Kernels::avx2Available())
        GTEST_SKIP() << "no AVX2 on this processor";

    const std::vector<BurstSetting> settings { { "defaults", {} },
                                               { "jitter", { { PI::samplejitter, 0.5f } } },
                                               { "11025 Hz converter", { { PI::samplesamplerate, 11025.0f } } },
                                               { "6 bits", { { PI::samplebits, 63.0f } } },
                                               { "filter off", { { PI::samplefilteroff, 1.0f } } },
                                               { "DAC quality 0.2", { { PI::sampledacq, 0.2f } } } };
    const int blockSizes[] { 128, 7, 1, 64, 33 };
    forEachBurstCase (settings,
                      [&] (const auto& setUp, float ratio)
                      {
                          Chain baseline, wide;
                          std::vector<float> baselineOut, wideOut;
                          for (Chain* c : { &baseline, &wide })
                          {
                              c->dac.useBuild (c == &wide);
                              setUp (*c);
                              auto& out = c == &wide ? wideOut : baselineOut;
                              for (int block = 0; (int) out.size() < 4000; ++block)
                              {
                                  c->dac.produceFrames (ratio, 1.0f, blockSizes[block % 5]);
                                  while (! c->dac.isEmpty())
                                  {
                                      float l = 0.0f, r = 0.0f;
                                      c->dac.addNextFrame (&l, &r);
                                      out.push_back (l);
                                      out.push_back (r);
                                  }
                              }
                          }

                          ASSERT_EQ (wideOut.size(), baselineOut.size());
                          const size_t at = firstDifference (wideOut, baselineOut);
                          EXPECT_EQ (at, wideOut.size()) << "first difference at sample " << at;
                          EXPECT_EQ (wide.dac.refreshCounter, baseline.dac.refreshCounter);
                      });
}

// Block runs count their bursts in a register and store the count when the
// run ends; the count wraps at 2^30, a multiple of the refresh interval. A
// converter whose count is about to wrap must play exactly what one with the
// same count modulo 2^30 - 32 plays, and store a count below 2^30.
TEST (ConverterBursts, BlockRunsKeepTheRefreshRhythmAcrossTheWrapOfTheBurstCount)
{
    auto zone = Zone::sine (100000, 100.0);
    Chain low, high;
    std::vector<float> lowOut, highOut;
    for (Chain* c : { &low, &high })
    {
        c->start (zone.zone, 1.3f, resamplerVariable);
        c->parameters.set (PI::samplejitter, 0.5f);
        c->parameters.set (PI::samplesamplerate, 11025.0f);
    }
    low.dac.refreshCounter = 27;
    high.dac.refreshCounter = (1 << 30) - 5;

    for (int run = 0; run < 40; ++run)
        for (auto* c : { &low, &high })
        {
            auto& out = c == &low ? lowOut : highOut;
            c->dac.produceFrames (1.3f, 1.0f, run % 2 == 0 ? 100 : 7);
            while (! c->dac.isEmpty())
            {
                float l = 0.0f, r = 0.0f;
                c->dac.addNextFrame (&l, &r);
                out.push_back (l);
            }
        }

    ASSERT_EQ (lowOut.size(), highOut.size());
    EXPECT_EQ (std::memcmp (lowOut.data(), highOut.data(), lowOut.size() * sizeof (float)), 0);
    EXPECT_LT (high.dac.refreshCounter, 1 << 30);
    EXPECT_EQ (high.dac.refreshCounter, low.dac.refreshCounter - 32);
    EXPECT_EQ (low.dac.jitter, 0.5f) << "the runs refreshed";
}

TEST (ConverterBursts, S1000StartsAtTheZoneRateAndTakesTheConverterRateAtItsFirstRefresh)
{
    Chain chain;
    auto zone = Zone::sine (100000, 100.0, 0.5f, 32000.0f);
    chain.parameters.set (PI::samplesamplerate, 8000.0f);
    chain.start (zone.zone, 1.0f, resamplerS1000);
    EXPECT_EQ (chain.dac.converterRate, 32000.0f);
    while (chain.bursts < 32)
        chain.frame (1.0f);
    EXPECT_EQ (chain.dac.converterRate, 8000.0f);

    // "Clean" keeps the zone's rate throughout.
    chain.start (zone.zone, 1.0f, resamplerClean);
    chain.bursts = 0;
    while (chain.bursts < 100)
        chain.frame (1.0f);
    EXPECT_EQ (chain.dac.converterRate, 32000.0f);
}

TEST (ConverterBursts, JitterAtOrBelowOnePercentIsNone)
{
    auto render = [] (float jitter)
    {
        Chain chain;
        chain.parameters.set (PI::samplejitter, jitter);
        chain.parameters.set (PI::samplesamplerate, 11025.0f);
        auto zone = Zone::sine (50000, 37.0);
        return chain.play (zone.zone, 0.7f, resamplerVariable, 6000);
    };
    const auto none = render (0.0f);
    EXPECT_EQ (render (0.01f), none);
    const auto some = render (0.02f);
    EXPECT_NE (some, none);
    EXPECT_TRUE (chaintest::allFinite (some));
}

TEST (ConverterModes, CleanAtUnitRatioRepeatsTheFirstConverterSampleThenFollowsOneLate)
{
    // The output side loops while its phase is at most 1: at a step of 1 the
    // first converter sample yields two frames (phases 0 and 1) and every
    // later one a single frame at phase 1, so the output is P (1) = h1 (the
    // newer of the two samples around the phase) blended with h2 by "DAC Q".
    // It reproduces the sample exactly only at a DAC Q of 1, one converter
    // sample earlier than at a DAC Q of 0.
    for (const float dacQ : { 1.0f, 0.0f })
    {
        Chain chain;
        chain.parameters.set (PI::sampledacq, dacQ);
        auto zone = Zone::ramp (5000);
        chain.start (zone.zone, 1.0f, resamplerClean);
        chain.dac.produceBurst (1.0f, 1.0f);
        EXPECT_EQ (chain.dac.outputCount, 4); // two frames from the first sample
        EXPECT_EQ (chain.dac.phase, 1.0f);

        const auto out = chain.play (zone.zone, 1.0f, resamplerClean, 3000);
        const float delay = dacQ == 1.0f ? 6.0f : 7.0f;
        // The reconstruction filter's float states round at its top cutoff,
        // where the pole pair sits next to Nyquist: a ramp this far beyond
        // full scale is followed to within 60 dB.
        for (size_t n = 1000; n < 3000; ++n)
            ASSERT_NEAR (out[n], (float) n - delay, 1.0e-3f * (float) n) << dacQ << " " << n;
        EXPECT_EQ (chain.dac.phase, 1.0f);
    }
}

TEST (ConverterModes, S1000AtUnitRatioIsTheSampleTimesItsGain)
{
    Chain chain;
    auto zone = Zone::ramp (5000, 1.0e-4f);
    const auto out = chain.play (zone.zone, 1.0f, resamplerS1000, 3000);
    for (size_t n = 1000; n < 3000; ++n)
        ASSERT_NEAR (out[n], 1.3f * 1.0e-4f * ((float) n - 7.0f), 2e-4f) << n;
}

TEST (ConverterModes, S1000WindowIsAKaiserTableInSteps)
{
    Chain chain;
    const float* w = chain.dac.windowTable;
    // I0 (10) = 2815.7166: the edge is 1 / I0 (10), rounded down to 23/65534.
    EXPECT_FLOAT_EQ (w[0], 23.0f / 65534.0f);
    EXPECT_FLOAT_EQ (w[128], 1.0f);
    for (int j = 1; j < 128; ++j)
    {
        EXPECT_FLOAT_EQ (w[j], w[256 - j]) << j;
        EXPECT_LT (w[j - 1], w[j]) << j;
        const float steps = w[j] * 65534.0f;
        EXPECT_NEAR (steps, std::round (steps), 1e-2f) << j;
    }
    for (int j = 256; j < 320; ++j)
        EXPECT_EQ (w[j], 0.0f);
}

TEST (ConverterModes, LinearIs1248TimesCleanForALowNote)
{
    auto level = [] (ResamplerMode mode)
    {
        Chain chain;
        auto zone = Zone::sine (44100, 441.0); // 100 Hz at the zone rate
        zone.zone.loopenabled = true;
        const auto out = chain.play (zone.zone, 0.5f, mode, 30000);
        return chaintest::toneLevel (out, 8000, 16384, 44100.0, 50.0);
    };
    EXPECT_NEAR (level (resamplerLinear) / level (resamplerClean), 1.248, 0.005);
}

TEST (ConverterModes, AntiAliasFilterDecidesWhatFoldsBelowAnEightKilohertzConverter)
{
    // A 6 kHz tone through an 8 kHz converter: folded, it would sound at
    // 2 kHz. The anti-alias filter of "Variable" removes it before the
    // converter; "S 1000" has none, and neither has "Variable" with
    // "samplefilteroff" on. "Clean" converts at the zone's own rate.
    struct Case
    {
        ResamplerMode mode;
        bool filterOff;
        bool folds;
        bool passes;
    };
    const Case cases[] {
        { resamplerVariable, false, false, false },
        { resamplerVariable, true, true, false },
        { resamplerS1000, false, true, false },
        { resamplerClean, false, false, true },
    };
    for (const auto& c : cases)
    {
        Chain chain;
        chain.parameters.set (PI::samplesamplerate, 8000.0f);
        chain.parameters.helper.shapedValues[PI::samplefilteroff] = c.filterOff ? 1.0f : 0.0f;
        auto zone = Zone::sine (44100, 44100.0 / 6000.0);
        zone.zone.loopenabled = true;
        const auto out = chain.play (zone.zone, 1.0f, c.mode, 30000);
        const double folded = chaintest::toneLevel (out, 8000, 16384, 44100.0, 2000.0);
        const double direct = chaintest::toneLevel (out, 8000, 16384, 44100.0, 6000.0);
        if (c.folds)
            EXPECT_GT (folded, 0.2) << c.mode << " " << c.filterOff;
        else
            EXPECT_LT (folded, 0.03) << c.mode << " " << c.filterOff;
        if (c.passes)
            EXPECT_GT (direct, 0.4) << c.mode;
        else
            EXPECT_LT (direct, 0.02) << c.mode;
    }
}

TEST (ConverterBadInput, BrokenRatesBitsVolumesAndJitterPlayFinite)
{
    const float broken[] { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f, 0.0f };
    const int indices[] { PI::samplesamplerate, PI::samplebits, PI::samplejitter, PI::sampledacvolume, PI::sampleasymemuii };
    for (auto mode : allModes)
        for (int index : indices)
            for (float v : broken)
            {
                Chain chain;
                chain.parameters.set (index, v);
                auto zone = Zone::sine (3000, 50.0);
                zone.zone.loopenabled = true;
                const auto out = chain.play (zone.zone, 1.3f, mode, 3000);
                ASSERT_TRUE (chaintest::allFinite (out)) << mode << " " << index << " " << v;
            }

    // Broken pitch ratios from the layer: neither a hang nor NaN.
    for (auto mode : allModes)
        for (float ratio : { 0.0f, -1.0f, std::nanf (""), 1.0e-30f, INFINITY })
        {
            Chain chain;
            auto zone = Zone::sine (3000, 50.0);
            zone.zone.loopenabled = true;
            const auto out = chain.play (zone.zone, ratio, mode, 2000);
            ASSERT_TRUE (chaintest::allFinite (out)) << mode << " " << ratio;
        }
}
