/*
 * Checks the preview strip, with its volume slider and its auto-play, play and PREVIEW controls,
 * against a fake browser that holds the stored properties and a recorder that logs the callbacks.
 * The strip takes its settings from the properties when it is built, so a test writes them before
 * it calls open(). It then works the controls and compares slider values, stored strings or the
 * log.
 */
#include "BrowserTestSupport.h"
#include "ui/browser/KivSamplePreviewComponent.h"

using namespace browsertest;

namespace
{
// Turns each callback into a short text, so one comparison of string lists checks kind, order and
// number of the calls. The volume has three decimals: 0.5 is logged as "play 0.500".
struct PlayRecorder : IPlaySampleCallback
{
    void play (float volume) override { calls.add ("play " + juce::String (volume, 3)); }
    void stop() override { calls.add ("stop"); }
    void previewEnabled (bool on) override { calls.add (on ? "preview on" : "preview off"); }
    void setOriginalPreviewSample() override { calls.add ("snapshot"); }
    void restoreOriginalPreviewSample() override { calls.add ("restore"); }
    juce::StringArray calls;
};

struct PreviewStrip : ::testing::Test
{
    FakeSampleBrowser browser;
    PlayRecorder recorder;
    std::unique_ptr<KivSamplePreviewComponent> strip;

    KivSamplePreviewComponent& open()
    {
        // A second call builds the new strip before the assignment destroys the old one. Both use
        // the same browser and recorder, which is how a test sees whether a setting survives.
        strip = std::make_unique<KivSamplePreviewComponent> (recorder, browser);
        strip->setBounds (0, 0, 300, 40);
        pumpMessages (20);
        return *strip;
    }

    KivFileBrowserSliderComponent& slider() { return *strip->volumeSlider; }

