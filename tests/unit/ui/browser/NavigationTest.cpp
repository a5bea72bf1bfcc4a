/*
 * Runs the browser's file navigation panel against real folders in a temporary directory and
 * checks the rows, paths, favourites and stored settings that result. The fake browser holds the
 * stored folder paths and favourite lines, which a test fills in before open() builds the panel.
 * Folders are read in the background, so waitForListing has to come between a change of folder or
 * mode and a look at the rows. The current folder itself changes at once, which lets some tests
 * issue several changes before they wait.
 */
#include <sys/stat.h>
#include "BrowserTestSupport.h"
#include "ui/browser/KivFileNavigation.h"
#include "ui/shell/KivLookAndFeel.h"

using namespace browsertest;

namespace
{
// Keeps each call as one line of text in call order. Only the file name is recorded, so an
// expected line such as "selected s30.wav" does not depend on where the temporary folder lies.
struct LoadRecorder : IKivLoadFile
{
    void load (juce::File f) override { calls.add ("load " + f.getFileName()); }
    void fileSelected (juce::File f) override { calls.add ("selected " + f.getFileName()); }
    void playStopSelectedSample() override { calls.add ("playstop"); }
    juce::StringArray calls;
};

// The panel is built on browser and recorder, so it is declared after them: members are destroyed
// in reverse order, and the panel must not outlive what it was given.
struct Navigation : ::testing::Test
{
    TempFolder temp;
    FakeSampleBrowser browser;
    LoadRecorder recorder;
    std::unique_ptr<KivFileNavigation> navigation;

    // The look and feel is one shared instance, so its colours are set again for each test. The up
    // button is later expected to derive its hover and off colours from this text colour.
    void SetUp() override
    {
        auto* lf = KivLookAndFeel::getInstance();
        lf->setColour (KivColourIds::background, juce::Colour (0xff191919u));
        lf->setColour (KivColourIds::text, juce::Colour (0xffdadadau));
    }

    // The panel goes first, then the message loop runs briefly, so that messages still queued are
    // delivered while the browser, the recorder and the temporary folder exist.
    void TearDown() override
    {
        navigation.reset();
        pumpMessages (10);
    }

    // The mode is set before the wait, so the rows read afterwards belong to it. The size matters
    // to the layout test, whose numbers all follow from a panel 300 wide and 600 high. The
    // returned reference is valid until TearDown or until a second call replaces the panel.
    KivFileNavigation& open (bool kits = false)
    {
        navigation = std::make_unique<KivFileNavigation> (browser, recorder);
        navigation->setBounds (0, 34, 300, 600);
        navigation->setKitsMode (kits);
        waitForListing (*navigation);
        return *navigation;
    }

    // createDirectory also makes missing parents, so "deep/er" yields two folders, and it leaves
    // an existing folder with its contents alone.
    juce::File folder (const juce::String& name)
    {
        auto dir = temp.file (name);
        dir.createDirectory();
        return dir;
    }

    // Needs open() to have run, as it dereferences the panel.
    KivFileListComponent& list() { return *navigation->fileList; }
};

// Both modes are given the same folder, so a difference in the rows can come only from the mode.
// "b.txt" belongs to neither mode, and "Kit 2" before "Kit 10" shows that numbers in names are
// compared as numbers.
TEST_F (Navigation, SamplesAndKitsModesListTheirOwnFilesAfterTheFolders)
{
    const auto dir = folder ("mixed");
    for (auto name : { "a.wav", "b.txt", "c.kivwav", "Kit 10.kivsmpl", "Kit 2.kivsmpl", "set.sfz" })
        touch (dir.getChildFile (name));
    // In plain name order "z" would come last, so finding it in the first row shows that folders
    // are placed ahead of files.
    dir.getChildFile ("z").createDirectory();
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    browser.properties[kitsPathProperty] = dir.getFullPathName();

    open (false);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "z", "a.wav", "c.kivwav" }));
    navigation->setKitsMode (true);
    waitForListing (*navigation);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "z", "Kit 2.kivsmpl", "Kit 10.kivsmpl", "set.sfz" }));
}

