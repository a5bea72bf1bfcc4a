#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/KivSampleLoader.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"
#include "tests/support/KivTestFixtures.h"

namespace voicetest
{
using kivtest::NoSuspension;
using kivtest::ShellProcessor;

// A sample record built in memory: interleaved frames plus the overlap
// floats, as the file reader leaves them.
inline SampleData* makeRecord (SampleDataContainer& store, const juce::String& name, int frames,
                               const std::function<float (int frame, int channel)>& value, float rate)
{
    SampleData* record = store.create (name);
    record->audio.clear();
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            record->audio.push_back (value (i, c));
    record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
    record->samplerate = rate;
    return record;
}

inline void link (MappedSample& m, SampleData& record)
{
    m.sampleData = &record;
    m.length = record.getNumFrames();
    m.sampleRate = record.samplerate;
    m.url = record.url;
    m.startsample = 0;
    m.endsample = m.length - 1;
    m.loopstartsample = 0;
    m.loopendsample = m.length - 1;
}

// Mapping rate at which one cycle of `period` frames sounds at `hz`.
inline float rateFor (float hz, int period) { return hz * (float) period; }

// The whole engine on a shell processor, with synthetic zones.
struct EngineRig
{
    // Without keepDefaultZones the loader's default zones are removed, so
    // each test plays only the zones it adds.
    explicit EngineRig (float sampleRate = 44100.0f, bool keepDefaultZones = false)
    {
        if (! keepDefaultZones)
            loader.sampleDataContainer->clear();
        engine = std::make_unique<SynthEngine> (paramHelper, params, nullptr, nullptr, &loader, sampleRate);
        engine->prepare (sampleRate);
        // Taking the voice-count parameters at construction asks for a stop
        // of all voices; the first frame consumes it.
        render (1);
    }

    ~EngineRig() { engine.reset(); }

    SampleDataContainer& store() { return *loader.sampleDataContainer; }
    ManualVoiceController& voices() { return engine->getVoiceController(); }

    // Sets a parameter through the tree, as the host would (value in its own range).
    void set (int index, float value)
    {
        auto* p = params.getParameter (index);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // A looping sine zone on `layer`: `period` frames per cycle, sounding at
    // `hz` at its root key.
    MappedSample& addSineZone (int layer, float hz = 261.6256f, int period = 100, int cycles = 4)
    {
        const int frames = period * cycles;
        auto* record = makeRecord (
            store(), "sine" + juce::String (layer) + "-" + juce::String (store().sampleDataList.size()), frames,
            [period] (int i, int) { return 0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * i / period); },
            rateFor (hz, period));
        auto& m = *store().addNewMapping (layer);
        link (m, *record);
        m.loopenabled = true;
        return m;
    }

    // A constant (DC-free after the blockers only slowly) level zone: a
    // square of `period` frames, looping.
    MappedSample& addSquareZone (int layer, int period = 50)
    {
        auto* record = makeRecord (
            store(), "square" + juce::String (store().sampleDataList.size()), period * 8,
            [period] (int i, int) { return (i % period) < period / 2 ? 0.5f : -0.5f; }, 44100.0f);
        auto& m = *store().addNewMapping (layer);
        link (m, *record);
        m.loopenabled = true;
        return m;
    }

    struct Frames
    {
        std::vector<float> left, right;
    };

    Frames render (int frames)
    {
        Frames f;
        f.left.resize ((size_t) frames);
        f.right.resize ((size_t) frames);
        if (frames > 0)
            engine->processBlock (f.left.data(), f.right.data(), frames);
        return f;
    }

    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper { params, 44100.0f };
    NoSuspension suspension;
    KivAudioDataLoader loader { suspension, &paramHelper };
    std::unique_ptr<SynthEngine> engine;
};

// Frequency of a signal from its rising zero crossings (linear interpolation).
inline double measureFrequency (const std::vector<float>& x, size_t from, size_t to, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings < 1)
        return 0.0;
    return sampleRate * crossings / (last - first);
}

inline double cents (double f, double reference) { return 1200.0 * std::log2 (f / reference); }

inline float peak (const std::vector<float>& x, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        p = std::max (p, std::fabs (x[i]));
    return p;
}
} // namespace voicetest
