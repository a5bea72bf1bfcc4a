/*
 * Finds the zones whose sample file is gone or failed to load, words a warning about them and, on
 * a YES, starts a folder search on a background thread. A request passes through the loader's
 * thread pool and then to the message thread, where the zones are collected, the box is built and
 * the presenter shows it. A YES leads to the search, which collects the zones again and lends that
 * list to its thread. Pool jobs and box callbacks hold a shared link instead of the warning
 * itself, so they may outlive it.
 */
#include "samples/MissingSamples.h"
#include "core/ParamHelper.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/KivSampleLoader.h"
#include "samples/SearchSamplesInDirectoryThread.h"

const juce::String MissingSamples::boxTitle { "KIV-Sampler: Missing samples" };
const juce::String MissingSamples::introText { "Please open KIV-Sampler and fix following sample paths:" };
const juce::String MissingSamples::moreText { "more..." };
const juce::String MissingSamples::searchQuestion { "Do you want to look for the samples in this path?" };
const juce::String MissingSamples::lineBreak { "\r\n" };

// An empty result means nothing to report. The file check comes before the length check, so a zone
// that still holds audio is reported once its file is gone.
juce::String MissingSamples::whyNotLoaded (const MappedSample& mapping)
{
    if (mapping.isromsample || mapping.url.isEmpty())
        return {};

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (mapping.url);
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return KivSampleLoader::fileNotFoundText;

    // A file that is there but could not be read is as lost to the user.
    if (! mapping.loading && mapping.length == 0)
        return mapping.statusText;

    return {};
}

// Appends to `result` without clearing it. Each record keeps a raw zone pointer, with the loader's
// zone epoch read under the same locks.
void MissingSamples::getInvalidSampleMappingsWithLoader (KivAudioDataLoader& loader,
                                                         juce::OwnedArray<SampleMappingWithLoader>& result)
{
    auto& store = *loader.sampleDataContainer;

    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
    {
        const int count = store.getNumMappings (layer);

        for (int i = 0; i < count; ++i)
        {
            // Both locks are taken anew for each zone, loader lock first, so other threads get a
            // turn between zones. The count was read before them, hence the null check below.
            const KivRecursiveMutex::ScopedLockType ll (loader.sampleLoader->lock);
            const KivRecursiveMutex::ScopedLockType sl (store.lock);
            auto* mapping = store.getMapping (layer, i);

            if (mapping == nullptr)
                continue;
            if (const auto reason = whyNotLoaded (*mapping); reason.isNotEmpty())
                result.add (new SampleMappingWithLoader { mapping, &loader, loader.getZoneEpoch(), reason });
        }
    }
}

juce::String MissingSamples::getSampleFileName (const juce::String& url)
{
    // With no separator both searches give -1, so the substring starts at 0 and the whole url
    // comes back. For "a/b\c.wav" the later separator is at 3, which leaves "c.wav".
    return url.substring (juce::jmax (url.lastIndexOfChar ('/'), url.lastIndexOfChar ('\\')) + 1);
}

juce::String MissingSamples::toStoredSearchFolder (const juce::String& directory)
{
    auto path = juce::File::getCurrentWorkingDirectory().getChildFile (directory).getFullPathName();
    // "/tmp/kits" becomes "/tmp/kits/", while the root "/" already ends in a slash and stays as it
    // is.
    if (! path.endsWithChar ('/'))
        path << '/';
    return path;
}

// Reads each url through the record's zone pointer, so the listed zones must still exist when this
// is called.
MissingSamples::WarningBox MissingSamples::buildWarning (const juce::OwnedArray<SampleMappingWithLoader>& missing,
                                                         const juce::String& folder)
{
    WarningBox box;
    box.title = boxTitle;

    auto& text = box.message;
    text << introText << lineBreak << lineBreak;

    for (int i = 0; i < missing.size() && i < maxListedPaths; ++i)
    {
        const auto* record = missing.getUnchecked (i);
        text << record->mapping->url;
        if (record->reason.isNotEmpty())
            text << " (" << record->reason << ")";
        text << lineBreak;
    }

    if (missing.size() > maxListedPaths)
        text << moreText << lineBreak;

    // An empty folder is kept apart because getChildFile would resolve it to the working
    // directory, and the box would then offer to search there.
    const auto dir = folder.isNotEmpty() ? juce::File::getCurrentWorkingDirectory().getChildFile (folder) : juce::File();

    if (folder.isNotEmpty() && dir.isDirectory())
    {
        box.searchFolder = dir;
        text << lineBreak << lineBreak << searchQuestion << lineBreak << dir.getFullPathName();
        box.buttons = { "NO", "YES" };
    }
    else
    {
        box.buttons = { "OK" };
    }

    return box;
}

