/*
 * Checks the settings page, mostly on its own over a plain component and finally inside an editor.
 * The page takes its state from the properties when it is built and writes back when a control
 * changes. The tests therefore either store a value and build a new page, or move a control and
 * read the property. Stored values outlive a page, so the fixture removes the ones used here
 * before each test.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "state/settings/KivProperties.h"
#include "ui/panels/KivSettingsComponent.h"
#include "ui/editor/KivComponent.h"

namespace
{
struct SettingsPage : ::testing::Test
{
    KivCore core;
    // Bound from core during construction, so core has to stay declared above it.
    KivProperties& properties = *core.getKivProperties();
    // Plays the part of the editor's content at 1330 by 720. Pages are locals of the tests and so
    // are destroyed before it.
    juce::Component content;

    void SetUp() override
    {
        content.setSize (1330, 720);
        // The settings file can be absent, in which case there is nothing to clear. Otherwise the
        // values are removed, so that pages start from the defaults.
        if (auto* settings = properties.getUserSettings())
        {
            settings->removeValue (octaveProperty);
            settings->removeValue (enableSampleNotFoundWarningDialogProperty);
            settings->removeValue (presetDirectoryProperty);
            settings->saveIfNeeded();
        }
    }

    std::unique_ptr<KivSettingsComponent> makePage()
    {
        auto page = std::make_unique<KivSettingsComponent> (core, content);
        // No editor places the page here, so it gets the same bounds that the editor test below
        // expects.
        page->setBounds (265, 160, 800, 400);
        return page;
    }
};

TEST_F (SettingsPage, LayoutAndTexts)
{
    auto page = makePage();
    EXPECT_EQ (page->closeButton.getBounds(), juce::Rectangle<int> (768, 2, 30, 30));
    // The margin is 18 on both sides: 18 + 764 = 782, which is 18 short of the width of 800.
    EXPECT_EQ (page->middleCLabel.getBounds(), juce::Rectangle<int> (18, 70, 764, 30));
    EXPECT_EQ (page->octaveCombo.getBounds(), juce::Rectangle<int> (18, 100, 120, 24));
    EXPECT_EQ (page->directoryLabel.getBounds(), juce::Rectangle<int> (18, 142, 764, 60));
    // The field ends at 18 + 692 = 710, four pixels before the chooser button at 714.
    EXPECT_EQ (page->directoryField.getBounds(), juce::Rectangle<int> (18, 202, 692, 24));
    EXPECT_EQ (page->chooseButton.getBounds(), juce::Rectangle<int> (714, 202, 58, 24));
    EXPECT_EQ (page->warningToggle.getBounds(), juce::Rectangle<int> (18, 262, 764, 24));

    EXPECT_EQ (page->closeButton.getButtonText(), "X");
    EXPECT_TRUE (page->closeButton.momentary);
    EXPECT_EQ (page->chooseButton.getButtonText(), "...");
    EXPECT_TRUE (page->chooseButton.momentary);
    EXPECT_FALSE (page->warningToggle.momentary);
    EXPECT_EQ (page->warningToggle.getButtonText(), "Show sample not found warning dialog when loading DAW session.");
    EXPECT_EQ (page->middleCLabel.getText(), "Middle C (you need to reopen the UI to see the change)");
    EXPECT_EQ (
        page->directoryLabel.getText(),
        "This path will be used to generate a relative path to the samples that will be persisted within the DAW session. \n"
        "This way it's possible to switch the operating systems and the plugin will still find the samples. You just have to "
        "make sure that you have the same folder structure relative to this directory.");
    EXPECT_TRUE (page->directoryField.isReadOnly());
    EXPECT_EQ (page->octaveCombo.getNumItems(), 4);
    for (int i = 0; i < 4; ++i)
    {
        // Item ids are the octave numbers 2 to 5, so an id can be compared with the setting
        // directly. Id 0 is left for "nothing selected", as JUCE defines it.
        EXPECT_EQ (page->octaveCombo.getItemId (i), i + 2);
        EXPECT_EQ (page->octaveCombo.getItemText (i), "Octave " + juce::String (i + 2));
    }
}

TEST_F (SettingsPage, TheOctaveComboShowsAndStoresTheSetting)
{
    struct Case
    {
        const char* stored;
        int selected;
    };
    // 2.6 selects 3, so the value is rounded rather than cut off. 7 and 1.2 match no item between
    // 2 and 5 and leave the combo empty.
    const Case cases[] { { nullptr, 3 }, { "4.0", 4 }, { "2.6", 3 }, { "5", 5 }, { "7", 0 }, { "1.2", 0 } };
    for (const auto& c : cases)
    {
        // The null case relies on SetUp having removed the value and must stay first, because
        // later cases leave their text stored.
        if (c.stored != nullptr)
            properties.setProperty (octaveProperty, c.stored);
        EXPECT_EQ (makePage()->octaveCombo.getSelectedId(), c.selected) << (c.stored != nullptr ? c.stored : "none");
    }

    auto page = makePage();
    // The page was built with "1.2" stored and shows no selection, so choosing 5 is a real change.
    // Synchronous notification means the property is written before the next line reads it.
    page->octaveCombo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (properties.getOctave(), 5.0f);
    page->octaveCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (properties.getOctave(), 2.0f);
}

TEST_F (SettingsPage, TheWarningToggleShowsAndStoresTheSetting)
{
    // With no value stored the warning counts as enabled.
    EXPECT_TRUE (makePage()->warningToggle.getToggleState());
    auto page = makePage();
    page->warningToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (properties.isSampleNotFoundWarningDialogEnabled());
    // A second page is built to show that the state comes from the properties and not from the
    // toggle that was just changed.
    EXPECT_FALSE (makePage()->warningToggle.getToggleState());
    page->warningToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (properties.isSampleNotFoundWarningDialogEnabled());
}

TEST_F (SettingsPage, AChosenFolderIsStoredWithATrailingSeparator)
{
    auto page = makePage();
    EXPECT_EQ (page->directoryField.getText(), properties.getDefaultPresetDirectory());

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kiv-settings-page-test");
    ASSERT_TRUE (folder.createDirectory());
    // Called directly with a path, so no native folder chooser has to open.
    page->folderChosen (folder.getFullPathName());
    pumpMessages (30);
    // The field shows the path as it was chosen; the trailing separator is added only to the
    // stored value.
    EXPECT_EQ (page->directoryField.getText(), folder.getFullPathName());
    EXPECT_EQ (properties.getProperty (presetDirectoryProperty, {}), juce::File::addTrailingSeparator (folder.getFullPathName()));
    EXPECT_EQ (properties.getDefaultPresetDirectory(), juce::File::addTrailingSeparator (folder.getFullPathName()));

    // A folder that does not exist is shown but not stored; a cancelled
    // chooser changes nothing.
    page->folderChosen (folder.getChildFile ("missing").getFullPathName());
    pumpMessages (30);
    EXPECT_EQ (page->directoryField.getText(), folder.getChildFile ("missing").getFullPathName());
    EXPECT_EQ (properties.getDefaultPresetDirectory(), juce::File::addTrailingSeparator (folder.getFullPathName()));
    // An empty path is what a cancelled chooser reports. The field keeps the nonexistent folder
    // from the step before, and the setting keeps the valid one.
    page->folderChosen ({});
    pumpMessages (30);
    EXPECT_EQ (page->directoryField.getText(), folder.getChildFile ("missing").getFullPathName());
    folder.deleteRecursively();
}

TEST_F (SettingsPage, TheSettingsIconOpensAndXClosesInTheEditor)
{
    properties.setProperty (properties.scaleKey, "1.0");
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    auto& page = *editor->settingsPage;
    EXPECT_EQ (page.getParentComponent(), nullptr);
    EXPECT_FALSE (page.isVisible());
    // This centres the page in the content: (1330 - 800) / 2 = 265 and (720 - 400) / 2 = 160.
    EXPECT_EQ (page.getBounds(), juce::Rectangle<int> (265, 160, 800, 400));

    editor->settingsButton->onClick();
    EXPECT_EQ (page.getParentComponent(), editor->content.get());
    EXPECT_TRUE (page.isVisible());
    // Unlike the colour dialog, this page does not raise the overlay flag when it opens.
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);

    auto& x = page.closeButton;
    x.mouseDown (makeMouseEvent (x, { 2.0f, 2.0f }));
    // The page closes on mouse down. The mouse up then reaches a button whose page is already
    // detached, and it must not bring the page back.
    EXPECT_EQ (page.getParentComponent(), nullptr);
    x.mouseUp (makeMouseEvent (x, { 2.0f, 2.0f }));
    EXPECT_EQ (page.getParentComponent(), nullptr);
    EXPECT_FALSE (page.isVisible());

    // Reopened, and the editor closed while it shows.
    editor->settingsButton->onClick();
    // The page belongs to the editor, so the references taken above are dangling after this line.
    editor.reset();
    pumpMessages (20);
}
} // namespace
