#include <juce_audio_formats/juce_audio_formats.h>
#include "e2e/KivPluginTest.h"
#include "core/ParamIndex.h"

namespace PI = ParamIndex;

namespace
{
constexpr double rate = 44100.0;

juce::String setArg (int index, double normalised) { return juce::String (index) + "=" + juce::String (normalised, 9); }

struct EffectsTest : KivPluginTest
{
    // A stereo 32-bit float WAV of `seconds`, both channels the same.
    juce::File writeInput (const juce::String& name, double seconds, const std::function<float (int)>& sample)
    {
        const auto file = dir.getChildFile (name);
        const int frames = (int) (seconds * rate);
        juce::AudioBuffer<float> b (2, frames);
        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, sample (i));
        b.copyFrom (1, 0, b, 0, 0, frames);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (b, 0, frames);
        return file;
    }

    juce::File sine (double hz, double seconds = 1.5)
    {
        return writeInput ("sine" + juce::String (hz) + ".wav", seconds,
                           [hz] (int i)
                           { return 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate); });
    }

    // Single impulses of 0.5 at the given frames.
    juce::File impulses (const juce::String& name, double seconds, std::vector<int> at)
    {
        return writeInput (name, seconds, [at] (int i) { return std::find (at.begin(), at.end(), i) != at.end() ? 0.5f : 0.0f; });
    }

    static double gainDb (const juce::AudioBuffer<float>& out, int channel, double hz)
    {
        return 20.0 * std::log10 (AudioAnalysis::toneLevel (out, channel, 22050, 32768, rate, hz) / 0.25);
    }

    // Peak magnitude and where it is, within [from, to).
    static std::pair<int, float> peakIn (const juce::AudioBuffer<float>& b, int channel, int from, int to)
    {
        int at = from;
        const float* x = b.getReadPointer (channel);
        for (int i = from; i < to && i < b.getNumSamples(); ++i)
            if (std::fabs (x[i]) > std::fabs (x[at]))
                at = i;
        return { at, std::fabs (x[at]) };
    }

    // Sum of magnitudes within 1000 frames of a repeat.
    static double area (const juce::AudioBuffer<float>& b, int channel, int around)
    {
        double a = 0.0;
        for (int i = juce::jmax (0, around - 1000); i < around + 1000 && i < b.getNumSamples(); ++i)
            a += std::fabs (b.getSample (channel, i));
        return a;
    }

    static double energy (const juce::AudioBuffer<float>& b, int channel, int from, int to)
    {
        double e = 0.0;
        const float* x = b.getReadPointer (channel);
        for (int i = from; i < to && i < b.getNumSamples(); ++i)
            e += (double) x[i] * x[i];
        return e;
    }
};
} // namespace

TEST_F (EffectsTest, EqualiserAmountSpansTwelveDecibelsEachWayAtItsFrequency)
{
    const auto in = sine (3780.0);
    for (const auto& [amount, db] : { std::pair { 1.0, 12.0 }, std::pair { 0.0, -12.0 }, std::pair { 0.5, 0.0 } })
    {
        const auto out = renderAudio ({ "--in", in.getFullPathName(), "--set", setArg (PI::effecteq1enabled, 1), "--set",
                                        setArg (PI::effecteq1amount, amount) },
                                      "eq" + juce::String (amount) + ".wav");
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (gainDb (out, ch, 3780.0), db, 0.1) << "amount " << amount << " channel " << ch;
    }

    // Switched off, the band does nothing whatever its amount.
    const auto off = renderAudio ({ "--in", in.getFullPathName(), "--set", setArg (PI::effecteq1amount, 1.0) }, "eqoff.wav");
    EXPECT_NEAR (gainDb (off, 0, 3780.0), 0.0, 0.05);
}

TEST_F (EffectsTest, ReverbAtItsDefaultsScalesTheDrySignalByThreeQuarters)
{
    const int at = 22050;
    const auto in = impulses ("impulse.wav", 2.0, { at });
    const auto out = renderAudio ({ "--in", in.getFullPathName(), "--set", setArg (PI::effectreverbon, 1) }, "reverb.wav");
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (out.getSample (ch, at), 0.75f * 0.5f, 0.005f) << ch;
        // The wet part follows later, as a tail.
        EXPECT_GT (energy (out, ch, at + 2205, at + 44100), 1e-4) << ch;
    }

    const auto dry = renderAudio ({ "--in", in.getFullPathName() }, "dry.wav");
    EXPECT_NEAR (dry.getSample (0, at), 0.5f, 0.005f);
    EXPECT_LT (energy (dry, 0, at + 2205, at + 44100), 1e-6);
}

