#pragma once

// Shared pieces of the end-to-end tests of our own plug-in: its path, a
// temporary folder per test, and measurements of rendered audio.

#include <gtest/gtest.h>
#include "e2e/KivhostRunner.h"
#include <cmath>

class KivPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("kiv-e2e");
        dir.createDirectory();
        home = dir.getChildFile ("home");
        home.createDirectory();
        // kivhost inherits the environment: the plug-in sees this home.
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { dir.deleteRecursively(); }

    static juce::String plugin() { return KIV_PLUGIN_PATH; }

    KivhostRun host (juce::StringArray args, int timeoutMs = 120000)
    {
        // A restored state loads its samples in the background; give that job
        // time to finish before rendering, also on a busy machine.
        if (args.contains ("--load-state") && ! args.contains ("--wait"))
        {
            args.add ("--wait");
            args.add ("1.5");
        }
        args.insert (0, plugin());
        return KivhostRunner::run (args, timeoutMs);
    }

    // Renders with the given extra arguments and returns the audio.
    juce::AudioBuffer<float> renderAudio (juce::StringArray args, const juce::String& name = "out.wav")
    {
        const auto out = dir.getChildFile (name);
        args.add ("--out");
        args.add (out.getFullPathName());
        const auto run = host (args);
        EXPECT_TRUE (run.succeeded()) << run.output;
        return KivhostRunner::readAudio (out);
    }

    juce::File dir, home;
};

namespace AudioAnalysis
{
// Fundamental frequency of a steady periodic stretch, from the normalised
// autocorrelation: the first strong peak gives the period roughly, the peak
// near a multiple of it refines it to a fraction of a cent.
inline double frequency (const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double rate,
                         double minHz = 20.0, double maxHz = 2000.0)
{
    const float* x = buffer.getReadPointer (channel) + start;
    const int maxLag = juce::jmin (length / 2, (int) (rate / minHz) * 12);
    auto corr = [&] (int lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (int i = 0; i + lag < length; ++i)
        {
            s += (double) x[i] * x[i + lag];
            e0 += (double) x[i] * x[i];
            e1 += (double) x[i + lag] * x[i + lag];
        }
        return e0 > 0.0 && e1 > 0.0 ? s / std::sqrt (e0 * e1) : 0.0;
    };
    auto refine = [&] (int lag)
    {
        const double a = corr (lag - 1), b = corr (lag), c = corr (lag + 1);
        const double d = a - 2.0 * b + c;
        return d != 0.0 ? lag + 0.5 * (a - c) / d : (double) lag;
    };

    const int minLag = (int) (rate / maxHz);
    int best = -1;
    for (int lag = minLag; lag < (int) (rate / minHz) && lag < maxLag; ++lag)
    {
        const double c = corr (lag);
        if (c > 0.9 && c >= corr (lag - 1) && c >= corr (lag + 1))
        {
            best = lag;
            break;
        }
    }
    if (best < 0)
        return 0.0;

    double period = refine (best);
    const int multiple = juce::jmax (1, (int) ((maxLag - 2) / period));
    const int far = juce::roundToInt (period * juce::jmin (multiple, 8));
    int peak = far;
    for (int lag = far - 3; lag <= far + 3; ++lag)
        if (corr (lag) > corr (peak))
            peak = lag;
    period = refine (peak) / (double) juce::jmin (multiple, 8);
    return rate / period;
}

// Amplitude of one frequency component (Goertzel over a Hann window).
inline double toneLevel (const juce::AudioBuffer<float>& buffer, int channel, int start, int length, double rate, double hz)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0, windowSum = 0.0;
    const float* x = buffer.getReadPointer (channel) + start;
    for (int i = 0; i < length; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1));
        windowSum += win;
        const double s0 = x[i] * win + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt (juce::jmax (0.0, power)) / windowSum;
}

inline double cents (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

inline float peak (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getMagnitude (channel, start, juce::jmin (length, buffer.getNumSamples() - start));
}
} // namespace AudioAnalysis
