#include "samples/KivSampleLoader.h"
#include "core/ParamHelper.h"

const juce::String KivSampleLoader::fileNotFoundText { "File not found" };
const juce::String KivSampleLoader::sampleTooBigText { "Sample too big" };
const juce::String KivSampleLoader::invalidFormatText { "Invalid Format" };

KivSampleLoader::KivSampleLoader (SampleDataContainer& c, ParamHelper* ph, int channels)
    : container (&c), paramHelper (ph), numChannels (channels),
      romSampleNames ({ "Saw", "Rect", "Pulse", "Sine", "Noise" }),
      defaultMapping (std::make_unique<MappedSample>())
{
}

KivSampleLoader::~KivSampleLoader() = default;

MappedSample* KivSampleLoader::getPlayingMappingByMidiNote (int layer, int note, int velocity)
{
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
    {
        auto* m = container->getMapping (layer, i);

        if (m != nullptr && m->lowkey <= note && note <= m->highkey
            && m->velocitystart <= velocity && velocity <= m->velocityend
            && m->length > 0 && ! m->loading)
            return m;
    }

    return defaultMapping.get();
}

int KivSampleLoader::getMappedSampleIndex (int layer, MappedSample& mapping)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
        if (container->getMapping (layer, i) == &mapping)
            return i;

    return 0;
}

bool KivSampleLoader::mappedSampleExists (int layer, MappedSample* mapping) const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
        if (container->getMapping (layer, i) == mapping)
            return mapping != nullptr;

    return false;
}

void KivSampleLoader::getMappedSamplesOfSliceGroup (int layer, MappedSample* mapping, juce::Array<MappedSample*>& result)
{
    if (mapping == nullptr)
        return;

    {
        const KivRecursiveMutex::ScopedLockType sl (lock);
        const int count = container->getNumMappings (layer);

        for (int i = 0; i < count; ++i)
        {
            auto* m = container->getMapping (layer, i);

            if (m != nullptr && m->slice && m->url.equalsIgnoreCase (mapping->url))
                result.add (m);
        }
    }

    MappedSampleStartPositionComparator comparator;
    result.sort (comparator);
}

int KivSampleLoader::getHighestNote (int layer)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);
    int highest = 0;

    for (int i = 0; i < count; ++i)
        if (auto* m = container->getMapping (layer, i))
            highest = juce::jmax (highest, m->highkey);

    return highest > 0 ? highest : 59;
}

int KivSampleLoader::addOverlapSamples (std::vector<float>* audio)
{
    if (audio == nullptr || audio->empty())
        return 0;

    audio->reserve (audio->size() + SampleData::defaultOverlapSamples);

    for (size_t i = 0; i < (size_t) SampleData::defaultOverlapSamples; ++i)
        audio->push_back ((*audio)[i]);

    return SampleData::defaultOverlapSamples;
}

void KivSampleLoader::setKivWavKey (const juce::MemoryBlock& key)
{
    const juce::ScopedLock sl (fillLock);
    cipher.setKey (key);
}

juce::int64 KivSampleLoader::getMaxFrames()
{
    return std::numeric_limits<int>::max() - 1;
}

void KivSampleLoader::loadSample (const juce::String&, MappedSample* mapping, bool, bool)
{
    if (mapping == nullptr)
        return;

    mapping->statusText.clear();
    mapping->length = 0;
}
