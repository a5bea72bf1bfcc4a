#include "BrowserTestSupport.h"
#include "ui/browser/KivFileNavigation.h"
#include "ui/shell/KivLookAndFeel.h"

using namespace browsertest;

namespace
{
struct LoadRecorder : IKivLoadFile
{
    void load (juce::File f) override { calls.add ("load " + f.getFileName()); }
    void fileSelected (juce::File f) override { calls.add ("selected " + f.getFileName()); }
    void playStopSelectedSample() override { calls.add ("playstop"); }
    juce::StringArray calls;
};

struct Navigation : ::testing::Test
{
    TempFolder temp;
    FakeSampleBrowser browser;
    LoadRecorder recorder;
    std::unique_ptr<KivFileNavigation> navigation;

    void SetUp() override
    {
        auto* lf = KivLookAndFeel::getInstance();
        lf->setColour (KivColourIds::background, juce::Colour (0xff191919u));
        lf->setColour (KivColourIds::text, juce::Colour (0xffdadadau));
    }

    void TearDown() override
    {
        navigation.reset();
        pumpMessages (10);
    }

    KivFileNavigation& open (bool kits = false)
    {
        navigation = std::make_unique<KivFileNavigation> (browser, recorder);
        navigation->setBounds (0, 34, 300, 600);
        navigation->setKitsMode (kits);
        waitForListing (*navigation);
        return *navigation;
    }

    juce::File folder (const juce::String& name)
    {
        auto dir = temp.file (name);
        dir.createDirectory();
        return dir;
    }

    KivFileListComponent& list() { return *navigation->fileList; }
};

TEST_F (Navigation, SamplesAndKitsModesListTheirOwnFilesAfterTheFolders)
{
    const auto dir = folder ("mixed");
    for (auto name : { "a.wav", "b.txt", "c.kivwav", "Kit 10.kivsmpl", "Kit 2.kivsmpl", "set.sfz" })
        touch (dir.getChildFile (name));
    dir.getChildFile ("z").createDirectory();
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    browser.properties[kitsPathProperty] = dir.getFullPathName();

    open (false);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "z", "a.wav", "c.kivwav" }));
    navigation->setKitsMode (true);
    waitForListing (*navigation);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "z", "Kit 2.kivsmpl", "Kit 10.kivsmpl", "set.sfz" }));
}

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
    navigation->searchEditor->setText ("zzz", juce::dontSendNotification);
    navigation->setKitsMode (true);
    waitForListing (*navigation);
    EXPECT_TRUE (navigation->searchEditor->getText().isEmpty());
    EXPECT_EQ (navigation->pathBox->getText(), kits.getFullPathName());
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "k.kivsmpl" }));

    // Each shown folder is written to the mode's setting.
    const auto sub = folder ("kits/sub");
    navigation->directorySelected (sub);
    waitForListing (*navigation);
    EXPECT_EQ (browser.properties[kitsPathProperty], sub.getFullPathName());
    EXPECT_EQ (browser.properties[samplesPathProperty], samples.getFullPathName());

    // A deleted folder of the other mode: its rows and path are not shown.
    samples.deleteRecursively();
    navigation->setKitsMode (false);
    waitForListing (*navigation);
    EXPECT_EQ (navigation->pathBox->getText(), sub.getFullPathName());
}

TEST_F (Navigation, UpAndMissingFolders)
{
    const auto dir = folder ("deep/er");
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    open (false);
    // The momentary up button acts on its press only.
    auto& up = *navigation->upButton;
    up.mouseDown (makeMouseEvent (up, { 3.0f, 3.0f }));
    up.mouseUp (makeMouseEvent (up, { 3.0f, 3.0f }));
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, temp.file ("deep"));
    EXPECT_EQ (up.hoverColour, juce::Colour (0xffdadadau));
    EXPECT_EQ (up.offColour, juce::Colour (0xffdadadau).darker (0.4f));

    navigation->changeDirectory (juce::File ("/"), {});
    navigation->directoryUp();
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));
    EXPECT_EQ (navigation->pathBox->getSelectedId(), 1);
    navigation->changeDirectory (juce::File ("/tmp"), {});
    navigation->directoryUp();
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));

    // A folder that does not exist is never shown.
    const auto rows = rowNames (list());
    navigation->changeDirectory (temp.file ("nope"), {});
    waitForListing (*navigation);
    EXPECT_EQ (navigation->samplesDirectory, juce::File ("/"));
    EXPECT_EQ (rowNames (list()), rows);
}

TEST_F (Navigation, SearchReadsTheFolderAgain)
{
    const auto dir = folder ("s");
    touch (dir.getChildFile ("kick.wav"));
    browser.properties[samplesPathProperty] = dir.getFullPathName();
    open (false);
    touch (dir.getChildFile ("kick 2.wav"));
    touch (dir.getChildFile ("snare.wav"));
    navigation->searchEditor->setText ("kick", juce::sendNotification);
    waitForListing (*navigation);
    pumpMessages (20);
    waitForListing (*navigation);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "kick 2.wav", "kick.wav" }));
}

