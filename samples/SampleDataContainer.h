#pragma once

#include <array>
#include <cmath>
#include <vector>
#include <juce_core/juce_core.h>
#include "samples/KivRecursiveMutex.h"
#include "samples/MappedSample.h"

// The audio of one sample path, shared by every zone that plays that path.
// `audio` holds interleaved stereo frames followed by `overlapSamples` floats
// that repeat the first floats, so interpolating readers may run a little past
// the last frame. The audio thread reads `audio` without a lock while a voice
// plays; records are only filled before any zone links them and only deleted
// while processing is suspended and the voices are stopped.
struct SampleData
{
    static constexpr int numPitchSteps = 128;
    static constexpr int defaultOverlapSamples = 32;

    // The largest magnitude a stored value keeps: far above any real
    // recording (full scale is 1), low enough that the converters and
    // filters never overflow on it.
    static constexpr float maxMagnitude = 64.0f;

    // A value as the store keeps it: one that isn't finite is 0, a larger
    // magnitude is clamped. Every source of audio (files, embedded audio,
    // banks, auditions) goes through it, so a forged file plays finite sound.
    static float storable (float v) noexcept { return std::isfinite (v) ? juce::jlimit (-maxMagnitude, maxMagnitude, v) : 0.0f; }

    SampleData();

    // Number of stereo frames in `audio` (the overlap floats excluded).
    int getNumFrames() const noexcept
    {
        const auto floats = (int64_t) audio.size() - overlapSamples;
        return floats > 0 ? (int) (floats / 2) : 0;
    }

    const float* getAudio() const noexcept { return audio.data(); }

    juce::String url;
    std::vector<float> audio;
    int octaveLevels[numPitchSteps];
    int decimationFactors[numPitchSteps];
    float viewscalefactor = 1.0f;
    int loopstart = 0;
    int loopend = 0;
    bool loopenabled = false;
    float samplerate = 0.0f;
    int overlapSamples = defaultOverlapSamples;
    bool isNew = true;
    // Loads in progress that hold this record between `create` and linking it
    // to their zone; removeUnusedSamples keeps a pinned record. Changed only
    // under the store lock.
    int pinCount = 0;
};

// The store of one player: the four layers' zone lists and the loaded audio,
// one record per path. Owned by the player's KivAudioDataLoader.
//
// Every operation takes `lock` (re-entrant, priority inheritance). Lock order:
// the KivSampleLoader lock first, then this one; nothing takes them the other
// way round. Structural changes run inside the processing suspension. Readers
// that walk a layer (the audio thread at a note start among them) take `lock`
// separately for the size and for each element, through getNumMappings and
// getMapping.
class SampleDataContainer
{
public:
    static constexpr int numLayers = 4;
    static constexpr int reservedEntries = 752;

    SampleDataContainer();
    ~SampleDataContainer();

    // Appends a default zone with a new `zoneId` to a layer (0..3) and
    // returns it.
    MappedSample* addNewMapping (int layer);

    // The record for `path` (exact comparison): an existing one with its
    // `isNew` cleared, or a new empty one appended to the store.
    SampleData* create (const juce::String& path);

    // Deletes every zone, then every record.
    void clear();
    // Deletes every zone of one layer; the records stay.
    void clear (int layer);
    // Deletes every record. Zones that pointed at one lose the link (their
    // `sampleData` becomes null and `length` 0), so none is left pointing at
    // freed audio.
    void clearSampleData();
    // Deletes every record that no zone links and no load has pinned.
    void removeUnusedSamples();

    // Locked single reads for layer walks. getMapping returns null for an
    // index outside the list.
    int getNumMappings (int layer) const;
    MappedSample* getMapping (int layer, int index) const;
    int getNumSampleData() const;
    SampleData* getSampleData (int index) const;

    // Pins a record against removeUnusedSamples while a load fills it.
    void pin (SampleData* record);
    void unpin (SampleData* record);

    KivRecursiveMutex lock;
    juce::OwnedArray<SampleData> sampleDataList;
    std::array<juce::OwnedArray<MappedSample>, numLayers> layers;

private:
    bool isLinked (const SampleData* record) const;

    juce::uint64 lastZoneId = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleDataContainer)
};
