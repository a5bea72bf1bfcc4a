#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/KivSampleLoader.h"
#include "samples/SampleDataContainer.h"
#include "tests/support/KivTestFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>

// Render cost of the voices at 44.1 kHz (and 12 x 4 also at 96 kHz): held
// notes on 1, 5 and 12 voices with 1 or 4 layers, each layer a looping saw zone played through the
// default converter mode. Counters: ns per voice-layer-frame, the real-time
// factor (seconds of audio per second of CPU) and a checksum of a fixed
// stretch of output, so a speed change that also changes the sound shows in
// the same run.
namespace
{
constexpr float zoneRate = 44100.0f;
constexpr int blockSize = 512;

using kivtest::NoSuspension;
using kivtest::ShellProcessor;

struct Rig
{
    Rig (int layers, float hostRate) : rate (hostRate)
    {
        auto& store = *loader.sampleDataContainer;
        store.clear();
        for (int layer = 0; layer < 4; ++layer)
        {
            // One second of a band-limited-ish saw, 168 frames per cycle.
            SampleData* record = store.create ("bench-saw-" + juce::String (layer));
            record->audio.clear();
            for (int i = 0; i < 44100; ++i)
            {
                const float phase = (float) (i % 168) / 168.0f;
                record->audio.push_back (0.5f - phase);
                record->audio.push_back (phase - 0.5f);
            }
            record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
            record->samplerate = zoneRate;

            auto& m = *store.addNewMapping (layer);
            m.sampleData = record;
            m.length = record->getNumFrames();
            m.sampleRate = zoneRate;
            m.endsample = m.loopendsample = m.length - 1;
            m.loopenabled = true;
        }

        engine = std::make_unique<SynthEngine> (paramHelper, params, nullptr, nullptr, &loader, rate);
        engine->prepare (rate);
        set (ParamIndex::numvoices, 11.0f);
        const int enabled[] = { ParamIndex::sampleenableda, ParamIndex::sampleenabledb, ParamIndex::sampleenabledc,
                                ParamIndex::sampleenabledd };
        for (int layer = 0; layer < 4; ++layer)
            set (enabled[layer], layer < layers ? 1.0f : 0.0f);
        float l = 0.0f, r = 0.0f;
        engine->processBlock (&l, &r, 1); // consumes the stop request of the voice-count change
    }

    void set (int index, float value)
    {
        auto* p = params.getParameter (index);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float rate;
    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper { params, rate };
    NoSuspension suspension;
    KivAudioDataLoader loader { suspension, &paramHelper };
    std::unique_ptr<SynthEngine> engine;
};

void voices (benchmark::State& state)
{
    const int numVoices = (int) state.range (0);
    const int numLayers = (int) state.range (1);
    const float rate = (float) state.range (2);
    Rig rig (numLayers, rate);
    for (int v = 0; v < numVoices; ++v)
        rig.engine->getVoiceController().setNoteOn (1, 48 + 2 * v, 1.0f);

    // Blocks as the processor renders them between MIDI events.
    float left[blockSize], right[blockSize];
    auto render = [&]
    {
        std::fill (std::begin (left), std::end (left), 0.0f);
        std::fill (std::begin (right), std::end (right), 0.0f);
        rig.engine->processBlock (left, right, blockSize);
    };

    // Warm-up: the note starts and volume ramps are over.
    for (int b = 0; b < 4; ++b)
        render();

    // Fingerprint of a fixed stretch of output, before the timed part (whose
    // length depends on the iteration count).
    double checksum = 0.0;
    for (int b = 0; b < 16; ++b)
    {
        render();
        for (int i = 0; i < blockSize; ++i)
            checksum += std::abs (left[i]) + std::abs (right[i]);
    }

    for (auto _ : state)
    {
        render();
        float sum = 0.0f;
        for (int i = 0; i < blockSize; ++i)
            sum += left[i];
        benchmark::DoNotOptimize (sum);
    }

    const double frames = (double) state.iterations() * blockSize;
    state.counters["ns_per_voice_layer_frame"] = benchmark::Counter (frames * numVoices * numLayers,
                                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter (frames / rate, benchmark::Counter::kIsRate);
    state.counters["voices_rendered"] = rig.engine->getVoiceController().playedVoiceCount;
    state.counters["checksum"] = checksum;
}
} // namespace

BENCHMARK (voices)
    ->ArgNames ({ "voices", "layers", "rate" })
    ->Args ({ 1, 1, 44100 })
    ->Args ({ 1, 4, 44100 })
    ->Args ({ 5, 1, 44100 })
    ->Args ({ 5, 4, 44100 })
    ->Args ({ 12, 1, 44100 })
    ->Args ({ 12, 4, 44100 })
    ->Args ({ 12, 4, 96000 })
    ->Unit (benchmark::kMicrosecond);
