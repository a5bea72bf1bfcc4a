#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/SampleDataContainer.h"
#include "tests/support/KivTestFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// Cost of one modulation-matrix evaluation of one voice (what the render
// loop pays per voice and frame): the 23 sources with their three LFO ticks
// and smoothers, then the entries. Configurations: no entry routed, all ten
// entries routed (two of them onto other entries' amounts, so the second
// pass runs), and ten with every entry in the second pass's reach. Counters:
// ns per voice-frame and a checksum of the offsets written, so a speed
// change that also changes the result shows in the same run.
namespace
{
namespace PI = ParamIndex;

using kivtest::NoSuspension;
using kivtest::ShellProcessor;

struct Entry
{
    int source, destination;
    float amount;
};

struct MatrixRig
{
    explicit MatrixRig (std::initializer_list<Entry> entries)
    {
        loader.sampleDataContainer->clear();
        engine = std::make_unique<SynthEngine> (paramHelper, params, nullptr, nullptr, &loader, 44100.0f);
        int i = 0;
        for (const auto& e : entries)
        {
            paramHelper.modMatrixSources[i] = (int16_t) e.source;
            paramHelper.modMatrixDestinations[i] = (int16_t) e.destination;
            paramHelper.matrixConfigurationChanged();
            params.getParameter (PI::mod_amount_index_start + i)->setValueNotifyingHost (e.amount);
            ++i;
        }
        // Moving sources: LFOs at audible-ish rates.
        params.getParameter (PI::lforate1)->setValueNotifyingHost (0.4f);
        params.getParameter (PI::lforate2)->setValueNotifyingHost (0.3f);
        params.getParameter (PI::lfowaveform3)->setValueNotifyingHost (0.25f); // saw
        auto& v = voice();
        v.velocity = 0.8f;
        v.pressure = 0.5f;
        v.timbre = -0.25f;
    }

    ~MatrixRig() { engine.reset(); }

    SynthVoice& voice() { return engine->getVoiceController().getVoice (0); }

    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper { params, 44100.0f };
    NoSuspension suspension;
    KivAudioDataLoader loader { suspension, &paramHelper };
    std::unique_ptr<SynthEngine> engine;
};

void runMatrix (benchmark::State& state, MatrixRig& rig)
{
    auto& v = rig.voice();
    const auto& ph = rig.paramHelper;

    // The checksum comes from a fixed stretch on the fresh rig, before the
    // timed loop (whose length varies) moves the LFOs on.
    double checksum = 0.0;
    for (int i = 0; i < 1000; ++i)
    {
        v.updateModMatrix (0.001f * (float) i, 0.5f, 0.25f);
        for (float o : ph.modulationOffsets)
            checksum += o;
    }

    float env = 0.0f;
    for (auto _ : state)
    {
        env = env < 1.0f ? env + 1.0e-4f : 0.0f;
        v.updateModMatrix (env, 1.0f - env, 0.5f * env);
        benchmark::DoNotOptimize (ph.modulationOffsets);
    }

    state.counters["ns_per_voice_frame"] = benchmark::Counter ((double) state.iterations(),
                                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["checksum"] = checksum;
}
} // namespace

static void BM_ModMatrix_NoEntries (benchmark::State& state)
{
    MatrixRig rig ({});
    runMatrix (state, rig);
}
BENCHMARK (BM_ModMatrix_NoEntries);

static void BM_ModMatrix_TenEntries (benchmark::State& state)
{
    MatrixRig rig ({
        { 0, PI::volume, 0.6f },                      // ENV1
        { 1, PI::filtercutoff, 0.8f },                // ENV2
        { 3, PI::mastertune, 0.55f },                 // LFO1
        { 4, PI::samplepana, 0.7f },                  // LFO2
        { 5, PI::lforate1, 0.52f },                   // LFO3
        { 6, PI::filterresonance, 0.6f },             // VEL
        { 22, PI::samplevolumea, 0.9f },              // MPE P
        { 21, PI::effecteq1freq, 0.4f },              // MPE T
        { 8, PI::mod_amount_index_start + 2, 0.7f },  // MW onto entry 2's amount
        { 10, PI::mod_amount_index_start + 1, 0.3f }, // RND1 onto entry 1's amount
    });
    runMatrix (state, rig);
}
BENCHMARK (BM_ModMatrix_TenEntries);

static void BM_ModMatrix_TenEntriesFiveOnAmounts (benchmark::State& state)
{
    MatrixRig rig ({
        { 0, PI::volume, 0.6f },
        { 1, PI::filtercutoff, 0.8f },
        { 3, PI::mastertune, 0.55f },
        { 4, PI::samplepana, 0.7f },
        { 5, PI::sampletunea, 0.52f },
        { 6, PI::mod_amount_index_start + 0, 0.6f },
        { 7, PI::mod_amount_index_start + 1, 0.9f },
        { 8, PI::mod_amount_index_start + 2, 0.4f },
        { 9, PI::mod_amount_index_start + 3, 0.7f },
        { 16, PI::mod_amount_index_start + 4, 0.3f },
    });
    runMatrix (state, rig);
}
BENCHMARK (BM_ModMatrix_TenEntriesFiveOnAmounts);