TEST_F (Navigation, AListingStopsAtTheFirstEntryAfterItIsNoLongerWanted)
{
    const auto dir = folder ("many");
    for (int i = 0; i < 60; ++i)
        touch (dir.getChildFile ("s" + juce::String (i) + ".wav"));
    for (int i = 0; i < 5; ++i)
        folder ("many/sub" + juce::String (i));

    struct Case
    {
        int answersBeforeStop;
        bool complete;
    };
    for (const auto& c : { Case { 0, false }, Case { 10, false }, Case { 62, false }, Case { 1000, true } })
    {
        int asked = 0;
        juce::Array<juce::File> found;
        const bool done = KivFileNavigation::listFolder (dir, false, found, [&] { return asked++ >= c.answersBeforeStop; });
        EXPECT_EQ (done, c.complete) << c.answersBeforeStop;
        if (! c.complete)
        {
            EXPECT_EQ (found.size(), c.answersBeforeStop) << "one entry read per answer";
            EXPECT_EQ (asked, c.answersBeforeStop + 1) << "asked once more, then stopped";
        }
        else
        {
            ASSERT_EQ (found.size(), 65);
            EXPECT_EQ (found[0].getFileName(), "sub0") << "folders first";
            EXPECT_EQ (found[5].getFileName(), "s0.wav");
            EXPECT_EQ (found[6].getFileName(), "s1.wav");
            EXPECT_EQ (found[7].getFileName(), "s2.wav") << "natural order";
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
    navigation->changeDirectory (big, {});
    navigation->changeDirectory (small, {});
    waitForListing (*navigation);
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "only.wav" }));

    // Closing during a listing neither waits for it to finish nor crashes.
    navigation->changeDirectory (big, {});
    navigation.reset();
}

TEST_F (Navigation, AFileToSelectSurvivesTheListing)
{
    const auto dir = folder ("sel");
    for (int i = 0; i < 40; ++i)
        touch (dir.getChildFile ("s" + juce::String (i) + ".wav"));
    open (false);
    navigation->fileSelected (dir.getChildFile ("s30.wav"));
    waitForListing (*navigation);
    ASSERT_GE (list().selectedIndex, 0);
    EXPECT_EQ (list().entries[list().selectedIndex]->file.getFileName(), "s30.wav");
    EXPECT_TRUE (list().entries[list().selectedIndex]->selected);
    EXPECT_TRUE (recorder.calls.contains ("selected s30.wav"));
    const auto rowBottom = list().entries[list().selectedIndex]->getBottom();
    EXPECT_GE (navigation->viewport.getViewPositionY() + navigation->viewport.getViewHeight(), rowBottom);
}