TEST_F (EffectsTest, DelayAtItsDefaultsEchoesAfterAQuarterSecondEachRepeatHalfTheLast)
{
    // The impulse comes after the delay's time smoother has settled.
    const int at = 44100;
    const auto in = impulses ("impulse.wav", 2.5, { at });
    const auto out = renderAudio ({ "--in", in.getFullPathName(), "--set", setArg (PI::effectdelayon, 1) }, "delay.wav");

    for (int ch = 0; ch < 2; ++ch)
    {
        // Echoes about 0.26 s apart (the time spread moves the two channels
        // slightly apart from each other).
        const auto [first, firstLevel] = peakIn (out, ch, at + 2205, at + 17640);
        const auto [second, secondLevel] = peakIn (out, ch, first + 2205, first + 17640);
        EXPECT_NEAR ((first - at) / rate, 0.26, 0.03) << ch;
        EXPECT_NEAR ((second - first) / rate, (first - at) / rate, 0.002) << ch;

        // Each repeat carries about half the one before. The feedback
        // low-pass spreads every repeat a little, so the repeats are weighed
        // by their whole area, not their peaks.
        const auto [third, thirdLevel] = peakIn (out, ch, second + 2205, second + 17640);
        EXPECT_GT (firstLevel, 0.05f) << ch;
        EXPECT_LT (secondLevel, firstLevel) << ch;
        EXPECT_LT (thirdLevel, secondLevel) << ch;
        EXPECT_NEAR (area (out, ch, second) / area (out, ch, first), 0.5, 0.05) << ch;
        EXPECT_NEAR (area (out, ch, third) / area (out, ch, second), 0.5, 0.05) << ch;
    }
}

TEST_F (EffectsTest, SyncedDelayFollowsTheHostTempo)
{
    // Synced, the default time is a dotted quarter: 0.75 s at 120 bpm.
    const int at = 44100;
    const auto in = impulses ("impulse.wav", 4.0, { at });
    for (const auto& [tempo, seconds] : { std::pair { 120.0, 0.75 }, std::pair { 90.0, 1.0 } })
    {
        const auto out = renderAudio ({ "--in", in.getFullPathName(), "--tempo", juce::String (tempo), "--set",
                                        setArg (PI::effectdelayon, 1), "--set", setArg (PI::effectdelaysync, 1) },
                                      "synced" + juce::String ((int) tempo) + ".wav");
        // The echo on the right (the left one is shortened by the spread).
        const auto [echo, level] = peakIn (out, 1, at + 4410, at + (int) (1.5 * rate));
        EXPECT_GT (level, 0.05f);
        EXPECT_NEAR ((echo - at) / rate, seconds, 0.03) << tempo;
    }
}

TEST_F (EffectsTest, ChorusOnePassesSevenTenthsDirectlyWithOppositeModulation)
{
    // An impulse every 50 ms; each comes out at 0.7 at once, and its wet
    // copy follows after the line's current delay, which sweeps in opposite
    // directions on the two channels.
    const int spacing = 2205;
    std::vector<int> at;
    for (int i = 1; i < 80; ++i)
        at.push_back (i * spacing);
    const auto in = impulses ("impulses.wav", 4.0, at);
    const auto out = renderAudio (
        { "--in", in.getFullPathName(), "--set", setArg (PI::chorusenabled, 1), "--set", setArg (PI::chorusone, 1) },
        "chorus.wav");

    std::vector<double> delayL, delayR;
    for (int i = 20; i < 79; ++i)
    {
        const int t = at[(size_t) i];
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (out.getSample (ch, t), 0.7f * 0.5f, 0.01f) << "impulse " << i << " channel " << ch;
        delayL.push_back (peakIn (out, 0, t + 10, t + 300).first - t);
        delayR.push_back (peakIn (out, 1, t + 10, t + 300).first - t);
    }

    // Both sweep (between 0.7 and 4.9 ms) ...
    const auto [loL, hiL] = std::minmax_element (delayL.begin(), delayL.end());
    EXPECT_GT (*hiL - *loL, 0.002 * rate);
    EXPECT_GE (*loL, 0.0006 * rate);
    EXPECT_LE (*hiL, 0.0052 * rate);
    // ... against each other: their sum stays nearly constant.
    double meanL = 0.0, meanR = 0.0;
    for (size_t i = 0; i < delayL.size(); ++i)
    {
        meanL += delayL[i];
        meanR += delayR[i];
    }
    meanL /= (double) delayL.size();
    meanR /= (double) delayR.size();
    double cov = 0.0, varL = 0.0, varR = 0.0;
    for (size_t i = 0; i < delayL.size(); ++i)
    {
        cov += (delayL[i] - meanL) * (delayR[i] - meanR);
        varL += (delayL[i] - meanL) * (delayL[i] - meanL);
        varR += (delayR[i] - meanR) * (delayR[i] - meanR);
    }
    EXPECT_LT (cov / std::sqrt (varL * varR), -0.95);
}
