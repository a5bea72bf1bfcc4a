#include "samples/WavPreview.h"

namespace
{
// Suspends the host callback without stopping voices for the scope, and
// resumes it on every exit.
struct PreviewGuard
{
    explicit PreviewGuard (KivAudioDataLoader& l) : suspension (l, false) {}

    KivSuspension suspension;
};
} // namespace

WavPreview::WavPreview (IKivAudioProcessor& processor, ParamHelper* paramHelper)
    : loader (std::make_unique<KivAudioDataLoader> (processor, paramHelper))
{
    previewMapping = loader->addDefaultMapping (0);
}

WavPreview::~WavPreview()
{
    // The loader goes first: its pool waits for a running load before the
    // store with the preview zone is freed.
    loader.reset();
}

void WavPreview::cancelFileLoads (bool wait)
{
    ++generation;
    loader->threadPool->removeAllJobs (false, wait ? -1 : 0);
}

void WavPreview::startPlaying (const juce::File& file, float gain)
{
    const auto path = file.getFullPathName();
    // Only the newest request is worth reading.
    cancelFileLoads (false);
    const int request = generation.load();
    PreviewGuard guard (*loader);

    previewGain = gain;
    playPosition = 0.0;

    auto& m = *previewMapping;
    m.length = 0;
    m.startsample = 0;
    m.endsample = maxFilePreviewFrames;

    if (borrowed.exchange (false))
        m.sampleData = nullptr;

    dropUnusedRecords (path);

    // With newSample false the file's own points are not applied and no
    // record is dropped by the load; the validation after it lowers the end
    // point to the last frame of a shorter file.
    loader->loadSampleOrRomThen (path, previewMapping, false,
                                 [this, request] (MappedSample& zone)
                                 {
                                     if (request != generation.load())
                                         zone.length = 0;
                                 });
}

void WavPreview::playMapping (const MappedSample& source, int startFrame, float gain, KivAudioDataLoader& sourceLoader)
{
    // A file load still running would write the preview zone under our feet.
    cancelFileLoads (true);

    // The source's record can only be freed under this lock, after a
    // suspension that stops voices (which ends a borrowed preview); holding it
    // here makes taking the record over and that ending mutually exclusive.
    const KivRecursiveMutex::ScopedLockType sl (sourceLoader.sampleLoader->lock);
    PreviewGuard guard (*loader);

    auto& m = *previewMapping;
    previewGain = gain;

    if (source.loading || source.length <= 0 || source.sampleData == nullptr)
    {
        m.length = 0;
        return;
    }

    m.sampleData = source.sampleData;
    m.sampleRate = source.sampleRate;
    m.startsample = source.startsample;
    m.endsample = source.endsample;
    m.length = source.length;
    borrowed.store (true);
    playPosition = (double) startFrame;
}

void WavPreview::stopPlaying()
{
    cancelFileLoads (false);
    PreviewGuard guard (*loader);
    previewMapping->length = 0;
}

void WavPreview::releaseBorrowedAudio() noexcept
{
    if (! borrowed.exchange (false))
        return;

    previewMapping->length = 0;
    previewMapping->sampleData = nullptr;
}

void WavPreview::dropUnusedRecords (const juce::String& keepPath)
{
    auto& store = *loader->sampleDataContainer;
    const KivRecursiveMutex::ScopedLockType ll (loader->sampleLoader->lock);
    const KivRecursiveMutex::ScopedLockType sl (store.lock);

    for (int i = 0; i < store.sampleDataList.size();)
    {
        auto* record = store.sampleDataList.getUnchecked (i);
        bool needed = record->pinCount > 0 || record->url == keepPath;

        // Other zones of the player's store (its first "Saw" zone) keep theirs.
        for (auto& list : store.layers)
            for (auto* zone : list)
                if (zone != previewMapping && zone->sampleData == record)
                    needed = true;

        if (needed)
        {
            ++i;
            continue;
        }

        if (previewMapping->sampleData == record)
        {
            previewMapping->sampleData = nullptr;
            previewMapping->length = 0;
        }

        store.sampleDataList.remove (i);
    }
}
