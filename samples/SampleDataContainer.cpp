/*
 * Holds the zones in one list per layer and the audio they play in a separate list of records,
 * looked up by path. Zones refer to records by raw pointer, so a record is deleted only once no
 * zone points at it: the links are cleared first, the zones are gone, or a scan finds none.
 * Methods that change the lists lock first and may call each other, which relies on the lock being
 * re-entrant.
 */
#include "samples/SampleDataContainer.h"

SampleData::SampleData()
{
    // Level and decimation factor per integer pitch step: floor (log2 (i + 1)),
    // the level capped at 5 and the factor at 64.
    for (int i = 0; i < numPitchSteps; ++i)
    {
        int octave = 0;
        // For i = 5, 2 and 4 are at most 6 but 8 is not, so octave ends at 2: level 2, factor 4.
        // For i = 127 it ends at 7, stored as level 5 and factor 64.
        while ((2 << octave) <= i + 1)
            ++octave;

        octaveLevels[i] = juce::jmin (5, octave);
        decimationFactors[i] = juce::jmin (64, 1 << octave);
    }
}

SampleDataContainer::SampleDataContainer()
{
    clearSampleData();
    clear();
}

SampleDataContainer::~SampleDataContainer()
{
    // Takes no lock, so no other thread may still be using the store.
    for (int layer = numLayers; --layer >= 0;)
        for (int i = layers[(size_t) layer].size(); --i >= 0;)
            layers[(size_t) layer].remove (i);

    for (int i = sampleDataList.size(); --i >= 0;)
        sampleDataList.remove (i);
}

MappedSample* SampleDataContainer::addNewMapping (int layer)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    auto* zone = layers[(size_t) layer].add (new MappedSample());
    // The counter survives clear, so an id is not reused within one container.
    zone->zoneId = ++lastZoneId;
    return zone;
}

SampleData* SampleDataContainer::create (const juce::String& path)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);

    for (auto* record : sampleDataList)
    {
        // Records with an empty url never match, so each empty path gets a record of its own.
        if (record->url.isNotEmpty() && record->url == path)
        {
            record->isNew = false;
            return record;
        }
    }

    auto* record = new SampleData();
    record->url = path;
    return sampleDataList.add (record);
}

void SampleDataContainer::clear()
{
    const KivRecursiveMutex::ScopedLockType sl (lock);

    for (int layer = 0; layer < numLayers; ++layer)
        clear (layer);

    clearSampleData();
}

void SampleDataContainer::clear (int layer)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    auto& list = layers[(size_t) layer];

    for (int i = list.size(); --i >= 0;)
        list.remove (i);

    // Removing elements can shrink an OwnedArray's storage, so the reserve comes after the loop.
    list.ensureStorageAllocated (reservedEntries);
}

void SampleDataContainer::clearSampleData()
{
    const KivRecursiveMutex::ScopedLockType sl (lock);

    // No zone may keep following a record that is about to be freed.
    for (auto& list : layers)
    {
        for (auto* mapping : list)
        {
            if (mapping->sampleData != nullptr)
            {
                mapping->sampleData = nullptr;
                mapping->length = 0;
            }
        }
    }

    for (int i = sampleDataList.size(); --i >= 0;)
        sampleDataList.remove (i);

    sampleDataList.ensureStorageAllocated (reservedEntries);
}

// Takes no lock itself; the caller must hold it for the whole scan.
bool SampleDataContainer::isLinked (const SampleData* record) const
{
    for (auto& list : layers)
        for (auto* mapping : list)
            if (mapping->sampleData == record)
                return true;

    return false;
}

void SampleDataContainer::removeUnusedSamples()
{
    const KivRecursiveMutex::ScopedLockType sl (lock);

    for (int i = 0; i < sampleDataList.size();)
    {
        auto* record = sampleDataList.getUnchecked (i);

        if (record->pinCount > 0 || isLinked (record))
            ++i;
        else
            sampleDataList.remove (i); // the next record moves into place i
    }
}

int SampleDataContainer::getNumMappings (int layer) const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    return layers[(size_t) layer].size();
}

MappedSample* SampleDataContainer::getMapping (int layer, int index) const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    // The lock covers only the lookup: the returned pointer is valid until its zone is removed.
    return layers[(size_t) layer][index];
}

int SampleDataContainer::getNumSampleData() const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    return sampleDataList.size();
}

SampleData* SampleDataContainer::getSampleData (int index) const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    return sampleDataList[index];
}

void SampleDataContainer::pin (SampleData* record)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    if (record != nullptr)
        ++record->pinCount;
}

void SampleDataContainer::unpin (SampleData* record)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    // Pins count, so two need two unpins. Stopping at 0 keeps a surplus unpin from cancelling a
    // later pin.
    if (record != nullptr && record->pinCount > 0)
        --record->pinCount;
}
