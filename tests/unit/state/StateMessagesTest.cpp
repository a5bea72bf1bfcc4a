/*
 * Checks what becomes of a message when a state or preset can't be loaded, with and without a
 * presenter to show it. The state tracker keeps the last message in both cases, while the test
 * presenter appends title and text to a list owned by the test. The second test does the same for
 * the missing-sample box.
 */
#include <gtest/gtest.h>
#include "core/processor/KivCore.h"
#include "samples/MissingSamples.h"

namespace
{
struct RecordingMessages final : IKivMessagePresenter
{
    explicit RecordingMessages (juce::StringArray& s) : shown (s) {}
    void showMessage (const juce::String& title, const juce::String& text) override { shown.add (title + "|" + text); }
    // A reference, because the tracker owns the presenter while the test reads the list.
    juce::StringArray& shown;
};
} // namespace

// Without an editor nothing is shown, but every message is kept; an injected
// presenter gets each message as it is reported.
TEST (StateMessages, ReportedToThePresenterAndRecordedWithoutOne)
{
    KivCore core;
    const char junk[] = "not a state";
    core.setStateInformation (junk, (int) sizeof (junk));
    EXPECT_TRUE (core.stateTracker->getLastMessage().startsWith ("KIV-Sampler: State not restored"));

    juce::StringArray shown;
    core.stateTracker->setPresenter (std::make_unique<RecordingMessages> (shown));
    core.loadPresetByFile (juce::File ("/nonexistent/x.kivsmpl"), true);
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith ("KIV-Sampler: Preset not loaded|"));

    // Also drops the reference to the list, which is destroyed before the core.
    core.stateTracker->setPresenter (nullptr);
    core.loadPresetByFile (juce::File ("/nonexistent/y.kivsmpl"), true);
    // Still one entry: the second failure went only to the tracker.
    EXPECT_EQ (shown.size(), 1);
    EXPECT_TRUE (core.stateTracker->getLastMessage().contains ("y.kivsmpl"));
}

// The headless default keeps the last missing-sample box it was given.
TEST (StateMessages, HeadlessMissingSampleBoxIsRecorded)
{
    HeadlessMissingSampleBoxPresenter presenter;
    EXPECT_TRUE (presenter.getLastBox().title.isEmpty());
    MissingSamples::WarningBox box;
    box.title = MissingSamples::boxTitle;
    box.message = "lost.wav";
    box.buttons = { "OK" };
    presenter.show (box, {});
    EXPECT_EQ (presenter.getLastBox().title, MissingSamples::boxTitle);
    EXPECT_EQ (presenter.getLastBox().message, "lost.wav");
}
