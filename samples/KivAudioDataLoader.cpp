#include "samples/KivAudioDataLoader.h"
#include "core/KivStateXml.h"
#include "core/KivConstants.h"
#include "core/LeadingInteger.h"
#include <algorithm>
#include <limits>
#include <vector>

KivAudioDataLoader::KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper& ph) : KivAudioDataLoader (processor, &ph) {}

KivAudioDataLoader::KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper* ph)
    : sampleDataContainer (std::make_unique<SampleDataContainer>()),
      sampleLoader (std::make_unique<KivSampleLoader> (*sampleDataContainer, ph, 2)), audioProcessor (processor),
      threadPool (std::make_unique<juce::ThreadPool> (1))
{
    MappedSample* mapping = nullptr;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        mapping = sampleDataContainer->addNewMapping (0);
    }

    // Nothing can play yet: no suspension and no messages.
    sampleLoader->loadSample (sampleLoader->romSampleNames[0], mapping, true, false);
    makeDefaultSawZone (*mapping);
}

KivAudioDataLoader::~KivAudioDataLoader()
{
    stopAllJobs();
    threadPool.reset();
}

void KivAudioDataLoader::stopAllJobs()
{
    stopZoneWorkers();

    // Queued loads are dropped; a running one is waited for, however long,
    // before the store it fills goes away.
    threadPool->removeAllJobs (true, -1);
}

void KivAudioDataLoader::makeDefaultSawZone (MappedSample& m)
{
    if (m.length > 0)
    {
        m.startsample = 0;
        m.slice = false;
        m.endsample = m.length - 1;
        if (m.loopendsample == 0)
            m.loopendsample = m.length - 1;
        m.validate();
        m.loopendsample = m.length - 1;
    }
    else
    {
        m.loopendsample = 0;
    }

    m.viewStart = 0;
    m.viewEnd = 100;
    m.loopenabled = true;
}

void KivAudioDataLoader::setLoading (bool suspend, bool stopVoices)
{
    // Lock order: loader lock, then the processor's suspend lock inside the call.
    const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
    audioProcessor.suspendProcessingAndStopAllVoices (suspend, stopVoices);
}

KivSuspension KivAudioDataLoader::suspendStoppingVoicesOf (const MappedSample& mapping)
{
    const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
    audioProcessor.suspendProcessingAndStopAllVoices (true, false);
    auto suspension = KivSuspension::adopt (*this);

    // No note starts while suspended, so the answer holds until the resume.
    if (audioProcessor.isPlayingMapping (&mapping))
    {
        audioProcessor.suspendProcessingAndStopAllVoices (true, true);
        audioProcessor.suspendProcessingAndStopAllVoices (false, false);
    }
    return suspension;
}

KivSuspension KivAudioDataLoader::suspendStoppingVoicesOfLayer (int layer)
{
    const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
    audioProcessor.suspendProcessingAndStopAllVoices (true, false);
    auto suspension = KivSuspension::adopt (*this);

    // No note starts while suspended, so the answer holds until the resume.
    const int count = sampleDataContainer->getNumMappings (layer);
    for (int i = 0; i < count; ++i)
    {
        if (audioProcessor.isPlayingMapping (sampleDataContainer->getMapping (layer, i)))
        {
            audioProcessor.suspendProcessingAndStopAllVoices (true, true);
            audioProcessor.suspendProcessingAndStopAllVoices (false, false);
            break;
        }
    }
    return suspension;
}

MappedSample* KivAudioDataLoader::addDefaultMapping (int layer)
{
    const auto suspension = suspendStoppingVoicesOfLayer (layer);
    const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
    return sampleDataContainer->addNewMapping (layer);
}

MappedSample* KivAudioDataLoader::addMapping (int layer) { return addDefaultMapping (layer); }

void KivAudioDataLoader::loadSampleOrRom (const juce::String& path, MappedSample* mapping, bool newSample)
{
    threadPool->addJob (
        [this, path, mapping, newSample]
        {
            // The built-in flag is the one the mapping has when the job runs.
            loadSampleOrRomAsync (path, mapping, mapping != nullptr && mapping->isromsample, newSample);
        });
}

