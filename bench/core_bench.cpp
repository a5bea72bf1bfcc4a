#include "ProcessorBench.h"

// The per-frame overhead baseline: an idle instrument at 44.1 kHz, 512-frame blocks.
static void BM_ProcessBlockIdle (benchmark::State& state)
{
    KivCore core;
    runProcessorBlocks (state, core, 44100.0, 512);
}
BENCHMARK (BM_ProcessBlockIdle)->Unit (benchmark::kMicrosecond);
