#pragma once

// For tests of code that must never wait on a FIFO in a file's place.

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <thread>
#include <unistd.h>

namespace kivtest
{
// Runs `work` and tells whether it came back within a second. Work that
// waits on the FIFO at `fifo` is released after the second (by opening the
// FIFO for writing, again and again until it returns), so that a fault fails
// the test instead of hanging it.
template <typename Work>
bool returnsWithinASecond (const juce::File& fifo, Work&& work)
{
    std::atomic<bool> done { false }, released { false };
    std::thread watchdog (
        [&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
            while (! done && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            while (! done)
            {
                released = true;
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close (fd);
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        });
    work();
    done = true;
    watchdog.join();
    return ! released;
}
} // namespace kivtest
