#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <juce_events/juce_events.h>

class KivAudioDataLoader;
class MappedSample;
class ParamHelper;
class SearchSamplesInDirectoryThread;

// One zone whose sample did not load. The zone stays owned by its layer.
struct SampleMappingWithLoader
{
    MappedSample* mapping = nullptr;
    KivAudioDataLoader* loader = nullptr;
    // The loader's zone epoch when the record was made (getZoneEpoch); a
    // search skips records of an older epoch. -1: unknown, not checked.
    int zoneEpoch = -1;
    // Why, as the loader said it ("File not found", "Invalid Format", ...);
    // empty when not known.
    juce::String reason;
};

// Posted to a search's listener when the search has walked its whole folder.
struct LoadFinishedMessage : juce::Message
{};

// Finding the zones whose sample files are missing, and the texts of the
// warning about them.
class MissingSamples
{
public:
    static const juce::String boxTitle;       // "KIV-Sampler: Missing samples"
    static const juce::String introText;      // "Please open KIV-Sampler and fix following sample paths:"
    static const juce::String moreText;       // "more..."
    static const juce::String searchQuestion; // "Do you want to look for the samples in this path?"
    static const juce::String lineBreak;      // CR LF
    static constexpr int maxListedPaths = 7;

    // Why a zone's sample is not there, or empty when it is (or is still
    // loading): for a zone that is no built-in wave and has a stored path,
    // "File not found" when the path (made absolute) names nothing that
    // exists, else the loader's text when the last load failed (a corrupt
    // file, a FIFO, a device, a folder).
    static juce::String whyNotLoaded (const MappedSample& mapping);
    static bool isSampleMissing (const MappedSample& mapping) { return whyNotLoaded (mapping).isNotEmpty(); }

    // Appends a record for every missing zone of layers A to D, in layer and
    // then list order; each zone is fetched and looked at under the loader
    // lock and the store lock.
    static void getInvalidSampleMappingsWithLoader (KivAudioDataLoader& loader,
                                                    juce::OwnedArray<SampleMappingWithLoader>& result);

    // The last component of a stored path, which may come from a system that
    // separates with backslashes.
    static juce::String getSampleFileName (const juce::String& url);

    // The folder as the "sampleNotFoundDirectory" setting stores it: absolute,
    // with a trailing "/".
    static juce::String toStoredSearchFolder (const juce::String& directory);

    struct WarningBox
    {
        juce::String title, message;
        juce::StringArray buttons; // "NO", "YES" with a folder to search; "OK" without
        juce::File searchFolder;   // the folder offered, or none
        bool offersSearch() const { return buttons.size() == 2; }
    };

    // The box for the listed zones; `folder` is the one to offer (ignored when
    // empty or not an existing folder).
    static WarningBox buildWarning (const juce::OwnedArray<SampleMappingWithLoader>& missing, const juce::String& folder);
};

// Shows the missing-sample box. Injected, so tests capture the texts and
// headless runs show nothing.
class IMissingSampleBoxPresenter
{
public:
    virtual ~IMissingSampleBoxPresenter() = default;

    // Shows the box without waiting. `onButton` later receives the index of
    // the chosen button in box.buttons, or -1 when the box was dismissed
    // otherwise. Message thread.
    virtual void show (const MissingSamples::WarningBox& box, std::function<void (int)> onButton) = 0;
};

// The default where no editor has injected a presenter: shows nothing and
// keeps the last box, so a headless run still tells what it would have shown.
class HeadlessMissingSampleBoxPresenter : public IMissingSampleBoxPresenter
{
public:
    void show (const MissingSamples::WarningBox& box, std::function<void (int)>) override;

    // The last box handed to show; empty texts when there was none.
    MissingSamples::WarningBox getLastBox() const;

private:
    mutable std::mutex mutex;
    MissingSamples::WarningBox lastBox;
};

// The search started from the box's "YES": walks the folder on a worker
// thread over a list of its own. Starting again stops the running search
// first; stop and the destructor wait until it has ended. Message thread.
class MissingSampleSearch
{
public:
    explicit MissingSampleSearch (KivAudioDataLoader& engineLoader);
    ~MissingSampleSearch();

    // Collects the missing zones afresh and starts the search in `folder`.
    void start (const juce::File& folder, juce::MessageListener* finishListener = nullptr);
    void stop();
    bool isSearching() const;

    SearchSamplesInDirectoryThread& getThread() { return *thread; }

private:
    KivAudioDataLoader& loader;
    juce::OwnedArray<SampleMappingWithLoader> missing;
    std::unique_ptr<SearchSamplesInDirectoryThread> thread;
};

// The warning after a host state restore. request may be called on any
// thread: the check waits until the loads queued on the engine's loader so
// far (the restore's job) have run, then runs on the message thread, where it
// collects the missing zones and shows the box. "YES" starts the search.
class SampleNotFoundWarning : private juce::AsyncUpdater
{
public:
    struct Settings
    {
        std::function<bool()> isEnabled;            // "enableSampleNotFoundWarningDialogProperty"
        std::function<juce::String()> searchFolder; // "sampleNotFoundDirectory" or the preset folder
    };

    SampleNotFoundWarning (KivAudioDataLoader& engineLoader, ParamHelper& paramHelper, MissingSampleSearch& search,
                           Settings settings);
    ~SampleNotFoundWarning() override;

    // Null puts the headless default back. Message thread.
    void setPresenter (std::unique_ptr<IMissingSampleBoxPresenter> newPresenter);
    IMissingSampleBoxPresenter& getPresenter() { return *presenter; }

    // Any thread.
    void request();

    // The check itself, at once. Message thread.
    void showNow();

private:
    void handleAsyncUpdate() override;

    // Lets jobs queued on the loader reach this object only while it lives.
    struct Link
    {
        std::mutex mutex;
        SampleNotFoundWarning* owner = nullptr;
    };

    KivAudioDataLoader& loader;
    ParamHelper& paramHelper;
    MissingSampleSearch& search;
    Settings settings;
    std::unique_ptr<IMissingSampleBoxPresenter> presenter;
    std::shared_ptr<Link> link;
};
