#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <mutex>
#include <vector>
#include "core/IKivAudioProcessor.h"
#include "support/KivChildProcess.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "samples/KivAudioDataLoader.h"
#include "tests/support/KivTestFixtures.h"

namespace sampletest
{

using Engine = kivtest::ParamRig;

// Records every suspension call, keeps the nesting depth, and checks that the
// loader lock is held by the caller whenever it is called.
class FakeProcessor final : public IKivAudioProcessor
{
public:
    struct Call
    {
        bool suspend, stopVoices;
        bool operator== (const Call& o) const { return suspend == o.suspend && stopVoices == o.stopVoices; }
    };

    void suspendProcessingAndStopAllVoices (bool suspend, bool stopVoices) override
    {
        if (loaderLock != nullptr)
        {
            // Another thread must not be able to take the loader lock now.
            bool otherGotIt = true;
            std::thread probe (
                [&]
                {
                    otherGotIt = loaderLock->tryEnter();
                    if (otherGotIt)
                        loaderLock->exit();
                });
            probe.join();
            if (otherGotIt)
                ++callsWithoutLoaderLock;
        }

        std::lock_guard<std::mutex> g (mutex);
        calls.push_back ({ suspend, stopVoices });

        if (suspend)
        {
            if (depth == 0)
                ++suspensions;
            if (stopVoices)
                ++stopAllRequests;
            ++depth;
            maxDepth = std::max (maxDepth, depth);
        }
        else
        {
            if (depth <= 0)
                ++unbalancedResumes;
            --depth;
        }
    }

    bool isLoading() override
    {
        std::lock_guard<std::mutex> g (mutex);
        return depth > 0;
    }

    // What the loader is told about voices playing a mapping.
    bool isPlayingMapping (const MappedSample*) override { return mappingsPlay; }
    bool mappingsPlay = true;

    std::vector<Call> takeCalls()
    {
        std::lock_guard<std::mutex> g (mutex);
        auto c = calls;
        calls.clear();
        return c;
    }

    std::mutex mutex;
    std::vector<Call> calls;
    int depth = 0, maxDepth = 0, suspensions = 0, stopAllRequests = 0, unbalancedResumes = 0;
    std::atomic<int> callsWithoutLoaderLock { 0 };
    KivRecursiveMutex* loaderLock = nullptr;
};

// Collects the loader's action messages on the message thread.
struct MessageLog final : juce::ActionListener
{
    explicit MessageLog (juce::ActionBroadcaster& b) : broadcaster (b) { broadcaster.addActionListener (this); }
    ~MessageLog() override { broadcaster.removeActionListener (this); }

    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    // Runs the message loop until `count` messages arrived or time ran out.
    bool waitFor (int count, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (messages.size() < count && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return messages.size() >= count;
    }

    // Lets messages still in flight arrive.
    void settle (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::ActionBroadcaster& broadcaster;
    juce::StringArray messages;
};

// A folder of its own for each test's fixtures.
struct TempFolder
{
    TempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-samples-test", ""))
    {
        dir.createDirectory();
    }
    ~TempFolder() { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    juce::File dir;
};

inline bool haveSox()
{
    static const bool found = juce::File ("/usr/bin/sox").existsAsFile() || juce::File ("/usr/local/bin/sox").existsAsFile();
    return found;
}

// Runs sox with the arguments; true on exit code 0.
inline bool sox (const juce::StringArray& args)
{
    juce::StringArray cmd { "sox" };
    cmd.addArray (args);
    return runChildProcess (cmd, 60000, false, true).exitCode == 0;
}

inline void writeBytes (const juce::File& f, const void* data, size_t size)
{
    f.deleteFile();
    juce::FileOutputStream out (f);
    out.write (data, size);
}

// A raw little-endian PCM file of the given interleaved integer values.
inline void writeRaw (const juce::File& f, const std::vector<juce::int32>& values, int bytesPerSample)
{
    juce::MemoryOutputStream m;
    for (auto v : values)
        for (int b = 0; b < bytesPerSample; ++b)
            m.writeByte ((char) ((v >> (8 * b)) & 0xff));
    writeBytes (f, m.getData(), m.getDataSize());
}

// A deterministic test signal of `frames` x `channels` integer values with the
// given bit depth, every channel different and covering the full range.
inline std::vector<juce::int32> testSignal (int frames, int channels, int bits)
{
    std::vector<juce::int32> v;
    const juce::int64 maxValue = ((juce::int64) 1 << (bits - 1)) - 1;
    juce::Random r (1234 + bits * 7 + channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const double s = std::sin (0.01 * i * (c + 1)) * 0.7 + (r.nextDouble() - 0.5) * 0.5;
            v.push_back (
                (juce::int32) juce::jlimit (-maxValue - 1, maxValue, (juce::int64) std::llround (s * (double) maxValue)));
        }
    // The extremes are included.
    if (frames > 2)
    {
        v[0] = (juce::int32) maxValue;
        v[(size_t) channels] = (juce::int32) (-maxValue - 1);
    }
    return v;
}

inline float leftAt (const MappedSample& m, int frame) { return m.sampleData->audio[(size_t) (2 * frame)]; }
inline float rightAt (const MappedSample& m, int frame) { return m.sampleData->audio[(size_t) (2 * frame + 1)]; }
} // namespace sampletest
