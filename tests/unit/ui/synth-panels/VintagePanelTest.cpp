/*
 * Tests the panel on a real core: its controls are tied to their parameters in both directions,
 * and the resampler mode decides which of them are dimmed. The mode travels from the parameter to
 * the mode list and from there to the alpha of the controls. The panel remembers the list id it
 * applied last and skips the work when the same id comes again. Dimming changes only the alpha, so
 * a dimmed knob still edits its parameter.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "ui/panels/KivVintageComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

namespace
{
struct VintagePanel : ::testing::Test
{
    KivCore core;
    KivLcdInfoLabelComponent lcd { &core };
    std::unique_ptr<KivVintageComponent> panel;

    void SetUp() override
    {
        panel = std::make_unique<KivVintageComponent> (&core, &lcd);
        panel->setBounds (0, 0, 400, 157);
    }
    // Drops the panel while the label and the core it points to still exist.
    void TearDown() override { panel.reset(); }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }
    // Takes the mode as the parameter counts it, from 0 to 5. The matching list id is one higher.
    void selectMode (int value)
    {
        parameter ("sampleresamplermode").setValueNotifyingHost (parameter ("sampleresamplermode").convertTo0to1 ((float) value));
    }
};

TEST_F (VintagePanel, KnobsCarryTheirParametersIndicesAndBounds)
{
    struct Case
    {
        KivKnobComponent* knob;
        const char* name;
        const char* id;
        int index;
        juce::Rectangle<int> bounds;
    };
    auto& p = *panel;
    // Columns are 52 apart, from x 16 to 16 + 6 * 52 = 328. The columns at 172 and 328 also hold a
    // knob in the upper row, at y 32.
    const Case cases[] {
        { p.srKnob.get(), "SR", "samplesamplerate", 53, { 16, 90, 60, 58 } },
        { p.bitsKnob.get(), "BITS", "samplebits", 52, { 68, 90, 60, 58 } },
        { p.biasKnob.get(), "BIAS", "sampleasymemuii", 165, { 120, 90, 60, 58 } },
        { p.adcQKnob.get(), "ADC Q", "sampleadcq", 180, { 172, 32, 60, 58 } },
        { p.dacQKnob.get(), "DAC Q", "sampledacq", 181, { 172, 90, 60, 58 } },
        { p.jitterKnob.get(), "JITTER", "samplejitter", 24, { 224, 90, 60, 58 } },
        { p.levelKnob.get(), "LEVEL", "sampledacvolume", 57, { 276, 90, 60, 58 } },
        { p.hissKnob.get(), "HISS", "samplehiss", 55, { 328, 90, 60, 58 } },
        { p.satKnob.get(), "SAT", "samplesaturation", 56, { 328, 32, 60, 58 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.knob->getName(), c.name);
        EXPECT_EQ (c.knob->paramIndex, c.index) << c.name;
        EXPECT_EQ (core.getParams()->getIndex (c.id), c.index) << c.name;
        EXPECT_EQ (c.knob->getBounds(), c.bounds) << c.name;
        EXPECT_EQ (c.knob->getParentComponent(), panel.get());

        c.knob->setValue (0.3, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id).getValue(), 0.3f, 1e-6f) << c.name;
        parameter (c.id).setValueNotifyingHost (0.7f);
        EXPECT_NEAR (c.knob->getValue(), 0.7, 1e-6) << c.name;
    }
    EXPECT_EQ (p.modeCombo->getBounds(), juce::Rectangle<int> (16, 34, 100, 24));
    EXPECT_EQ (p.noFilterButton->getBounds(), juce::Rectangle<int> (16, 60, 100, 24));
    EXPECT_EQ (p.noFilterButton->getButtonText(), "NO FILTER");
    EXPECT_FALSE (p.noFilterButton->momentary);

    p.noFilterButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter ("samplefilteroff").getValue(), 1.0f);
    parameter ("samplefilteroff").setValueNotifyingHost (0.0f);
    EXPECT_FALSE (p.noFilterButton->getToggleState());
}

TEST_F (VintagePanel, ModeItemsFollowTheParameter)
{
    auto& combo = *panel->modeCombo;
    const char* texts[] { "Variable", "Linear", "AM6070", "Emu II", "Clean", "S 1000" };
    ASSERT_EQ (combo.getNumItems(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (combo.getItemText (i), texts[i]);
        EXPECT_EQ (combo.getItemId (i), i + 1);
        selectMode (i);
        EXPECT_EQ (combo.getSelectedId(), i + 1);
    }
    // The loop ended on the last item, so id 4 is a real change. It arrives as value 3, Emu II.
    combo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (
        juce::roundToInt (parameter ("sampleresamplermode").convertFrom0to1 (parameter ("sampleresamplermode").getValue())), 3);
}

TEST_F (VintagePanel, EachModeDimsTheControlsItDoesNotUse)
{
    // SR, Bits, Bias, Jitter, Level, ADC Q, DAC Q, Sat, NO FILTER, Hiss.
    constexpr float d = 0.2f;
    // Rows are modes and columns are controls, with d for dimmed: table[3][7] says that Emu II
    // dims SAT. Hiss, the last column, stays lit in all six modes.
    const float table[6][10] {
        { 1, 1, d, 1, d, 1, 1, 1, 1, 1 }, // Variable
        { d, d, d, d, d, d, d, 1, d, 1 }, // Linear
        { 1, d, d, 1, 1, 1, 1, 1, 1, 1 }, // AM6070
        { 1, d, 1, 1, 1, 1, 1, d, 1, 1 }, // Emu II
        { d, d, d, 1, d, d, 1, 1, d, 1 }, // Clean
        { 1, 1, d, 1, d, 1, d, 1, d, 1 }, // S 1000
    };
    auto& p = *panel;
    // Must keep the column order of the table, since both are read with the same index c.
    const juce::Component* controls[10] { p.srKnob.get(),         p.bitsKnob.get(), p.biasKnob.get(), p.jitterKnob.get(),
                                          p.levelKnob.get(),      p.adcQKnob.get(), p.dacQKnob.get(), p.satKnob.get(),
                                          p.noFilterButton.get(), p.hissKnob.get() };
    // Clean then S 1000: one switch that lights some controls and dims another.
    for (int mode : { 0, 1, 2, 3, 4, 5, 2, 4, 5 })
    {
        selectMode (mode);
        for (int c = 0; c < 10; ++c)
            EXPECT_NEAR (controls[c]->getAlpha(), table[mode][c], 0.003f) << "mode " << mode << " control " << c;
        EXPECT_EQ (p.modeCombo->getAlpha(), 1.0f);
    }
}

TEST_F (VintagePanel, TheStartingModeIsAppliedAtConstruction)
{
    selectMode (1);
    KivVintageComponent other (&core, &lcd);
    EXPECT_EQ (other.modeCombo->getSelectedId(), 2);
    EXPECT_NEAR (other.srKnob->getAlpha(), 0.2f, 0.003f);
    EXPECT_NEAR (other.satKnob->getAlpha(), 1.0f, 0.003f);
    // lastMode holds the list id, 2, and not the parameter value, 1.
    EXPECT_EQ (other.lastMode, 2);
}

TEST_F (VintagePanel, ADimmedKnobStillChangesItsParameter)
{
    selectMode (1);
    // Makes sure the knob really is dimmed, or the rest would prove nothing.
    ASSERT_LT (panel->bitsKnob->getAlpha(), 0.5f);
    EXPECT_TRUE (panel->bitsKnob->isEnabled());
    panel->bitsKnob->setValue (0.1, juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("samplebits").getValue(), 0.1f, 1e-6f);
}

TEST_F (VintagePanel, TheSameModeAgainAppliesNothingAndUnknownIdsShowTheS1000Set)
{
    selectMode (3);
    // No mode uses an alpha of 0.5, so it serves as a marker: if the mode were applied again, it
    // would become 0.2.
    panel->bitsKnob->setAlpha (0.5f);
    panel->modeCombo->setSelectedId (4, juce::sendNotificationSync);
    // A combo box does not notify when the id it already has is selected, so the update is also
    // called directly to reach the check for the same mode.
    panel->updateVisibility();
    EXPECT_NEAR (panel->bitsKnob->getAlpha(), 0.5f, 0.003f);

    // No selection at all (without the attachment, which would select the
    // parameter's item again).
    panel->modeAttachment.reset();
    // Id 0 matches no mode and gets the S 1000 set: Bits goes from the marker to full, while DAC Q
    // and NO FILTER, both lit in Emu II, are dimmed.
    panel->modeCombo->setSelectedId (0, juce::sendNotificationSync);
    EXPECT_NEAR (panel->bitsKnob->getAlpha(), 1.0f, 0.003f);
    EXPECT_NEAR (panel->dacQKnob->getAlpha(), 0.2f, 0.003f);
    EXPECT_NEAR (panel->noFilterButton->getAlpha(), 0.2f, 0.003f);
}

TEST_F (VintagePanel, TouchingAKnobReportsToTheLcd)
{
    auto& knob = *panel->satKnob;
    // Entering the knob is enough to report its name and value, with no press or change needed.
    knob.mouseEnter (makeMouseEvent (knob, { 30.0f, 20.0f }));
    EXPECT_TRUE (lcd.nameLine.startsWith (parameter ("samplesaturation").getName (50))) << lcd.nameLine;
    EXPECT_TRUE (lcd.valueLine.contains (parameter ("samplesaturation").getText ((float) knob.getValue(), 20))) << lcd.valueLine;
    knob.mouseExit (makeMouseEvent (knob, { 100.0f, 100.0f }));
}
} // namespace
