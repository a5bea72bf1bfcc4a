#pragma once

#include <juce_events/juce_events.h>
#include "samples/MissingSamples.h"

class KivAudioDataLoader;

// Looks for the files of missing zones below a folder and loads each zone
// from the file it finds. A file whose name equals the zone's file name
// (without regard to case) is taken at once and ends the search for that zone;
// a file whose name only ends with it (bigkick.wav for kick.wav) is taken
// after the whole walk, and only for a zone that found no exact match. Every
// zone is loaded at most once, keeping its points.
//
// Runs on its own thread (or, called directly, on the caller's). It asks for
// a stop before each folder, file and load; holds no suspension of its own
// (each load suspends processing for its own steps); and re-checks each zone
// under the loader lock, which it keeps for the load, so a zone deleted or
// fixed meanwhile is left alone. While it runs it is registered with the
// loader, whose removeAllPendingJobs (preset loads, imports) stops it. Its
// owner stops it with stopSearch before freeing the list or the object.
class SearchSamplesInDirectoryThread : public juce::Thread
{
public:
    SearchSamplesInDirectoryThread();
    ~SearchSamplesInDirectoryThread() override;

    void run() override;

    // Asks the search to stop and waits until run has returned. Call it
    // without holding the loader lock... or with it: the search then gives up
    // waiting for the lock.
    void stopSearch();

    // Loads the last run made (for tests and the overlay's status).
    int getNumLoads() const noexcept { return numLoads.load(); }

    juce::File searchDirectory;
    juce::MessageListener* finishListener = nullptr;
    KivAudioDataLoader* dataLoader = nullptr;
    juce::OwnedArray<SampleMappingWithLoader>* missingMappings = nullptr;

private:
    struct Target;

    bool search (std::vector<Target>& targets);
    bool loadInto (Target& target, const juce::File& file);
    bool isInALayer (MappedSample* mapping) const; // call with the loader lock held
    bool isStale (int zoneEpoch) const;
    // Takes the loader lock, giving up when a stop is requested meanwhile.
    bool enterLoaderLock();

    std::atomic<int> numLoads { 0 };

    JUCE_DECLARE_NON_COPYABLE (SearchSamplesInDirectoryThread)
};