void KivAudioDataLoader::loadSample (const juce::File& file, MappedSample* mapping, bool newSample)
{
    const auto path = file.getFullPathName();
    threadPool->addJob ([this, path, mapping, newSample] { loadSampleOrRomAsync (path, mapping, false, newSample); });
}

void KivAudioDataLoader::loadSampleOrRomAsync (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample)
{
    runLoad (path, mapping, isRom, newSample, {});
}

void KivAudioDataLoader::loadSampleOrRomThen (const juce::String& path, MappedSample* mapping, bool newSample,
                                              AfterLoad afterLoad)
{
    threadPool->addJob ([this, path, mapping, newSample, afterLoad = std::move (afterLoad)]
                        { runLoad (path, mapping, mapping != nullptr && mapping->isromsample, newSample, afterLoad); });
}

void KivAudioDataLoader::runLoad (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample,
                                  const AfterLoad& afterLoad)
{
    if (mapping == nullptr)
        return;

    // Only the voices playing this mapping have to go: its old audio may be
    // freed once the new one is in. A chord on other mappings plays on.
    {
        const auto suspension = suspendStoppingVoicesOf (*mapping);
        mapping->loading = true;
    }

    send (KivLoaderMessage::sampleLoading);

    // The file is read while audio keeps running; voices and queries skip
    // the mapping while it is loading.
    sampleLoader->loadSample (path, mapping, isRom, newSample);

    {
        const KivSuspension suspension (*this, false);

        if (newSample)
        {
            // A record no mapping uses is no voice's either: a voice playing a
            // mapping whose record was replaced is cut when its load begins.
            const auto cut = suspendStoppingVoicesOf (*mapping);
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            sampleDataContainer->removeUnusedSamples();
        }

        if (afterLoad)
        {
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            afterLoad (*mapping);
        }

        mapping->loading = false;
    }

    send (KivLoaderMessage::sampleLoaded);
}

void KivAudioDataLoader::addZoneWorker (juce::Thread* worker)
{
    const juce::ScopedLock sl (zoneWorkerLock);
    zoneWorkers.add ({ worker, juce::Thread::getCurrentThreadId() });
}

void KivAudioDataLoader::removeZoneWorker (juce::Thread* worker)
{
    const juce::ScopedLock sl (zoneWorkerLock);
    for (int i = zoneWorkers.size(); --i >= 0;)
        if (zoneWorkers.getReference (i).thread == worker)
            zoneWorkers.remove (i);
}

void KivAudioDataLoader::stopZoneWorkers()
{
    const auto self = juce::Thread::getCurrentThreadId();
    {
        // A registered worker is alive: it unregisters before its run ends.
        const juce::ScopedLock sl (zoneWorkerLock);
        for (auto& w : zoneWorkers)
            if (w.id != self)
                w.thread->signalThreadShouldExit();
    }

    // Wait on the list, not on the thread objects, which their owners may
    // delete as soon as the run has ended.
    for (;;)
    {
        {
            const juce::ScopedLock sl (zoneWorkerLock);
            bool othersLeft = false;
            for (auto& w : zoneWorkers)
                othersLeft = othersLeft || w.id != self;
            if (! othersLeft)
                return;
        }
        juce::Thread::sleep (1);
    }
}

bool KivAudioDataLoader::removeAllPendingJobs()
{
    ++zoneEpoch;
    stopZoneWorkers();

    // A job of this pool that calls this must not wait for itself.
    struct AllButCurrent final : juce::ThreadPool::JobSelector
    {
        juce::ThreadPoolJob* current = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        bool isJobSuitable (juce::ThreadPoolJob* job) override { return job != current; }
    } selector;

    return threadPool->removeAllJobs (false, -1, &selector);
}

