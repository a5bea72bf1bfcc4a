/*
 * Drives the modulation matrix panel without a window: a real core, LCD label and panel are put
 * together, slots are clicked by handing them made-up mouse events, and their texts, colours and
 * alpha are read back. The state under test sits in the core's ParamHelper: a destination and a
 * source per slot, the index of the learning slot (-1 for none) and the matrixChanged flag. Clicks
 * and menu results update a slot directly, while changes made in the helper reach it through the
 * flag and the panel's timer callback, which the tests call by hand instead of waiting. The last
 * test closes a whole editor in the middle of a learn.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "ui/panels/KivMatrixComponent.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// Members are destroyed in reverse order, so the panel goes before the repaint target, the label
// and the core whose addresses it was given. Keep core first: the label and the helper reference
// are initialised from it.
struct MatrixPanel : ::testing::Test
{
    KivCore core;
    KivLcdInfoLabelComponent lcd { &core };
    juce::Component repaintTarget;
    KivMatrixComponent panel;
    ParamHelper& helper = *core.getParamHelper();

    void SetUp() override
    {
        panel.initialize (&core, &lcd, &repaintTarget);
        // The layout numbers below belong to this size: the viewport keeps 10 pixels at the left
        // and right (10 + 584 + 10 = 604) and 2 at the bottom (34 + 171 + 2 = 207).
        panel.setBounds (0, 0, 604, 207);
    }

    // k must be 0 to 9, since the entry is dereferenced without a check.
    KivMatrixEntryComponent& slot (int k) { return *panel.view->entries[k]; }

    void click (int k, bool right = false)
    {
        auto& s = slot (k);
        const auto mods = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        // The event goes to the slot, not to the destination field under the point, because the
        // field lets clicks through and the slot handles them.
        s.mouseDown (makeMouseEvent (s, s.destinationField.getBounds().getCentre().toFloat(), juce::ModifierKeys (mods)));
    }

    // Sets a destination the way code outside the panel would. The order matters: the value is
    // written first, then the change is flagged, and only then does the timer callback run, which
    // would skip the refresh without the flag.
    void assign (int k, int destination)
    {
        helper.modMatrixDestinations[k] = (int16_t) destination;
        helper.matrixConfigurationChanged();
        panel.timerCallback();
    }

    static juce::Colour lfColour (int id) { return KivLookAndFeel::getInstance()->findColour (id); }
};

TEST_F (MatrixPanel, LayoutOfViewportSlotsAndFields)
{
    EXPECT_EQ (panel.viewport->getBounds(), juce::Rectangle<int> (10, 34, 584, 171));
    EXPECT_EQ (panel.view->getBounds(), juce::Rectangle<int> (0, 0, 584, 320));
    // The view is 320 high in a viewport of 171, so a vertical bar would be due if bars were
    // allowed. No slot is cut off without one, as the last row ends at 4 * 32 + 24 = 152.
    EXPECT_FALSE (panel.viewport->isVerticalScrollBarShown());
    EXPECT_FALSE (panel.viewport->isHorizontalScrollBarShown());
    EXPECT_EQ (panel.view->entries.size(), 10);
    // Slots fill the left column first, then the right: slot 7 sits at x 292 and y 32 * (7 % 5) =
    // 64.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ (slot (k).getBounds(), juce::Rectangle<int> (k < 5 ? 0 : 292, 32 * (k % 5), 292, 24)) << k;
    EXPECT_EQ (slot (0).amountKnob.getBounds(), juce::Rectangle<int> (0, 2, 80, 30));
    EXPECT_EQ (slot (0).destinationField.getBounds(), juce::Rectangle<int> (84, 0, 120, 24));
    EXPECT_EQ (slot (0).sourceField.getBounds(), juce::Rectangle<int> (212, 0, 66, 24));
    bool self = true, children = true;
    // Both flags start as true, so a false can only come from this call.
    slot (0).destinationField.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
}

TEST_F (MatrixPanel, AmountKnobsAreBoundToTheirParametersBothWays)
{
    auto& tree = core.getParams()->getTreeState();
    for (int k = 0; k < 10; ++k)
    {
        // The first id has no number and the later ones count from 1, so slot 3 uses
        // "mod_amount_index_start_3", with parameter index 173.
        const juce::String id = k == 0 ? juce::String ("mod_amount_index_start") : "mod_amount_index_start_" + juce::String (k);
        auto* parameter = tree.getParameter (id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (slot (k).amountKnob.paramIndex, 170 + k);
        EXPECT_TRUE (slot (k).amountKnob.bipolar);
        EXPECT_FALSE (slot (k).amountKnob.showCap);

        slot (k).amountKnob.setValue (0.8, juce::sendNotificationSync);
        EXPECT_NEAR (parameter->getValue(), 0.8f, 1e-5f) << id;
        parameter->setValueNotifyingHost (0.25f);
        // Messages are pumped before the knob is read, so an update that is posted rather than
        // made at once also counts.
        pumpMessages (10);
        EXPECT_NEAR (slot (k).amountKnob.getValue(), 0.25, 1e-5) << id;
    }
}

TEST_F (MatrixPanel, DefaultPresetShowsEmptyHalfTransparentSlotsWithEnv1)
{
    core.loadDefaultPreset();
    panel.timerCallback();
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ (slot (k).destinationField.text, "");
        // JUCE keeps a component's alpha in 8 bits, so 0.5 comes back as a multiple of 1/255 and
        // needs a tolerance.
        EXPECT_NEAR (slot (k).getAlpha(), 0.5f, 0.01f);
        EXPECT_EQ (slot (k).sourceField.text, "ENV1");
        // An empty field is the background colour moved 30 percent towards the text colour.
        EXPECT_EQ (
            slot (k).destinationField.fillColour,
            slot (k).findColour (KivColourIds::background).interpolatedWith (slot (k).findColour (KivColourIds::text), 0.3f));
    }
}

TEST_F (MatrixPanel, LearnThenKnobClickAssignsTheKnobsParameter)
{
    // One click puts the slot's index into the helper. That index is the sole link to the knob
    // below, which knows the helper but not the panel.
    click (0);
    EXPECT_EQ (helper.modMatrixLearnIndex, 0);
    EXPECT_TRUE (slot (0).isLearning);
    EXPECT_EQ (slot (0).destinationField.fillColour, slot (0).findColour (KivColourIds::sliderArc));

    KivKnobComponent cutoff (&helper, "Cutoff", 7);
    cutoff.setBounds (0, 0, 60, 60);
    // Press and release are at the same point, making this a click and not a drag. The knob writes
    // its own index, 7, as the destination of the learning slot.
    cutoff.mouseDown (makeMouseEvent (cutoff, { 30.0f, 20.0f }));
    cutoff.mouseUp (makeMouseEvent (cutoff, { 30.0f, 20.0f }));
    EXPECT_EQ (helper.modMatrixDestinations[0], 7);

    panel.timerCallback();
    // The timer callback clears the flag as it refreshes, so one change leads to one refresh.
    EXPECT_FALSE (helper.matrixChanged.load());
    EXPECT_FALSE (slot (0).isLearning);
    EXPECT_EQ (slot (0).destinationField.text, core.getParams()->getParameter (7)->getName (20));
    EXPECT_TRUE (slot (0).destinationField.text.isNotEmpty());
    EXPECT_NEAR (slot (0).getAlpha(), 1.0f, 0.01f);
    // The mix runs the other way from an empty field: nine tenths background and one tenth text,
    // against seven and three tenths there.
    EXPECT_EQ (slot (0).destinationField.fillColour,
               slot (0).findColour (KivColourIds::text).interpolatedWith (slot (0).findColour (KivColourIds::background), 0.9f));
}

TEST_F (MatrixPanel, OnlyOneSlotLearnsAndASecondClickCancels)
{
    click (3);
    // Slot 3 still owns the learn, so this click is ignored rather than moving the learn to slot
    // 5.
    click (5);
    EXPECT_EQ (helper.modMatrixLearnIndex, 3);
    EXPECT_FALSE (slot (5).isLearning);
    EXPECT_TRUE (slot (3).isLearning);

    // A click on the slot that owns the learn sets the index back to -1 and leaves the destination
    // as it was, here still empty.
    click (3);
    EXPECT_EQ (helper.modMatrixLearnIndex, -1);
    EXPECT_FALSE (slot (3).isLearning);
    EXPECT_EQ (helper.modMatrixDestinations[3], -1);
}

TEST_F (MatrixPanel, RightClicks)
{
    // On an assigned field a right click clears it at once.
    assign (2, 7);
    ASSERT_EQ (slot (2).destinationField.text, core.getParams()->getParameter (7)->getName (20));
    click (2, true);
    // No timer callback runs between the click and these checks, so the slot has to refresh its
    // own field.
    EXPECT_EQ (helper.modMatrixDestinations[2], -1);
    EXPECT_EQ (slot (2).destinationField.text, "");
    EXPECT_EQ (helper.modMatrixLearnIndex, -1);

    // On an empty one it starts the learn like a left click.
    click (2, true);
    EXPECT_EQ (helper.modMatrixLearnIndex, 2);
    EXPECT_TRUE (slot (2).isLearning);
}

TEST_F (MatrixPanel, LayerPointDestinationsHaveFixedNames)
{
    // The layers lie 21 indices apart (73, 94, 115, 136), and within each the named points are at
    // offsets 0, 1, 3 and 4. "Loop End C" is therefore 73 + 2 * 21 + 4 = 119.
    const std::pair<int, const char*> cases[] {
        { 73, "Start A" },  { 74, "End A" },  { 76, "Loop Start A" },  { 77, "Loop End A" },
        { 94, "Start B" },  { 95, "End B" },  { 97, "Loop Start B" },  { 98, "Loop End B" },
        { 115, "Start C" }, { 116, "End C" }, { 118, "Loop Start C" }, { 119, "Loop End C" },
        { 136, "Start D" }, { 137, "End D" }, { 139, "Loop Start D" }, { 140, "Loop End D" },
    };
    for (auto [destination, name] : cases)
    {
        assign (4, destination);
        EXPECT_EQ (slot (4).destinationField.text, name) << destination;
    }
    // The parameter between end and loop start has its own name.
    assign (4, 75);
    EXPECT_EQ (slot (4).destinationField.text, core.getParams()->getParameter (75)->getName (20));
}

TEST_F (MatrixPanel, OutOfRangeStateShowsEmptyFields)
{
    // Both values are outside what the slot can name, and it has to show empty text instead of
    // looking them up. Calling refreshParameters directly needs neither the flag nor the timer.
    helper.modMatrixDestinations[1] = 300;
    helper.modMatrixSources[1] = 40;
    slot (1).refreshParameters();
    EXPECT_EQ (slot (1).destinationField.text, "");
    EXPECT_EQ (slot (1).sourceField.text, "");
}

TEST_F (MatrixPanel, SourceMenuOrderTicksAndResult)
{
    // The menu is only built and walked here, never shown, so no modal loop is involved.
    auto menu = slot (6).createSourceMenu();
    juce::StringArray texts;
    juce::Array<int> ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        texts.add (item.isSeparator ? juce::String ("-") : item.text);
        if (item.isTicked)
            ticked.add (item.itemID);
        EXPECT_TRUE (item.isSeparator || item.isEnabled);
    }
    EXPECT_EQ (texts.joinIntoString (","),
               "ENV1,ENV2,ENV3,LFO1,LFO2,LFO3,VEL,AT,PW,MW,ALT,RND1,RND2,RND3,RND4,KEYB,1,-,P 1,P 2,P 3,P 4,-,MPE T,MPE P");
    // Item ids are the source number plus one, because JUCE returns 0 for a dismissed menu. The
    // ticked id 1 is therefore source 0, ENV1.
    EXPECT_EQ (ticked, juce::Array<int> ({ 1 }));

    // Result 16 is stored as source 15. That is AT, although AT stands eighth in the menu, so the
    // order of the items says nothing about the source numbers.
    KivMatrixEntryComponent::optionsMenuStaticCallbackSource (16, &slot (6));
    EXPECT_EQ (helper.modMatrixSources[6], 15);
    EXPECT_EQ (slot (6).sourceField.text, "AT");
    EXPECT_TRUE (helper.matrixChanged.load());

    // A dismissed menu and a destroyed slot change nothing.
    KivMatrixEntryComponent::optionsMenuStaticCallbackSource (0, &slot (6));
    EXPECT_EQ (helper.modMatrixSources[6], 15);
    KivMatrixEntryComponent::optionsMenuStaticCallbackSource (3, nullptr);
    KivMatrixEntryComponent::optionsMenuStaticCallback (2, nullptr);
}

TEST_F (MatrixPanel, DestinationMenuResults)
{
    auto menu = slot (1).createDestinationMenu();
    juce::StringArray texts;
    // Id and text are joined, so one comparison checks both as well as the order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (juce::String (it.getItem().itemID) + it.getItem().text);
    EXPECT_EQ (texts.joinIntoString (","), "1Assign,2Delete");

    assign (1, 7);
    KivMatrixEntryComponent::optionsMenuStaticCallback (2, &slot (1));
    EXPECT_EQ (helper.modMatrixDestinations[1], -1);
    EXPECT_EQ (slot (1).destinationField.text, "");

    assign (1, 7);
    KivMatrixEntryComponent::optionsMenuStaticCallback (1, &slot (1));
    // "Assign" on a filled slot first empties it and then starts the learn, so the old destination
    // 7 is gone before a new one is picked.
    EXPECT_EQ (helper.modMatrixDestinations[1], -1);
    EXPECT_EQ (helper.modMatrixLearnIndex, 1);
    EXPECT_TRUE (slot (1).isLearning);

    // Dismissing ends the learn.
    KivMatrixEntryComponent::optionsMenuStaticCallback (0, &slot (1));
    EXPECT_EQ (helper.modMatrixLearnIndex, -1);
    EXPECT_FALSE (slot (1).isLearning);

    // "Assign" while another slot learns leaves both alone.
    assign (1, 7);
    click (8);
    KivMatrixEntryComponent::optionsMenuStaticCallback (1, &slot (1));
    // The check for another learning slot has to come before the old destination is cleared, or
    // slot 1 would lose its 7 without getting a learn.
    EXPECT_EQ (helper.modMatrixDestinations[1], 7);
    EXPECT_EQ (helper.modMatrixLearnIndex, 8);
}

TEST_F (MatrixPanel, TheTimerRefreshesOnlyWhenTheMatrixChanged)
{
    // Uses up any flag still set from construction, so the next callback finds none and must leave
    // the slot's text alone.
    panel.timerCallback();
    helper.modMatrixDestinations[9] = 98;
    helper.modMatrixSources[9] = 3;
    panel.timerCallback();
    EXPECT_EQ (slot (9).destinationField.text, "");

    helper.matrixChanged = true;
    panel.timerCallback();
    EXPECT_EQ (slot (9).destinationField.text, "Loop End B");
    EXPECT_EQ (slot (9).sourceField.text, "LFO1");
}

TEST_F (MatrixPanel, StateRestoreWhileOpenUpdatesTheSlots)
{
    assign (0, 98);
    auto state = core.getStateInformationAsXml();
    ASSERT_NE (state, nullptr);
    // The slot is emptied after the save, so "Loop End B" can only come back from the restored
    // state.
    helper.modMatrixDestinations[0] = -1;
    helper.matrixConfigurationChanged();
    panel.timerCallback();
    ASSERT_EQ (slot (0).destinationField.text, "");

    ASSERT_TRUE (core.setStateInformationFromXml (state.get(), "x", {}));
    // Lets anything the restore posted to the message thread run before the timer callback looks
    // at the flag.
    pumpMessages (20);
    panel.timerCallback();
    EXPECT_EQ (slot (0).destinationField.text, "Loop End B");
}

TEST (MatrixInEditor, ClosingTheEditorWhileLearningEndsTheLearn)
{
    KivCore core;
    // createEditor hands over ownership. The pointer is declared after the core, so the editor is
    // also destroyed first if an assertion ends the test early.
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto& s = *editor->matrixPanel->view->entries[4];
    s.mouseDown (makeMouseEvent (s, s.destinationField.getBounds().getCentre().toFloat(),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (core.getParamHelper()->modMatrixLearnIndex, 4);

    // A change of colours retints the slots from the look and feel.
    editor->colourChanged();
    // The slot is still learning, so the retint has to pick the learning colour again, not the one
    // for an empty field.
    EXPECT_EQ (s.destinationField.fillColour, s.findColour (KivColourIds::sliderArc));

    editor.reset();
    pumpMessages (20);
    // The helper belongs to the core and outlives the editor. An index left at 4 would carry over
    // to the next editor, where clicks on other slots would be ignored.
    EXPECT_EQ (core.getParamHelper()->modMatrixLearnIndex, -1);
}
} // namespace