// Only path text is compared, so the test holds whether or not the music folder exists on the
// machine. An existing absolute path must come back unchanged.
TEST_F (Navigation, StartFoldersFallBackToTheMusicFolder)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
    EXPECT_EQ (KivFileNavigation::returnValidPath ("relative/path"), music);
    EXPECT_EQ (KivFileNavigation::returnValidPath (temp.file ("deleted").getFullPathName()), music);
    EXPECT_EQ (KivFileNavigation::returnValidPath (temp.dir.getFullPathName()), temp.dir.getFullPathName());
    EXPECT_EQ (KivFileNavigation::returnValidPath (""), music);
}

TEST_F (Navigation, EachModeKeepsItsFolderSearchIsClearedOnSwitch)
{
    const auto kits = folder ("kits"), samples = folder ("samples");
    touch (kits.getChildFile ("k.kivsmpl"));
    touch (samples.getChildFile ("s.wav"));
    browser.properties[kitsPathProperty] = kits.getFullPathName();
    browser.properties[samplesPathProperty] = samples.getFullPathName();

    open (false);
    EXPECT_EQ (navigation->pathBox->getText(), samples.getFullPathName());
    // Set silently, so no filtering starts from it. The text matches neither file, so the kit row
    // expected below would be missing if the switch let the search stand.
    navigation->searchEditor->setText ("zzz", juce::dontSendNotification);
    navigation->setKitsMode (true);
    waitForListing (*navigation);
    EXPECT_TRUE (navigation->searchEditor->getText().isEmpty());
    EXPECT_EQ (navigation->pathBox->getText(), kits.getFullPathName());
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "k.kivsmpl" }));

    // Each shown folder is written to the mode's setting.
    const auto sub = folder ("kits/sub");
    // Kits mode is on, so this may change the kits setting but must leave the samples setting as
    // it was.
    navigation->directorySelected (sub);
    waitForListing (*navigation);
    EXPECT_EQ (browser.properties[kitsPathProperty], sub.getFullPathName());
    EXPECT_EQ (browser.properties[samplesPathProperty], samples.getFullPathName());

    // A deleted folder of the mode shown: the nearest folder above it that
    // exists is shown in its place, not the other mode's rows and path.
    samples.deleteRecursively();
    // The samples folder lay directly in the temporary directory, so one step up already reaches a
    // folder that exists. Falling back must not touch the setting of the kits mode that was left.
    navigation->setKitsMode (false);
    waitForListing (*navigation);
    EXPECT_EQ (navigation->pathBox->getText(), temp.dir.getFullPathName());
    EXPECT_EQ (navigation->samplesDirectory, temp.dir);
    EXPECT_EQ (browser.properties[kitsPathProperty], sub.getFullPathName());
}

// A fresh editor without a stored sample folder starts in the music folder,
// which need not exist. The tab then showed the other tab's folder while its
// own was the missing one, so the first press of "up" went from the missing
// folder to the very folder shown, and seemed to do nothing.
TEST_F (Navigation, AModeWhoseFolderIsMissingShowsTheFolderItsUpStartsFrom)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The case needs a start folder that is missing, which cannot be had where the music folder is
    // present.
    if (music.exists())
        GTEST_SKIP() << "the music folder exists here";
    const auto kits = folder ("kits");
    browser.properties[kitsPathProperty] = kits.getFullPathName();
    // An empty setting leads to the music folder, as returnValidPath does for an empty path.
    browser.properties[samplesPathProperty] = {};
    open (true);
    ASSERT_EQ (navigation->pathBox->getText(), kits.getFullPathName());

    navigation->setKitsMode (false);
    waitForListing (*navigation);
    // Works out the expected folder independently of the panel: with /home/x/Music missing and
    // /home/x present, it is /home/x. The loop ends at the root at the latest, since that is a
    // directory.
    auto shown = music;
    while (! shown.isDirectory())
        shown = shown.getParentDirectory();
    EXPECT_EQ (navigation->samplesDirectory, shown);
    EXPECT_EQ (navigation->pathBox->getText(), shown.getFullPathName());

    auto& up = *navigation->upButton;
    // One press must land one level above the folder shown. Had samplesDirectory kept the missing
    // folder, its parent could be the folder already on screen and the path would not move.
    up.mouseDown (makeMouseEvent (up, { 3.0f, 3.0f }));
    up.mouseUp (makeMouseEvent (up, { 3.0f, 3.0f }));
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, shown.getParentDirectory());
    EXPECT_EQ (navigation->pathBox->getText(), shown.getParentDirectory().getFullPathName());
    EXPECT_EQ (navigation->kitsDirectory, kits);
}