bool KivAudioDataLoader::reloadSamples()
{
    if (! removeAllPendingJobs())
        return false;

    const KivSuspension suspension (*this);

    juce::Array<MappedSample*> toReload;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);

        for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
        {
            const int count = sampleDataContainer->getNumMappings (layer);

            for (int i = 0; i < count; ++i)
            {
                if (auto* m = sampleDataContainer->getMapping (layer, i))
                {
                    m->loading = true;
                    toReload.add (m);
                }
            }
        }

        // Unlinks every zone from the records it frees: a reload that then
        // fails leaves its zone silent, not pointing at freed audio.
        sampleDataContainer->clearSampleData();
    }

    for (auto* m : toReload)
        loadSampleOrRom (m->url, m, false);

    return true;
}

void KivAudioDataLoader::buildDefaultLayers()
{
    removeAllPendingJobs();

    KivSuspension suspension (*this);

    MappedSample* saw = nullptr;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        sampleDataContainer->clear();
        saw = sampleDataContainer->addNewMapping (0);

        for (int layer = 1; layer < SampleDataContainer::numLayers; ++layer)
            sampleDataContainer->addNewMapping (layer);
    }

    send (KivLoaderMessage::sampleLoading);
    // The wave is in memory, so it is read inside the suspension.
    sampleLoader->loadSample (sampleLoader->romSampleNames[0], saw, true, false);
    makeDefaultSawZone (*saw);
    suspension.close();
    send (KivLoaderMessage::sampleLoaded);
}

bool KivAudioDataLoader::isDoubleMapping (int key, int layer)
{
    juce::Array<MappedSample*> covering;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        const int count = sampleDataContainer->getNumMappings (layer);

        for (int i = 0; i < count; ++i)
        {
            auto* m = sampleDataContainer->getMapping (layer, i);

            if (m != nullptr && ((m->lowkey <= key && key <= m->highkey) || (m->lowkey >= key && key >= m->highkey)))
                covering.add (m);
        }
    }

    for (auto* p : covering)
        for (auto* q : covering)
            if (p != q && ((q->velocitystart <= p->velocitystart && p->velocitystart <= q->velocityend) ||
                           (p->velocitystart <= q->velocitystart && q->velocitystart <= p->velocityend)))
                return true;

    return false;
}

//==============================================================================
juce::Array<juce::File> KivAudioDataLoader::getSampleFilesOfFolder (const juce::File& folder)
{
    juce::Array<juce::File> files;

    if (! folder.isDirectory())
        return files;

    // Hidden files count too; the wildcard is matched with the platform's
    // case rule (case-sensitive on Linux).
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, sampleFormats, juce::File::findFiles))
        files.add (entry.getFile());

    struct NaturalPathOrder
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareNatural (b.getFullPathName(), false);
        }
    } order;

    files.sort (order, true);
    return files;
}

void KivAudioDataLoader::loadNextSampleOrRomInternal (MappedSample* mapping, int direction)
{
    if (mapping == nullptr)
        return;

    // Once loaded, the zone plays the whole new sample.
    auto playWhole = [] (MappedSample& m)
    {
        if (m.length > 0)
        {
            m.startsample = 0;
            m.endsample = m.length - 1;
            if (m.loopendsample == 0)
                m.loopendsample = m.length - 1;
            m.slice = false;
            m.validate();
        }

        m.viewStart = 0;
        m.viewEnd = juce::jmin (100, juce::jmax (0, m.length - 1));
    };

    juce::String url;
    bool isRom = false;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        url = mapping->url;
        isRom = mapping->isromsample;
    }

    if (isRom)
    {
        const auto& names = sampleLoader->romSampleNames;
        const int p = names.indexOf (url, false);

        if (p < 0 || names.isEmpty())
            return;

        int next = (p + direction) % names.size();
        if (next < 0)
            next = names.size() - 1;

        const auto name = names[next];
        {
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            mapping->url = name;
        }

        loadSampleOrRomThen (name, mapping, false, playWhole);
        return;
    }

    if (url.isEmpty())
        return;

    const auto current = juce::File::getCurrentWorkingDirectory().getChildFile (url);

    if (! current.exists())
        return;

    const auto files = getSampleFilesOfFolder (current.getParentDirectory());

    if (files.isEmpty())
        return;

    int p = -1;
    for (int i = 0; i < files.size() && p < 0; ++i)
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (current.getFullPathName()))
            p = i;

    int next = p + direction;
    if (next >= files.size())
        next = 0;
    else if (next < 0)
        next = files.size() - 1;

    loadSampleOrRomThen (files.getReference (next).getFullPathName(), mapping, true, playWhole);
}

