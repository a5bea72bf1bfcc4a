#pragma once

// Reads files that come from outside: presets, SFZ and SoundFont 2 files,
// tuning files, colour themes, favourites, the settings file, samples.
//
// Only regular files are read. What the path names is looked at first, so
// that nothing else is ever opened; the file is then opened without blocking
// and checked again on the opened descriptor, so a FIFO (whose open would
// wait for a writer), a device (which never ends), a directory or a socket is
// refused at once, also when it takes a regular file's place between the
// look and the open.
// Every kind of file has its own size bound, and a long read can be stopped.
//
// Each caller turns the outcome into its own kind's message.

#include <functional>
#include <juce_core/juce_core.h>
#include <memory>

struct KivFileReader
{
    enum class Outcome
    {
        ok,
        notFound,   // nothing at that path
        notRegular, // a FIFO, device, directory, socket, or a path that can't be opened
        tooBig,     // larger than the caller's bound
        failed,     // a read error
        stopped     // the reading thread was asked to stop
    };

    using StopCheck = std::function<bool()>;

    // True when the thread pool job or thread that runs the read has been
    // asked to stop (a restore that is replaced, an instance closing).
    static bool currentThreadShouldStop();

    // True when the path names a regular file (links followed). Opens nothing:
    // for listings that leave out what can't be read.
    static bool isRegularFile (const juce::File& file);

    // True when the path names a folder (links followed). The framework takes
    // a socket for a folder too.
    static bool isFolder (const juce::File& file);

    // The whole file into `data` (emptied first). Reads in pieces and asks
    // `shouldStop` between them.
    static Outcome readAll (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data,
                            const StopCheck& shouldStop = currentThreadShouldStop);

    // A stream over the opened file for readers that parse a stream; null
    // with `outcome` telling why. The stream's reads end early (a short read)
    // once `shouldStop` says so.
    static std::unique_ptr<juce::InputStream> open (const juce::File& file, juce::int64 maxBytes, Outcome& outcome,
                                                    StopCheck shouldStop = currentThreadShouldStop);
};
