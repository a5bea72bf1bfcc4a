#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/KivFileNavigation.h"

// The sample browser on a big folder: 20,000 sample files and 40 folders.
//
// FolderOpen: from asking for the folder (as a double click on its row does)
// to the first rows painted, and the message thread's longest stall while
// the folder is read and shown. SearchTyping: six keystrokes typed into the
// search field 60 ms apart and the filter that follows the pause, with the
// longest stall of the message thread meanwhile. Scrolling: 2,000 frames
// of three rows each, painted, with the mean and longest frame. The message
// loop runs in 1 ms slices; a slice that takes longer is a stall of that
// length.
namespace
{
constexpr int fileCount = 20000;
constexpr int folderCount = 40;

struct BigFolder
{
    BigFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-browser-bench", ""))
    {
        dir.createDirectory();
        for (int i = 0; i < folderCount; ++i)
            dir.getChildFile ("folder " + juce::String (i)).createDirectory();
        for (int i = 0; i < fileCount; ++i)
            dir.getChildFile ("Take " + juce::String (i) + (i % 3 == 0 ? " kick.wav" : " pad.wav")).create();
    }
    ~BigFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

BigFolder& bigFolder()
{
    static BigFolder folder;
    return folder;
}

struct Settings : IKivSampleBrowser
{
    void setProperty (juce::String key, juce::String value) override { properties.set (key, value); }
    juce::String getProperty (juce::String key) override { return properties[key]; }
    void saveKitsFavorites (juce::StringArray&) override {}
    juce::StringArray getKitsFavorites() override { return {}; }
    void saveSamplesFavorites (juce::StringArray&) override {}
    juce::StringArray getSamplesFavorites() override { return {}; }
    juce::File getSamplePath (int, int) override { return {}; }
    juce::File getDefaultPresetDirectory() override { return {}; }
    void previewSampleStop() override {}
    bool previewIsPlaying() override { return false; }
    juce::Result loadSampleOrPreset (juce::File, int, int, bool) override { return juce::Result::ok(); }
    void previewSample (juce::File, int, float, int, int) override {}
    void setThisAsOriginalPreviewSample (int, int) override {}
    bool restoreOriginalPreviewSample (int, int) override { return false; }
    bool hasOriginalPreviewSample (int, int) override { return false; }
    juce::StringPairArray properties;
};

struct Loads : IKivLoadFile
{
    void load (juce::File) override {}
    void fileSelected (juce::File) override {}
    void playStopSelectedSample() override {}
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Runs the message loop in 1 ms slices until `done` or the time is up;
// returns the longest slice in milliseconds.
double runLoopUntil (const std::function<bool()>& done, double timeoutMs)
{
    double longest = 0.0;
    const double end = nowMs() + timeoutMs;
    while (! done() && nowMs() < end)
    {
        const double start = nowMs();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longest = juce::jmax (longest, nowMs() - start - 1.0);
    }
    return longest;
}

void paintList (KivFileNavigation& navigation)
{
    juce::Image image (juce::Image::ARGB, navigation.getWidth(), navigation.getHeight(), true);
    juce::Graphics g (image);
    navigation.paintEntireComponent (g, false);
}

void FolderOpen (benchmark::State& state)
{
    auto& folder = bigFolder();
    Settings settings;
    Loads loads;
    double firstRows = 0.0, stall = 0.0, leave = 0.0;
    for (auto _ : state)
    {
        KivFileNavigation navigation (settings, loads);
        navigation.setBounds (0, 0, 300, 660);
        navigation.changeDirectory (folder.dir.getParentDirectory(), {});
        runLoopUntil ([&] { return navigation.threadPool->getNumJobs() == 0 && ! navigation.isUpdatePending(); }, 20000);

        const double start = nowMs();
        navigation.directorySelected (folder.dir);
        stall = juce::jmax (stall, runLoopUntil ([&] { return navigation.fileList->getNumShownRows() > 0; }, 20000));
        paintList (navigation);
        firstRows = nowMs() - start;

        // Leaving the folder again.
        const double out = nowMs();
        navigation.directoryUp();
        stall = juce::jmax (
            stall,
            runLoopUntil ([&] { return navigation.threadPool->getNumJobs() == 0 && ! navigation.isUpdatePending(); }, 20000));
        leave = nowMs() - out;
        if (navigation.fileList->getNumShownRows() == 0)
            state.SkipWithError ("the parent folder showed no rows");
    }
    state.counters["first_rows_ms"] = firstRows;
    state.counters["leave_ms"] = leave;
    state.counters["longest_stall_ms"] = stall;
}

void SearchTyping (benchmark::State& state)
{
    auto& folder = bigFolder();
    Settings settings;
    Loads loads;
    double keystroke = 0.0, stall = 0.0, filtered = 0.0;
    for (auto _ : state)
    {
        KivFileNavigation navigation (settings, loads);
        navigation.setBounds (0, 0, 300, 660);
        navigation.changeDirectory (folder.dir, {});
        runLoopUntil ([&] { return navigation.fileList->getNumShownRows() > 0; }, 20000);

        const juce::String typed ("kick 1");
        double lastKey = 0.0;
        for (int i = 1; i <= typed.length(); ++i)
        {
            const double start = nowMs();
            navigation.searchEditor->setText (typed.substring (0, i), juce::sendNotification);
            keystroke = juce::jmax (keystroke, nowMs() - start);
            lastKey = nowMs();
            stall = juce::jmax (stall, runLoopUntil ([] { return false; }, 60));
        }
        // "kick 1": rows holding "kick" or "1".
        stall = juce::jmax (
            stall, runLoopUntil ([&] { return navigation.fileList->getNumShownRows() < fileCount + folderCount; }, 5000));
        paintList (navigation);
        filtered = nowMs() - lastKey;
    }
    state.counters["longest_keystroke_ms"] = keystroke;
    state.counters["longest_stall_ms"] = stall;
    state.counters["filtered_after_last_key_ms"] = filtered;
}
void Scrolling (benchmark::State& state)
{
    auto& folder = bigFolder();
    Settings settings;
    Loads loads;
    double longestFrame = 0.0, total = 0.0;
    int frames = 0;
    for (auto _ : state)
    {
        KivFileNavigation navigation (settings, loads);
        navigation.setBounds (0, 0, 300, 660);
        navigation.changeDirectory (folder.dir, {});
        runLoopUntil ([&] { return navigation.fileList->getNumShownRows() > 0; }, 20000);

        // Three rows per frame through the first 6,000 rows, each frame
        // painted as the display would.
        auto& view = *navigation.fileList->getListBox().getViewport();
        juce::Image image (juce::Image::ARGB, 300, 660, true);
        for (int frame = 1; frame <= 2000; ++frame)
        {
            const double start = nowMs();
            view.setViewPosition (0, frame * 3 * KivFileListComponent::rowHeight);
            juce::Graphics g (image);
            navigation.paintEntireComponent (g, false);
            const double took = nowMs() - start;
            longestFrame = juce::jmax (longestFrame, took);
            total += took;
            ++frames;
        }
    }
    state.counters["mean_frame_ms"] = total / juce::jmax (1, frames);
    state.counters["longest_frame_ms"] = longestFrame;
}
} // namespace

BENCHMARK (Scrolling)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (FolderOpen)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (SearchTyping)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
