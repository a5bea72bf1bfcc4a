#pragma once

#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/shell/KivLookAndFeel.h"

// Kept apart from the other editor tests' helpers of the same binary.
namespace layerviews
{
// A short stereo WAV file of `frames` frames.
inline juce::File writeWav (const juce::File& file, int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.02f * (float) i));
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// A fresh folder under the temporary folder, deleted with the object.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("layer-views").getNonexistentSibling();
};

// A processor whose layers the test fills with zones of its own, with audio
// made in memory (no file is read).
struct LayerViewsFixture : ::testing::Test
{
    KivCore core;

    void SetUp() override
    {
        auto* properties = core.getKivProperties();
        properties->setProperty (properties->scaleKey, "1.0");
        juce::LookAndFeel::setDefaultLookAndFeel (KivLookAndFeel::getInstance());
        KivLookAndFeel::getInstance()->applyColourScheme (*properties);
        for (int layer = 0; layer < 4; ++layer)
            clearLayer (layer);
    }

    void TearDown() override { pumpMessages (20); }

    KivAudioDataLoader& loader() { return *core.getAudioDataLoader(); }
    SampleDataContainer& store() { return *loader().sampleDataContainer; }

    void clearLayer (int layer)
    {
        const KivSuspension suspension (loader());
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader().sampleLoader->lock);
        store().clear (layer);
    }

    // A zone of `frames` frames whose left channel is `left (t)` and right
    // channel `right (t)`.
    MappedSample& addZone (int layer, int frames, const juce::String& url = "/samples/zone.wav",
                           std::function<float (int)> left = nullptr, std::function<float (int)> right = nullptr)
    {
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader().sampleLoader->lock);
        auto& m = *store().addNewMapping (layer);
        if (frames > 0)
        {
            auto* record = store().create (url + juce::String (store().getNumSampleData()));
            record->audio.resize ((size_t) (2 * frames));
            for (int t = 0; t < frames; ++t)
            {
                record->audio[(size_t) (2 * t)] = left != nullptr ? left (t) : 0.5f;
                record->audio[(size_t) (2 * t + 1)] = right != nullptr ? right (t) : 0.5f;
            }
            record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
            m.sampleData = record;
            m.length = frames;
            m.endsample = frames;
            m.loopendsample = frames;
        }
        m.url = url;
        return m;
    }

    int zoneCount (int layer)
    {
        const juce::GenericScopedLock<KivRecursiveMutex> l (store().lock);
        return store().getNumMappings (layer);
    }

    MappedSample* zone (int layer, int index)
    {
        const juce::GenericScopedLock<KivRecursiveMutex> l (store().lock);
        return store().getMapping (layer, index);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }

    // Runs the message loop until `done` holds or the time is up.
    static bool waitUntil (std::function<bool()> done, int ms = 3000)
    {
        for (int t = 0; t < ms && ! done(); t += 10)
            pumpMessages (10);
        return done();
    }
};
} // namespace layerviews
