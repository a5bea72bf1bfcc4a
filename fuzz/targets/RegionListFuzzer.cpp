// A dropped region list (XML of "region" elements) through the loader: into
// a layer as new zones, and written over one zone, with every load it queues
// run to its end.

#include "FuzzSupport.h"
#include "samples/KivAudioDataLoader.h"

namespace
{
void waitForLoads (KivAudioDataLoader& loader)
{
    for (int i = 0; i < 20000 && loader.threadPool->getNumJobs() > 0; ++i)
        juce::Thread::sleep (1);
    KIV_FUZZ_CHECK (loader.threadPool->getNumJobs() == 0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    // Names in the lists resolve against the working folder (the scratch folder).
    kivfuzz::writeSample (kivfuzz::scratch().getChildFile ("a.wav"), 2, 500, false);
    kivfuzz::writeSample (kivfuzz::scratch().getChildFile ("b.wav"), 1, 300, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static kivfuzz::ParameterRig rig;
    static kivfuzz::CountingProcessor processor;
    static KivAudioDataLoader loader (processor, rig.paramHelper);

    const auto text = kivfuzz::inputAsText (data, size);
    const int key = size > 0 ? (int) data[0] - 64 : 60;

    loader.loadByVstXmlInternal (1, text, key, nullptr);
    waitForLoads (loader);

    auto* target = loader.addMapping (2);
    loader.loadByVstXmlInternal (2, text, key, target);
    waitForLoads (loader);

    KIV_FUZZ_CHECK (processor.depth.load() == 0);

    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
    {
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        for (int i = 0; i < loader.sampleDataContainer->getNumMappings (layer); ++i)
        {
            auto* zone = loader.sampleDataContainer->getMapping (layer, i);
            KIV_FUZZ_CHECK (zone != nullptr);
            KIV_FUZZ_CHECK (0 <= zone->lowkey && zone->lowkey <= zone->highkey && zone->highkey <= 127);
            if (zone->length > 0)
                for (int point : { zone->startsample, zone->endsample, zone->loopstartsample, zone->loopendsample })
                    KIV_FUZZ_CHECK (0 <= point && point < zone->length);
        }
    }

    // The next input starts from empty layers.
    {
        const KivSuspension suspension (loader);
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        loader.sampleDataContainer->clear();
    }
    kivfuzz::pumpMessages();
    return 0;
}
