#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <juce_events/juce_events.h>
#include "core/IKivAudioProcessor.h"
#include "samples/HeldMapping.h"
#include "samples/IKivLoading.h"
#include "samples/KivLoaderMessage.h"
#include "samples/KivSampleLoader.h"
#include "samples/SampleDataContainer.h"

class ParamHelper;

// The service through which everything changes one player's zones and audio:
// owns the store and the reader, loads samples on a one-thread job pool,
// brackets every structural change with the processor's nested processing
// suspension, and broadcasts "SAMPLE LOADING" and "SAMPLE LOADED" around every
// sample read (exactly one of each, also when the read fails). The engine's
// loader is also the editor's message channel ("DisablePreview", "A" to "D",
// "Tab Changed" are sent through it by the editor).
//
// Threads: the message thread (editor operations, construction), the pool's
// worker thread (queued loads, the state restore job), direct callers such as
// the missing-sample search, and the audio thread, which only asks
// sampleLoader->getPlayingMappingByMidiNote.
class KivAudioDataLoader : public juce::ActionBroadcaster, public IKivLoading
{
public:
    KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper& paramHelper);
    // For players without parameters of their own (and tests): no preset
    // folder search and no found-flag.
    explicit KivAudioDataLoader (IKivAudioProcessor& processor, ParamHelper* paramHelper = nullptr);
    ~KivAudioDataLoader() override;

private:
    // Takes the loader lock and, inside it, opens (suspend true) or closes
    // one level of the processing suspension; KivSuspension calls it.
    void setLoading (bool suspend, bool stopVoices) override;

