#include "engine/dsp/FilterHandler.h"
#include "engine/dsp/Lfo.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>
#include <vector>

// Cost of one voice filter per stereo frame, by model, with the cutoff swept
// by a slow triangle as modulation would, and the resonance at 0.6. The
// "checksum" counter is the sum of |output| of the last block: a speed change
// that also changes the sound shows there in the same run.
static void BM_FilterModel (benchmark::State& state)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    const int model = (int) state.range (0);
    constexpr int blockSize = 512;

    std::srand (42);
    FilterHandler filter;
    filter.setSampleRate (44100.0f);
    Lfo sweep (44100.0f);
    sweep.setRate (0.5f);

    std::vector<float> input (blockSize * 2);
    ParkMiller noise (12345);
    for (auto& x : input)
        x = noise.nextBipolar() * 0.5f;

    double checksum = 0.0;
    for (auto _ : state)
    {
        checksum = 0.0;
        for (int n = 0; n < blockSize; ++n)
        {
            float l = input[(size_t) (2 * n)], r = input[(size_t) (2 * n + 1)];
            filter.process (l, r, 0.55f + 0.3f * sweep.tick(), 0.6f, model);
            checksum += std::abs (l) + std::abs (r);
        }
        benchmark::DoNotOptimize (checksum);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = checksum;
}
BENCHMARK (BM_FilterModel)->DenseRange (0, FilterHandler::numModels - 1)->Unit (benchmark::kMicrosecond);

// The LFO alone, three per voice per frame.
static void BM_LfoTick (benchmark::State& state)
{
    Lfo lfo (44100.0f);
    lfo.setWaveform ((int) state.range (0));
    lfo.setRate (5.0f);
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (int n = 0; n < 512; ++n)
            sum += lfo.tick();
        benchmark::DoNotOptimize (sum);
    }
    state.SetItemsProcessed (state.iterations() * 512);
    state.counters["checksum"] = sum;
}
BENCHMARK (BM_LfoTick)->DenseRange (0, 4)->Unit (benchmark::kMicrosecond);