TEST_F (Navigation, UpAndMissingFolders)
{
    const auto dir = folder ("deep/er");
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    open (false);
    // The momentary up button acts on its press only.
    auto& up = *navigation->upButton;
    // A press and a release together must climb one level, from "deep/er" to "deep". If the
    // release acted as well, the panel would end in the temporary directory instead.
    up.mouseDown (makeMouseEvent (up, { 3.0f, 3.0f }));
    up.mouseUp (makeMouseEvent (up, { 3.0f, 3.0f }));
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, temp.file ("deep"));
    // Both colours come from the text colour that SetUp put into the look and feel.
    EXPECT_EQ (up.hoverColour, juce::Colour (0xffdadadau));
    EXPECT_EQ (up.offColour, juce::Colour (0xffdadadau).darker (0.4f));

    // The parent of the root is the root itself, so going up there has to leave the panel in
    // place. Id 1 is the first entry of the path box, which is "/".
    navigation->changeDirectory (juce::File ("/"), {});
    navigation->directoryUp();
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));
    EXPECT_EQ (navigation->pathBox->getSelectedId(), 1);
    // directoryUp is called without waiting for the listing of /tmp: it works from the current
    // folder, which changeDirectory has already set, and not from the rows.
    navigation->changeDirectory (juce::File ("/tmp"), {});
    navigation->directoryUp();
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));

    // A folder that does not exist is never shown.
    const auto rows = rowNames (list());
    // Both the folder and the rows are compared with their earlier state, because a refused change
    // must neither move the panel nor empty the list.
    navigation->changeDirectory (temp.file ("nope"), {});
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));
    EXPECT_EQ (rowNames (list()), rows);
}

TEST_F (Navigation, SearchFiltersTheListingReadAfterAPauseInTyping)
{
    const auto dir = folder ("s");
    touch (dir.getChildFile ("kick.wav"));
    touch (dir.getChildFile ("kick 2.wav"));
    touch (dir.getChildFile ("snare.wav"));
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    open (false);
    // Files made after the listing show only after the next one.
    touch (dir.getChildFile ("kick 3.wav"));

    // Each keystroke only restarts the pause; nothing is filtered yet.
    for (const char* typed : { "k", "ki", "kic", "kick" })
        navigation->searchEditor->setText (typed, juce::sendNotification);
    // The three rows are the two kicks and the snare, so the filter has not been applied although
    // the box already says "kick".
    EXPECT_EQ (rowNames (list()).size(), 3);
    EXPECT_EQ (navigation->threadPool->getNumJobs(), 0) << "the folder is not read again";

    // The extra 150 ms leave room for the pause timer to fire late.
    pumpMessages (KivFileNavigation::searchPauseMs + 150);
    // "kick 3.wav" fits the search too, but it was created after the folder was read. Its absence
    // shows that the filter works on the rows already read and not on the disk.
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "kick 2.wav", "kick.wav" }));

    navigation->refreshFolder();
    waitForListing (*navigation);
    // The refresh reads the folder again and applies the search text still in the box, so the new
    // kick appears and the snare stays out.
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "kick 2.wav", "kick 3.wav", "kick.wav" }));
}

TEST_F (Navigation, AFolderThatCannotBeReadIsSaidSo)
{
    juce::StringArray said;
    open (false);
    // Takes the place of the usual presenter, so the messages are collected and can be counted.
    navigation->errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    const auto locked = folder ("locked");
    touch (locked.getChildFile ("a.wav"));
    // Without permissions the folder still exists and can be chosen, but its entries cannot be
    // read. That is a different case from a missing folder, which is refused outright.
    chmod (locked.getFullPathName().toRawUTF8(), 0);
    std::vector<KivFileListComponent::ListedFile> found;
    // A direct call finds out first whether permissions hold this account back at all; the rest of
    // the test means nothing if they do not.
    const auto result = KivFileNavigation::listFolder (locked, false, found, [] { return false; });
    if (result == KivFileNavigation::Listing::complete)
    {
        // Permissions are put back before leaving, or the temporary folder could not be emptied
        // when it is removed.
        chmod (locked.getFullPathName().toRawUTF8(), 0755);
        GTEST_SKIP() << "a privileged account reads the folder anyway";
    }
    EXPECT_EQ (result, KivFileNavigation::Listing::unreadable);
    navigation->changeDirectory (locked, {});
    waitForListing (*navigation);
    // Restored only after the wait, since the background read must still meet the locked folder,
    // and before the assertions, since a failing ASSERT_EQ leaves the test at once.
    chmod (locked.getFullPathName().toRawUTF8(), 0755);
    EXPECT_TRUE (rowNames (list()).isEmpty());
    ASSERT_EQ (said.size(), 1);
    EXPECT_EQ (said[0], KivFileNavigation::unreadableFolderText (locked));
}

