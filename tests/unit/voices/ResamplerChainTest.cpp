#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "VoiceTestSupport.h"
#include "engine/KivDacResampler.h"
#include "engine/KivLagrangeResampler.h"
#include "engine/KivStretch.h"

namespace
{
// A zone whose frame n holds the value n on both channels.
struct Ramp
{
    explicit Ramp (int frames, float rate = 44100.0f)
    {
        for (int i = 0; i < frames; ++i)
        {
            record.audio.push_back ((float) i);
            record.audio.push_back ((float) i);
        }
        record.overlapSamples = KivSampleLoader::addOverlapSamples (&record.audio);
        record.samplerate = rate;
        voicetest::link (zone, record);
    }

    SampleData record;
    MappedSample zone;
};
} // namespace

TEST (LagrangeInterpolation, PassesThroughItsNodesAndIsExactForQuartics)
{
    auto f = [] (double t)
    {
        return 0.3 * t * t * t * t - t * t * t + 0.5 * t - 2.0;
    };
    float h[5];
    for (int k = 0; k < 5; ++k)
        h[k] = (float) f (2.0 - k);
    EXPECT_DOUBLE_EQ (KivLagrangeResampler::lagrange (h, 0.0), h[2]);
    EXPECT_NEAR (KivLagrangeResampler::lagrange (h, 1.0), h[1], 1e-6);
    for (double x = 0.0; x <= 1.0; x += 0.125)
        EXPECT_NEAR (KivLagrangeResampler::lagrange (h, x), f (x), 1e-5) << x;
}

TEST (LagrangeResampler, UnitStepYieldsTheFrameReadThreeCallsEarlier)
{
    Ramp ramp (1000);
    KivStretch stretch (nullptr, 0, 0, 44100.0f);
    KivLagrangeResampler adc (&stretch);
    stretch.setNoteOn (&ramp.zone, 0);
    adc.setNoteOn (&ramp.zone);
    for (int c = 0; c < 600; ++c)
    {
        float l = 0.0f, r = 0.0f;
        adc.resampleAndStretch (&l, &r, 1.0f, 1.0f, 1.0f, false);
        EXPECT_EQ (l, (float) std::max (0, c - 3)) << c;
    }
}

TEST (LagrangeResampler, SlowStepsFillBurstsAndCarryTheirPhaseOver)
{
    // 1000 converter frames per source frame: every source frame spans four
    // full bursts. The interpolated ramp must rise evenly across them.
    Ramp ramp (100);
    KivStretch stretch (nullptr, 0, 0, 44100.0f);
    KivLagrangeResampler adc (&stretch);
    stretch.setNoteOn (&ramp.zone, 0);
    adc.setNoteOn (&ramp.zone);
    float previous = 0.0f;
    for (int c = 0; c < 20000; ++c)
    {
        float l = 0.0f, r = 0.0f;
        adc.resampleAndStretch (&l, &r, 1.0f, 0.001f, 1.0f, false);
        EXPECT_LE (adc.outputCount, 2 * KivLagrangeResampler::bufferFrames);
        if (c > 5000)
            ASSERT_NEAR (l - previous, 0.001f, 2e-4f) << c;
        previous = l;
    }
}

TEST (LagrangeResampler, BrokenStepsNeitherHangNorOverflow)
{
    Ramp ramp (100);
    KivStretch stretch (nullptr, 0, 0, 44100.0f);
    KivLagrangeResampler adc (&stretch);
    for (float step : { 0.0f, -1.0f, std::nanf (""), INFINITY, 1e-12f })
    {
        stretch.setNoteOn (&ramp.zone, 0);
        adc.setNoteOn (&ramp.zone);
        for (int c = 0; c < 1000; ++c)
        {
            float l = 0.0f, r = 0.0f;
            adc.resampleAndStretch (&l, &r, 1.0f, step, 1.0f, true);
            ASSERT_TRUE (std::isfinite (l)) << step;
        }
    }
}

