#pragma once

#include "unit/samples/SampleTestSupport.h"
#include "samples/MissingSamples.h"

namespace filestest
{
using namespace sampletest;

// Frame i of a ramp fixture: left i * 1e-6, right the negative. Exact in a
// 32-bit float WAV, so a played frame tells which frame of the file it was.
inline float rampValue (juce::int64 frame) { return (float) ((double) frame * 1.0e-6); }

// A 32-bit float WAV holding the ramp (`frames` frames, stereo unless mono).
inline juce::File writeRampWav (const juce::File& file, int frames, double rate = 44100.0, bool mono = false)
{
    juce::AudioBuffer<float> buffer (mono ? 1 : 2, frames);
    for (int i = 0; i < frames; ++i)
    {
        buffer.setSample (0, i, rampValue (i));
        if (! mono)
            buffer.setSample (1, i, -rampValue (i));
    }

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// A 16-bit WAV of a sine whose pitch depends on `seed`, so two fixtures never
// hold the same audio.
inline juce::File writeToneWav (const juce::File& file, int frames, int seed = 1, int channels = 2)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * (float) (seed + c) * (float) i));

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100, (unsigned) channels, 16, {}, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// Runs the message loop until the loader's job thread is idle.
inline bool waitForJobs (KivAudioDataLoader& loader, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while ((loader.threadPool->getNumJobs() > 0) && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return loader.threadPool->getNumJobs() == 0;
}

// Holds a loader's job thread until released, so tests can queue behind it.
struct JobBlocker
{
    explicit JobBlocker (KivAudioDataLoader& loader)
    {
        // The job may still be waking from its wait when the blocker is gone:
        // the events it uses live as long as the job.
        auto events = state;
        loader.threadPool->addJob (
            [events]
            {
                events->started.signal();
                events->go.wait (20000);
            });
        state->started.wait (10000);
    }
    ~JobBlocker() { release(); }
    void release() { state->go.signal(); }

    struct Events
    {
        juce::WaitableEvent started, go;
    };
    std::shared_ptr<Events> state = std::make_shared<Events>();
};

// Captures the boxes instead of showing them.
struct RecordingPresenter final : IMissingSampleBoxPresenter
{
    struct Shown
    {
        MissingSamples::WarningBox box;
        std::function<void (int)> onButton;
    };

    explicit RecordingPresenter (std::vector<Shown>& s) : shown (s) {}

    void show (const MissingSamples::WarningBox& box, std::function<void (int)> onButton) override
    {
        shown.push_back ({ box, std::move (onButton) });
    }

    std::vector<Shown>& shown;
};

// A player with a loader on a recording processor.
struct TestPlayer
{
    Engine engine;
    FakeProcessor processor;
    KivAudioDataLoader loader { processor, engine.paramHelper };

    SampleDataContainer& store() { return *loader.sampleDataContainer; }

    // A zone on `layer` loaded from `file` (or left with `url` and no audio).
    MappedSample* zone (int layer, const juce::String& url, bool load = true)
    {
        auto* m = loader.addMapping (layer);
        m->url = url;
        if (load)
            loader.loadSampleOrRomAsync (url, m, false, true);
        return m;
    }
};
} // namespace filestest
