#pragma once

// Shared pieces of the robustness tests: a watchdog for readers that could
// loop forever on broken input, and small builders of broken files.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace robustness
{
enum class Outcome
{
    finished,
    crashed,
    hung
};

inline const char* describe (Outcome o)
{
    return o == Outcome::finished ? "finished" : (o == Outcome::crashed ? "crashed" : "still running when stopped");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KIV_ROBUSTNESS_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KIV_ROBUSTNESS_SANITIZED 1
 #endif
#endif

// Runs `work` and waits for it, at most timeoutMs: a reader that loops
// forever would otherwise take the whole test run with it. Returns false
// from `work` to report a failure (seen here as `crashed`).
//
// In a plain build the work runs in a child process, which is killed when
// it hangs and whose crash is seen as one. The sanitizers' runtimes don't
// take a fork of a process with threads, so there it runs on a thread of its
// own, which is left running (detached) when it hangs.
inline Outcome runInChild (const std::function<bool()>& work, int timeoutMs = 20000)
{
#if KIV_ROBUSTNESS_SANITIZED
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false, ok = false;
    };
    auto shared = std::make_shared<Shared>();

    std::thread (
        [shared, work]
        {
            const bool ok = work();
            const std::lock_guard<std::mutex> lock (shared->mutex);
            shared->finished = true;
            shared->ok = ok;
            shared->done.notify_all();
        })
        .detach();

    std::unique_lock<std::mutex> lock (shared->mutex);
    if (! shared->done.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return shared->finished; }))
        return Outcome::hung;
    return shared->ok ? Outcome::finished : Outcome::crashed;
#else
    std::fflush (nullptr);
    const pid_t child = ::fork();

    if (child < 0)
        return Outcome::crashed;

    if (child == 0)
    {
        const bool ok = work();
        std::fflush (nullptr);
        ::_exit (ok ? 0 : 1);
    }

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        int status = 0;
        const pid_t done = ::waitpid (child, &status, WNOHANG);

        if (done == child)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? Outcome::finished : Outcome::crashed;

        if (juce::Time::getMillisecondCounter() > end)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            return Outcome::hung;
        }

        juce::Thread::sleep (5);
    }
#endif
}

inline void put32le (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }
inline void put16le (juce::MemoryOutputStream& out, int v) { out.writeShort ((short) v); }

// A 16-bit stereo WAV image: "fmt ", then the given extra chunks (id, bytes,
// declared length; a declared length of 0 means the real one), then "data"
// with `frames` frames.
struct Chunk
{
    const char* id;
    juce::MemoryBlock body;
    juce::uint32 declaredLength = 0;
};

inline juce::MemoryBlock wavImage (const std::vector<Chunk>& extra, int frames = 64, bool extraAfterData = false)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    body.write ("fmt ", 4);
    put32le (body, 16);
    put16le (body, 1);
    put16le (body, 2);
    put32le (body, 8000);
    put32le (body, 8000 * 4);
    put16le (body, 4);
    put16le (body, 16);

    auto writeExtra = [&]
    {
        for (auto& c : extra)
        {
            body.write (c.id, 4);
            put32le (body, c.declaredLength != 0 ? c.declaredLength : (juce::uint32) c.body.getSize());
            body.write (c.body.getData(), c.body.getSize());
            if (c.declaredLength == 0 && (c.body.getSize() & 1) != 0)
                body.writeByte (0);
        }
    };

    if (! extraAfterData)
        writeExtra();

    body.write ("data", 4);
    put32le (body, (juce::uint32) frames * 4);
    for (int i = 0; i < frames; ++i)
    {
        put16le (body, (int) (8000.0 * std::sin (0.3 * i)));
        put16le (body, (int) (4000.0 * std::sin (0.2 * i)));
    }

    if (extraAfterData)
        writeExtra();

    juce::MemoryOutputStream riff;
    riff.write ("RIFF", 4);
    put32le (riff, (juce::uint32) body.getDataSize());
    riff.write (body.getData(), body.getDataSize());
    return riff.getMemoryBlock();
}

// The body of a "smpl" chunk with one loop from `start` to `end`, claiming
// `claimedLoops` loops.
inline juce::MemoryBlock smplBody (juce::uint32 claimedLoops, juce::uint32 start, juce::uint32 end)
{
    juce::MemoryOutputStream out;
    for (juce::uint32 v : { 0u, 0u, 125000u, 60u, 0u, 0u, 0u, claimedLoops, 0u })
        put32le (out, v);
    for (juce::uint32 v : { 0u, 0u, start, end, 0u, 0u })
        put32le (out, v);
    return out.getMemoryBlock();
}

// The framework's binary block of a host chunk around XML text.
inline juce::MemoryBlock hostChunk (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    put32le (out, 0x21324356);
    put32le (out, (juce::uint32) xmlText.getNumBytesAsUTF8() + 1);
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8() + 1);
    return out.getMemoryBlock();
}
} // namespace robustness
