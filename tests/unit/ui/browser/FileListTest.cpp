/*
 * Drives the file list and its buttons without a window, by calling their key and mouse handlers
 * directly. setListing() creates the files and hands them to the list, and updateFileList() then
 * builds the rows through a filter, so they are called in that order. What the list tells its
 * owner arrives in DirectoryRecorder as short lines such as "load a.wav", which the tests compare
 * with the expected sequence. Selecting a row is reported too, so tests clear the record before
 * the step they look at.
 */
#include "BrowserTestSupport.h"
#include "ui/browser/KivFileBrowserArrowButton.h"
#include "ui/browser/KivFileBrowserTextButton.h"
#include "ui/browser/KivFileListComponent.h"
#include "ui/shell/KivLookAndFeel.h"

using namespace browsertest;

namespace
{
// Records the list's calls; opening a folder deletes the rows, as the
// navigation does.
struct DirectoryRecorder : IKivSelectDirectoryCallback
{
    // This runs while the list is still handling the key or click that opened the folder, so the
    // list must not use the row again after the call returns.
    void directorySelected (juce::File d) override
    {
        calls.add ("open " + d.getFileName());
        if (list != nullptr)
            list->clearRows();
    }
    void directoryUp() override { calls.add ("up"); }
    void setAsFavorite (juce::File d) override { calls.add ("star " + d.getFileName()); }
    void load (juce::File f) override { calls.add ("load " + f.getFileName()); }
    void newFileSelected (juce::File f) override { calls.add ("selected " + f.getFileName()); }
    void playStopSelectedSample() override { calls.add ("playstop"); }
    juce::StringArray calls;
    KivFileListComponent* list = nullptr;
};

// Distinct user colours, so that shades can be told apart.
inline void setUserColours()
{
    // These go to the shared look-and-feel, so they outlast the test that set them for as long as
    // that object lives.
    auto* lf = KivLookAndFeel::getInstance();
    lf->setColour (KivColourIds::background, juce::Colour (0xff191919u));
    lf->setColour (KivColourIds::text, juce::Colour (0xffdadadau));
    lf->setColour (KivColourIds::sliderArc, juce::Colour (0xffc03838u));
}

struct FileList : ::testing::Test
{
    TempFolder temp;
    DirectoryRecorder recorder;
    // The list keeps calling the recorder, so the recorder is declared before it and destroyed
    // after it.
    KivFileListComponent list { recorder };

    void SetUp() override
    {
        setUserColours();
        recorder.list = &list;
        // Rows are 24 pixels high, so 100 pixels show four whole rows and 4 pixels of a fifth. The
        // scroll positions expected below depend on this height.
        list.setBounds (0, 0, 280, 100);
    }

    // The component of a row in view.
    KivFileListEntryComponent& row (int index)
    {
        auto* component = list.getRowComponent (index);
        EXPECT_NE (component, nullptr) << "row " << index << " is not in view";
        return *component;
    }
    juce::Viewport& view() { return *list.getListBox().getViewport(); }

    // Hands the list a listing of these names (a trailing "/" makes a folder).
    void setListing (const juce::StringArray& names, const juce::String& select = {})
    {
        std::vector<KivFileListComponent::ListedFile> files;
        for (auto& name : names)
        {
            // The slash is only a marker: it is cut off for the name on disk and lives on as the
            // entry's folder flag.
            auto file = temp.file (name.trimCharactersAtEnd ("/"));
            if (name.endsWith ("/"))
                file.createDirectory();
            else
                touch (file);
            files.push_back ({ file, name.endsWith ("/") });
        }
        // Files and requested selection change under one lock, so a reader that holds it cannot
        // see the new files with the old selection.
        const juce::ScopedLock sl (list.listLock);
        list.files = files;
        // An empty name is passed on as an empty string, meaning no selection is asked for, and is
        // not turned into a path.
        list.fileToSelect = select.isEmpty() ? juce::String() : temp.file (select).getFullPathName();
    }