// The converter's steady runs take the input side's frames many at a time
// (takeFrames), stopping wherever their bursts end; what they take, and what
// comes after, must be bit for bit what frame-by-frame calls give: with and
// without the anti-alias filter on either side of the step, with steps too slow for a burst to hold a source frame's output, and with
// frame-by-frame calls in between that leave part of a burst behind.
TEST (LagrangeResampler, TakenFramesAreTheFramesHandedOutOneByOne)
{
    Ramp ramp (3000);
    for (int i = 0; i < 3000; ++i)
        ramp.record.audio[2 * (size_t) i + 1] = (float) std::sin (0.05 * i);
    const int stops[] { 1, 5, 17, 64, 3, 40 };
    {
        for (const float step : { 0.001f, 0.3f, 1.0f, 2.6f })
            for (const bool filterOn : { false, true })
            {
                SCOPED_TRACE (std::to_string (step) + (filterOn ? " filtered" : ""));
                KivStretch byFrameStretch (nullptr, 0, 0, 44100.0f), takenStretch (nullptr, 0, 0, 44100.0f);
                KivLagrangeResampler byFrame (&byFrameStretch), taken (&takenStretch);
                for (auto* s : { &byFrameStretch, &takenStretch })
                    s->setNoteOn (&ramp.zone, 0);
                byFrame.setNoteOn (&ramp.zone);
                taken.setNoteOn (&ramp.zone);
                const auto settings = byFrame.settingsFor (1.0f, step, 0.7f, filterOn);

                std::vector<float> expected, got;
                for (int round = 0; got.size() < 4000; ++round)
                {
                    // A few frames one by one, then a run that stops after `stop` frames.
                    for (int k = 0; k < round % 3; ++k)
                    {
                        float l = 0.0f, r = 0.0f;
                        taken.resampleAndStretch (&l, &r, settings);
                        got.push_back (l);
                        got.push_back (r);
                    }
                    float chunk[128];
                    int asked = 0;
                    const int stop = stops[round % 6];
                    const auto more = [&asked, stop]
                    {
                        return ++asked < stop;
                    };
                    const int n = taken.takeFrames (chunk, 64, settings, more);
                    ASSERT_EQ (n, std::min (stop, 64));
                    got.insert (got.end(), chunk, chunk + 2 * n);
                }
                while (expected.size() < got.size())
                {
                    float l = 0.0f, r = 0.0f;
                    byFrame.resampleAndStretch (&l, &r, settings);
                    expected.push_back (l);
                    expected.push_back (r);
                }
                for (size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ (std::memcmp (&got[i], &expected[i], sizeof (float)), 0)
                        << "float " << i << ": " << got[i] << " " << expected[i];
            }
    }
}

namespace
{
struct DacRig
{
    explicit DacRig (int frames, float rate = 44100.0f) : ramp (frames, rate) {}

    std::vector<float> play (float ratio, ResamplerMode mode, int frames)
    {
        dac.setNoteOn (&ramp.zone, ratio, mode);
        std::vector<float> out;
        for (int i = 0; i < frames; ++i)
        {
            if (dac.isEmpty())
                dac.produceBurst (ratio, 1.0f);
            EXPECT_LE (dac.outputCount, 2 * KivDacResampler::bufferFrames);
            float l = 0.0f, r = 0.0f;
            dac.addNextFrame (&l, &r);
            out.push_back (l);
        }
        return out;
    }

    voicetest::EngineRig rig;
    Ramp ramp;
    KivStretch stretch { &rig.paramHelper, 0, 0, 44100.0f };
    KivDacResampler dac { &stretch, rig.paramHelper, 1 };
};

double meanStep (const std::vector<float>& v, size_t from, size_t to)
{
    return ((double) v[to] - (double) v[from]) / (double) (to - from);
}
} // namespace

TEST (DacResampler, CleanModeAtUnitRatioFollowsTheSource)
{
    DacRig r (20000);
    const auto v = r.play (1.0f, resamplerClean, 4000);
    // Within the rounding of the reconstruction filter's float states at
    // its top cutoff.
    EXPECT_NEAR (meanStep (v, 1000, 3000), 1.0, 5e-4);
}

TEST (DacResampler, VeryLowPitchStaysInsideTheBurstAndStaysSmooth)
{
    DacRig r (200);
    const auto v = r.play (0.001f, resamplerClean, 30000);
    for (size_t i = 10000; i < v.size(); ++i)
        ASSERT_NEAR (v[i] - v[i - 1], 0.001f, 2e-4f) << i;
}

TEST (DacResampler, JitterAtLowPitchNeitherHangsNorOverflows)
{
    DacRig r (200);
    r.rig.set (ParamIndex::samplejitter, 1.0f);
    r.rig.set (ParamIndex::samplesamplerate, 0.0f); // 8000 Hz converter
    for (auto mode : { resamplerVariable, resamplerClean, resamplerS1000, resamplerLinear })
        for (float x : r.play (0.002f, mode, 5000))
            ASSERT_TRUE (std::isfinite (x));
}

TEST (DacResampler, HighRatiosKeepTheirPitchThroughDecimation)
{
    // Ratio 70: the reader strides 32 frames (level 5) and the output phase
    // step is divided by the same 32, so 70 source frames pass per frame.
    DacRig r (200000);
    const auto v = r.play (70.0f, resamplerClean, 2000);
    EXPECT_EQ (r.dac.decimation, 32.0f);
    EXPECT_NEAR (meanStep (v, 200, 1800), 70.0, 0.5);

    // Ratio 3: level 1, stride 2.
    const auto w = r.play (3.0f, resamplerClean, 4000);
    EXPECT_EQ (r.dac.decimation, 2.0f);
    EXPECT_NEAR (meanStep (w, 500, 3500), 3.0, 0.01);
}

TEST (DacResampler, ConverterRateFromTheParameterKeepsThePitch)
{
    // A 22.05 kHz converter in mode 0: the source is read through the
    // converter rate and back; the frames passed per host frame stay the ratio.
    DacRig r (200000);
    r.rig.set (ParamIndex::samplesamplerate, (22050.0f - 8000.0f) / 36100.0f);
    const auto v = r.play (1.5f, resamplerVariable, 8000);
    EXPECT_NEAR (meanStep (v, 2000, 7000), 1.5, 0.01);
}

TEST (DacResampler, LinearModeReadsAtThePitchStepWithItsGain)
{
    DacRig r (20000);
    const auto v = r.play (2.0f, resamplerLinear, 2000);
    EXPECT_NEAR (meanStep (v, 100, 1900), 2.0 * 1.248, 1e-3);
}
