/*
 * Checks where the voice cursors stand over a wave view and when they are hidden. The fixture
 * supplies a view 400 pixels wide and a mapping whose voice flags and frames a test sets;
 * updatePositions then turns both into marker positions for a given frame window. The markers are
 * local to a test while the view belongs to the fixture, so they are destroyed first, while their
 * parent still exists.
 */
#include "LayerViewsTestSupport.h"
#include "LayerViewsRecorders.h"
#include "ui/mapping/KivPlayPositions.h"
#include "ui/mapping/KivWaveAreaComponent.h"

using namespace layerviews;

namespace
{
struct PlayPositions : ::testing::Test
{
    juce::Component view;
    MappedSample mapping;

    PlayPositions() { view.setSize (400, 120); }

    // Sets the flag along with the frame, since a frame alone shows no cursor.
    void play (int voice, int frame)
    {
        mapping.playingVoices[voice] = true;
        mapping.playPositions[voice] = frame;
    }
};

TEST_F (PlayPositions, MarkersAreHiddenChildrenOfTheView)
{
    KivPlayPositions markers (view);
    EXPECT_EQ (view.getNumChildComponents(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (markers[i].getParentComponent(), &view);
        EXPECT_FALSE (markers[i].isVisible());
        EXPECT_TRUE (markers[i].isOpaque());
    }
    markers.updatePositions (&mapping, 0, 1000);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (markers[i].isVisible()) << "no voice plays the mapping";
}

TEST_F (PlayPositions, VoicesPlayingTheMappingGetACursorAtTheirFrame)
{
    KivPlayPositions markers (view);
    play (0, 250);
    play (2, 1000);
    mapping.playPositions[1] = 500; // a position without the playing flag
    // Frame 250 of 1000 is a quarter of 400 pixels, so x is 100. Frame 1000 lands on x 400, one
    // past the last column, and its marker still counts as visible.
    markers.updatePositions (&mapping, 0, 1000);
    EXPECT_TRUE (markers[0].isVisible());
    EXPECT_EQ (markers[0].getBounds(), juce::Rectangle<int> (100, 0, 2, 120));
    EXPECT_TRUE (markers[2].isVisible());
    EXPECT_EQ (markers[2].getX(), 400);
    for (int i : { 1, 3, 4 })
        EXPECT_FALSE (markers[i].isVisible()) << i;
}

TEST_F (PlayPositions, AZoomedWindowHidesCursorsBeforeItAndPushesLaterOnesOutOfSight)
{
    KivPlayPositions markers (view);
    play (0, 100);
    play (1, 600);
    play (3, 5000);
    // Frame 600 is halfway from 500 to 700, so x is 200. Frame 5000 may land anywhere from x 400
    // on.
    markers.updatePositions (&mapping, 500, 700);
    EXPECT_FALSE (markers[0].isVisible());
    EXPECT_EQ (markers[1].getX(), 200);
    EXPECT_GE (markers[3].getX(), 400);
    EXPECT_FALSE (markers[3].getBounds().intersects (view.getLocalBounds()));

    // A one-frame window: the cursor on it at the left edge, the rest beyond.
    markers.updatePositions (&mapping, 600, 600);
    EXPECT_EQ (markers[1].getX(), 0);
    EXPECT_GE (markers[3].getX(), 400);
}

TEST_F (PlayPositions, NullMappingOrReversedWindowHidesEveryMarker)
{
    KivPlayPositions markers (view);
    play (0, 10);
    play (4, 20);
    markers.updatePositions (&mapping, 0, 100);
    EXPECT_TRUE (markers[4].isVisible());
    markers.updatePositions (nullptr, 0, 100);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (markers[i].isVisible());
    // Shows the markers again, so the reversed window has something to hide.
    markers.updatePositions (&mapping, 0, 100);
    markers.updatePositions (&mapping, 100, 50);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE (markers[i].isVisible());
}

TEST_F (PlayPositions, MarkersLeaveTheViewWithTheirOwner)
{
    {
        KivPlayPositions markers (view);
    }
    EXPECT_EQ (view.getNumChildComponents(), 0);
}

struct WaveViewCursors : LayerViewsFixture
{};

TEST_F (WaveViewCursors, TheWaveViewCarriesFiveCursors)
{
    juce::Component content;
    RecordingLayerPanel panel;
    RecordingBrowser browser;
    KivWaveAreaComponent view (&content, 0, core, browser, panel);
    ASSERT_NE (view.playPositions, nullptr);
    // Seven buttons and five cursors.
    EXPECT_EQ (view.getNumChildComponents(), 7 + 5);
    EXPECT_EQ ((*view.playPositions)[0].parentView, &view);
}
} // namespace
