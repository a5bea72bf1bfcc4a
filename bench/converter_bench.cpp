#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/KivDacResampler.h"
#include "engine/KivStretch.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/KivSampleLoader.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"
#include "tests/support/KivTestFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <memory>
#include <xmmintrin.h>

// Cost of a layer's playback chain per frame: each converter mode with the
// stretch off, each stretch mode (cyclic, intelligent, grain with 24 grain
// slots) behind the "Variable" converter, at 44.1 and 96 kHz. Then the worst
// case of the engine: 12 voices, 4 layers, grains on every layer. Counters:
// ns per voice-layer-frame, the real-time factor of the engine case and a
// checksum of a fixed stretch of output rendered before the timed part, so
// a speed change that also changes the sound shows in the same run.
namespace
{
constexpr int blockSize = 512;

// Flush-to-zero and denormals-are-zero, as the audio callback sets them.
struct FlushDenormals
{
    FlushDenormals() { _mm_setcsr (saved | 0x8040); }
    ~FlushDenormals() { _mm_setcsr (saved); }
    unsigned saved = _mm_getcsr();
};

using kivtest::NoSuspension;
using kivtest::ShellProcessor;

// One second of a saw at 44.1 kHz, 168 frames per cycle, looping.
void fillSaw (SampleData& record)
{
    record.audio.clear();
    for (int i = 0; i < 44100; ++i)
    {
        const float phase = (float) (i % 168) / 168.0f;
        record.audio.push_back (0.5f - phase);
        record.audio.push_back (phase - 0.5f);
    }
    record.overlapSamples = KivSampleLoader::addOverlapSamples (&record.audio);
    record.samplerate = 44100.0f;
}

void linkLooping (MappedSample& m, SampleData& record, int stretchMode)
{
    m.sampleData = &record;
    m.length = record.getNumFrames();
    m.sampleRate = record.samplerate;
    m.startsample = m.loopstartsample = 0;
    m.endsample = m.loopendsample = m.length - 1;
    m.loopenabled = true;
    m.stretchmode = stretchMode;
    // Grains: densest start rate, a Hann window and every random draw in use.
    m.graindensity = 1.0f;
    m.grainwindowtype = 1.0f;
    m.grainpitchspread = 0.2f;
    m.grainpositionspread = 0.2f;
    m.grainstereospread = 0.5f;
    m.grainrandomoctave = 0.3f;
    m.graindirection = 0.3f;
}

// A converter with its stretch engine, driven a frame at a time: a burst
// whenever the last one is used up, then its next frame.
void layerChain (benchmark::State& state)
{
    FlushDenormals ftz;
    const auto mode = (ResamplerMode) state.range (0);
    const int stretchMode = (int) state.range (1);
    const float rate = (float) state.range (2);

    ShellProcessor shell;
    Params params { shell };
    ParamHelper helper { params, rate };
    helper.sampleRate = rate;
    // A 22.05 kHz converter where the mode reads "samplesamplerate".
    helper.effectiveValues[ParamIndex::samplesamplerate] = 22050.0f;
    helper.effectiveValues[ParamIndex::samplejitter] = 0.1f;

    SampleData record;
    fillSaw (record);
    MappedSample zone;
    linkLooping (zone, record, stretchMode);

    KivStretch stretch (&helper, 0, 0, rate);
    stretch.setSampleRate (rate);
    stretch.intitialize ((int) rate, 27);
    KivDacResampler dac (&stretch, helper, 1);
    dac.setSampleRate (rate);

    const float ratio = 1.1892071f; // three semitones up
    const float s = stretchMode != 0 ? 0.8f : 1.0f;
    dac.setNoteOn (&zone, ratio, mode);

    auto frame = [&]
    {
        if (dac.isEmpty())
            dac.produceBurst (ratio, s);
        float l = 0.0f, r = 0.0f;
        dac.addNextFrame (&l, &r);
        return std::abs (l) + std::abs (r);
    };

    for (int i = 0; i < 8 * blockSize; ++i)
        frame();
    double checksum = 0.0;
    for (int i = 0; i < 64 * blockSize; ++i)
        checksum += frame();

    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += frame();
        benchmark::DoNotOptimize (sum);
    }

    state.counters["ns_per_voice_layer_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = checksum;
}

// The whole engine with every voice and layer in grain mode.
void engineGrains (benchmark::State& state)
{
    FlushDenormals ftz;
    const int numVoices = (int) state.range (0);
    const float rate = (float) state.range (1);
    constexpr int numLayers = 4;

    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper { params, rate };
    NoSuspension suspension;
    KivAudioDataLoader loader { suspension, &paramHelper };

    auto& store = *loader.sampleDataContainer;
    store.clear();
    for (int layer = 0; layer < numLayers; ++layer)
    {
        SampleData* record = store.create ("bench-grain-saw-" + juce::String (layer));
        fillSaw (*record);
        linkLooping (*store.addNewMapping (layer), *record, 3);
    }

    auto engine = std::make_unique<SynthEngine> (paramHelper, params, nullptr, nullptr, &loader, rate);
    engine->prepare (rate);
    auto set = [&] (int index, float value)
    {
        auto* p = params.getParameter (index);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    set (ParamIndex::numvoices, 11.0f);
    for (int index :
         { ParamIndex::sampleenableda, ParamIndex::sampleenabledb, ParamIndex::sampleenabledc, ParamIndex::sampleenabledd })
        set (index, 1.0f);
    float l = 0.0f, r = 0.0f;
    engine->processBlock (&l, &r, 1); // consumes the stop request of the voice-count change
    for (int v = 0; v < numVoices; ++v)
        engine->getVoiceController().setNoteOn (1, 48 + 2 * v, 1.0f);

    // Blocks as the processor renders them between MIDI events.
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    auto render = [&]
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        engine->processBlock (left.data(), right.data(), blockSize);
    };

    for (int b = 0; b < 8; ++b)
        render();
    double checksum = 0.0;
    for (int b = 0; b < 16; ++b)
    {
        render();
        for (int i = 0; i < blockSize; ++i)
            checksum += std::abs (left[(size_t) i]) + std::abs (right[(size_t) i]);
    }

    for (auto _ : state)
    {
        render();
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += left[(size_t) i];
        benchmark::DoNotOptimize (sum);
    }

    const double frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_voice_layer_frame"] = benchmark::Counter (frames * numVoices * numLayers,
                                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
    state.counters["voices_rendered"] = engine->getVoiceController().playedVoiceCount;
    state.counters["checksum"] = checksum;
}
} // namespace

// Converter modes 0..5 with the stretch off.
BENCHMARK (layerChain)
    ->ArgNames ({ "dacmode", "stretch", "rate" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 0 }, { 44100, 96000 } })
    ->Unit (benchmark::kMicrosecond);

// Stretch modes behind "Variable" (and grain mode behind "Linear", which reads
// the grains at the full pitch step).
BENCHMARK (layerChain)
    ->Name ("stretchChain")
    ->ArgNames ({ "dacmode", "stretch", "rate" })
    ->ArgsProduct ({ { 0 }, { 1, 2, 3 }, { 44100, 96000 } })
    ->Args ({ 1, 3, 44100 })
    ->Args ({ 1, 3, 96000 })
    ->Unit (benchmark::kMicrosecond);

// Worst case: 12 voices, 4 layers, grains everywhere.
BENCHMARK (engineGrains)
    ->ArgNames ({ "voices", "rate" })
    ->Args ({ 1, 44100 })
    ->Args ({ 12, 44100 })
    ->Args ({ 12, 96000 })
    ->Unit (benchmark::kMicrosecond);
