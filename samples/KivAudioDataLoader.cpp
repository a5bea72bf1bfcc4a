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
}

KivAudioDataLoader::~KivAudioDataLoader()
{
    threadPool.reset();
}

void KivAudioDataLoader::setLoading (bool suspend, bool stopVoices)
{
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

MappedSample* KivAudioDataLoader::addMapping (int layer) { return addDefaultMapping (layer); }

void KivAudioDataLoader::loadSampleOrRom (const juce::String&, MappedSample*, bool) {}
void KivAudioDataLoader::loadSample (const juce::File&, MappedSample*, bool) {}
void KivAudioDataLoader::loadSampleOrRomAsync (const juce::String&, MappedSample*, bool, bool) {}
bool KivAudioDataLoader::reloadSamples() { return true; }
void KivAudioDataLoader::buildDefaultLayers() {}
bool KivAudioDataLoader::removeAllPendingJobs() { return true; }
bool KivAudioDataLoader::isDoubleMapping (int, int) { return false; }
void KivAudioDataLoader::makeDefaultSawZone (MappedSample&) {}
