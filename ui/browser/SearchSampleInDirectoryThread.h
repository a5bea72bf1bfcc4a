#pragma once

#include "samples/SearchSamplesInDirectoryThread.h"

class MappedSample;

// The search for one missing mapping's file below a folder ("BROWSE
// FOLDER"). It is the search for all missing files run over a list of this
// one mapping, so both follow the same rules: a file of exactly the stored
// name wins, a name that only ends with it is taken when there is none, the
// mapping is loaded once, and a mapping deleted or fixed meanwhile is left
// alone. Set the members, then startThread; posts a LoadFinishedMessage to
// the listener when it has walked the whole folder.
class SearchSampleInDirectoryThread : public SearchSamplesInDirectoryThread
{
public:
    SearchSampleInDirectoryThread() = default;
    ~SearchSampleInDirectoryThread() override;

    void run() override;

    juce::File folder;
    juce::MessageListener* listener = nullptr;
    MappedSample* mapping = nullptr;
    KivAudioDataLoader* loader = nullptr;
    // The loader's zone epoch when the mapping was listed; -1: the current one.
    int zoneEpoch = -1;

private:
    juce::OwnedArray<SampleMappingWithLoader> single;

    JUCE_DECLARE_NON_COPYABLE (SearchSampleInDirectoryThread)
};
