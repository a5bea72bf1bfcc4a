#include "samples/SearchSamplesInDirectoryThread.h"
#include "core/KivConstants.h"
#include "core/KivFileReader.h"
#include "core/KivText.h"
#include "samples/KivAudioDataLoader.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

struct SearchSamplesInDirectoryThread::Target
{
    MappedSample* mapping;
    int zoneEpoch;
    juce::String name; // the file name looked for
    bool done = false; // loaded from an exact match, or no longer to be touched
    juce::File suffixMatch;
};

namespace
{
// The folder's path with every link resolved, so a link back to a folder
// already walked is recognised.
juce::String canonicalPath (const juce::File& dir)
{
    if (char* resolved = ::realpath (dir.getFullPathName().toRawUTF8(), nullptr))
    {
        const auto path = KivText::fromBytes (resolved, std::strlen (resolved));
        std::free (resolved);
        return path;
    }

    return {};
}

struct LoaderLockRelease
{
    KivRecursiveMutex& held;
    ~LoaderLockRelease() { held.exit(); }
};

struct ByName
{
    static int compareElements (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false);
    }
};
} // namespace

SearchSamplesInDirectoryThread::SearchSamplesInDirectoryThread() : juce::Thread ("Search file in directory thread.") {}

SearchSamplesInDirectoryThread::~SearchSamplesInDirectoryThread() { stopSearch(); }

void SearchSamplesInDirectoryThread::stopSearch()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void SearchSamplesInDirectoryThread::run()
{
    numLoads = 0;

    if (dataLoader == nullptr || missingMappings == nullptr)
        return;

    dataLoader->addZoneWorker (this);

    std::vector<Target> targets;

    if (! enterLoaderLock())
    {
        dataLoader->removeZoneWorker (this);
        return;
    }

    {
        LoaderLockRelease release { dataLoader->sampleLoader->lock };

        for (auto* record : *missingMappings)
        {
            // The list may be older than the zones: only zones still in a
            // layer are looked at.
            if (record == nullptr || isStale (record->zoneEpoch) || ! isInALayer (record->mapping))
                continue;

            const auto name = MissingSamples::getSampleFileName (record->mapping->url);

            // An empty name would be the tail of every file.
            if (name.isNotEmpty())
                targets.push_back ({ record->mapping, record->zoneEpoch, name, false, {} });
        }
    }

    const bool completed = search (targets);

    dataLoader->removeZoneWorker (this);

    if (completed && finishListener != nullptr && ! threadShouldExit())
        finishListener->postMessage (new LoadFinishedMessage());
}

bool SearchSamplesInDirectoryThread::search (std::vector<Target>& targets)
{
    auto allDone = [&targets]
    {
        for (auto& t : targets)
            if (! t.done)
                return false;
        return true;
    };

    std::set<juce::String> visited;
    juce::Array<juce::File> pending { searchDirectory };

    while (! pending.isEmpty() && ! allDone())
    {
        if (threadShouldExit())
            return false;

        const auto dir = pending.removeAndReturn (pending.size() - 1);

        if (! dir.isDirectory())
            continue;

        const auto canonical = canonicalPath (dir);
        if (canonical.isEmpty() || ! visited.insert (canonical).second)
            continue;

        juce::Array<juce::File> files, folders;

        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, sampleFormats, juce::File::findFiles))
        {
            if (threadShouldExit())
                return false;
            // A FIFO or device named like a sample is no candidate.
            if (KivFileReader::isRegularFile (entry.getFile()))
                files.add (entry.getFile());
        }

        for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findDirectories))
        {
            if (threadShouldExit())
                return false;
            folders.add (entry.getFile());
        }

        ByName byName;
        files.sort (byName);
        folders.sort (byName);

        for (const auto& file : files)
        {
            if (threadShouldExit())
                return false;

            const auto fileName = file.getFileName();

            for (auto& t : targets)
            {
                if (t.done)
                    continue;

                if (fileName.equalsIgnoreCase (t.name))
                {
                    if (! loadInto (t, file))
                        return false;
                    t.done = true;
                }
                else if (t.suffixMatch == juce::File() && fileName.endsWithIgnoreCase (t.name))
                {
                    t.suffixMatch = file;
                }
            }
        }

        // Depth first: the first subfolder is walked next.
        for (int i = folders.size(); --i >= 0;)
            pending.add (folders.getReference (i));
    }

    // Only zones without an exact match take a file that ends with their name.
    for (auto& t : targets)
    {
        if (t.done || t.suffixMatch == juce::File())
            continue;

        if (! loadInto (t, t.suffixMatch))
            return false;
        t.done = true;
    }

    return ! threadShouldExit();
}

bool SearchSamplesInDirectoryThread::enterLoaderLock()
{
    // Whoever holds the loader lock may be waiting for this search to stop.
    while (! dataLoader->sampleLoader->lock.tryEnter())
    {
        if (threadShouldExit())
            return false;
        juce::Thread::sleep (2);
    }

    return true;
}

bool SearchSamplesInDirectoryThread::isStale (int zoneEpoch) const
{
    return zoneEpoch >= 0 && zoneEpoch != dataLoader->getZoneEpoch();
}

bool SearchSamplesInDirectoryThread::isInALayer (MappedSample* mapping) const
{
    // Compares pointers only: a deleted zone is never dereferenced.
    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
        if (dataLoader->sampleLoader->mappedSampleExists (layer, mapping))
            return true;

    return false;
}

bool SearchSamplesInDirectoryThread::loadInto (Target& target, const juce::File& file)
{
    if (! enterLoaderLock())
        return false;

    LoaderLockRelease release { dataLoader->sampleLoader->lock };

    if (threadShouldExit())
        return false;

    // A zone deleted, or fixed by someone else, since the list was made is
    // not touched.
    if (isStale (target.zoneEpoch) || ! isInALayer (target.mapping) || ! MissingSamples::isSampleMissing (*target.mapping))
    {
        target.done = true;
        return true;
    }

    const auto path = file.getFullPathName();
    target.mapping->url = path;
    // The lock stays held for the load: the zone can't be deleted under it.
    dataLoader->loadSampleOrRomAsync (path, target.mapping, target.mapping->isromsample, false);
    ++numLoads;
    return true;
}