// The folder holds 60 files and 5 subfolders, 65 entries in all. listFolder asks the callback
// again and again whether to stop, and the number of questions shows how soon it obeys.
TEST_F (Navigation, AListingStopsAtTheFirstEntryAfterItIsNoLongerWanted)
{
    const auto dir = folder ("many");
    for (int i = 0; i < 60; ++i)
        touch (dir.getChildFile ("s" + juce::String (i) + ".wav"));
    for (int i = 0; i < 5; ++i)
        folder ("many/sub" + juce::String (i));

    struct Case
    {
        // How many times the callback answers "go on" before it answers "stop".
        int answersBeforeStop;
        bool complete;
    };
    // The limits stop the listing at its very first question, partway through and shortly before
    // the end; 1000 is more than this folder ever leads it to ask.
    for (const auto& c : { Case { 0, false }, Case { 10, false }, Case { 62, false }, Case { 1000, true } })
    {
        int asked = 0;
        std::vector<KivFileListComponent::ListedFile> found;
        // asked++ compares the old count. With a limit of 10 the first ten questions see 0 to 9
        // and get false, the eleventh sees 10 and gets true, so asked ends at 11. Another question
        // after the stop would push it past that.
        const bool done = KivFileNavigation::listFolder (dir, false, found, [&] { return asked++ >= c.answersBeforeStop; }) ==
                          KivFileNavigation::Listing::complete;
        EXPECT_EQ (done, c.complete) << c.answersBeforeStop;
        if (! c.complete)
        {
            EXPECT_EQ (asked, c.answersBeforeStop + 1) << "asked once more, then stopped";
        }
        else
        {
            // Checked with ASSERT, because the lines below index into the result. The folders take
            // places 0 to 4, so file number n stands at 5 + n and s10.wav at 15; in plain text
            // order s10.wav would follow s1.wav at 7.
            ASSERT_EQ (found.size(), 65u);
            EXPECT_EQ (found[0].file.getFileName(), "sub0") << "folders first";
            EXPECT_TRUE (found[4].isFolder);
            EXPECT_FALSE (found[5].isFolder);
            EXPECT_EQ (found[5].file.getFileName(), "s0.wav");
            EXPECT_EQ (found[6].file.getFileName(), "s1.wav");
            EXPECT_EQ (found[7].file.getFileName(), "s2.wav") << "natural order";
            EXPECT_EQ (found[15].file.getFileName(), "s10.wav");
        }
    }
}

TEST_F (Navigation, ANewListingReplacesAStaleOne)
{
    const auto big = folder ("big");
    for (int i = 0; i < 500; ++i)
        touch (big.getChildFile ("b" + juce::String (i) + ".wav"));
    const auto small = folder ("small");
    touch (small.getChildFile ("only.wav"));
    open (false);
    // The second change comes with no wait, so the listing of 500 files is overtaken before its
    // rows are wanted. Only the row of the small folder may remain, whichever read ends first.
    navigation->changeDirectory (big, {});
    navigation->changeDirectory (small, {});
    waitForListing (*navigation);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "only.wav" }));

    // Closing during a listing neither waits for it to finish nor crashes.
    navigation->changeDirectory (big, {});
    // Destroys the panel right after a listing was requested. The reset in TearDown then finds an
    // empty pointer and does nothing.
    navigation.reset();
}

