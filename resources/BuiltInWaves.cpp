#include "resources/BuiltInWaves.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>

namespace
{
// Lengths are fixed by the stored presets; the cycle counts are the nearest
// whole numbers to length x 261.63 / 44100 (Sine: 203 cycles in 34218 frames).
const BuiltInWaves::Description descriptions[BuiltInWaves::numWaves] = {
    { "Saw", 8256, 24, 49 },    { "Rect", 10622, 24, 63 },  { "Pulse", 24454, 24, 145 },
    { "Sine", 34218, 16, 203 }, { "Noise", 100329, 24, 0 },
};

constexpr double pulseWidth = 0.25;
// The waves' own level leaves the voice chain its headroom: one note of the
// default sound at full velocity peaks near -6 dBFS at the output, and a few
// overlapping notes stay below full scale.
constexpr float peakLevel = 0.39f;
constexpr float noiseLevel = 0.22f;

// Band-limited additive synthesis: harmonics up to just below Nyquist, with
// Lanczos sigma factors to tame the ringing at the edges.
juce::Array<float> additive (int numFrames, int cycles, std::function<double (int)> amplitude, bool cosine)
{
    juce::Array<float> out;
    out.resize (numFrames);

    const double f0 = cycles * BuiltInWaves::sampleRate / numFrames;
    const int numHarmonics = juce::jmax (1, (int) std::floor ((BuiltInWaves::sampleRate * 0.5 - 1.0) / f0));
    std::vector<double> acc ((size_t) numFrames, 0.0);

    // Every harmonic's phase is a whole multiple of one frame's phase modulo
    // the frame count, so the numFrames values of the wave function cover
    // all of them.
    std::vector<double> table ((size_t) numFrames);
    for (int m = 0; m < numFrames; ++m)
    {
        const double phase = juce::MathConstants<double>::twoPi * (double) m / numFrames;
        table[(size_t) m] = cosine ? std::cos (phase) : std::sin (phase);
    }

    for (int k = 1; k <= numHarmonics; ++k)
    {
        const double a = amplitude (k);

        if (a == 0.0)
            continue;

        const double x = juce::MathConstants<double>::pi * k / (numHarmonics + 1);
        const double sigma = std::sin (x) / x;
        // The phase is taken modulo the frame count in integers, so every
        // harmonic closes exactly at the loop point.
        const juce::int64 step = (juce::int64) k * cycles;

        const double weight = a * sigma;
        juce::int64 m = 0;
        for (int n = 0; n < numFrames; ++n)
        {
            acc[(size_t) n] += weight * table[(size_t) m];
            m += step;
            if (m >= numFrames)
                m %= numFrames;
        }
    }

    double peak = 0.0;
    for (auto v : acc)
        peak = std::max (peak, std::abs (v));

    const double gain = peak > 0.0 ? peakLevel / peak : 0.0;
    for (int n = 0; n < numFrames; ++n)
        out.setUnchecked (n, (float) (acc[(size_t) n] * gain));

    return out;
}

juce::MemoryBlock writeWav (const juce::Array<float>& samples, int bits)
{
    juce::MemoryBlock block;
    juce::AudioBuffer<float> buffer (1, samples.size());
    buffer.copyFrom (0, 0, samples.getRawDataPointer(), samples.size());

    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), BuiltInWaves::sampleRate, 1, bits, {}, 0));
        jassert (writer != nullptr);

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    return block;
}

// Each image is made on its first use and then shared by every instance in
// the process: a sound that plays only the saw never synthesises the others.
template <int index>
const juce::MemoryBlock& waveImage()
{
    static const juce::MemoryBlock image = writeWav (BuiltInWaves::generate (index), descriptions[index].bitsPerSample);
    return image;
}

const juce::MemoryBlock& waveImage (int index)
{
    switch (index)
    {
        case 0: return waveImage<0>();
        case 1: return waveImage<1>();
        case 2: return waveImage<2>();
        case 3: return waveImage<3>();
        default: return waveImage<4>();
    }
}
} // namespace

const BuiltInWaves::Description& BuiltInWaves::getDescription (int index) noexcept
{
    return descriptions[juce::jlimit (0, numWaves - 1, index)];
}

const juce::StringArray& BuiltInWaves::getNames()
{
    static const juce::StringArray names { "Saw", "Rect", "Pulse", "Sine", "Noise" };
    return names;
}

const juce::MemoryBlock* BuiltInWaves::getWavData (const juce::String& name)
{
    for (int i = 0; i < numWaves; ++i)
        if (name == descriptions[i].name)
            return &waveImage (i);

    return nullptr;
}

juce::Array<float> BuiltInWaves::generate (int index)
{
    const auto& d = getDescription (index);
    const double pi = juce::MathConstants<double>::pi;

    switch (index)
    {
        case 0: // falling sawtooth
            return additive (
                d.numFrames, d.cycles, [pi] (int k) { return 2.0 / (pi * k); }, false);

        case 1: // square: odd harmonics only
            return additive (
                d.numFrames, d.cycles, [pi] (int k) { return (k & 1) != 0 ? 4.0 / (pi * k) : 0.0; }, false);

        case 2: // pulse of a quarter period, without its DC part
            return additive (
                d.numFrames, d.cycles, [pi] (int k) { return 2.0 / (pi * k) * std::sin (pi * k * pulseWidth); }, true);

        case 3:
        {
            juce::Array<float> out;
            out.resize (d.numFrames);
            for (int n = 0; n < d.numFrames; ++n)
            {
                const auto phase = juce::MathConstants<double>::twoPi * (double) (((juce::int64) d.cycles * n) % d.numFrames) /
                                   d.numFrames;
                out.setUnchecked (n, (float) (peakLevel * std::sin (phase)));
            }
            return out;
        }

        default:
        {
            juce::Array<float> out;
            out.resize (d.numFrames);
            juce::Random random (0x4b495621); // fixed seed: the same noise in every session
            for (int n = 0; n < d.numFrames; ++n)
                out.setUnchecked (n, noiseLevel * (2.0f * random.nextFloat() - 1.0f));
            return out;
        }
    }
}
