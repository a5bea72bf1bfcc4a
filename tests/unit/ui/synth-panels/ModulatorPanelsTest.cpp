/*
 * Builds envelope and LFO pages one at a time on a real core and checks that each of the three
 * instances edits its own parameters. The page number given to the constructor selects the
 * parameter set, and two fixture helpers send a value from control to parameter and back.
 * Notifications are synchronous, so a change can be read on the next line without pumping
 * messages. Other tests cover the layout, the starting value of the waveform list, matrix learning
 * from a rate knob, the LCD text and painting.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/panels/KivModularEnvelopeComponent.h"
#include "ui/panels/KivModularLfoComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

namespace
{
// Pages are locals of the tests, so they are destroyed before the label and the core they refer
// to.
struct ModulatorPanels : ::testing::Test
{
    KivCore core;
    KivLcdInfoLabelComponent lcd { &core };

    // The id must exist, since the result is dereferenced without a check.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }

    // Checks the index twice, once as the knob carries it and once as the id resolves, so a knob
    // tied to the right id but reporting a wrong index fails. The parameter is left at 0.875.
    void expectKnobBound (KivKnobComponent& knob, const juce::String& id, int index, const juce::String& context)
    {
        EXPECT_EQ (knob.paramIndex, index) << context;
        EXPECT_EQ (core.getParams()->getIndex (id), index) << context;
        // The two test values are far apart, so the check of the way back cannot pass on what the
        // way out left behind.
        knob.setValue (0.125, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (id).getValue(), 0.125f, 1e-6f) << context;
        parameter (id).setValueNotifyingHost (0.875f);
        EXPECT_NEAR (knob.getValue(), 0.875, 1e-6) << context;
    }

    // Flips the button, then sets the parameter back, so both directions see a real change and the
    // parameter ends on the side of 0.5 where it began.
    void expectButtonBound (juce::Button& button, const juce::String& id, const juce::String& context)
    {
        const bool before = parameter (id).getValue() >= 0.5f;
        EXPECT_EQ (button.getToggleState(), before) << context;
        button.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (parameter (id).getValue() >= 0.5f, ! before) << context;
        parameter (id).setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (button.getToggleState(), before) << context;
    }
};

TEST_F (ModulatorPanels, EachEnvelopeEditsItsOwnSet)
{
    const char* prefixes[3] { "adsramp", "adsrvcf", "adsrmod" };
    const char* stages[5] { "attack", "hold", "decay", "sustain", "release" };
    const char* labels[5] { "ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE" };
    for (int i = 0; i < 3; ++i)
    {
        KivModularEnvelopeComponent panel (i, &core, &lcd);
        // Envelope stages lie in blocks of five from index 37: RELEASE of the third page is 37 + 5
        // * 2 + 4 = 51. The crush switches are outside these blocks, at 65 to 67.
        EXPECT_EQ (panel.offset, 5 * i);
        EXPECT_EQ (panel.digitalButton->getButtonText(), "Digital");
        EXPECT_FALSE (panel.digitalButton->momentary);
        expectButtonBound (*panel.digitalButton, juce::String (prefixes[i]) + "crush", "envelope " + juce::String (i));
        EXPECT_EQ (core.getParams()->getIndex (juce::String (prefixes[i]) + "crush"), 65 + i);
        for (int s = 0; s < 5; ++s)
        {
            EXPECT_EQ (panel.knobs[s]->getName(), labels[s]);
            expectKnobBound (*panel.knobs[s], juce::String (prefixes[i]) + stages[s], 37 + 5 * i + s,
                             "envelope " + juce::String (i) + " " + stages[s]);
        }
    }
}

TEST_F (ModulatorPanels, EnvelopeKnobsStayCentredAtAnyHeight)
{
    KivModularEnvelopeComponent panel (0, &core, &lcd);
    // 58 is exactly the knob height, which puts the knobs at y 0. The odd heights pin the rounding
    // down: at 139 the knobs are at (139 - 58) / 2 = 40 and the button at 57 - 4 = 53.
    for (int h : { 139, 100, 58, 201 })
    {
        panel.setBounds (0, 0, 375, h);
        EXPECT_EQ (panel.digitalButton->getBounds(), juce::Rectangle<int> (10, (h - 24) / 2 - 4, 60, 24)) << h;
        const int xs[5] { 74, 128, 182, 236, 290 };
        for (int s = 0; s < 5; ++s)
            EXPECT_EQ (panel.knobs[s]->getBounds(), juce::Rectangle<int> (xs[s], (h - 58) / 2, 60, 58)) << h << " knob " << s;
    }
}

TEST_F (ModulatorPanels, EachLfoEditsItsOwnSet)
{
    for (int i = 0; i < 3; ++i)
    {
        KivModularLfoComponent panel (i, core, &lcd);
        // Pages count from 0 but the parameter ids from 1, so page 2 edits "lforate3".
        const juce::String n (i + 1), context ("LFO " + n);
        // The offset of four per page covers rate, waveform, trigger and sync. Phase and unipolar
        // sit in rows of their own and move by one per page: the third page has rate 33, but phase
        // 18 and unipolar 88.
        EXPECT_EQ (panel.offset, 4 * i);
        EXPECT_EQ (panel.rateKnob->getName(), "RATE");
        EXPECT_EQ (panel.phaseKnob->getName(), "PHASE");
        expectKnobBound (*panel.rateKnob, "lforate" + n, 25 + 4 * i, context);
        expectKnobBound (*panel.phaseKnob, "lfophase" + n, 16 + i, context);
        EXPECT_EQ (core.getParams()->getIndex ("lfowaveform" + n), 26 + 4 * i);
        EXPECT_EQ (core.getParams()->getIndex ("lfotrigger" + n), 27 + 4 * i);
        EXPECT_EQ (core.getParams()->getIndex ("lfosync" + n), 28 + 4 * i);
        EXPECT_EQ (core.getParams()->getIndex ("lfounipolar" + n), 86 + i);
        EXPECT_EQ (panel.triggerButton->getButtonText(), "Trigger");
        EXPECT_EQ (panel.syncButton->getButtonText(), "Sync");
        EXPECT_EQ (panel.unipolarButton->getButtonText(), "Unipolar");
        expectButtonBound (*panel.triggerButton, "lfotrigger" + n, context);
        expectButtonBound (*panel.syncButton, "lfosync" + n, context);
        expectButtonBound (*panel.unipolarButton, "lfounipolar" + n, context);

        auto& waveform = parameter ("lfowaveform" + n);
        const char* texts[] { "Triangle", "Saw", "Rectangle", "S&H Random", "Noise" };
        ASSERT_EQ (panel.waveformCombo->getNumItems(), 5);
        for (int w = 0; w < 5; ++w)
        {
            EXPECT_EQ (panel.waveformCombo->getItemText (w), texts[w]);
            waveform.setValueNotifyingHost (waveform.convertTo0to1 ((float) w));
            // List ids are the waveform value plus one, because a JUCE combo box uses id 0 for no
            // selection.
            EXPECT_EQ (panel.waveformCombo->getSelectedId(), w + 1) << context;
        }
        // The loop left the waveform at 4, so choosing id 2 is a real change, and it must arrive
        // as value 1, Saw.
        panel.waveformCombo->setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (juce::roundToInt (waveform.convertFrom0to1 (waveform.getValue())), 1) << context;
    }
}

TEST_F (ModulatorPanels, TheWaveformListStartsOnTheParameter)
{
    auto& waveform = parameter ("lfowaveform2");
    // Set before the page exists, so the list has to read the parameter when it is built and not
    // wait for a change.
    waveform.setValueNotifyingHost (waveform.convertTo0to1 (3.0f));
    KivModularLfoComponent panel (1, core, &lcd);
    EXPECT_EQ (panel.waveformCombo->getText(), "S&H Random");
}

TEST_F (ModulatorPanels, LfoLayout)
{
    KivModularLfoComponent panel (0, core, &lcd);
    panel.setBounds (0, 0, 223, 139);
    EXPECT_EQ (panel.rateKnob->getBounds(), juce::Rectangle<int> (4, 16, 60, 58));
    EXPECT_EQ (panel.phaseKnob->getBounds(), juce::Rectangle<int> (58, 16, 60, 58));
    EXPECT_EQ (panel.waveformCombo->getBounds(), juce::Rectangle<int> (9, 90, 118, 24));
    EXPECT_EQ (panel.unipolarButton->getBounds(), juce::Rectangle<int> (139, 90, 78, 24));
    EXPECT_EQ (panel.triggerButton->getBounds(), juce::Rectangle<int> (139, 64, 78, 24));
    EXPECT_EQ (panel.syncButton->getBounds(), juce::Rectangle<int> (139, 38, 78, 24));
}

TEST_F (ModulatorPanels, ALearnOnTheThirdRateAssignsItsIndex)
{
    KivModularLfoComponent panel (2, core, &lcd);
    panel.setBounds (0, 0, 223, 139);
    auto& helper = *core.getParamHelper();
    // Starts a learn for slot 7 directly in the helper, as no matrix panel exists here.
    helper.modMatrixLearnIndex = 7;
    auto& knob = *panel.rateKnob;
    knob.mouseDown (makeMouseEvent (knob, { 30.0f, 20.0f }));
    knob.mouseUp (makeMouseEvent (knob, { 30.0f, 20.0f }));
    // 33 is the rate index of the third LFO, 25 + 4 * 2. A page that forgot its offset would
    // assign 25.
    EXPECT_EQ (helper.modMatrixDestinations[7], 33);
    EXPECT_EQ (helper.modMatrixLearnIndex, -1);
    helper.modMatrixDestinations[7] = -1;
}

TEST_F (ModulatorPanels, WithSyncOnTheRateReadsAsANoteValue)
{
    KivModularLfoComponent panel (0, core, &lcd);
    panel.setBounds (0, 0, 223, 139);
    auto& knob = *panel.rateKnob;
    auto& rate = parameter ("lforate1");
    rate.setValueNotifyingHost (0.5f);

    panel.syncButton->setToggleState (false, juce::sendNotificationSync);
    knob.mouseEnter (makeMouseEvent (knob, { 30.0f, 20.0f }));
    // This is a copy of the string, so it keeps the text when the label changes later.
    const auto freeText = lcd.valueLine;
    // The point lies outside the 60 by 58 knob. Leaving and entering again makes the knob report
    // afresh after Sync has changed.
    knob.mouseExit (makeMouseEvent (knob, { 300.0f, 300.0f }));

    panel.syncButton->setToggleState (true, juce::sendNotificationSync);
    knob.mouseEnter (makeMouseEvent (knob, { 30.0f, 20.0f }));
    EXPECT_NE (lcd.valueLine, freeText);
    // The value is still 0.5, so the different text comes from Sync alone, and it has to contain
    // the parameter's own text for that value.
    EXPECT_TRUE (lcd.valueLine.contains (rate.getText (0.5f, 20))) << lcd.valueLine;
    knob.mouseExit (makeMouseEvent (knob, { 300.0f, 300.0f }));
}

TEST_F (ModulatorPanels, PagesPaint)
{
    KivModularEnvelopeComponent envelope (1, &core, &lcd);
    KivModularLfoComponent lfo (1, core, &lcd);
    // A new component has no size, so without bounds there would be nothing to paint.
    envelope.setBounds (0, 0, 375, 139);
    lfo.setBounds (0, 0, 223, 139);
    // Each page draws its frame and controls over most of its area.
    EXPECT_GT (paintedShare (paintedImage (envelope)), 0.5f);
    EXPECT_GT (paintedShare (paintedImage (lfo)), 0.5f);
}
} // namespace