TEST_F (Navigation, AFileToSelectSurvivesTheListing)
{
    const auto dir = folder ("sel");
    for (int i = 0; i < 40; ++i)
        touch (dir.getChildFile ("s" + juce::String (i) + ".wav"));
    open (false);
    // Called before the file has a row: the panel has to move to the file's folder, keep the file
    // in mind while that is read, and select it once the rows arrive.
    navigation->fileSelected (dir.getChildFile ("s30.wav"));
    waitForListing (*navigation);
    // A negative index means that nothing is selected, and the lines below use the index to fetch
    // a row.
    ASSERT_GE (list().selectedIndex, 0);
    EXPECT_EQ (list().getRowFile (list().selectedIndex).getFileName(), "s30.wav");
    auto* row = list().getRowComponent (list().selectedIndex);
    ASSERT_NE (row, nullptr) << "the row is in view";
    EXPECT_TRUE (row->selected);
    EXPECT_TRUE (recorder.calls.contains ("selected s30.wav"));
    // The row's bounds are converted to the list's coordinates, so this demands that the whole row
    // is visible and not just a part of it.
    EXPECT_TRUE (list().getLocalBounds().contains (list().getLocalArea (row, row->getLocalBounds())));
}

TEST_F (Navigation, PathBoxOffersTheRootsAndListsTheHomeFolder)
{
    open (false);
    // The test goes on to choose the second root, so at least two are needed.
    ASSERT_GE (navigation->rootPaths.size(), 2);
    EXPECT_EQ (navigation->pathBox->getItemText (0), "/");
    EXPECT_TRUE (navigation->pathBox->alignRight);
    // Choosing a root lists it and stores it as the mode's folder.
    navigation->pathBox->setSelectedId (2, juce::dontSendNotification);
    // The id was set silently and the callback is made by hand, so it runs exactly once and before
    // the next line. Ids start at 1 because 0 means no selection in a JUCE combo box, hence id 2
    // belongs to rootPaths[1].
    navigation->comboBoxChanged (navigation->pathBox.get());
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File (navigation->rootPaths[1]));
    EXPECT_EQ (browser.properties[samplesPathProperty], navigation->rootPaths[1]);
    EXPECT_EQ (navigation->pathBox->getText(), navigation->rootPaths[1]);

    // Once a folder that is not a root is shown, a late notification (id 0)
    // changes nothing.
    const auto dir = folder ("here");
    navigation->changeDirectory (dir, {});
    navigation->comboBoxChanged (navigation->pathBox.get());
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, dir);
    // A plain JUCE combo box uses the down key to change its selection. Here it must report the
    // key as unused, so that it can travel on to other components.
    EXPECT_FALSE (navigation->pathBox->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST_F (Navigation, LayoutWithoutAndWithFavourites)
{
    open (false);
    // The path box spans the 300 pixels less a margin of 2 on each side. The next row starts 4
    // below it, at 30 + 24 + 4 = 58, where the search box takes what the two buttons leave: 300 -
    // 54 - 2 = 244.
    EXPECT_EQ (navigation->pathBox->getBounds(), juce::Rectangle<int> (2, 30, 296, 24));
    EXPECT_EQ (navigation->upButton->getBounds(), juce::Rectangle<int> (2, 58, 24, 24));
    EXPECT_EQ (navigation->refreshButton->getBounds(), juce::Rectangle<int> (28, 58, 24, 24));
    EXPECT_EQ (navigation->searchEditor->getBounds(), juce::Rectangle<int> (54, 58, 244, 24));
    // 82 is the bottom of the search box, 58 + 24. The list is 462 high here and 502 in kits mode,
    // which leaves less room free below it.
    EXPECT_EQ (navigation->fileList->getBounds(), juce::Rectangle<int> (2, 90, 298, 600 - 82 - 56));
    navigation->setKitsMode (true);
    EXPECT_EQ (navigation->fileList->getHeight(), 600 - 82 - 16);

    // Enough favourites for two rows.
    navigation->setKitsMode (false);
    for (int i = 0; i < 8; ++i)
        navigation->setAsFavorite (folder ("Favourite folder " + juce::String (i)));
    // Starting at -1, which no button has as its y, makes the first button count as a row. After
    // that a change of y marks the next row.
    int rows = 0, lastY = -1;
    for (auto* button : navigation->samplesFavorites)
    {
        EXPECT_EQ (button->getParentComponent(), navigation.get());
        // The right edge of a button may reach up to 2 pixels past the width of the panel.
        EXPECT_LE (button->getRight() - 2, 300);
        if (button->getY() != lastY)
        {
            ++rows;
            lastY = button->getY();
        }
    }
    ASSERT_GE (rows, 2);
    // The controls move down with the last row of favourites: 20 for the button and 8 for the gap.
    // A single row at y = 2 would give 30, the same place as with no favourites.
    EXPECT_EQ (navigation->pathBox->getY(), lastY + 28);
    EXPECT_EQ (navigation->samplesFavorites[0]->getPosition(), juce::Point<int> (2, 2));
}

//==============================================================================
TEST_F (Navigation, StoredFavouriteLinesAreReadAndRewritten)
{
    const auto samples = folder ("Samples"), kits = folder ("Kits");
    // A stored line is the colour as a decimal ARGB number, a semicolon and the path; 4282006074
    // is ff3a3a3a in hexadecimal. Of the five lines added, the empty one, the missing folder and
    // the second mention of the first folder yield no button.
    browser.samples.add ("4282006074;" + samples.getFullPathName());
    browser.samples.add ("");
    browser.samples.add (kits.getFullPathName());
    browser.samples.add ("12;" + temp.file ("gone").getFullPathName());
    browser.samples.add ("junk;" + samples.getFullPathName());
    open (false);
    auto& favourites = navigation->samplesFavorites;
    ASSERT_EQ (favourites.size(), 2);
    EXPECT_EQ (favourites[0]->directory, samples);
    EXPECT_EQ (favourites[0]->colour, juce::Colour (0xff3a3a3au));
    EXPECT_EQ (favourites[1]->colour, KivFileNavigation::defaultFavoriteColour());
    EXPECT_EQ (favourites[0]->getHeight(), 20);
    EXPECT_EQ (favourites[0]->getWidth(), FavoriteDirectoryComponent::widthFor ("Samples", favourites[0]->font));

    // Missing folders and duplicates are gone, the bare path has its colour.
    juce::StringArray expected;
    expected.add ("4282006074;" + samples.getFullPathName());
    // The line that had only a path is written back with the default colour in front, so it has
    // the full form from then on.
    expected.add (juce::String (KivFileNavigation::defaultFavoriteColour().getARGB()) + ";" + kits.getFullPathName());
    EXPECT_EQ (browser.samples, expected);
    EXPECT_TRUE (browser.kits.isEmpty());
}

TEST_F (Navigation, FavouritesWithoutAnyValidLineLeaveTheStoredLines)
{
    browser.samples = { "1;/no/such/folder" };
    open (false);
    EXPECT_TRUE (navigation->samplesFavorites.isEmpty());
    // A rewrite here would store an empty list and wipe the line. The folder may only be out of
    // reach for now, and its favourite is kept for that case.
    EXPECT_EQ (browser.samplesSaves, 0);
}

TEST_F (Navigation, StarAddsOnceAndRemoveClosesTheGap)
{
    const auto a = folder ("a"), b = folder ("b"), c = folder ("c");
    open (false);
    navigation->setAsFavorite (a);
    navigation->setAsFavorite (b);
    navigation->setAsFavorite (c);
    // Adding a folder a second time changes nothing: the count stays at 3 and the folder keeps its
    // first place.
    navigation->setAsFavorite (a);
    ASSERT_EQ (navigation->samplesFavorites.size(), 3);
    EXPECT_EQ (navigation->samplesFavorites[0]->directory, a);
    EXPECT_EQ (browser.samples.size(), 3);

    // Taken before the removal, because the button of c moves left into the space of b and its old
    // position is needed for the comparison.
    const int cX = navigation->samplesFavorites[2]->getX();
    navigation->favoriteRemove (b);
    ASSERT_EQ (navigation->samplesFavorites.size(), 2);
    EXPECT_LT (navigation->samplesFavorites[1]->getX(), cX);
    EXPECT_EQ (browser.samples.size(), 2);
    EXPECT_TRUE (browser.samples[1].endsWith (c.getFullPathName()));
}

TEST_F (Navigation, FavouriteButtonClicksAndMenu)
{
    const auto dir = folder ("fav");
    open (false);
    navigation->setAsFavorite (dir);
    // Borrowed from the panel's list. It is not used again once the delete item has taken the
    // favourite away.
    auto* button = navigation->samplesFavorites[0];

    // Releasing a right-click (whose press opens the menu) opens no folder.
    button->mouseUp (makeMouseEvent (*button, { 3.0f, 3.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_NE (navigation->samplesDirectory, dir);

    button->mouseDown (makeMouseEvent (*button, { 3.0f, 3.0f }));
    EXPECT_TRUE (button->pressed);
    button->mouseUp (makeMouseEvent (*button, { 3.0f, 3.0f }));
    EXPECT_FALSE (button->pressed);
    // Read without a wait: the folder is current as soon as mouseUp returns, while its rows follow
    // later.
    EXPECT_EQ (navigation->samplesDirectory, dir);

    button->menuItemChosen (FavoriteDirectoryComponent::deleteItemId);
    EXPECT_TRUE (navigation->samplesFavorites.isEmpty());
}

TEST (FavouriteButton, TextContrastsWithTheFill)
{
    // The button needs a callback to be constructed, but the test only asks for colours, so empty
    // methods will do.
    struct Recorder : IFavoriteDirectoryCallback
    {
        void favoriteClicked (juce::File) override {}
        void favoriteRemove (juce::File) override {}
        void showColorDialog (juce::File) override {}
    } callback;
    FavoriteDirectoryComponent button (juce::File ("/tmp"), callback);
    button.colour = juce::Colour (0xff7f2020u);
    // The dark red fill gets light text, while the brighter green one below gets dark text.
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xffaaaaaau));
    button.colour = juce::Colour (0xff20a020u);
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xff121212u));

    // Pressed: the base is ffaaaaaa, brightened while hovered.
    button.colour = juce::Colour (0xff101010u);
    button.pressed = true;
    button.hovered = true;
    // While the button is pressed its own colour 101010 plays no part in the fill. The text
    // follows the fill actually drawn, so it turns dark although the stored colour would call for
    // light text.
    EXPECT_EQ (button.getFillColour(), juce::Colour (0xffaaaaaau).brighter (0.5f));
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xff121212u));
}

