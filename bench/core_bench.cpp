#include "ProcessorBench.h"

// The per-frame overhead baseline: an idle instrument at 44.1 kHz, 512-frame blocks.
static void BM_ProcessBlockIdle (benchmark::State& state)
{
    KivCore core;
    runProcessorBlocks (state, core, 44100.0, 512);
}
BENCHMARK (BM_ProcessBlockIdle)->Unit (benchmark::kMicrosecond);

// Instantiation as a host does it: build the processor (the default sound
// included) and prepare it at 48 kHz. The built-in waves are made once per
// process, so every iteration after the first shows what a further instance
// costs; the first instance's extra is in the load time of the plug-in.
static void BM_Instantiate (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto core = std::make_unique<KivCore>();
        core->setRateAndBufferSizeDetails (48000.0, 512);
        core->prepareToPlay (48000.0, 512);
        benchmark::DoNotOptimize (core.get());
        state.PauseTiming();
        core.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_Instantiate)->Unit (benchmark::kMillisecond);