    // A drag on the slider from its centre by (dx, dy).
    void drag (float dx, float dy)
    {
        // The release comes at the point where the drag ended, so it adds no movement of its own.
        auto& s = slider();
        const juce::Point<float> start (50.0f, 12.0f);
        s.mouseDown (makeMouseEvent (s, start));
        s.mouseDrag (makeMouseEvent (s, start + juce::Point<float> (dx, dy), {}, 1, true));
        s.mouseUp (makeMouseEvent (s, start + juce::Point<float> (dx, dy), {}, 1, true));
    }
};

TEST_F (PreviewStrip, FirstStartShowsZeroDecibelsAndStoresIt)
{
    open();
    EXPECT_NEAR (slider().getValue(), 0.75, 1e-6);
    EXPECT_EQ (slider().getTextFromValue (slider().getValue()), "0.0 dB");
    // The default is written on opening, before anyone has touched the slider.
    EXPECT_EQ (browser.properties[PreviewVolumePropertyKey], "0.75");
    EXPECT_FLOAT_EQ (strip->getAlpha(), 0.8f);
    EXPECT_FALSE (strip->autoPlayButton->getToggleState());
    EXPECT_FALSE (strip->previewButton->getToggleState());
    EXPECT_EQ (strip->previewButton->getButtonText(), "PREVIEW");
}

TEST_F (PreviewStrip, StoredVolumesAndTheirFallbacks)
{
    struct Case
    {
        const char* stored;
        double value;
    };
    // Text without a number, zero and negative values all fall back to 0.75, so a stored "0" does
    // not mean silence. A value above the range is cut to its end: "7" gives 1.0.
    const Case cases[] { { "0.5", 0.5 }, { "abc", 0.75 }, { "0", 0.75 }, { "-1", 0.75 }, { "7", 1.0 } };
    for (const auto& c : cases)
    {
        browser.properties[PreviewVolumePropertyKey] = c.stored;
        open();
        EXPECT_NEAR (slider().getValue(), c.value, 1e-6) << c.stored;
    }
}

TEST_F (PreviewStrip, DecibelTextBothWays)
{
    struct Shown
    {
        double value;
        const char* text;
    };
    // The decibels are 20 * log10 (value / 0.75): 0.5 gives -3.5 and 1.0 gives 2.5. Zero has no
    // logarithm and shows the floor of -100.
    for (const auto& c : { Shown { 0.75, "0.0 dB" }, Shown { 0.5, "-3.5 dB" }, Shown { 1.0, "2.5 dB" },
                           Shown { 0.0, "-100.0 dB" }, Shown { 0.376, "-6.0 dB" } })
        EXPECT_EQ (KivFileBrowserSliderComponent::textForValue (c.value), c.text) << c.value;

    open();
    struct Typed
    {
        const char* text;
        double value;
    };
    // The way back is limited and rounded to the slider's range and steps. "6" would be about
    // 1.496 and becomes 1.0, "-6" is about 0.3759 and becomes 0.376, and anything at or below -100
    // is 0.
    for (const auto& c : { Typed { "6", 1.0 }, Typed { "-6", 0.376 }, Typed { "no number", 0.75 }, Typed { "-100", 0.0 },
                           Typed { "-140 dB", 0.0 } })
    {
        slider().setValue (slider().getValueFromText (c.text));
        EXPECT_NEAR (slider().getValue(), c.value, 1e-6) << c.text;
    }
}

TEST_F (PreviewStrip, DragRightOrUpCoversTheRangeInAHundredPixels)
{
    open();
    struct Case
    {
        float dx, dy;
        double expected;
    };
    // A hundred pixels span the range from 0 to 1, with right and up both adding. From 0.5, 50
    // pixels either way reach 1.0, 30 right and 30 down cancel out, and 20 left gives 0.3.
    for (const auto& c :
         { Case { 50.0f, 0.0f, 1.0 }, Case { 0.0f, -50.0f, 1.0 }, Case { 30.0f, 30.0f, 0.5 }, Case { -20.0f, 0.0f, 0.3 } })
    {
        slider().setValue (0.5);
        drag (c.dx, c.dy);
        EXPECT_NEAR (slider().getValue(), c.expected, 1e-6) << c.dx << " " << c.dy;
    }
    EXPECT_EQ (browser.properties[PreviewVolumePropertyKey], juce::String (slider().getValue()));
}

TEST_F (PreviewStrip, DoubleClickResetsAndAPlainClickOpensTheTextBox)
{
    open();
    slider().setValue (0.2);
    EXPECT_TRUE (slider().isDoubleClickReturnEnabled());
    EXPECT_EQ (slider().getDoubleClickReturnValue(), 0.75);
    slider().mouseDoubleClick (makeMouseEvent (slider(), { 10.0f, 10.0f }, {}, 2));
    EXPECT_NEAR (slider().getValue(), 0.75, 1e-6);

    // The label lets clicks through to the slider, which needs them for dragging, while its
    // children still take them so that the open text editor can be used.
    auto* label = slider().lookAndFeel.textBoxLabel;
    ASSERT_NE (label, nullptr);
    bool self = true, children = false;
    label->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
    // Press and release at one point, with no drag between them, count as a plain click.
    slider().mouseDown (makeMouseEvent (slider(), { 10.0f, 10.0f }));
    slider().mouseUp (makeMouseEvent (slider(), { 10.0f, 10.0f }));
    EXPECT_TRUE (label->isBeingEdited());
    // Closes the editor and discards its text, so no edit is left open when the strip is
    // destroyed.
    label->hideEditor (true);
}

TEST_F (PreviewStrip, ControlsSitInOneRow)
{
    open();
    // Each control starts 6 pixels after the previous one ends: 6 + 100 + 6 = 112, 112 + 40 + 6 =
    // 158 and 158 + 24 + 6 = 188.
    EXPECT_EQ (strip->volumeSlider->getBounds(), juce::Rectangle<int> (6, 6, 100, 24));
    EXPECT_EQ (strip->autoPlayButton->getBounds(), juce::Rectangle<int> (112, 6, 40, 24));
    EXPECT_EQ (strip->playButton->getBounds(), juce::Rectangle<int> (158, 6, 24, 24));
    EXPECT_EQ (strip->previewButton->getBounds(), juce::Rectangle<int> (188, 6, 96, 24));
}

TEST_F (PreviewStrip, AutoPlaySettingPersists)
{
    browser.properties[AuditionEnabledPropertyKey] = "1";
    open();
    EXPECT_TRUE (strip->autoPlayButton->getToggleState());
    // triggerClick only posts the click, so messages have to be pumped before the state changes.
    // Switched off, the setting is stored as an empty string, not as "0".
    strip->autoPlayButton->triggerClick();
    pumpMessages (10);
    EXPECT_FALSE (strip->autoPlayButton->getToggleState());
    EXPECT_EQ (browser.properties[AuditionEnabledPropertyKey], "");
    open();
    EXPECT_FALSE (strip->autoPlayButton->getToggleState());
}

TEST_F (PreviewStrip, PlayAndPreviewButtonsReportToTheColumn)
{
    open();
    slider().setValue (0.5);
    // Synchronous notification runs the callbacks inside the call, so the log is complete without
    // pumping messages.
    strip->playButton->setToggleState (true, juce::sendNotificationSync);
    strip->playButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "play 0.500", "stop" }));

    recorder.calls.clear();
    strip->previewButton->setToggleState (true, juce::sendNotificationSync);
    // Planted by hand, to show that switching PREVIEW off clears it.
    strip->savedSamplePath = "/some/kick.wav";
    strip->previewButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "preview on", "preview off" }));
    EXPECT_TRUE (strip->savedSamplePath.isEmpty());
}

TEST_F (PreviewStrip, DisablePreviewSilentlyStopsAndForgets)
{
    open();
    // Both buttons are set without notification, so the log holds only what disablePreviewSilent
    // does itself. That is a "stop" without a "preview off", and the play button keeps its state.
    strip->previewButton->setToggleState (true, juce::dontSendNotification);
    strip->playButton->setToggleState (true, juce::dontSendNotification);
    strip->savedSamplePath = "/x.wav";
    strip->disablePreviewSilent();
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "stop" }));
    EXPECT_FALSE (strip->previewButton->getToggleState());
    EXPECT_TRUE (strip->playButton->getToggleState());
    EXPECT_TRUE (strip->savedSamplePath.isEmpty());

    // With PREVIEW off it only stops the player and forgets the path.
    strip->savedSamplePath = "/y.wav";
    strip->disablePreviewSilent();
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "stop", "stop" }));
    EXPECT_TRUE (strip->savedSamplePath.isEmpty());
}
} // namespace
