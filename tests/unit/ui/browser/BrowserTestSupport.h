#pragma once

#include <gtest/gtest.h>
#include "unit/ui/UiTestSupport.h"
#include "unit/import/ImportTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/browser/KivAsyncFileChooser.h"

namespace browsertest
{
using importtest::TempFolder;
using importtest::writeWav;

// Answers file-chooser requests in place of the native dialog: records the
// request and keeps the callback, so a test can look at what was asked and
// then answer (or cancel) it.
struct ChooserStub
{
    explicit ChooserStub (KivAsyncFileChooser& chooser)
    {
        chooser.launcher = [this] (const KivAsyncFileChooser::Request& request, KivAsyncFileChooser::Callback callback)
        {
            requests.push_back (request);
            pending = std::move (callback);
        };
    }

    void answer (const juce::File& result)
    {
        auto callback = std::move (pending);
        pending = nullptr;
        ASSERT_TRUE (callback != nullptr) << "no chooser was opened";
        callback (result);
    }

    const KivAsyncFileChooser::Request& last() const { return requests.back(); }

    std::vector<KivAsyncFileChooser::Request> requests;
    KivAsyncFileChooser::Callback pending;
};

// Waits until the processor's loader has run its queued jobs and the loader
// messages have been delivered.
inline void finishLoads (KivCore& core, int timeoutMs = 20000)
{
    auto& pool = *core.getAudioDataLoader()->threadPool;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (pool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);
    pumpMessages (20);
}

// The mapping at (layer, index) of the processor's main loader, or null.
inline MappedSample* mappingOf (KivCore& core, int layer, int index)
{
    auto& store = *core.getAudioDataLoader()->sampleDataContainer;
    return index < store.getNumMappings (layer) ? store.getMapping (layer, index) : nullptr;
}

// Loads a sample file into a mapping on this thread, as a load job would.
inline void loadInto (KivCore& core, MappedSample* mapping, const juce::File& file)
{
    core.getAudioDataLoader()->loadSampleOrRomAsync (file.getFullPathName(), mapping, false, true);
    pumpMessages (10);
}
} // namespace browsertest

#include <cstdlib>
#include <map>
#include "ui/browser/KivFileNavigation.h"
#include "ui/shell/IKivSampleBrowser.h"

namespace browsertest
{
// The editor's browser services with settings and favourites in memory; the
// sound operations are recorded as lines ("load <path> <layer> <index> <0|1>").
struct FakeSampleBrowser : IKivSampleBrowser
{
    void setProperty (juce::String key, juce::String value) override { properties[key] = value; }
    juce::String getProperty (juce::String key) override
    {
        auto it = properties.find (key);
        return it != properties.end() ? it->second : juce::String();
    }
    void saveKitsFavorites (juce::StringArray& list) override
    {
        kits = list;
        ++kitsSaves;
    }
    juce::StringArray getKitsFavorites() override { return kits; }
    void saveSamplesFavorites (juce::StringArray& list) override
    {
        samples = list;
        ++samplesSaves;
    }
    juce::StringArray getSamplesFavorites() override { return samples; }
    juce::File getSamplePath (int layer, int index) override
    {
        calls.add ("path " + juce::String (layer) + " " + juce::String (index));
        return samplePath;
    }
    juce::File getDefaultPresetDirectory() override { return defaultPresetDirectory; }
    void previewSampleStop() override { calls.add ("stop"); }
    bool previewIsPlaying() override { return playing; }
    juce::Result loadSampleOrPreset (juce::File file, int layer, int index, bool reset) override
    {
        calls.add ("load " + file.getFileName() + " " + juce::String (layer) + " " + juce::String (index) + " " +
                   (reset ? "1" : "0"));
        return loadResult;
    }
    juce::Result loadResult = juce::Result::ok();
    void previewSample (juce::File file, int, float volume, int, int) override
    {
        calls.add ("play " + file.getFileName() + " " + juce::String (volume, 3));
    }
    void setThisAsOriginalPreviewSample (int layer, int index) override
    {
        calls.add ("snapshot " + juce::String (layer) + " " + juce::String (index));
    }
    bool restoreOriginalPreviewSample (int layer, int index) override
    {
        calls.add ("restore " + juce::String (layer) + " " + juce::String (index));
        return snapshotKept;
    }
    bool hasOriginalPreviewSample (int, int) override { return snapshotKept; }

    // The recorded calls other than "stop" and "path", which happen often.
    juce::StringArray actions() const
    {
        juce::StringArray result;
        for (auto& c : calls)
            if (c != "stop" && ! c.startsWith ("path "))
                result.add (c);
        return result;
    }

    std::map<juce::String, juce::String> properties;
    juce::StringArray kits, samples;
    int kitsSaves = 0, samplesSaves = 0;
    juce::File samplePath;
    juce::File defaultPresetDirectory;
    bool playing = false;
    // What the editor answers about its snapshot: kept, or dropped because
    // its mapping is gone.
    bool snapshotKept = true;
    juce::StringArray calls;
};

// Waits until the navigation's listing jobs have run and the rows are built.
inline void waitForListing (KivFileNavigation& navigation, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
        pumpMessages (5);
    while ((navigation.threadPool->getNumJobs() > 0 || navigation.isUpdatePending()) &&
           juce::Time::getMillisecondCounter() < end);
    pumpMessages (5);
}

// The names of the rows the list shows now.
inline juce::StringArray rowNames (const KivFileListComponent& list)
{
    juce::StringArray names;
    for (int i = 0; i < list.getNumShownRows(); ++i)
        names.add (list.getRow (i).file.getFileName());
    return names;
}

// Sets an environment variable while it lives.
struct ScopedEnvironmentVariable
{
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
        {
            hadValue = true;
            previous = old;
        }
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (hadValue)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    bool hadValue = false;
    juce::String previous;
};

inline void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
}
} // namespace browsertest
