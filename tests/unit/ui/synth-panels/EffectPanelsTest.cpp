/*
 * Builds the five pages of the effect row without an editor and checks how their controls are tied
 * to the parameters. Tables of Control rows describe each effect, with its on switch always in
 * front; expectBound checks one row in both directions, and the dimming test walks the same rows.
 * Changes are made from the host side through the parameters as well as from the controls, because
 * the panels have to follow both. Dimming changes only the alpha of a control, so a dimmed one
 * still works.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "ui/panels/KivChorusComponent.h"
#include "ui/panels/KivDelayComponent.h"
#include "ui/panels/KivEqComponent.h"
#include "ui/panels/KivPerformanceComponent.h"
#include "ui/panels/KivReverbComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

namespace
{
// The content height of the effect tab row's pages; the knob row sits at
// (93 - 58) / 2 + 8.
constexpr int pageHeight = 93;
// The division is an integer one: 35 / 2 gives 17, and 17 + 8 is 25.
constexpr int knobY = 25;

// One expected control: the component, the text it shows, and the parameter it must drive.
struct Control
{
    juce::Component* component;
    juce::String label;
    juce::String id;
    // Position of the parameter in the processor's list. A knob must carry the same number as its
    // paramIndex, so inserting a parameter ahead of it changes this value.
    int index;
    juce::Rectangle<int> bounds;
    // Compared for knobs only; button rows leave it false.
    bool bipolar;
    // Whether the control fades while its effect is off. It is false for the switches, which stay
    // at full alpha, and for the performance knobs, which have no switch.
    bool dimmed;
};

struct EffectPanels : ::testing::Test
{
    KivCore core;
    // Declared after the core and before the pages that take its address. Members are destroyed in
    // reverse order, so the pages go before the lcd, and the lcd before the core.
    KivLcdInfoLabelComponent lcd { &core };
    KivPerformanceComponent performance { &core, &lcd };
    KivEqComponent eq { &core, &lcd };
    KivChorusComponent chorus { &core };
    KivDelayComponent delay { &core, &lcd };
    KivReverbComponent reverb { &core, &lcd };

    void SetUp() override
    {
        for (juce::Component* page : std::initializer_list<juce::Component*> { &performance, &eq, &chorus, &delay, &reverb })
            page->setBounds (0, 0, 600, pageHeight);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }

    std::vector<Control> eqControls()
    {
        // The switch has to stay the first row, since the dimming test takes front() as the switch
        // and back() as a control that dims.
        return { { eq.onButton.get(), "On", "effecteq1enabled", 143, { 18, 10, 60, 24 }, false, false },
                 { eq.highPassKnob.get(), "HP 12DB", "effecteqhp", 183, { 112, knobY, 60, 58 }, false, true },
                 { eq.amountKnob.get(), "AMOUNT", "effecteq1amount", 145, { 216, knobY, 60, 58 }, true, true },
                 { eq.freqKnob.get(), "FREQ", "effecteq1freq", 144, { 268, knobY, 60, 58 }, false, true },
                 { eq.qKnob.get(), "Q", "effecteq1q", 146, { 320, knobY, 60, 58 }, true, true } };
    }

    std::vector<Control> chorusControls()
    {
        // The two chorus buttons are stacked: 24 pixels high and 26 apart, so the second starts at
        // 51.
        return { { chorus.onButton.get(), "On", "chorusenabled", 184, { 18, 10, 60, 24 }, false, false },
                 { chorus.chorusOneButton.get(), "Chorus I", "chorusone", 185, { 112, knobY, 120, 24 }, false, true },
                 { chorus.chorusTwoButton.get(), "Chorus II", "chorustwo", 186, { 112, knobY + 26, 120, 24 }, false, true } };
    }

    std::vector<Control> delayControls()
    {
        std::vector<Control> controls {
            { delay.onButton.get(), "On", "effectdelayon", 153, { 18, 10, 60, 24 }, false, false },
            { delay.syncButton.get(), "SYNC", "effectdelaysync", 154, { 72, 10, 60, 24 }, false, true }
        };
        // These four arrays run in parallel with delay.knobs, so an entry must be moved in all of
        // them at once. HIGH comes before LOW on the page although its parameter index is the
        // higher one, 163 against 162.
        const char* labels[] { "WET", "TIME", "OFFSET", "SPREAD", "DEPTH", "RATE", "FDB", "HIGH", "LOW" };
        const char* ids[] { "effectdelayamount",   "effectdelaytime",  "effectdelaytimespread",
                            "effectdelayspread",   "effectdelaydepth", "effectdelayrate",
                            "effectdelayfeedback", "effectdelayhigh",  "effectdelaylow" };
        const int indices[] { 155, 156, 157, 158, 159, 160, 161, 163, 162 };
        // Knobs are 52 apart, except for a step of 62 between OFFSET at 220 and SPREAD at 282,
        // which splits the row into groups of three and six.
        const int xs[] { 116, 168, 220, 282, 334, 386, 438, 490, 542 };
        // Only index 2, OFFSET, is expected to be bipolar.
        for (int i = 0; i < 9; ++i)
            controls.push_back ({ delay.knobs[i].get(), labels[i], ids[i], indices[i], { xs[i], knobY, 60, 58 }, i == 2, true });
        return controls;
    }

    std::vector<Control> reverbControls()
    {
        std::vector<Control> controls {
            { reverb.onButton.get(), "On", "effectreverbon", 147, { 18, 10, 60, 24 }, false, false }
        };
        const char* labels[] { "WET", "DELAY", "SIZE", "HIGH", "LOW" };
        const char* ids[] { "effectreverbamount", "effectreverbdelay", "effectreverbsize", "effectreverbhigh",
                            "effectreverblow" };
        // As in the delay, HIGH is placed before LOW but has the higher index.
        const int indices[] { 148, 149, 150, 152, 151 };
        for (int i = 0; i < 5; ++i)
            controls.push_back (
                { reverb.knobs[i].get(), labels[i], ids[i], indices[i], { 102 + 52 * i, knobY, 60, 58 }, false, true });
        return controls;
    }

    std::vector<std::pair<const char*, std::vector<Control>>> effects()
    {
        return {
            { "eq", eqControls() }, { "chorus", chorusControls() }, { "delay", delayControls() }, { "reverb", reverbControls() }
        };
    }

    // Checks index, bounds and label, then moves the control and reads the parameter, then moves
    // the parameter and reads the control. A knob is left at 0.6, while a button is put back to
    // the state it started in.
    void expectBound (const Control& c, const juce::String& context)
    {
        EXPECT_EQ (core.getParams()->getIndex (c.id), c.index) << context;
        EXPECT_EQ (c.component->getBounds(), c.bounds) << context;
        // The component's type picks the checks: whatever is not a knob must be an LED button.
        if (auto* knob = dynamic_cast<KivKnobComponent*> (c.component))
        {
            EXPECT_EQ (knob->getName(), c.label) << context;
            EXPECT_EQ (knob->paramIndex, c.index) << context;
            EXPECT_EQ (knob->bipolar, c.bipolar) << context;
            // Two different values, 0.2 from the knob and 0.6 from the host, so the second check
            // cannot pass on what the first one left behind.
            knob->setValue (0.2, juce::sendNotificationSync);
            EXPECT_NEAR (parameter (c.id).getValue(), 0.2f, 1e-6f) << context;
            parameter (c.id).setValueNotifyingHost (0.6f);
            EXPECT_NEAR (knob->getValue(), 0.6, 1e-6) << context;
        }
        else
        {
            auto* button = dynamic_cast<KivLedTextButtonComponent*> (c.component);
            // Fatal, because the button is dereferenced next. It returns from this helper only,
            // and the calling loop goes on with the next control.
            ASSERT_NE (button, nullptr) << context;
            EXPECT_EQ (button->getButtonText(), c.label) << context;
            EXPECT_FALSE (button->momentary) << context;
            const bool before = parameter (c.id).getValue() >= 0.5f;
            // Flips whatever state the parameter has, so the check does not depend on the default.
            button->setToggleState (! before, juce::sendNotificationSync);
            EXPECT_EQ (parameter (c.id).getValue() >= 0.5f, ! before) << context;
            parameter (c.id).setValueNotifyingHost (before ? 1.0f : 0.0f);
            EXPECT_EQ (button->getToggleState(), before) << context;
        }
    }
};

TEST_F (EffectPanels, PerformanceKnobsAreFreeMatrixSources)
{
    // The four knobs map to indices 166 to 169 and sit at x = 3, 55, 107 and 159; the last two are
    // bipolar.
    for (int i = 0; i < 4; ++i)
        expectBound ({ performance.knobs[i].get(),
                       "P " + juce::String (i + 1),
                       "parammodmatrix" + juce::String (i),
                       166 + i,
                       { 3 + 52 * i, knobY, 60, 58 },
                       i >= 2,
                       false },
                     "P " + juce::String (i + 1));
}

TEST_F (EffectPanels, EffectControlsAreBoundWithTheirBounds)
{
    // The vector returned by effects() lives until the loop ends, so the references into it stay
    // valid.
    for (auto& [name, controls] : effects())
        for (auto& c : controls)
            expectBound (c, juce::String (name) + " " + c.label);
}

TEST_F (EffectPanels, OffDimsEverythingButTheSwitchAndOnRestoresIt)
{
    for (auto& [name, controls] : effects())
    {
        auto& on = parameter (controls.front().id);
        // Off, on and off again covers a change in each direction, whatever state the effect
        // starts in.
        for (bool enabled : { false, true, false })
        {
            // From the host, as a preset or automation would: no click.
            on.setValueNotifyingHost (enabled ? 1.0f : 0.0f);
            for (auto& c : controls)
            {
                // Component keeps its alpha in 8 bits, so a value read back can be off by up to
                // half a step of 1/255, about 0.002. The tolerance of 0.003 allows for that.
                const float expected = (c.dimmed && ! enabled) ? 0.2f : 1.0f;
                EXPECT_NEAR (c.component->getAlpha(), expected, 0.003f) << name << " " << c.label << (enabled ? " on" : " off");
                // Holds in the off state too: dimming must not disable the component, or it would
                // stop taking the mouse.
                EXPECT_TRUE (c.component->isEnabled());
            }
        }
        // A click on the switch itself.
        auto* switchButton = dynamic_cast<juce::Button*> (controls.front().component);
        // The loop above ended with the effect off, so switching on is a real change here and
        // sends a notification.
        switchButton->setToggleState (true, juce::sendNotificationSync);
        EXPECT_NEAR (controls.back().component->getAlpha(), 1.0f, 0.003f) << name;
        switchButton->setToggleState (false, juce::sendNotificationSync);
        EXPECT_NEAR (controls.back().component->getAlpha(), 0.2f, 0.003f) << name;
    }
}

TEST_F (EffectPanels, APanelStartsDimmedOnlyWhenItsEffectIsOff)
{
    // Set before the two local panels are built, so they have to pick up the state during
    // construction; no later change arrives to correct them.
    parameter ("effectreverbon").setValueNotifyingHost (0.0f);
    parameter ("chorusenabled").setValueNotifyingHost (1.0f);
    KivReverbComponent offReverb (&core, &lcd);
    KivChorusComponent onChorus (&core);
    for (auto& knob : offReverb.knobs)
        EXPECT_NEAR (knob->getAlpha(), 0.2f, 0.003f);
    EXPECT_NEAR (offReverb.onButton->getAlpha(), 1.0f, 0.003f);
    EXPECT_NEAR (onChorus.chorusOneButton->getAlpha(), 1.0f, 0.003f);
    EXPECT_NEAR (onChorus.chorusTwoButton->getAlpha(), 1.0f, 0.003f);
}

TEST_F (EffectPanels, DimmedControlsStillWork)
{
    parameter ("chorusenabled").setValueNotifyingHost (0.0f);
    // Makes sure the button really is dimmed before the click, otherwise the test would say
    // nothing about dimmed controls.
    ASSERT_LT (chorus.chorusTwoButton->getAlpha(), 0.5f);
    auto& two = *chorus.chorusTwoButton;
    const bool before = two.getToggleState();
    // A press and a release inside the button make a full click, which must flip the parameter
    // from the state read above.
    two.mouseDown (makeMouseEvent (two, { 10.0f, 10.0f }));
    two.mouseUp (makeMouseEvent (two, { 10.0f, 10.0f }));
    EXPECT_EQ (parameter ("chorustwo").getValue() >= 0.5f, ! before);

    parameter ("effectdelayon").setValueNotifyingHost (0.0f);
    delay.knobs[1]->setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (parameter ("effectdelaytime").getValue(), 0.9f, 1e-6f);
}

TEST_F (EffectPanels, OnlyTheSwitchDrivesTheDimming)
{
    // Another button of the panel changing state dims nothing.
    parameter ("effectdelayon").setValueNotifyingHost (1.0f);
    // Flips the sync button from its present state so that it does notify. The delay is on, so a
    // panel that took this button for its switch could fade the knobs.
    delay.syncButton->setToggleState (! delay.syncButton->getToggleState(), juce::sendNotificationSync);
    EXPECT_NEAR (delay.knobs[0]->getAlpha(), 1.0f, 0.003f);
}

TEST_F (EffectPanels, PagesPaint)
{
    // Each page draws its frame and controls over most of its area.
    for (juce::Component* page : std::initializer_list<juce::Component*> { &performance, &eq, &chorus, &delay, &reverb })
        EXPECT_GT (paintedShare (paintedImage (*page)), 0.5f) << page->getName();
}
} // namespace