TEST_F (Navigation, ColourDialogRecoloursTheCurrentFolderAndClosesOnOutsidePresses)
{
    const auto dir = folder ("colours"), other = folder ("other");
    open (false);
    navigation->setAsFavorite (dir);
    // Opening the dialog also makes the folder current. That matters because a chosen colour is
    // applied to the favourite of the folder being shown.
    navigation->showColorDialog (dir);
    auto& dialog = *navigation->colourDialog;
    EXPECT_EQ (navigation->samplesDirectory, dir);
    EXPECT_EQ (dialog.getParentComponent(), navigation.get());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, navigation->searchEditor->getBottom(), 300, 300));

    // Sent synchronously, so the favourite is already recoloured on the next line. The
    // half-transparent alpha of 80 is replaced by ff, in the button and in the stored line alike.
    dialog.colourSelector.setCurrentColour (juce::Colour (0x80336699u), juce::sendNotificationSync);
    EXPECT_EQ (navigation->samplesFavorites[0]->colour, juce::Colour (0xff336699u));
    EXPECT_TRUE (browser.samples[0].startsWith (juce::String (juce::Colour (0xff336699u).getARGB()) + ";"));

    // Presses within the first 200 ms never close it.
    auto& elsewhere = *navigation->fileList;
    dialog.mouseDown (makeMouseEvent (elsewhere, { 1.0f, 1.0f }));
    EXPECT_EQ (dialog.getParentComponent(), navigation.get());

    // Calling the timer by hand arms the dialog without a real wait of 200 ms.
    dialog.timerCallback();
    ASSERT_TRUE (dialog.armed);
    // Once armed, a left press inside the selector keeps the dialog open, as it is needed to pick
    // a colour, while a right press closes it even there.
    dialog.mouseDown (makeMouseEvent (dialog.colourSelector, { 5.0f, 5.0f }));
    EXPECT_EQ (dialog.getParentComponent(), navigation.get());
    dialog.mouseDown (makeMouseEvent (dialog.colourSelector, { 5.0f, 5.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (dialog.getParentComponent(), nullptr);
    EXPECT_FALSE (dialog.isVisible());

    // Reopened, a press elsewhere closes it; a colour chosen for a folder
    // that is no favourite changes nothing.
    navigation->showColorDialog (dir);
    dialog.timerCallback();
    dialog.mouseDown (makeMouseEvent (elsewhere, { 1.0f, 1.0f }));
    EXPECT_EQ (dialog.getParentComponent(), nullptr);
    // The folder now shown has no favourite, so red finds nothing to colour and the earlier
    // favourite must keep its own.
    navigation->changeDirectory (other, {});
    navigation->colourChanged (juce::Colours::red);
    EXPECT_EQ (navigation->samplesFavorites[0]->colour, juce::Colour (0xff336699u));
}
} // namespace
