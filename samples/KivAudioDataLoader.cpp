#include "samples/KivAudioDataLoader.h"

KivAudioDataLoader::KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper& ph)
    : KivAudioDataLoader (processor, &ph)
{
}

KivAudioDataLoader::KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper* ph)
    : sampleDataContainer (std::make_unique<SampleDataContainer>()),
      sampleLoader (std::make_unique<KivSampleLoader> (*sampleDataContainer, ph, 2)),
      audioProcessor (processor),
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
    // Queued loads are dropped; a running one is waited for, however long,
    // before the store it fills goes away.
    threadPool->removeAllJobs (true, -1);
    threadPool.reset();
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

MappedSample* KivAudioDataLoader::addDefaultMapping (int layer)
{
    setLoading (true, true);
    MappedSample* m = nullptr;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        m = sampleDataContainer->addNewMapping (layer);
    }
    setLoading (false, false);
    return m;
}

MappedSample* KivAudioDataLoader::addMapping (int layer)
{
    return addDefaultMapping (layer);
}

void KivAudioDataLoader::loadSampleOrRom (const juce::String& path, MappedSample* mapping, bool newSample)
{
    threadPool->addJob ([this, path, mapping, newSample]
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
    if (mapping == nullptr)
        return;

    setLoading (true, true);
    mapping->loading = true;
    setLoading (false, false);

    sendActionMessage (sampleLoadingMessage);

    // The file is read while audio keeps running; voices and queries skip
    // the mapping while it is loading.
    sampleLoader->loadSample (path, mapping, isRom, newSample);

    setLoading (true, false);

    if (newSample)
    {
        setLoading (true, true);
        {
            const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
            sampleDataContainer->removeUnusedSamples();
        }
        setLoading (false, false);
    }

    mapping->loading = false;
    setLoading (false, false);

    sendActionMessage (sampleLoadedMessage);
}

bool KivAudioDataLoader::removeAllPendingJobs()
{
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

    setLoading (true, true);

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

    setLoading (false, false);
    return true;
}

void KivAudioDataLoader::buildDefaultLayers()
{
    removeAllPendingJobs();

    setLoading (true, true);

    MappedSample* saw = nullptr;
    {
        const KivRecursiveMutex::ScopedLockType sl (sampleLoader->lock);
        sampleDataContainer->clear();
        saw = sampleDataContainer->addNewMapping (0);

        for (int layer = 1; layer < SampleDataContainer::numLayers; ++layer)
            sampleDataContainer->addNewMapping (layer);
    }

    sendActionMessage (sampleLoadingMessage);
    // The wave is in memory, so it is read inside the suspension.
    sampleLoader->loadSample (sampleLoader->romSampleNames[0], saw, true, false);
    makeDefaultSawZone (*saw);
    setLoading (false, false);
    sendActionMessage (sampleLoadedMessage);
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
            if (p != q
                && ((q->velocitystart <= p->velocitystart && p->velocitystart <= q->velocityend)
                    || (p->velocitystart <= q->velocitystart && q->velocitystart <= p->velocityend)))
                return true;

    return false;
}