//==============================================================================
void HeadlessMissingSampleBoxPresenter::show (const MissingSamples::WarningBox& box, std::function<void (int)>)
{
    // Only stores the box and drops the callback, so this presenter never starts a search.
    const std::lock_guard<std::mutex> g (mutex);
    lastBox = box;
}

MissingSamples::WarningBox HeadlessMissingSampleBoxPresenter::getLastBox() const
{
    const std::lock_guard<std::mutex> g (mutex);
    return lastBox;
}

//==============================================================================
MissingSampleSearch::MissingSampleSearch (KivAudioDataLoader& engineLoader)
    : loader (engineLoader), thread (std::make_unique<SearchSamplesInDirectoryThread>())
{}

MissingSampleSearch::~MissingSampleSearch() { stop(); }

void MissingSampleSearch::start (const juce::File& folder, juce::MessageListener* finishListener)
{
    // A running search works on `missing` through a pointer, so it is stopped before the list is
    // cleared and refilled.
    stop();

    // The state may have changed while the box was open.
    missing.clear();
    MissingSamples::getInvalidSampleMappingsWithLoader (loader, missing);

    thread->searchDirectory = folder;
    thread->finishListener = finishListener;
    thread->dataLoader = &loader;
    // Lent, not copied: the list has to stay in place until the thread has ended.
    thread->missingMappings = &missing;
    thread->startThread();
}

void MissingSampleSearch::stop() { thread->stopSearch(); }

bool MissingSampleSearch::isSearching() const { return thread->isThreadRunning(); }

//==============================================================================
SampleNotFoundWarning::SampleNotFoundWarning (KivAudioDataLoader& engineLoader, ParamHelper& ph, MissingSampleSearch& s,
                                              Settings newSettings)
    : loader (engineLoader), paramHelper (ph), search (s), settings (std::move (newSettings)),
      presenter (std::make_unique<HeadlessMissingSampleBoxPresenter>()), link (std::make_shared<Link>())
{
    link->owner = this;
}

SampleNotFoundWarning::~SampleNotFoundWarning()
{
    {
        // A pool job holds this mutex while it uses the owner, so it either finishes first or
        // finds null. Cancelling before this step would let a job post a new update afterwards.
        const std::lock_guard<std::mutex> g (link->mutex);
        link->owner = nullptr;
    }
    cancelPendingUpdate();
}

void SampleNotFoundWarning::setPresenter (std::unique_ptr<IMissingSampleBoxPresenter> newPresenter)
{
    // Null selects the headless presenter, so there is still one to call.
    if (newPresenter == nullptr)
        newPresenter = std::make_unique<HeadlessMissingSampleBoxPresenter>();
    presenter = std::move (newPresenter);
}

void SampleNotFoundWarning::request()
{
    // Inside a job of the loader (the end of a restore job), the loads before
    // it have run already.
    if (juce::ThreadPoolJob::getCurrentThreadPoolJob() != nullptr)
    {
        triggerAsyncUpdate();
        return;
    }

    // Queued behind the loads already in the pool, so the zones are judged after those loads had
    // their turn. The captured shared pointer keeps the link alive, not the warning.
    loader.threadPool->addJob (
        [weak = link]
        {
            const std::lock_guard<std::mutex> g (weak->mutex);
            if (weak->owner != nullptr)
                weak->owner->triggerAsyncUpdate();
        });
}

void SampleNotFoundWarning::handleAsyncUpdate() { showNow(); }

void SampleNotFoundWarning::showNow()
{
    // An unset isEnabled callback counts as enabled.
    if (settings.isEnabled && ! settings.isEnabled())
        return;

    if (paramHelper.allSamplesFound)
        return;

    juce::OwnedArray<SampleMappingWithLoader> missing;
    MissingSamples::getInvalidSampleMappingsWithLoader (loader, missing);

    const auto box = MissingSamples::buildWarning (missing, settings.searchFolder ? settings.searchFolder() : juce::String());

    if (presenter == nullptr)
        return;

    if (! box.offersSearch())
    {
        presenter->show (box, {});
        return;
    }

    // For the buttons NO and YES this is 1, the index the callback compares with. The folder is
    // captured by value because `box` ends with this call.
    const int yes = box.buttons.indexOf ("YES");
    presenter->show (box,
                     [weak = link, folder = box.searchFolder, yes] (int button)
                     {
                         if (button != yes)
                             return;

                         SampleNotFoundWarning* owner = nullptr;
                         {
                             // The lock covers only this read, so a pool job waiting for the mutex
                             // is not held up while start() stops the old search and walks the
                             // zones.
                             const std::lock_guard<std::mutex> g (weak->mutex);
                             owner = weak->owner;
                         }

                         // The callback runs on the message thread, where the owner is deleted.
                         if (owner != nullptr)
                             owner->search.start (folder);
                     });
}
