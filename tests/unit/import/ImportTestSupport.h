#pragma once

#include "unit/samples/SampleTestSupport.h"
#include "core/IPresetSelectorInterface.h"
#include "state/settings/KivProperties.h"

namespace importtest
{
// A folder of its own for each test. The name is unique across processes:
// test binaries of other build folders may run at the same time.
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("kiv-import-test-" + juce::Uuid().toDashedString()))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

// The processor as the importers see it: real parameters and a real engine
// loader, with preset load and save recorded instead of performed.
class FakeSelector final : public IPresetSelectorInterface
{
public:
    FakeSelector() = default;

    ~FakeSelector() override { loader.removeAllPendingJobs(); }

    void savePreset (juce::File file) override
    {
        savedPresets.add (file);
        file.replaceWithText ("<kiv/>");
    }

    KivAudioDataLoader* getAudioDataLoader() override { return &loader; }
    Params* getParams() override { return &engine.params; }
    KivProperties* getKivProperties() override { return properties.get(); }
    juce::String getDefaultPresetDirectory() override { return {}; }
    juce::String getProgramFullPath() override { return engine.params.programPath; }

    // A preset load names the program and its path after the file.
    void loadPresetByFile (juce::File file, bool) override
    {
        loadedPresets.add (file);
        engine.params.programPath = file.getFullPathName();
        engine.params.programName = file.getFileNameWithoutExtension();
    }

    bool setStateInformationFromXml (juce::XmlElement*, juce::String, juce::String) override { return false; }
    std::unique_ptr<juce::XmlElement> getCurrentProgramStateInformationAsXml (juce::String, juce::String) override { return {}; }
    std::unique_ptr<juce::XmlElement> getStateInformationAsXml() override { return {}; }
    juce::String getProgramNameInternal() override { return engine.params.programName; }
    ParamHelper* getParamHelper() override { return &engine.paramHelper; }
    void stopPreview() override {}
    void playPreview (juce::File, float) override {}
    void changeProgramName (int, const juce::String&) override {}
    void loadDefaultPreset() override {}

    SampleDataContainer& store() { return *loader.sampleDataContainer; }
    MappedSample* mapping (int layer, int index) { return store().getMapping (layer, index); }
    int count (int layer) { return store().getNumMappings (layer); }

    float value (const juce::String& id) const { return engine.params.getValue (id); }

    // Waits until the loader's job thread has nothing left to do.
    void finishJobs()
    {
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (loader.threadPool->getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    sampletest::Engine engine;
    sampletest::FakeProcessor audio;
    KivAudioDataLoader loader { audio, engine.paramHelper };
    juce::Array<juce::File> loadedPresets, savedPresets;
    // Settings only where a test gives them (the test run's own home folder).
    std::unique_ptr<KivProperties> properties;
};

// A 16-bit WAV of `frames` frames (a ramp, so frames can be told apart), with
// a loop when loopEnd > loopStart.
inline juce::File writeWav (const juce::File& file, int frames, int loopStart = 0, int loopEnd = 0, int channels = 1,
                            double rate = 44100.0)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, (float) ((i % 2000) - 1000) / 1024.0f * (c == 0 ? 1.0f : -0.5f));

    juce::StringPairArray meta;
    if (loopEnd > loopStart)
    {
        meta.set ("NumSampleLoops", "1");
        meta.set ("Loop0Type", "0");
        meta.set ("Loop0Start", juce::String (loopStart));
        meta.set ("Loop0End", juce::String (loopEnd));
    }

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned) channels, 16, meta, 0));
    w->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// The layer zones as "root lowkey-highkey vel velstart-velend" lines, for
// compact comparisons.
inline juce::StringArray describeLayer (FakeSelector& p, int layer)
{
    juce::StringArray lines;
    for (int i = 0; i < p.count (layer); ++i)
    {
        auto* m = p.mapping (layer, i);
        lines.add (juce::String (m->rootkey) + " " + juce::String (m->lowkey) + "-" + juce::String (m->highkey) + " v" +
                   juce::String (m->velocitystart) + "-" + juce::String (m->velocityend) + " " +
                   juce::File (m->url).getFileName());
    }
    return lines;
}
} // namespace importtest