    // Returns whether the list used the key up; false lets it travel on to the parent components.
    bool press (int keyCode, juce::ModifierKeys mods = {}) { return list.keyPressed (juce::KeyPress (keyCode, mods, 0)); }
};

// A filter with a comma is split at commas alone, any other at blanks, and a name stays if it
// contains one of the tokens in upper or lower case. "kick, snare" therefore looks for "kick" and
// " snare", which drops snare.wav but keeps "hat snare.wav". An empty filter shows everything,
// while ",," has no token to match and shows nothing.
TEST_F (FileList, FilterTokensAndCase)
{
    struct Case
    {
        const char* filter;
        juce::StringArray shown;
    };
    const Case cases[] {
        { "", { "kick.wav", "Kick 02.wav", "snare.wav", "hat snare.wav" } },
        { "kick", { "kick.wav", "Kick 02.wav" } },
        { "kick snare", { "kick.wav", "Kick 02.wav", "snare.wav", "hat snare.wav" } },
        { "kick,snare", { "kick.wav", "Kick 02.wav", "snare.wav", "hat snare.wav" } },
        // The blank after the comma stays part of the second token.
        { "kick, snare", { "kick.wav", "Kick 02.wav", "hat snare.wav" } },
        { ",,", {} },
    };
    setListing ({ "kick.wav", "Kick 02.wav", "snare.wav", "hat snare.wav" });
    for (const auto& c : cases)
    {
        // Every case filters the same stored listing, so a narrow result must not shrink what the
        // next case starts from.
        list.updateFileList (c.filter);
        EXPECT_EQ (rowNames (list), c.shown) << "filter \"" << c.filter << "\"";
        EXPECT_EQ (list.getNumShownRows(), c.shown.size());
    }
}

TEST_F (FileList, HiddenEntriesAndFilesWithoutExtensionAreNeverShown)
{
    // .git and .hidden.wav go because of the leading dot, README because it has no extension.
    // drums has none either, but that rule is for files only.
    setListing ({ ".git/", "drums/", ".hidden.wav", "README", "a.wav" });
    list.updateFileList ({});
    EXPECT_EQ (rowNames (list), juce::StringArray ({ "drums", "a.wav" }));
    // A search that matches no folder hides the folders too.
    list.updateFileList ("a.w");
    EXPECT_EQ (rowNames (list), juce::StringArray ({ "a.wav" }));
}

TEST_F (FileList, TheRootFolderAndThePathToItStayListedThoughHidden)
{
    // The browser is rooted at <temp>/.vemora/KIV-Sampler.
    list.rootFolder = temp.file (".vemora").getChildFile ("KIV-Sampler");
    // .vemora is shown because it is a parent of the root. .vemora-old starts with the same
    // letters but is another folder, so comparing paths as plain text prefixes would wrongly let
    // it in.
    setListing ({ ".vemora/", ".vemora-old/", ".config/", "kits/", ".hidden.kivsmpl" });
    list.updateFileList ({});
    EXPECT_EQ (rowNames (list), juce::StringArray ({ ".vemora", "kits" }));

    // Inside the path, other hidden entries stay hidden; the root itself shows.
    const auto vemora = temp.file (".vemora");
    // An entry's own name decides: KIV-Sampler and its .xml have no leading dot and are shown
    // although they lie in a hidden folder, while .cache is not on the way to the root and goes.
    std::vector<KivFileListComponent::ListedFile> files { { vemora.getChildFile ("KIV-Sampler"), true },
                                                          { vemora.getChildFile (".cache"), true },
                                                          { vemora.getChildFile ("KIV-Sampler.xml"), false } };
    // Both branches of the conditional need the same type; touch() returns void, so the result of
    // createDirectory() is cast to void.
    for (auto& f : files)
        f.isFolder ? (void) f.file.createDirectory() : touch (f.file);
    {
        const juce::ScopedLock sl (list.listLock);
        list.files = files;
    }
    list.updateFileList ({});
    EXPECT_EQ (rowNames (list), juce::StringArray ({ "KIV-Sampler", "KIV-Sampler.xml" }));

    // Without a root every hidden entry is left out.
    list.rootFolder = juce::File();
    setListing ({ ".vemora/", "kits/" });
    list.updateFileList ({});
    EXPECT_EQ (rowNames (list), juce::StringArray ({ "kits" }));
}

TEST_F (FileList, RowsGetTheirIconsStarAndStripes)
{
    setListing ({ "drums/", "a.wav", "b.wav", "c.wav" });
    // The token "d" keeps drums, and b.wav matches nothing. Rows 1 and 2 are thus entries 1 and 3
    // of the listing.
    list.updateFileList ("d,a.wav,c.wav");
    ASSERT_EQ (rowNames (list), juce::StringArray ({ "drums", "a.wav", "c.wav" }));
    auto& folder = row (0);
    EXPECT_TRUE (folder.starButton->isVisible() && folder.starButton->getParentComponent() == &folder);
    // The star spans 236 to 258, which leaves 22 pixels free at the right edge.
    EXPECT_EQ (folder.starButton->getBounds(), juce::Rectangle<int> (280 - 44, 0, 22, 22));
    EXPECT_EQ (folder.folderIcon->getParentComponent(), &folder);
    EXPECT_FALSE (folder.fileIcon->isVisible());
    EXPECT_FALSE (row (1).starButton->isVisible());
    EXPECT_TRUE (row (1).fileIcon->isVisible());
    EXPECT_EQ (list.getLocalArea (&row (1), row (1).getLocalBounds()), juce::Rectangle<int> (0, 24, 280, 24));

    // The stripe follows the position in the whole listing: a.wav (1) and
    // c.wav (3) are neighbours with the same stripe.
    EXPECT_EQ (row (1).getBackgroundColour(), row (2).getBackgroundColour());
    // Stripes alternate between even and odd positions, so entry 0 and entry 1 must differ.
    EXPECT_NE (row (0).getBackgroundColour(), row (1).getBackgroundColour());

    // The star passes the folder on at press and at release.
    folder.starButton->mouseDown (makeMouseEvent (*folder.starButton, { 2.0f, 2.0f }));
    folder.starButton->mouseUp (makeMouseEvent (*folder.starButton, { 2.0f, 2.0f }));
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "star drums", "star drums" }));
}