TEST_F (Navigation, PathBoxOffersTheRootsAndListsTheHomeFolder)
{
    open (false);
    ASSERT_GE (navigation->rootPaths.size(), 2);
    EXPECT_EQ (navigation->pathBox->getItemText (0), "/");
    EXPECT_TRUE (navigation->pathBox->alignRight);
    // Choosing a root lists it and stores it as the mode's folder.
    navigation->pathBox->setSelectedId (2, juce::dontSendNotification);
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
    EXPECT_FALSE (navigation->pathBox->keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
}

TEST_F (Navigation, LayoutWithoutAndWithFavourites)
{
    open (false);
    EXPECT_EQ (navigation->pathBox->getBounds(), juce::Rectangle<int> (2, 30, 296, 24));
    EXPECT_EQ (navigation->upButton->getBounds(), juce::Rectangle<int> (2, 58, 24, 24));
    EXPECT_EQ (navigation->refreshButton->getBounds(), juce::Rectangle<int> (28, 58, 24, 24));
    EXPECT_EQ (navigation->searchEditor->getBounds(), juce::Rectangle<int> (54, 58, 244, 24));
    EXPECT_EQ (navigation->viewport.getBounds(), juce::Rectangle<int> (2, 90, 298, 600 - 82 - 56));
    navigation->setKitsMode (true);
    EXPECT_EQ (navigation->viewport.getHeight(), 600 - 82 - 16);

    // Enough favourites for two rows.
    navigation->setKitsMode (false);
    for (int i = 0; i < 8; ++i)
        navigation->setAsFavorite (folder ("Favourite folder " + juce::String (i)));
    int rows = 0, lastY = -1;
    for (auto* button : navigation->samplesFavorites)
    {
        EXPECT_EQ (button->getParentComponent(), navigation.get());
        EXPECT_LE (button->getRight() - 2, 300);
        if (button->getY() != lastY)
        {
            ++rows;
            lastY = button->getY();
        }
    }
    ASSERT_GE (rows, 2);
    EXPECT_EQ (navigation->pathBox->getY(), lastY + 28);
    EXPECT_EQ (navigation->samplesFavorites[0]->getPosition(), juce::Point<int> (2, 2));
}

//==============================================================================
TEST_F (Navigation, StoredFavouriteLinesAreReadAndRewritten)
{
    const auto samples = folder ("Samples"), kits = folder ("Kits");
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
    expected.add (juce::String (KivFileNavigation::defaultFavoriteColour().getARGB()) + ";" + kits.getFullPathName());
    EXPECT_EQ (browser.samples, expected);
    EXPECT_TRUE (browser.kits.isEmpty());
}

TEST_F (Navigation, FavouritesWithoutAnyValidLineLeaveTheStoredLines)
{
    browser.samples = { "1;/no/such/folder" };
    open (false);
    EXPECT_TRUE (navigation->samplesFavorites.isEmpty());
    EXPECT_EQ (browser.samplesSaves, 0);
}

TEST_F (Navigation, StarAddsOnceAndRemoveClosesTheGap)
{
    const auto a = folder ("a"), b = folder ("b"), c = folder ("c");
    open (false);
    navigation->setAsFavorite (a);
    navigation->setAsFavorite (b);
    navigation->setAsFavorite (c);
    navigation->setAsFavorite (a);
    ASSERT_EQ (navigation->samplesFavorites.size(), 3);
    EXPECT_EQ (navigation->samplesFavorites[0]->directory, a);
    EXPECT_EQ (browser.samples.size(), 3);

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
    auto* button = navigation->samplesFavorites[0];

    // Releasing a right-click (whose press opens the menu) opens no folder.
    button->mouseUp (makeMouseEvent (*button, { 3.0f, 3.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_NE (navigation->samplesDirectory, dir);

    button->mouseDown (makeMouseEvent (*button, { 3.0f, 3.0f }));
    EXPECT_TRUE (button->pressed);
    button->mouseUp (makeMouseEvent (*button, { 3.0f, 3.0f }));
    EXPECT_FALSE (button->pressed);
    EXPECT_EQ (navigation->samplesDirectory, dir);

    button->menuItemChosen (FavoriteDirectoryComponent::deleteItemId);
    EXPECT_TRUE (navigation->samplesFavorites.isEmpty());
}

TEST (FavouriteButton, TextContrastsWithTheFill)
{
    struct Recorder : IFavoriteDirectoryCallback
    {
        void favoriteClicked (juce::File) override {}
        void favoriteRemove (juce::File) override {}
        void showColorDialog (juce::File) override {}
    } callback;
    FavoriteDirectoryComponent button (juce::File ("/tmp"), callback);
    button.colour = juce::Colour (0xff7f2020u);
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xffaaaaaau));
    button.colour = juce::Colour (0xff20a020u);
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xff121212u));

    // Pressed: the base is ffaaaaaa, brightened while hovered.
    button.colour = juce::Colour (0xff101010u);
    button.pressed = true;
    button.hovered = true;
    EXPECT_EQ (button.getFillColour(), juce::Colour (0xffaaaaaau).brighter (0.5f));
    EXPECT_EQ (button.getTextColour(), juce::Colour (0xff121212u));
}

TEST_F (Navigation, ColourDialogRecoloursTheCurrentFolderAndClosesOnOutsidePresses)
{
    const auto dir = folder ("colours"), other = folder ("other");
    open (false);
    navigation->setAsFavorite (dir);
    navigation->showColorDialog (dir);
    auto& dialog = *navigation->colourDialog;
    EXPECT_EQ (navigation->samplesDirectory, dir);
    EXPECT_EQ (dialog.getParentComponent(), navigation.get());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, navigation->searchEditor->getBottom(), 300, 300));

    dialog.colourSelector.setCurrentColour (juce::Colour (0x80336699u), juce::sendNotificationSync);
    EXPECT_EQ (navigation->samplesFavorites[0]->colour, juce::Colour (0xff336699u));
    EXPECT_TRUE (browser.samples[0].startsWith (juce::String (juce::Colour (0xff336699u).getARGB()) + ";"));

    // Presses within the first 200 ms never close it.
    auto& elsewhere = *navigation->fileList;
    dialog.mouseDown (makeMouseEvent (elsewhere, { 1.0f, 1.0f }));
    EXPECT_EQ (dialog.getParentComponent(), navigation.get());

    dialog.timerCallback();
    ASSERT_TRUE (dialog.armed);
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
    navigation->changeDirectory (other, {});
    navigation->colourChanged (juce::Colours::red);
    EXPECT_EQ (navigation->samplesFavorites[0]->colour, juce::Colour (0xff336699u));
}
} // namespace
