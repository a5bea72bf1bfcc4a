#include "ui/browser/SearchSampleInDirectoryThread.h"
#include "samples/KivAudioDataLoader.h"

SearchSampleInDirectoryThread::~SearchSampleInDirectoryThread()
{
    // The base class waits too, but only after this part (the list) is gone.
    stopSearch();
}

void SearchSampleInDirectoryThread::run()
{
    single.clear();
    if (mapping == nullptr || loader == nullptr)
        return;

    single.add (new SampleMappingWithLoader { mapping, loader, zoneEpoch >= 0 ? zoneEpoch : loader->getZoneEpoch() });
    searchDirectory = folder;
    finishListener = listener;
    dataLoader = loader;
    missingMappings = &single;
    SearchSamplesInDirectoryThread::run();
}