TEST_F (FileList, RequestedSelectionIsMarkedReportedAndScrolledIntoView)
{
    juce::StringArray names;
    for (int i = 0; i < 10; ++i)
        names.add ("s" + juce::String (i) + ".wav");
    // Naming a file to select makes updateFileList() mark its row and report it once, as a click
    // would.
    setListing (names, "s7.wav");
    list.updateFileList ({});
    EXPECT_EQ (list.selectedIndex, 7);
    EXPECT_TRUE (row (7).selected);
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "selected s7.wav" }));
    // Row 7 spans 168..192; the 100 pixel view ends at its bottom.
    EXPECT_EQ (view().getViewPositionY(), 192 - 100);

    // The view starts at 92. Rows 6, 5 and 4 begin at 144, 120 and 96 and are already whole in it,
    // so it stays put; row 3 begins at 72 and pulls the top up to 72.
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    press (juce::KeyPress::upKey);
    EXPECT_EQ (list.selectedIndex, 3);
    EXPECT_EQ (view().getViewPositionY(), 72);
}

TEST_F (FileList, PlainListingStartsTheKeysAtTheFirstRowUnmarked)
{
    setListing ({ "a.wav", "b.wav", "c.wav" });
    list.updateFileList ({});
    // The index is 0 although no row is marked or reported, so the first Down goes to row 1 and
    // not to row 0.
    EXPECT_EQ (list.selectedIndex, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (row (i).selected);
    EXPECT_TRUE (recorder.calls.isEmpty());

    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_EQ (list.selectedIndex, 1);
    EXPECT_TRUE (row (1).selected);
    // Down at the last row stays there.
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    EXPECT_EQ (list.selectedIndex, 2);
}

TEST_F (FileList, KeysOnFoldersAndFiles)
{
    setListing ({ "sub/", "a.wav" });
    list.updateFileList ({});

    // Row 0 is the current one after a plain listing, so Right opens the folder. The recorder
    // clears the rows in answer, which is why they are built again below.
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "open sub");
    recorder.calls.clear();

    list.updateFileList ({});
    list.selectFile (1);
    // selectFile() has just reported the row; without this its line would stand in front of those
    // the keys cause.
    recorder.calls.clear();
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    // Right alone plays or stops the file and is used up. With Shift or Ctrl it loads the file but
    // still returns false, so the parents get the key as well.
    EXPECT_FALSE (press (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press (juce::KeyPress::rightKey, juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "playstop", "load a.wav", "load a.wav" }));

    // Keys without a meaning here go on to the parents.
    for (int key : { (int) juce::KeyPress::returnKey, (int) juce::KeyPress::spaceKey, (int) juce::KeyPress::deleteKey })
        EXPECT_FALSE (press (key)) << key;

    // Shift+Right on a folder loads nothing.
    list.selectFile (0);
    recorder.calls.clear();
    EXPECT_FALSE (press (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (recorder.calls.isEmpty());
}

TEST_F (FileList, LeftGoesUpEvenWithoutRowsAndOtherKeysDoNothingThen)
{
    setListing ({ ".only-hidden.wav" });
    list.updateFileList ({});
    // With no rows the index is -1, which the key handling must not use to look up a row. Down, Up
    // and Right are still used up without effect; Left needs no row and asks for the parent
    // folder.
    EXPECT_EQ (list.selectedIndex, -1);
    EXPECT_TRUE (press (juce::KeyPress::downKey));
    EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_TRUE (press (juce::KeyPress::rightKey));
    EXPECT_TRUE (press (juce::KeyPress::leftKey));
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "up" }));
}

