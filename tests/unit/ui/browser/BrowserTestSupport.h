#pragma once

#include <gtest/gtest.h>
#include "unit/ui/UiTestSupport.h"
#include "unit/import/ImportTestSupport.h"
#include "core/KivCore.h"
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
