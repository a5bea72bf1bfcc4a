/*
 * Checks the dialog that edits per-voice tuning, first over a plain component and then inside an
 * editor. Each of its twelve rows points at one record in the processor's table, and moving a knob
 * writes the knob position, the derived offset or factor, and the row's read-out. In the other
 * direction the table can change without the dialog, through a preset or the random button, and
 * the rows must then be refreshed without writing back. The editor tests add the button that
 * toggles the dialog and the shared overlay flag.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "engine/dsp/VoiceTuning.h"
#include "ui/panels/ServiceControlDialog.h"
#include "ui/editor/KivComponent.h"

namespace
{
struct VoiceTuningDialog : ::testing::Test
{
    KivCore core;
    juce::Component content;
    // Holds pointers to the content and the processor, so it is declared after both and destroyed
    // before them.
    std::unique_ptr<ServiceControlDialog> dialog;
    VoiceTunings& tunings = core.getVoiceTunings();

    void SetUp() override
    {
        content.setSize (1330, 720);
        // Puts each record at its neutral state before the dialog is built, so its knobs start at
        // 0.5.
        for (auto& t : tunings.tunings)
            t.reset();
        dialog = std::make_unique<ServiceControlDialog> (&content, &core);
    }

    static void press (KivTextButtonComponent& button)
    {
        button.mouseDown (makeMouseEvent (button, { 2.0f, 2.0f }));
        button.mouseUp (makeMouseEvent (button, { 2.0f, 2.0f }));
    }
};

TEST_F (VoiceTuningDialog, LayoutOfRowsKnobsAndButtons)
{
    auto& d = *dialog;
    // Centred in the content: (1330 - 500) / 2 = 415 and (720 - 600) / 2 = 60.
    EXPECT_EQ (d.getBounds(), juce::Rectangle<int> (415, 60, 500, 600));
    EXPECT_EQ (d.intensityKnob.getBounds(), juce::Rectangle<int> (300, 22, 100, 46));
    EXPECT_EQ (d.intensityKnob.getName(), "INTENSITY");
    EXPECT_EQ (d.randomButton.getBounds(), juce::Rectangle<int> (390, 20, 80, 48));
    EXPECT_EQ (d.okButton.getBounds(), juce::Rectangle<int> (210, 550, 80, 20));
    EXPECT_TRUE (d.randomButton.momentary);
    EXPECT_TRUE (d.okButton.momentary);
    EXPECT_EQ (d.randomButton.getButtonText(), "RANDOM");
    EXPECT_EQ (d.okButton.getButtonText(), "OK");

    const char* names[] { "CUTOFF", "PITCH", "ATTACK", "DECAY", "RELEASE" };
    // The jump from 108 to 258 makes room for the read-out: the second knob ends at 170, the
    // read-out covers 174 to 254, and the third knob starts at 258.
    const int knobX[] { 46, 108, 258, 320, 382 };
    for (int i = 0; i < 12; ++i)
    {
        auto& row = d.entries[i];
        // Rows are 38 high and 39 apart. The last one starts at 76 + 39 * 11 = 505 and ends at
        // 543, just above the OK button at 550.
        EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (26, 76 + 39 * i, 448, 38)) << i;
        // Voice numbers count from 1, while rows and records are indexed from 0.
        EXPECT_EQ (row.voiceNumber, i + 1);
        // Compares addresses: the row edits the processor's own record, not a copy.
        EXPECT_EQ (row.tuning, &tunings.tunings[i]);
    }
    auto& row = d.entries[0];
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (row.knobs[k].getName(), names[k]);
        EXPECT_EQ (row.knobs[k].getBounds(), juce::Rectangle<int> (knobX[k], 1, 62, 38)) << k;
        EXPECT_TRUE (row.knobs[k].bipolar);
        EXPECT_TRUE (row.knobs[k].keepNameOnHover);
        // Goes with the matrix-learn test below, where clicking such a knob must leave the
        // helper's learn state alone.
        EXPECT_EQ (row.knobs[k].paramHelper, nullptr);
        EXPECT_DOUBLE_EQ (row.knobs[k].getDoubleClickReturnValue(), 0.5);
    }
    EXPECT_EQ (row.readOut.getBounds(), juce::Rectangle<int> (174, 9, 80, 22));
    pumpMessages (20);
    EXPECT_NEAR (d.intensityKnob.getValue(), 0.2, 1e-6);
}

TEST_F (VoiceTuningDialog, KnobsWriteTheRecordAndTheReadOut)
{
    struct Case
    {
        int knob;
        double value;
        const char* text;
    };
    // Knobs 0 and 1 show an offset, the position minus 0.5. Knobs 2 to 4 show a percentage that is
    // not linear: a straight line from 100 to 150 would give 125 at 0.75, but the expected 106.2
    // shows a curve that is flatter near the centre.
    const Case cases[] {
        { 0, 0.5, "0.0000" }, { 0, 1.0, "0.5000" },  { 0, 0.0, "-0.5000" }, { 1, 0.5, "0.0000" },
        { 1, 1.0, "0.5000" }, { 1, 0.0, "-0.5000" }, { 2, 0.5, "100.0 %" }, { 2, 1.0, "150.0 %" },
        { 2, 0.0, "50.0 %" }, { 3, 1.0, "150.0 %" }, { 4, 0.0, "50.0 %" },  { 4, 0.75, "106.2 %" },
    };
    auto& row = dialog->entries[3];
    auto& record = tunings.tunings[3];
    for (const auto& c : cases)
    {
        row.knobs[c.knob].setValue (c.value, juce::dontSendNotification);
        // A slider notifies only when its value changes, so the knob first moves to a different
        // value, 0.3 if the target is 0.5 and otherwise 0.5. Without this detour, setting 0.5 on
        // an untouched knob would report nothing.
        row.knobs[c.knob].setValue (c.value == 0.5 ? 0.3 : 0.5, juce::sendNotificationSync);
        row.knobs[c.knob].setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (row.readOut.getText(), c.text) << c.knob << " " << c.value;
        EXPECT_FLOAT_EQ (record.knobs[c.knob], (float) c.value);
    }
    // These are the results of the last case for each knob, for example position 0.0 for the
    // cutoff, which gives -0.5.
    EXPECT_FLOAT_EQ (record.cutoffOffset, -0.5f);
    EXPECT_FLOAT_EQ (record.pitchOffset, -0.5f);
    EXPECT_FLOAT_EQ (record.attackFactor, 0.5f);
    EXPECT_FLOAT_EQ (record.decayFactor, 1.5f);
    EXPECT_FLOAT_EQ (record.releaseFactor, VoiceTuning::factorFromKnob (0.75f));

    // Hovering reports like a move.
    row.readOut.setText ({}, juce::dontSendNotification);
    row.showSliderValue (&row.knobs[1]);
    EXPECT_EQ (row.readOut.getText(), "-0.5000");
    // Another voice is untouched.
    EXPECT_FLOAT_EQ (tunings.tunings[4].knobs[0], 0.5f);
}

TEST_F (VoiceTuningDialog, RandomSpreadsByTheIntensity)
{
    // At zero intensity the random button works as a reset: even the knob moved to 0.9 must return
    // to the centre, and its derived values with it.
    dialog->intensityKnob.setValue (0.0, juce::dontSendNotification);
    tunings.tunings[2].setKnob (3, 0.9f);
    press (dialog->randomButton);
    for (auto& t : tunings.tunings)
    {
        for (float v : t.knobs)
            EXPECT_FLOAT_EQ (v, 0.5f);
        EXPECT_FLOAT_EQ (t.cutoffOffset, 0.0f);
        EXPECT_FLOAT_EQ (t.pitchOffset, 0.0f);
        EXPECT_FLOAT_EQ (t.attackFactor, 1.0f);
        EXPECT_FLOAT_EQ (t.decayFactor, 1.0f);
        EXPECT_FLOAT_EQ (t.releaseFactor, 1.0f);
    }

    dialog->intensityKnob.setValue (1.0, juce::dontSendNotification);
    // A fixed seed makes the draw repeatable on a given C library, so the range checks at the end
    // do not vary between runs.
    std::srand (7);
    press (dialog->randomButton);
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 12; ++i)
    {
        auto& t = tunings.tunings[i];
        for (int k = 0; k < 5; ++k)
        {
            lowest = juce::jmin (lowest, t.knobs[k]);
            highest = juce::jmax (highest, t.knobs[k]);
            // The slider holds the record's value rounded to seven decimals, so 0.12345678 would
            // be shown as 0.1234568.
            EXPECT_DOUBLE_EQ (dialog->entries[i].knobs[k].getValue(), juce::roundToInt (t.knobs[k] * 1e7) / 1e7) << i << " " << k;
        }
        EXPECT_FLOAT_EQ (t.cutoffOffset, VoiceTuning::offsetFromKnob (t.knobs[0]));
        EXPECT_FLOAT_EQ (t.releaseFactor, VoiceTuning::factorFromKnob (t.knobs[4]));
    }
    // Of the 60 positions drawn at full intensity, at least one must land near each end. A spread
    // that stays close to the centre fails here.
    EXPECT_LT (lowest, 0.2f);
    EXPECT_GT (highest, 0.8f);
}

TEST_F (VoiceTuningDialog, RefreshShowsTheTableWithoutWritingBack)
{
    // Changes the record behind the dialog's back, so the knob still shows 0.5 until a refresh.
    tunings.tunings[5].setKnob (1, 0.8f);
    dialog->entries[5].readOut.setText ("keep", juce::dontSendNotification);
    dialog->timerCallback(); // not showing: nothing
    EXPECT_DOUBLE_EQ (dialog->entries[5].knobs[1].getValue(), 0.5);
    dialog->refreshRows();
    EXPECT_NEAR (dialog->entries[5].knobs[1].getValue(), 0.8, 1e-6);
    // The marker text survives, so the refresh moved the knob without going through the path that
    // a user's move takes.
    EXPECT_EQ (dialog->entries[5].readOut.getText(), "keep");
    EXPECT_FLOAT_EQ (tunings.tunings[5].knobs[1], 0.8f);
}

struct VoiceTuningInEditor : ::testing::Test
{
    KivCore core;
    std::unique_ptr<KivComponent> editor;

    void SetUp() override
    {
        // The scale is stored before the editor is created, so that the editor is built with it.
        auto* properties = core.getKivProperties();
        properties->setProperty (properties->scaleKey, "1.0");
        editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    }
    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
    }
    // One press toggles the dialog: it opens when closed and closes when open.
    void pressSc()
    {
        auto& b = editor->serviceControlButton;
        b.mouseDown (makeMouseEvent (b, { 2.0f, 2.0f }));
        b.mouseUp (makeMouseEvent (b, { 2.0f, 2.0f }));
    }
};

TEST_F (VoiceTuningInEditor, ScOpensWithTheCurrentTableAndOkCloses)
{
    auto& d = *editor->serviceControlDialog;
    EXPECT_EQ (d.getPosition(), juce::Point<int> (415, 60));

    pressSc();
    ASSERT_EQ (d.getParentComponent(), editor->content.get());
    // Leaves the knob at 0.9, so the 0.25 expected after reopening can only come from reading the
    // table again.
    d.entries[0].knobs[0].setValue (0.9, juce::sendNotificationSync);
    pressSc();
    EXPECT_EQ (d.getParentComponent(), nullptr);

    // Changed elsewhere while closed (a preset): the next opening shows it.
    core.getVoiceTunings().tunings[0].setKnob (0, 0.25f);
    pressSc();
    EXPECT_NEAR (d.entries[0].knobs[0].getValue(), 0.25, 1e-6);
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);

    auto& ok = d.okButton;
    ok.mouseDown (makeMouseEvent (ok, { 2.0f, 2.0f }));
    ok.mouseUp (makeMouseEvent (ok, { 2.0f, 2.0f }));
    EXPECT_EQ (d.getParentComponent(), nullptr);
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);

    // OK closed the dialog without this button being involved, yet a single press opens it again.
    // The toggle therefore follows whether the dialog is shown, not how often the button was
    // pressed.
    pressSc();
    EXPECT_EQ (d.getParentComponent(), editor->content.get());
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
}

TEST_F (VoiceTuningInEditor, AVoiceKnobClickNeverBecomesAMatrixDestination)
{
    auto* helper = core.getParamHelper();
    // Arms learning for matrix slot 2. After the click the slot must still have no destination
    // (-1) and learning must still be armed, so the knob did not use it up.
    helper->modMatrixLearnIndex = 2;
    auto& knob = editor->serviceControlDialog->entries[0].knobs[0];
    knob.mouseDown (makeMouseEvent (knob, { 30.0f, 15.0f }));
    knob.mouseUp (makeMouseEvent (knob, { 30.0f, 15.0f }));
    EXPECT_EQ (helper->modMatrixDestinations[2], -1);
    EXPECT_EQ (helper->modMatrixLearnIndex, 2);
}

TEST_F (VoiceTuningInEditor, ClosingTheEditorWithTheDialogOpenIsSafe)
{
    pressSc();
    // Destroys the editor while the dialog is a child of its content; the pump then runs whatever
    // was still queued.
    editor.reset();
    pumpMessages (20);

    // The processor takes a new editor, whose dialog opens over its content.
    editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    ASSERT_NE (editor, nullptr);
    // The button and dialog are looked up through the new editor, so this press acts on the second
    // dialog and not on the destroyed one.
    pressSc();
    EXPECT_EQ (editor->serviceControlDialog->getParentComponent(), editor->content.get());
}
} // namespace
