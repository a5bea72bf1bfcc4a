/*
 * Drives a prepared core through an endless run of equal blocks, with setup and buffer allocation
 * kept outside the timed loop.
 */
#pragma once

#include <benchmark/benchmark.h>
#include "core/processor/KivCore.h"

// Renders blocks through the processor and reports the real-time factor:
// seconds of audio rendered per second of processing time.
inline void runProcessorBlocks (benchmark::State& state, KivCore& core, double rate, int blockSize,
                                const std::function<void (juce::MidiBuffer&, int64_t)>& midiForBlock = {})
{
    core.setRateAndBufferSizeDetails (rate, blockSize);
    core.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int64_t block = 0;
    for (auto _ : state)
    {
        buffer.clear();
        // The buffer arrives as the previous processBlock left it, so a callback that needs it
        // empty must clear it.
        if (midiForBlock)
            midiForBlock (midi, block);
        core.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    }
    const double audioSeconds = (double) state.iterations() * blockSize / rate;
    state.counters["frames/s"] = benchmark::Counter ((double) state.iterations() * blockSize, benchmark::Counter::kIsRate);
    // kIsRate divides by elapsed time: 1000 blocks of 512 at 44100 Hz are 11.6 s, so 0.5 s of
    // processing gives about 23.
    state.counters["realtime_x"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
