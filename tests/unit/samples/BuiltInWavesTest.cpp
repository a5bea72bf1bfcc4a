/*
 * Checks the five built-in waves, both as WAV images looked up by name and as samples generated by
 * index. The first four are pitched and must be in tune, loop without a seam and keep to a common
 * level. The fifth is noise, checked for repeatability and for its statistics.
 */
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include "resources/BuiltInWaves.h"

namespace
{
// Measures one frequency by correlating the wave with a cosine and a sine that make bin whole
// turns over its length. Dividing by n makes the result independent of length: a sine of amplitude
// A gives A / 2.
double binMagnitude (const juce::Array<float>& x, int bin)
{
    double re = 0.0, im = 0.0;
    const int n = x.size();
    for (int i = 0; i < n; ++i)
    {
        // Whole turns are dropped before the angle is computed, which keeps it small and precise:
        // with n = 34218, bin 203 and i = 169, the product 34307 becomes 89.
        const double phase = juce::MathConstants<double>::twoPi * (double) (((juce::int64) bin * i) % n) / n;
        re += x[i] * std::cos (phase);
        im -= x[i] * std::sin (phase);
    }
    return std::sqrt (re * re + im * im) / n;
}
} // namespace

TEST (BuiltInWaves, WavImagesHaveTheFixedFormat)
{
    const char* names[] = { "Saw", "Rect", "Pulse", "Sine", "Noise" };
    const int frames[] = { 8256, 10622, 24454, 34218, 100329 };
    const int bits[] = { 24, 24, 24, 16, 24 };
    EXPECT_EQ (BuiltInWaves::getNames(), juce::StringArray (names, 5));

    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto* image = BuiltInWaves::getWavData (names[i]);
        ASSERT_NE (image, nullptr);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (*image, false), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames[i]);
        EXPECT_EQ ((int) reader->numChannels, 1);
        EXPECT_EQ ((int) reader->bitsPerSample, bits[i]);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_FALSE (reader->metadataValues.containsKey ("Loop0Start"));
    }

    // Names must match exactly, including case.
    EXPECT_EQ (BuiltInWaves::getWavData ("sine"), nullptr);
    EXPECT_EQ (BuiltInWaves::getWavData ({}), nullptr);
}

TEST (BuiltInWaves, PitchedWavesSoundAtMiddleCAndLoopSeamlessly)
{
    for (int i = 0; i < 4; ++i)
    {
        const auto& d = BuiltInWaves::getDescription (i);
        SCOPED_TRACE (d.name);
        const auto x = BuiltInWaves::generate (i);
        ASSERT_EQ (x.size(), d.numFrames);

        // The fundamental sits at the cycle count, within 1.5 cents of C4.
        const double f0 = d.cycles * 44100.0 / d.numFrames;
        // For example, 203 cycles in 34218 frames give about 261.6255 Hz, almost exactly C4.
        EXPECT_NEAR (1200.0 * std::log2 (f0 / 261.6256), 0.0, 1.5);
        const double fundamental = binMagnitude (x, d.cycles);
        EXPECT_GT (fundamental, 0.1);
        // A whole number of cycles keeps the fundamental in one bin; a wave that didn't close on
        // itself would leak into its neighbours.
        EXPECT_LT (binMagnitude (x, d.cycles - 1), fundamental * 1e-3);
        EXPECT_LT (binMagnitude (x, d.cycles + 1), fundamental * 1e-3);

        // The jump from the last frame back to the first is no larger than
        // the largest step inside the wave.
        float maxStep = 0.0f, peak = 0.0f;
        for (int n = 1; n < x.size(); ++n)
            maxStep = std::max (maxStep, std::abs (x[n] - x[n - 1]));
        for (auto v : x)
            peak = std::max (peak, std::abs (v));
        EXPECT_LE (std::abs (x[0] - x[x.size() - 1]), maxStep * 1.0001f);
        EXPECT_LE (peak, 0.4f);
        EXPECT_GT (peak, 0.35f);
    }

    EXPECT_EQ (BuiltInWaves::getDescription (3).cycles, 203);
}

TEST (BuiltInWaves, NoiseIsTheSameEveryTime)
{
    const auto a = BuiltInWaves::generate (4);
    const auto b = BuiltInWaves::generate (4);
    EXPECT_EQ (a, b);
    double sum = 0.0, sumSq = 0.0;
    for (auto v : a)
    {
        sum += v;
        sumSq += v * v;
    }
    EXPECT_NEAR (sum / a.size(), 0.0, 0.01);
    // Uniform noise of the waves' level: its RMS is the peak over the root of 3.
    EXPECT_NEAR (std::sqrt (sumSq / a.size()), 0.22 / std::sqrt (3.0), 0.01);
}