public:
    // Opens one level of the suspension for a change of `layer`'s zone
    // list, stopping the voices only when one of them plays a zone of that
    // layer: notes held on the other layers play on.
    [[nodiscard]] KivSuspension suspendStoppingVoicesOfLayer (int layer);

    // A new empty zone at the end of `layer`, added inside such a suspension.
    MappedSample* addDefaultMapping (int layer);
    MappedSample* addMapping (int layer);

    // Queue a load on the job thread and return at once. loadSampleOrRom
    // reads the mapping's isromsample when the job starts; loadSample never
    // takes the built-in branch.
    void loadSampleOrRom (const juce::String& path, MappedSample* mapping, bool newSample);
    void loadSample (const juce::File& file, MappedSample* mapping, bool newSample);

    // The load sequence, on the calling thread.
    void loadSampleOrRomAsync (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample);

    // Drops every record and queues every zone to be read again from its
    // stored path with its stored points. False when pending jobs couldn't be
    // removed.
    bool reloadSamples();

    // Empties all four layers and builds the default ones: a looping "Saw"
    // on layer A, read on the calling thread, and one empty zone on each of
    // layers B to D. Pending jobs are dropped first.
    void buildDefaultLayers();

    // Stops the zone workers (see below), removes queued jobs and waits for
    // a running one (not when called from a job of this pool itself). False
    // when that did not succeed. Never call it with the loader lock held.
    bool removeAllPendingJobs();

    // Stops the zone workers, drops queued jobs and asks a running one to
    // end, then waits for it: after this no job of this loader calls back
    // into the processor. For the processor's shutdown.
    void stopAllJobs();

    // Threads of their own that change this loader's zones (the missing-sample
    // search) register while they run. removeAllPendingJobs asks them to stop
    // and waits until each has unregistered, so a preset load or import never
    // clears zones under a running search.
    void addZoneWorker (juce::Thread* worker);
    void removeZoneWorker (juce::Thread* worker);
    void stopZoneWorkers();

    // Counts removeAllPendingJobs calls, which come before every rebuild of
    // the zones, and the editor's own changes to a layer's zone list
    // (bumpZoneEpoch). A list of zones made at one count is stale at another.
    int getZoneEpoch() const noexcept { return zoneEpoch.load(); }
    void bumpZoneEpoch() noexcept { ++zoneEpoch; }

    bool isDoubleMapping (int key, int layer);

    // A zone of `layer` was given stretch mode `mode`: the modes that write
    // the stretch buffers have them made ready off the audio thread. Not on
    // the audio thread.
    void stretchModeChosen (int layer, int mode)
    {
        if (mode == 1 || mode == 2)
            audioProcessor.prepareStretchBuffers (layer);
    }

    // Steps a zone to the previous (direction -1) or next (+1) sample file of
    // its folder, in natural order with wrap-around, or to the neighbouring
    // built-in wave. Queues the load and returns; once loaded the zone plays
    // the whole new sample. Message thread.
    void loadNextSampleOrRomInternal (MappedSample* mapping, int direction);

    // Imports a dropped region list (an XML document whose "region" elements
    // hold "filename", "start" and "end"): one zone per region on consecutive
    // keys from `key` (clamped to 0..127), appended to `layer`, or all written
    // into `target` when one is given. Queues the loads and returns. Message
    // thread.
    void loadByVstXmlInternal (int layer, const juce::String& text, int key, MappedSample* target);

    // The file that a dropped region list would load into a target zone: the
    // last region's that names one. Nothing when the text holds none.
    static juce::File regionFileForTarget (const juce::String& text);

    // The sample files directly in a folder (hidden ones included, matched
    // against the sample wildcard the platform's way), in natural order of
    // their full paths without regard to case.
    static juce::Array<juce::File> getSampleFilesOfFolder (const juce::File& folder);

    // Reads a region number: optional leading blanks and sign, then digits up
    // to the first other character; no digits reads as 0; clamped to the
    // 32-bit range.
    static int parseRegionNumber (const juce::String& text);

    void setKivWavKey (const juce::MemoryBlock& key) { sampleLoader->setKivWavKey (key); }

    // Zone access for the editor. The zone at `index` of a layer (0..3), or
    // null: the look-up holds the store lock, which a note start on the
    // audio thread takes, for the look-up alone. The caller holds the loader
    // lock for as long as it uses the zone.
    MappedSample* findMapping (int layer, int index) const;

    // The loader lock for the caller's scope, then the zone at `index` of a
    // layer, or the zone `mapping` while it is still one of the layer's.
    HeldMapping holdMapping (int layer, int index)
    {
        return { sampleLoader->lock, [&]
                 {
                     return findMapping (layer, index);
                 } };
    }
    HeldMapping holdMapping (int layer, MappedSample* mapping)
    {
        return { sampleLoader->lock, [&]
                 {
                     return sampleLoader->mappedSampleExists (layer, mapping) ? mapping : nullptr;
                 } };
    }

    // Runs use (MappedSample&) on the zone at `index` of a layer while
    // holding it; false, without calling use, when there is no such zone.
    template <typename Use>
    bool withMapping (int layer, int index, Use&& use)
    {
        const auto mapping = holdMapping (layer, index);
        if (mapping)
            use (*mapping);
        return (bool) mapping;
    }

    // Broadcasts one of the channel's messages.
    void send (KivLoaderMessage message) { sendActionMessage (KivLoaderMessages::toText (message)); }
    std::unique_ptr<SampleDataContainer> sampleDataContainer;
    std::unique_ptr<KivSampleLoader> sampleLoader;
    IKivAudioProcessor& audioProcessor;
    std::unique_ptr<juce::ThreadPool> threadPool;

    // Applied to the zone when its load has read the sample, inside the
    // suspension and under the loader lock, before the zone stops `loading`.
    using AfterLoad = std::function<void (MappedSample&)>;

    // loadSampleOrRom with a step that runs once the sample has been read.
    void loadSampleOrRomThen (const juce::String& path, MappedSample* mapping, bool newSample, AfterLoad afterLoad);

private:
    void makeDefaultSawZone (MappedSample& mapping);
    // Opens one level of the suspension, stopping the voices only when one
    // of them plays the mapping; it closes with the returned guard.
    [[nodiscard]] KivSuspension suspendStoppingVoicesOf (const MappedSample& mapping);

    struct ZoneWorker
    {
        juce::Thread* thread;
        juce::Thread::ThreadID id;
    };

    std::atomic<int> zoneEpoch { 0 };
    juce::CriticalSection zoneWorkerLock;
    juce::Array<ZoneWorker> zoneWorkers;
    void runLoad (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample, const AfterLoad& afterLoad);

    JUCE_DECLARE_NON_COPYABLE (KivAudioDataLoader)
};
