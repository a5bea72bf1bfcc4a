#include "e2e/KivPluginTest.h"
#include <complex>
#include <juce_audio_processors/juce_audio_processors.h>

// The converter modes through the built plug-in: the default saw played in
// each "Dac Mode" ("sampleresamplermode", index 58, 0..5 as 0..1) at a
// converter rate ("samplesamplerate", index 53) and measured: its level,
// what it leaves above the converter's Nyquist and its noise floor between
// the saw's harmonics.
using ConverterTest = KivPluginTest;

namespace
{
constexpr double rate = 44100.0;
constexpr int fftSize = 32768;

juce::String modeValue (int mode) { return "58=" + juce::String (mode / 5.0, 6); }

// Power spectrum of a Hann-windowed stretch (in-place radix-2 FFT).
std::vector<double> powerSpectrum (const juce::AudioBuffer<float>& audio, int start)
{
    std::vector<std::complex<double>> x ((size_t) fftSize);
    const float* in = audio.getReadPointer (0) + start;
    for (int i = 0; i < fftSize; ++i)
        x[(size_t) i] = (double) in[i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (fftSize - 1)));

    for (size_t i = 1, j = 0; i < x.size(); ++i)
    {
        size_t bit = x.size() >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }
    for (size_t len = 2; len <= x.size(); len <<= 1)
    {
        const std::complex<double> w = std::polar (1.0, -2.0 * M_PI / (double) len);
        for (size_t i = 0; i < x.size(); i += len)
        {
            std::complex<double> wk (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = x[i + k], v = x[i + k + len / 2] * wk;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    std::vector<double> p ((size_t) fftSize / 2);
    for (size_t k = 0; k < p.size(); ++k)
        p[k] = std::norm (x[k]);
    return p;
}

struct Signature
{
    double level = 0.0;   // amplitude of the fundamental
    double aboveDb = 0.0; // power above the band edge against the total, dB
    double noiseDb = 0.0; // power away from the harmonics against the total, dB
};

Signature measure (const juce::AudioBuffer<float>& audio, double fundamental, double bandEdgeHz)
{
    Signature s;
    const int start = 11025;
    s.level = AudioAnalysis::toneLevel (audio, 0, start, fftSize, rate, fundamental);
    const auto p = powerSpectrum (audio, start);
    const double binHz = rate / fftSize;
    double total = 0.0, above = 0.0, noise = 0.0;
    for (size_t k = 2; k < p.size(); ++k) // DC and its window leakage left out
    {
        const double hz = (double) k * binHz;
        total += p[k];
        if (hz > bandEdgeHz)
            above += p[k];
        const double h = hz / fundamental;
        if (std::fabs (h - std::round (h)) * fundamental > 4.0 * binHz)
            noise += p[k];
    }
    s.aboveDb = 10.0 * std::log10 (std::max (above, 1e-30) / total);
    s.noiseDb = 10.0 * std::log10 (std::max (noise, 1e-30) / total);
    return s;
}
} // namespace

namespace
{
enum Mode
{
    variable = 0,
    linear = 1,
    am6070 = 2,
    emuII = 3,
    clean = 4,
    s1000 = 5
};
}

TEST_F (ConverterTest, LinearIsCleanTimes1248ForALowNote)
{
    double level[6] {};
    for (int mode : { linear, clean })
    {
        const auto audio = renderAudio ({ "--seconds", "1.2", "--set", modeValue (mode), "--note", "36:100:0:1.1" },
                                        "low" + juce::String (mode) + ".wav");
        const double f = AudioAnalysis::frequency (audio, 0, 11025, 16384, rate);
        ASSERT_NEAR (AudioAnalysis::cents (f, 65.406), 0.0, 5.0) << mode;
        level[mode] = AudioAnalysis::toneLevel (audio, 0, 11025, fftSize, rate, f);
    }
    ASSERT_GT (level[clean], 0.1);
    EXPECT_NEAR (level[linear] / level[clean], 1.248, 0.004);
}

TEST_F (ConverterTest, EightKilohertzConverterLeavesAlmostNothingAboveFourKilohertz)
{
    const auto full = renderAudio (
        { "--seconds", "1.2", "--set", modeValue (variable), "--set", "53=1", "--note", "60:100:0:1.1" }, "full.wav");
    const auto low = renderAudio (
        { "--seconds", "1.2", "--set", modeValue (variable), "--set", "53=0", "--note", "60:100:0:1.1" }, "low.wav");
    const double f = AudioAnalysis::frequency (full, 0, 11025, 16384, rate);
    const auto wide = measure (full, f, 4000.0);
    const auto narrow = measure (low, f, 4000.0);
    EXPECT_GT (wide.aboveDb, -25.0);
    EXPECT_LT (narrow.aboveDb, -45.0);
    // The fundamental passes unchanged.
    EXPECT_NEAR (narrow.level / wide.level, 1.0, 0.01);
}

TEST_F (ConverterTest, EachModeHasItsOwnSignature)
{
    // All modes at an 8 kHz converter rate ("Clean" and "Linear" do not use
    // it); the saw's fundamental is taken from the "Clean" render.
    Signature s[6];
    const auto reference = renderAudio (
        { "--seconds", "1.2", "--set", modeValue (clean), "--set", "53=0", "--note", "60:100:0:1.1" }, "clean.wav");
    const double f = AudioAnalysis::frequency (reference, 0, 11025, 16384, rate);
    ASSERT_GT (f, 250.0);
    for (int mode = 0; mode <= 5; ++mode)
    {
        const auto audio = renderAudio (
            { "--seconds", "1.2", "--set", modeValue (mode), "--set", "53=0", "--note", "60:100:0:1.1" },
            "mode" + juce::String (mode) + ".wav");
        s[mode] = measure (audio, f, 4000.0);
    }
    const double level = s[clean].level;
    ASSERT_GT (level, 0.1);

    // "Clean": the zone at its own rate, the full band.
    EXPECT_GT (s[clean].aboveDb, -25.0);

    // "Variable": band-limited to the converter, no louder, no noisier.
    EXPECT_NEAR (s[variable].level / level, 1.0, 0.01);
    EXPECT_LT (s[variable].aboveDb, -45.0);
    EXPECT_NEAR (s[variable].noiseDb, s[clean].noiseDb, 5.0);

    // "AM6070": band-limited, and 8-bit companding raises the noise floor.
    EXPECT_NEAR (s[am6070].level / level, 1.0, 0.01);
    EXPECT_LT (s[am6070].aboveDb, -45.0);
    EXPECT_GT (s[am6070].noiseDb, s[variable].noiseDb + 5.0);

    // "Emu II": its own saturation makes it louder; band-limited.
    EXPECT_GT (s[emuII].level / level, 1.1);
    EXPECT_LT (s[emuII].level / level, 1.3);
    EXPECT_LT (s[emuII].aboveDb, -38.0);

    // "S 1000": gain 1.3, and without a reconstruction filter the images
    // above the converter's Nyquist stay and fold into the noise floor.
    EXPECT_NEAR (s[s1000].level / level, 1.3, 0.01);
    EXPECT_GT (s[s1000].aboveDb, -40.0);
    EXPECT_LT (s[s1000].aboveDb, -25.0);
    EXPECT_GT (s[s1000].noiseDb, s[clean].noiseDb + 15.0);

    // "Linear": no converter at all, gain 1.248.
    EXPECT_NEAR (s[linear].level / level, 1.248, 0.004);
    EXPECT_GT (s[linear].aboveDb, -25.0);
    EXPECT_NEAR (s[linear].noiseDb, s[clean].noiseDb, 3.0);
}

TEST_F (ConverterTest, FewerBitsRaiseTheNoiseFloor)
{
    // "samplebits" at 0: 15 levels.
    const auto fine = renderAudio ({ "--seconds", "1.2", "--set", modeValue (variable), "--note", "60:100:0:1.1" }, "fine.wav");
    const auto coarse = renderAudio (
        { "--seconds", "1.2", "--set", modeValue (variable), "--set", "52=0", "--note", "60:100:0:1.1" }, "coarse.wav");
    const double f = AudioAnalysis::frequency (fine, 0, 11025, 16384, rate);
    EXPECT_GT (measure (coarse, f, 4000.0).noiseDb, measure (fine, f, 4000.0).noiseDb + 10.0);
}

namespace
{
struct StoredValue
{
    const char* element; // "program" or "multisample"
    const char* attribute;
    const char* value;
};
} // namespace

TEST_F (ConverterTest, StoredValuesOfAnySizePlayWithoutNaNOrHang)
{
    const auto base = dir.getChildFile ("base.state");
    ASSERT_TRUE (host ({ "--save-state", base.getFullPathName() }).succeeded());
    juce::MemoryBlock block;
    base.loadFileAsData (block);
    const auto original = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (original, nullptr);

    // A state whose first zone of layer A and whose program carry the given
    // attribute values, in every stretch mode (and one no build knows). The
    // state reader and the engine between them must keep every value
    // playable.
    auto stateWith = [&] (const std::vector<StoredValue>& values, const juce::String& stretchMode, const juce::String& name)
    {
        juce::XmlElement xml (*original);
        auto* program = xml.getChildByName ("programs")->getChildByName ("program");
        auto* zone = program->getChildByName ("samplelayer0")->getChildByName ("multisamples")->getChildByName ("multisample");
        zone->setAttribute ("stretchmode", stretchMode);
        for (const auto& v : values)
            (juce::String (v.element) == "program" ? program : zone)->setAttribute (v.attribute, v.value);
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (xml, out);
        const auto file = dir.getChildFile (name);
        file.replaceWithData (out.getData(), out.getSize());
        return file;
    };

    const std::vector<StoredValue> huge {
        { "program", "samplesamplerate", "1e30" },      { "program", "samplebits", "1e30" },
        { "program", "samplejitter", "1e30" },          { "program", "samplestretcha", "1e30" },
        { "program", "samplestretchsizea", "-1e30" },   { "multisample", "stretchvalue", "1e30" },
        { "multisample", "stretchgrainsize", "1e30" },  { "multisample", "graindensity", "1e30" },
        { "multisample", "grainpitchspread", "1e30" },  { "multisample", "grainpositionspread", "-1e30" },
        { "multisample", "grainstereospread", "1e30" }, { "multisample", "grainwindowtype", "-1e30" },
        { "multisample", "graindirection", "1e30" },    { "multisample", "grainrandomoctave", "1e30" },
    };
    std::vector<StoredValue> negative;
    for (auto v : huge)
    {
        v.value = juce::String (v.value).startsWith ("-") ? "1e30" : "-1e30";
        negative.push_back (v);
    }
    std::vector<StoredValue> notNumbers;
    for (auto v : huge)
    {
        v.value = "nan";
        notNumbers.push_back (v);
    }

    // Every stretch mode with each set, the converter mode taking turns
    // ("Variable", "Linear", "S 1000").
    const char* dacModes[] { "58=0", "58=0.2", "58=1" };
    int run = 0;
    for (const std::vector<StoredValue>* values : std::vector<const std::vector<StoredValue>*> { &huge, &negative, &notNumbers })
        for (const char* mode : { "0", "1", "2", "3", "77" })
        {
            const auto state = stateWith (*values, mode, "broken" + juce::String (run) + ".state");
            const char* dac = dacModes[run++ % 3];
            const auto audio = renderAudio (juce::StringArray { "--load-state", state.getFullPathName(), "--set", dac,
                                                                "--seconds", "0.5", "--note", "60:100:0:0.2", "--note",
                                                                "36:100:0.1:0.3", "--note", "96:100:0.2:0.2" },
                                            "broken.wav");
            ASSERT_GT (audio.getNumSamples(), 0) << run << " " << mode << " " << dac;
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << run << " " << mode << " " << dac << " at " << i;
        }
}