TEST_F (FileList, ClicksSelectAndDoubleClicksOpenOrLoad)
{
    setListing ({ "sub/", "a.wav", "gone.wav" });
    list.updateFileList ({});
    auto& file = row (1);
    file.mouseDown (makeMouseEvent (file, { 30.0f, 5.0f }));
    EXPECT_TRUE (file.selected);
    EXPECT_EQ (list.selectedIndex, 1);
    file.mouseDoubleClick (makeMouseEvent (file, { 30.0f, 5.0f }, {}, 2));
    // The press reports the selection once and the double click reports it again before loading.
    EXPECT_EQ (recorder.calls, juce::StringArray ({ "selected a.wav", "selected a.wav", "load a.wav" }));

    // A file deleted after the listing is treated as a file and loaded.
    temp.file ("gone.wav").deleteFile();
    recorder.calls.clear();
    row (2).mouseDoubleClick (makeMouseEvent (row (2), { 30.0f, 5.0f }, {}, 2));
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "selected gone.wav|load gone.wav");

    recorder.calls.clear();
    // A folder is opened without being reported as selected. This step comes last because the
    // recorder then deletes the rows, and references such as file are no longer valid.
    row (0).mouseDoubleClick (makeMouseEvent (row (0), { 30.0f, 5.0f }, {}, 2));
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "open sub");
}

TEST_F (FileList, SelectingAFileNotInTheListDeselectsAllButKeepsTheIndex)
{
    setListing ({ "a.wav", "b.wav" });
    list.updateFileList ({});
    list.selectFile (1);
    // A path without a row clears the marks, yet the index stays at 1, so the keys still have a
    // row to start from.
    list.fileSelected (temp.file ("other.wav"));
    EXPECT_FALSE (row (0).selected);
    EXPECT_FALSE (row (1).selected);
    EXPECT_EQ (list.selectedIndex, 1);
}

//==============================================================================
TEST (BrowserButtons, TextButtonFillAndTextColours)
{
    setUserColours();
    auto* lf = KivLookAndFeel::getInstance();
    const auto text = lf->findColour (KivColourIds::text);
    KivFileBrowserTextButton button ("SAMPLES");
    // The normal fill lies a tenth of the way from background to text, about 44 per channel for 25
    // and 218, and the "on" fill is a brighter shade of that.
    EXPECT_EQ (button.normalColour, lf->findColour (KivColourIds::background).interpolatedWith (text, 0.1f));
    EXPECT_EQ (button.onColour, button.normalColour.brighter (0.25f));
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_EQ (button.getFillColour(), button.normalColour);
    EXPECT_EQ (button.getTextColour(), text.darker (0.1f));

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.getFillColour(), button.onColour);
    EXPECT_EQ (button.getTextColour(), text);

    // Disabled and on: the normal fill, the "on" text.
    button.setEnabled (false);
    // The fill needs the button to be both on and enabled, while the text colour asks only whether
    // it is on.
    EXPECT_EQ (button.getFillColour(), button.normalColour);
    EXPECT_EQ (button.getTextColour(), text);
    button.setEnabled (true);

    // Gives the button an area, so that the point (5, 5) lies inside it when the mouse is
    // released.
    button.setBounds (0, 0, 100, 24);
    button.mouseEnter (makeMouseEvent (button, { 5.0f, 5.0f }));
    // The button is still toggled on, so the highlight brightens the "on" fill and not the normal
    // one.
    EXPECT_EQ (button.getFillColour(), button.onColour.brighter (0.2f));
    // Releasing over the button clears the highlight until the next enter.
    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_FALSE (button.hovered);
}

TEST (BrowserButtons, ArrowButtonColoursAndKeys)
{
    // Read from the shared instance and not set here, so the test holds for whichever text colour
    // is there.
    const auto text = KivLookAndFeel::getInstance()->findColour (KivColourIds::text);
    KivFileBrowserArrowButton button;
    button.onColour = juce::Colours::red;
    EXPECT_EQ (button.getArrowColour(), text);
    EXPECT_TRUE (button.getWantsKeyboardFocus());
    // The button takes the focus but leaves Right unused, so the key can go on to its parents.
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    button.mouseEnter (makeMouseEvent (button, { 2.0f, 2.0f }));
    EXPECT_EQ (button.getArrowColour(), text.brighter (0.4f));
    button.setToggleState (true, juce::dontSendNotification);
    // Being on wins over the highlight: the mouse is still over the button, but the "on" colour
    // comes back without being brightened.
    EXPECT_EQ (button.getArrowColour(), juce::Colours::red);
}
} // namespace
