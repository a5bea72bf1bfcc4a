// The tests' own child-process runner: runs side by side lose nothing, and
// how a child ended is told as it was.

#include "support/KivChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (ChildProcess, RunsSideBySideKeepEveryLineAndTheirFiles)
{
    // Threads starting children while others open and close files: each run
    // gets all of its output and each file read gets all of its bytes.
    const auto dir = juce::File::createTempFile ("kiv-child");
    ASSERT_TRUE (dir.createDirectory());
    const auto data = dir.getChildFile ("data.bin");
    juce::MemoryBlock bytes (64 * 1024, true);
    ASSERT_TRUE (data.replaceWithData (bytes.getData(), bytes.getSize()));

    std::atomic<int> badRuns { 0 }, badReads { 0 };
    std::atomic<bool> running { true };
    std::vector<std::thread> threads;

    for (int t = 0; t < 6; ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int i = 0; i < 40; ++i)
                {
                    const auto word = "run" + juce::String (t) + "x" + juce::String (i);
                    const auto run = runChildProcess ({ "/bin/sh", "-c", "echo " + word + "; echo err >&2; echo exit" }, 30000);

                    if (run.exitCode != 0 || run.output != word + "\nerr\nexit\n")
                        ++badRuns;
                }
            });

    std::thread reader (
        [&]
        {
            while (running)
            {
                juce::MemoryBlock read;

                if (! data.loadFileAsData (read) || read.getSize() != bytes.getSize())
                    ++badReads;
            }
        });

    for (auto& t : threads)
        t.join();
    running = false;
    reader.join();
    dir.deleteRecursively();

    EXPECT_EQ (badRuns.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
}

TEST (ChildProcess, HowAChildEndedIsToldAsItWas)
{
    const auto code = runChildProcess ({ "/bin/sh", "-c", "exit 3" }, 30000);
    EXPECT_TRUE (code.started);
    EXPECT_EQ (code.exitCode, 3);
    EXPECT_EQ (code.signal, 0);

    const auto killed = runChildProcess ({ "/bin/sh", "-c", "kill -9 $$" }, 30000);
    EXPECT_EQ (killed.exitCode, -1);
    EXPECT_EQ (killed.signal, 9);

    const auto hung = runChildProcess ({ "/bin/sleep", "30" }, 200);
    EXPECT_TRUE (hung.timedOut);
    EXPECT_EQ (hung.exitCode, -1);

    const auto missing = runChildProcess ({ "/nonexistent/kiv-no-such-program" }, 30000);
    EXPECT_FALSE (missing.started);
}
