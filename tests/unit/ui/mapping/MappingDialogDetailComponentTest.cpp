/*
 * Checks the mapping dialog's detail panel: where its controls sit, what they show, and how an
 * edit in one of them reaches the zone. A test hands a zone from addZone to the view's
 * selectedMapping, which fills and enables the panel, then sets a control with a synchronous
 * notification and reads the zone's fields back. Selecting has to come before editing, because
 * edits go to the view's current zone and, for sliders and switches, to the rest of the grid's
 * selection too.
 */
#include "MappingTestSupport.h"

namespace
{
struct DetailPanel : MappingFixture
{
    MappingDialogDetailComponent& panel() { return dialog->view->detailPanel; }
    MappingDialogKeyComponent& grid() { return dialog->view->keyGrid; }
};

TEST_F (DetailPanel, ControlsSitWhereTheyBelong)
{
    auto& p = panel();
    struct Case
    {
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    // Rows start at y 2, 28 and 54, which is a control height of 24 plus a gap of 2.
    const Case cases[] {
        { &p.rootKeyList, { 80, 2, 50, 24 } },        { &p.rootLearnButton, { 132, 2, 50, 24 } },
        { &p.lowKeyList, { 80, 54, 50, 24 } },        { &p.velocityStartField, { 264, 2, 90, 24 } },
        { &p.velocityEndField, { 264, 28, 90, 24 } }, { &p.volumeSlider, { 436, 2, 70, 24 } },
        { &p.transposeSlider, { 436, 54, 70, 24 } },  { &p.panSlider, { 608, 2, 70, 24 } },
        { &p.muteGroupList, { 608, 54, 70, 24 } },    { &p.loopButton, { 688, 2, 90, 24 } },
        { &p.phaseInvButton, { 780, 54, 90, 24 } },   { &p.muteGroupLabel, { 516, 54, 90, 24 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (c.c->getBounds(), c.bounds);
    EXPECT_EQ (p.fineTuneLabel.getText(), "Fine Tune:");
    EXPECT_EQ (p.velocityStartLabel.getText(), "Velo Start:");
    EXPECT_EQ (p.rootKeyList.getNumItems(), 128);
    EXPECT_EQ (p.rootKeyList.getItemText (60), "C3");
    // Ids are the key plus one, because a juce::ComboBox keeps id 0 for "nothing selected": key 60
    // has index 60 and id 61.
    EXPECT_EQ (p.rootKeyList.getItemId (60), 61);
    EXPECT_EQ (p.muteGroupList.getItemText (0), "OFF");
    EXPECT_EQ (p.muteGroupList.getItemId (8), 9);
    EXPECT_EQ (p.stereoInvButton.getButtonText(), "STEREO INV");
    EXPECT_EQ (dialog->view->detailPanel.getBounds(), juce::Rectangle<int> (0, 0, dialog->view->getWidth(), 80));

    auto* m = addZone (48, 60);
    dialog->view->selectedMapping (m);
    EXPECT_EQ (p.fineTuneLabel.getText(), "Tune: ");
    EXPECT_EQ (p.transposeLabel.getText(), "Transpose: ");
    EXPECT_EQ (p.lowKeyList.getSelectedId(), 49);
    EXPECT_TRUE (p.isEnabled());
    dialog->view->selectedMapping (nullptr);
    EXPECT_FALSE (p.isEnabled());
}

TEST_F (DetailPanel, VelocityFieldsKeepTenApart)
{
    auto* m = addZone (48, 60, 0, 127);
    dialog->view->selectedMapping (m);
    // 125 is closer than ten to the end at 127, so the start is pulled back to 127 - 10 = 117.
    panel().velocityStartField.setValue (125, juce::sendNotificationSync);
    EXPECT_EQ (m->velocitystart, 117);
    // Written straight into the zone, so the limit for the next edit has to come from the zone and
    // not from the start field: 40 + 10 = 50.
    m->velocitystart = 40;
    panel().velocityEndField.setValue (3, juce::sendNotificationSync);
    EXPECT_EQ (m->velocityend, 50);
}

TEST_F (DetailPanel, KeyListsKeepLowBelowHigh)
{
    struct Case
    {
        bool lowList;
        int key, low, high;
    };
    // The edited end wins and takes the other along. On a zone of 48..60, low 72 lifts the high
    // key to 72, high 30 lowers the low key to 30, and low 50 leaves 60 alone.
    const Case cases[] { { true, 72, 72, 72 }, { false, 30, 30, 30 }, { true, 50, 50, 60 } };
    for (auto& c : cases)
    {
        clearLayer();
        auto* m = addZone (48, 60);
        dialog->view->selectedMapping (m);
        (c.lowList ? panel().lowKeyList : panel().highKeyList).setSelectedId (c.key + 1, juce::sendNotificationSync);
        EXPECT_EQ (m->lowkey, c.low);
        EXPECT_EQ (m->highkey, c.high);
    }
}

TEST_F (DetailPanel, SlidersAndSwitchesEditEverySelectedZoneKeysOnlyTheCurrent)
{
    auto* a = addZone (40, 50);
    auto* b = addZone (60, 70);
    dialog->view->selectedMapping (a);
    grid().addToSelection (*b, 1);
    // The zone b is selected but not current, and still has to follow. The gains are worked out
    // with the pan: at 0.25 the left stays at 1.0 and the right falls to 2 * 0.25 = 0.5.
    panel().panSlider.setValue (0.25, juce::sendNotificationSync);
    for (auto* m : { a, b })
    {
        EXPECT_FLOAT_EQ (m->pan, 0.25f);
        EXPECT_FLOAT_EQ (m->panLeftGain, 1.0f);
        EXPECT_FLOAT_EQ (m->panRightGain, 0.5f);
    }
    panel().reverseButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (a->reverse);
    EXPECT_TRUE (b->reverse);
    // The key lists write to the current zone alone, so b keeps its root of 60 although it is
    // still selected.
    panel().rootKeyList.setSelectedId (45 + 1, juce::sendNotificationSync);
    EXPECT_EQ (a->rootkey, 45);
    EXPECT_EQ (b->rootkey, 60);
    EXPECT_TRUE (panel().changed);
}

TEST_F (DetailPanel, MuteGroupAndSliderTexts)
{
    auto* m = addZone (40, 50);
    dialog->view->selectedMapping (m);
    panel().muteGroupList.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_EQ (m->mutegroup, 8);
    panel().muteGroupList.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (m->mutegroup, 0);
    // The texts fit a slider centred on 0.5: (0.75 - 0.5) * 48 = 12 here and (0.25 - 0.5) * 2 =
    // -0.50 for the fine tune.
    panel().transposeSlider.setValue (0.75, juce::dontSendNotification);
    EXPECT_EQ (panel().transposeSlider.getDisplayText(), "12");
    panel().fineTuneSlider.setValue (0.25, juce::dontSendNotification);
    EXPECT_EQ (panel().fineTuneSlider.getDisplayText(), "-0.50");
}

TEST_F (DetailPanel, LearnTakesThePlayedNote)
{
    auto* m = addZone (40, 70);
    openDialog();
    dialog->view->selectedMapping (m);
    core.keyboardState.noteOn (1, 50, 1.0f); // no LEARN on: nothing
    // Notes are taken over on the panel's timer tick, called by hand so that the test need not
    // wait for the timer.
    panel().timerCallback();
    EXPECT_EQ (m->lowkey, 40);
    core.keyboardState.noteOff (1, 50, 0.0f);

    panel().lowLearnButton.setToggleState (true, juce::sendNotificationSync);
    core.keyboardState.noteOn (1, 64, 1.0f);
    panel().timerCallback();
    EXPECT_EQ (m->lowkey, 64);
    EXPECT_EQ (m->highkey, 70);
    // LEARN lasts for one note: it switches itself off once the key is taken.
    EXPECT_FALSE (panel().lowLearnButton.getToggleState());
    core.keyboardState.noteOff (1, 64, 0.0f);

    // BACK >> turns LEARN off.
    panel().rootLearnButton.setToggleState (true, juce::dontSendNotification);
    click (dialog->backButton);
    EXPECT_FALSE (panel().rootLearnButton.getToggleState());
}
} // namespace