MappedSample* KivAudioDataLoader::findMapping (int layer, int index) const
{
    if (layer < 0 || layer >= SampleDataContainer::numLayers || index < 0)
        return nullptr;
    auto& container = *sampleDataContainer;
    const KivRecursiveMutex::ScopedLockType storeLock (container.lock);
    return index < container.getNumMappings (layer) ? container.getMapping (layer, index) : nullptr;
}

int KivAudioDataLoader::parseRegionNumber (const juce::String& text) { return readLeadingInt (text).value_or (0); }

namespace
{
juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const juce::String& name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

// A region's file name made absolute: "~" is the home folder, a relative
// name is taken from the working directory.
juce::File regionFile (const juce::XmlElement& filename)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (filename.getAllSubText().trim());
}
} // namespace

juce::File KivAudioDataLoader::regionFileForTarget (const juce::String& text)
{
    const auto document = KivStateXml::parseText (text);
    juce::File last;
    if (document != nullptr)
        for (auto* region : document->getChildIterator())
            if (region->getTagName().equalsIgnoreCase ("region"))
                if (auto* filename = firstChildIgnoringCase (*region, "filename"))
                    last = regionFile (*filename);
    return last;
}

void KivAudioDataLoader::loadByVstXmlInternal (int layer, const juce::String& text, int key, MappedSample* target)
{
    if (layer < 0 || layer >= SampleDataContainer::numLayers)
        return;

    // Parsed through the guarded reader: dropped text comes from outside.
    const auto document = KivStateXml::parseText (text);

    if (document == nullptr || firstChildIgnoringCase (*document, "region") == nullptr)
        return;

    // A target that is no longer in the layer is never written through.
    if (target != nullptr && ! sampleLoader->mappedSampleExists (layer, target))
        return;

    struct PendingLoad
    {
        MappedSample* mapping;
        bool hasRange = false;
        int start = 0, end = 0;
    };

    std::vector<PendingLoad> loads;
    juce::int64 k = key;

    for (auto* region : document->getChildIterator())
    {
        if (! region->getTagName().equalsIgnoreCase ("region"))
            continue;

        // Keys hold MIDI numbers: lists that run past either end of the
        // keyboard pile up on 0 or 127.
        const int thisKey = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 127, k);
        ++k;

        MappedSample* mapping = target;
        {
            const KivSuspension suspension (*this);
            if (mapping == nullptr)
            {
                const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
                mapping = sampleDataContainer->addNewMapping (layer);
            }
        }

        auto* filename = firstChildIgnoringCase (*region, "filename");

        if (filename == nullptr)
            continue;

        auto* start = firstChildIgnoringCase (*region, "start");
        auto* end = firstChildIgnoringCase (*region, "end");
        const auto path = regionFile (*filename);

        {
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            mapping->isromsample = false;
            mapping->lowkey = mapping->highkey = mapping->rootkey = thisKey;
            mapping->url = path.getFullPathName();
        }

        auto it = std::find_if (loads.begin(), loads.end(), [mapping] (const PendingLoad& l) { return l.mapping == mapping; });
        if (it == loads.end())
            it = loads.insert (loads.end(), PendingLoad { mapping });

        // The region that last names a file for this zone decides its range.
        it->hasRange = start != nullptr && end != nullptr;
        if (it->hasRange)
        {
            it->start = parseRegionNumber (start->getAllSubText());
            it->end = parseRegionNumber (end->getAllSubText());
        }
    }

    // The zone of the last region is loaded first.
    for (auto it = loads.rbegin(); it != loads.rend(); ++it)
    {
        const auto load = *it;
        juce::String url;
        {
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            url = load.mapping->url;
        }

        loadSampleOrRomThen (url, load.mapping, true,
                             [load] (MappedSample& m)
                             {
                                 if (load.hasRange)
                                 {
                                     m.startsample = load.start;
                                     m.endsample = load.end;
                                     m.validate();
                                 }
                             });
    }
}
