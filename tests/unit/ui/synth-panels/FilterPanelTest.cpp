/*
 * Checks the filter panel on its own, at the size the editor gives it. The panel is default
 * constructed and gets its controls only through initialize, which the fixture calls before
 * setting the bounds. The tests move each control and read its parameter, then move the parameter
 * and read the control. The painting test relies on a panel that was never initialized to get the
 * frame without controls.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "ui/panels/KivFilterComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

namespace
{
struct FilterPanel : ::testing::Test
{
    KivCore core;
    KivLcdInfoLabelComponent lcd { &core };
    KivFilterComponent panel;

    void SetUp() override
    {
        // Has to come before any test touches a control: the knobs, buttons and combo are reached
        // through pointers that this call fills.
        panel.initialize (&core, &lcd);
        panel.setBounds (0, 0, 225, 187);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }
};

TEST_F (FilterPanel, KnobsAreBoundWithTheirIndicesAndFixedBounds)
{
    struct Case
    {
        KivKnobComponent* knob;
        const char* name;
        const char* id;
        int index;
        // Only x varies, in steps of 52 from 3 to 159; the row shares y = 41 and the size 60 by
        // 58.
        int x;
        bool bipolar;
    };
    const Case cases[] {
        { panel.cutoffKnob.get(), "CUTOFF", "filtercutoff", 7, 3, false },
        { panel.resonanceKnob.get(), "RESO", "filterresonance", 8, 55, false },
        { panel.keyKnob.get(), "KEY", "filterkeyboardvalue", 10, 107, true },
        { panel.envelopeKnob.get(), "ENV 2", "filterenvelope", 11, 159, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.knob->getName(), c.name);
        EXPECT_EQ (c.knob->paramIndex, c.index);
        EXPECT_EQ (core.getParams()->getIndex (c.id), c.index);
        EXPECT_EQ (c.knob->bipolar, c.bipolar) << c.name;
        EXPECT_EQ (c.knob->getBounds(), juce::Rectangle<int> (c.x, 41, 60, 58)) << c.name;

        // Uses the two ends of the range: the knob goes to 0 and must take the parameter along,
        // then the host sends 1 and the knob must follow.
        c.knob->setValue (0.0, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id).getValue(), 0.0f, 1e-6f) << c.name;
        parameter (c.id).setValueNotifyingHost (1.0f);
        EXPECT_NEAR (c.knob->getValue(), 1.0, 1e-6) << c.name;
    }
    // The panel lays nothing out itself: a resize keeps every bound.
    panel.setBounds (0, 0, 300, 250);
    EXPECT_EQ (panel.cutoffKnob->getBounds(), juce::Rectangle<int> (3, 41, 60, 58));
}

TEST_F (FilterPanel, LayerButtonsSwitchTheirLayersThroughTheFilter)
{
    const char* ids[] { "filterlayera", "filterlayerb", "filterlayerc", "filterlayerd" };
    const char* texts[] { "A", "B", "C", "D" };
    for (int layer = 0; layer < 4; ++layer)
    {
        auto& button = *panel.layerButtons[layer];
        EXPECT_EQ (button.getButtonText(), texts[layer]);
        EXPECT_FALSE (button.momentary);
        // Buttons 33 wide at steps of 35 leave a gap of 2: x is 9, 44, 79 and 114.
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (9 + 35 * layer, 119, 33, 24));

        // The starting state is read rather than assumed; the layer is flipped through the button
        // and put back through the parameter.
        const bool before = parameter (ids[layer]).getValue() >= 0.5f;
        EXPECT_EQ (button.getToggleState(), before);
        button.setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (parameter (ids[layer]).getValue() >= 0.5f, ! before) << texts[layer];
        parameter (ids[layer]).setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (button.getToggleState(), before) << texts[layer];
    }
    // Created from D to A.
    EXPECT_LT (panel.getIndexOfChildComponent (panel.layerButtons[3].get()),
               panel.getIndexOfChildComponent (panel.layerButtons[0].get()));
}

TEST_F (FilterPanel, TheModelListFollowsFilterMode)
{
    const char* texts[] { "LP 4P",  "LP 2P",  "LP 1P",  "LP 4PN",   "LP 3PN",   "LP 2PN", "LP 1PN",
                          "HP 2PN", "HP 3PN", "BP 4PN", "Notch 2P", "All Pass", "BW 6P" };
    auto& combo = *panel.modeCombo;
    EXPECT_EQ (combo.getBounds(), juce::Rectangle<int> (9, 145, 103, 24));
    ASSERT_EQ (combo.getNumItems(), 13);
    auto& mode = parameter ("filtermode");
    // Item i stands for parameter value i and has id i + 1, because a ComboBox uses id 0 for no
    // selection. The last pass leaves value 12 selected, which is the "BW 6P" checked after the
    // loop.
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (combo.getItemText (i), texts[i]);
        mode.setValueNotifyingHost (mode.convertTo0to1 ((float) i));
        EXPECT_EQ (combo.getSelectedId(), i + 1);
    }
    EXPECT_EQ (combo.getText(), "BW 6P");
    // The opposite direction: choosing id 11, "Notch 2P", must set the parameter to 10.
    combo.setSelectedId (11, juce::sendNotificationSync);
    EXPECT_EQ (juce::roundToInt (mode.convertFrom0to1 (mode.getValue())), 10);
}

TEST_F (FilterPanel, PaintsWithAndWithoutItsControls)
{
    KivFilterComponent bare;
    bare.setBounds (0, 0, 225, 187);
    const auto withControls = paintedImage (panel);
    const auto frameOnly = paintedImage (bare);
    // Both draw the frame; only the full panel draws its controls on it.
    EXPECT_GT (paintedShare (frameOnly), 0.5f);
    // Equal shares are allowed, since controls drawn over an already painted frame add no painted
    // area. The pixel comparison below is what tells the two images apart.
    EXPECT_GE (paintedShare (withControls), paintedShare (frameOnly));
    bool differs = false;
    // Both loop conditions test the flag, so the scan stops at the first pixel that differs.
    for (int y = 0; y < 187 && ! differs; ++y)
        for (int x = 0; x < 225 && ! differs; ++x)
            differs = withControls.getPixelAt (x, y) != frameOnly.getPixelAt (x, y);
    EXPECT_TRUE (differs);
}
} // namespace
