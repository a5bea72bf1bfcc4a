#pragma once

// Small fixtures for the layer playback chain (converter, stretch, grains)
// without the voices: engine-side parameter values, zones built in memory
// and a converter with its stretch engine, driven burst by burst as the
// layer does.

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/KivDacResampler.h"
#include "engine/KivStretch.h"
#include "samples/KivSampleLoader.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"
#include "unit/voices/VoiceTestSupport.h"

namespace chaintest
{
// Engine-side parameter values at their defaults; tests write the effective
// values directly, as modulation would.
struct Parameters
{
    voicetest::ShellProcessor shell;
    Params params { shell };
    ParamHelper helper { params, 44100.0f };

    void set (int index, float effective) { helper.effectiveValues[index] = effective; }
};

// A zone over audio built in memory: value (frame, channel).
struct Zone
{
    Zone (int frames, const std::function<float (int, int)>& value, float rate = 44100.0f)
    {
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                record.audio.push_back (value (i, c));
        record.overlapSamples = KivSampleLoader::addOverlapSamples (&record.audio);
        record.samplerate = rate;
        voicetest::link (zone, record);
    }

    static Zone ramp (int frames, float scale = 1.0f, float rate = 44100.0f)
    {
        return Zone (
            frames, [scale] (int i, int) { return scale * (float) i; }, rate);
    }

    static Zone sine (int frames, double cycleFrames, float amplitude = 0.5f, float rate = 44100.0f)
    {
        return Zone (
            frames, [=] (int i, int) { return amplitude * (float) std::sin (2.0 * M_PI * i / cycleFrames); }, rate);
    }

    Zone (const Zone& other) : record (other.record), zone (other.zone) { zone.sampleData = &record; }

    SampleData record;
    MappedSample zone;
};

// A converter with its stretch engine, played a frame at a time: a burst
// whenever the last one is used up, then its next frame.
struct Chain
{
    explicit Chain (float hostRate = 44100.0f)
        : stretch (&parameters.helper, 0, 0, hostRate), dac (&stretch, parameters.helper, 1)
    {
        parameters.helper.sampleRate = hostRate;
        stretch.setSampleRate (hostRate);
        dac.setSampleRate (hostRate);
    }

    void start (MappedSample& zone, float ratio, ResamplerMode mode) { dac.setNoteOn (&zone, ratio, mode); }

    // One host frame; checks the burst bookkeeping on the way.
    float frame (float ratio, float stretchFactor = 1.0f, float* right = nullptr)
    {
        if (dac.isEmpty())
        {
            dac.produceBurst (ratio, stretchFactor);
            ++bursts;
            EXPECT_GT (dac.outputCount, 0);
            EXPECT_LE (dac.outputCount, 2 * KivDacResampler::bufferFrames);
            EXPECT_EQ (dac.outputCount % 2, 0);
        }
        float l = 0.0f, r = 0.0f;
        dac.addNextFrame (&l, &r);
        if (right != nullptr)
            *right = r;
        return l;
    }

    std::vector<float> play (MappedSample& zone, float ratio, ResamplerMode mode, int frames, float stretchFactor = 1.0f)
    {
        start (zone, ratio, mode);
        std::vector<float> out;
        out.reserve ((size_t) frames);
        for (int i = 0; i < frames; ++i)
            out.push_back (frame (ratio, stretchFactor));
        return out;
    }

    Parameters parameters;
    KivStretch stretch;
    KivDacResampler dac;
    int bursts = 0;
};

// Amplitude of one frequency component (Goertzel over a Hann window).
inline double toneLevel (const std::vector<float>& x, size_t from, size_t length, double rate, double hz)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (length - 1));
        windowSum += win;
        const double s0 = (double) x[from + i] * win + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / windowSum;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace chaintest
