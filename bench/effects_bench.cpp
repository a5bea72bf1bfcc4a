#include "engine/dsp/ChorusEngine.h"
#include "engine/dsp/DelayEngine.h"
#include "engine/dsp/KivReverb.h"
#include "engine/dsp/PeakEq.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

// Cost of each global effect per stereo frame at 44.1 and 96 kHz, on noise,
// with the sections switched on. The "checksum" counter is the sum of
// |output| of the last block: a speed change that also changes the sound
// shows there in the same run.
namespace
{
constexpr int blockSize = 512;

std::vector<float> noiseBlock()
{
    std::vector<float> input (blockSize * 2);
    ParkMiller noise (12345);
    for (auto& x : input)
        x = noise.nextBipolar() * 0.5f;
    return input;
}

template <typename Process>
void runBlocks (benchmark::State& state, Process&& process)
{
    const auto input = noiseBlock();
    double checksum = 0.0;

    // Warm-up: smoothers settle and the lines fill, as in steady playing.
    for (int b = 0; b < 200; ++b)
        for (int n = 0; n < blockSize; ++n)
        {
            float l = input[(size_t) (2 * n)], r = input[(size_t) (2 * n + 1)];
            process (l, r);
        }

    for (auto _ : state)
    {
        checksum = 0.0;
        for (int n = 0; n < blockSize; ++n)
        {
            float l = input[(size_t) (2 * n)], r = input[(size_t) (2 * n + 1)];
            process (l, r);
            checksum += std::abs (l) + std::abs (r);
        }
        benchmark::DoNotOptimize (checksum);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = checksum;
}
} // namespace

// The equaliser section: peaking band (amount 1 at 3780 Hz) and high-pass.
static void BM_Equaliser (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    const auto rate = (float) state.range (0);
    PeakEq band (rate);
    KivSvfStereo highPass;
    highPass.rateRatio = std::min (1.0f, 44100.0f / rate);
    EqualiserSettings s;
    s.gain = 1.0f;
    s.highPassCutoff = 0.001f;
    runBlocks (state, [&] (float& l, float& r) { processEqualiser (band, highPass, l, r, s); });
}
BENCHMARK (BM_Equaliser)->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);

// Both chorus stages on.
static void BM_Chorus (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    ChorusEngine chorus ((float) state.range (0));
    chorus.setStageSwitch (0, true);
    chorus.setStageSwitch (1, true);
    runBlocks (state, [&] (float& l, float& r) { chorus.process (l, r); });
}
BENCHMARK (BM_Chorus)->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);

// The delay at its defaults, and with the time modulated and spread.
static void BM_Delay (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    DelayEngine delay ((float) state.range (0));
    DelayEngine::Settings s;
    if (state.range (1) != 0)
    {
        s.depth = 0.002f;
        s.rate = 3.0f;
        s.spread = 0.3f;
        s.low = 0.4f;
        s.high = 0.2f;
    }
    runBlocks (state, [&] (float& l, float& r) { delay.process (l, r, s); });
}
BENCHMARK (BM_Delay)->ArgsProduct ({ { 44100, 96000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

// The reverb at its defaults, and at the largest size with a full pre-delay.
static void BM_Reverb (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    KivReverb reverb ((float) state.range (0));
    reverb.seedModulators (4242);
    KivReverb::Settings s;
    s.size = 0.81726f;
    if (state.range (1) != 0)
    {
        s.size = 1.0f;
        s.delay = 1.0f;
        s.high = 0.3f;
        s.low = 0.6f;
    }
    runBlocks (state, [&] (float& l, float& r) { reverb.process (l, r, s); });
}
BENCHMARK (BM_Reverb)->ArgsProduct ({ { 44100, 96000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

// The whole chain: equaliser, chorus, delay, reverb.
static void BM_EffectChain (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    const auto rate = (float) state.range (0);
    PeakEq band (rate);
    KivSvfStereo highPass;
    highPass.rateRatio = std::min (1.0f, 44100.0f / rate);
    ChorusEngine chorus (rate);
    chorus.setStageSwitch (0, true);
    chorus.setStageSwitch (1, true);
    DelayEngine delay (rate);
    KivReverb reverb (rate);
    reverb.seedModulators (4242);
    const EqualiserSettings eq;
    const DelayEngine::Settings ds;
    KivReverb::Settings rs;
    rs.size = 0.81726f;
    runBlocks (state,
               [&] (float& l, float& r)
               {
                   processEqualiser (band, highPass, l, r, eq);
                   chorus.process (l, r);
                   delay.process (l, r, ds);
                   reverb.process (l, r, rs);
               });
}
BENCHMARK (BM_EffectChain)->Arg (44100)->Arg (96000)->Unit (benchmark::kMicrosecond);

// A rate change seen on the audio thread: lines emptied and re-sized inside
// the reserved room, no allocation. This is the worst single-frame cost.
static void BM_EffectsRateChange (benchmark::State& state)
{
    ChorusEngine chorus (44100.0f);
    DelayEngine delay (44100.0f);
    KivReverb reverb (44100.0f);
    const auto rate = (float) state.range (0);
    for (auto _ : state)
    {
        chorus.setUpChorus (rate);
        delay.setSampleRate (rate);
        reverb.setSampleRate (rate);
        benchmark::DoNotOptimize (delay.leftLine.buffer.data());
    }
}
BENCHMARK (BM_EffectsRateChange)->Arg (44100)->Arg (96000)->Arg (192000)->Unit (benchmark::kMicrosecond);
