/*
 * Covers the master panel and its velocity curve knob. The fixture initializes the panel against a
 * core and an lcd; the tests then check layout, two-way binding, matrix learning and the momentary
 * panic button. The two VelocityCurve tests need no core, as they call the knob's static functions
 * for the curve's values and its path directly. Several tests leave parameters changed, which is
 * harmless to the others because each test gets a fresh fixture.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/panels/KivMasterComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

namespace
{
struct MasterPanel : ::testing::Test
{
    KivCore core;
    KivLcdInfoLabelComponent lcd { &core };
    KivMasterComponent panel;

    void SetUp() override
    {
        // Creates the controls, so it must run before a test follows any of the panel's pointers.
        panel.initialize (&core, &lcd);
        panel.setBounds (0, 0, 379, 187);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }
    // Reads a parameter in its own units. The value is stored normalised, so the converted float
    // is rounded to get a whole step to compare.
    int plain (const juce::String& id) { return juce::roundToInt (parameter (id).convertFrom0to1 (parameter (id).getValue())); }
};

TEST_F (MasterPanel, LayoutFollowsTheControlsBeforeIt)
{
    struct Case
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
    };
    // In the lower rows a control 24 high starts at 118 and the next at 144, which leaves a gap of
    // 2.
    const Case cases[] {
        { panel.portaKnob.get(), { 12, 40, 60, 58 } },        { panel.portaModeCombo.get(), { 12, 118, 60, 24 } },
        { panel.timeButton.get(), { 12, 144, 60, 24 } },      { panel.velocityCurveKnob.get(), { 92, 40, 80, 50 } },
        { panel.voicesCombo.get(), { 92, 118, 80, 24 } },     { panel.polyButton.get(), { 92, 144, 80, 24 } },
        { panel.velocityButton.get(), { 192, 118, 72, 24 } }, { panel.oneShotButton.get(), { 192, 144, 72, 24 } },
        { panel.panicButton.get(), { 92, 92, 72, 24 } },      { panel.pitchWheelKnob.get(), { 192, 40, 60, 58 } },
        { panel.tuneKnob.get(), { 290, 40, 60, 58 } },        { panel.volumeKnob.get(), { 278, 102, 84, 77 } },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (cases[i].control->getBounds(), cases[i].bounds) << i;
        EXPECT_EQ (cases[i].control->getParentComponent(), &panel) << i;
        EXPECT_TRUE (cases[i].control->isVisible()) << i;
    }
    // The volume's label row sits 7 pixels higher than a plain knob's.
    EXPECT_EQ (panel.volumeKnob->nameLabel->getY(), 77 - 7 - 20);
}

TEST_F (MasterPanel, KnobsAreBoundAndOnlyMatrixDestinationsCarryTheHelper)
{
    struct Case
    {
        KivKnobComponent* knob;
        const char* name;
        const char* id;
        int index;
        bool bipolar;
        // Whether the knob holds a paramHelper pointer, and so whether a click can make it a
        // matrix destination.
        bool learnable;
    };
    const Case cases[] {
        { panel.portaKnob.get(), "PORTA", "portamentointensity", 3, false, true },
        { panel.tuneKnob.get(), "TUNE", "mastertune", 164, true, true },
        { panel.pitchWheelKnob.get(), "P-WHEEL", "globalpitchbendrange", 187, false, false },
        { panel.volumeKnob.get(), "VOLUME", "volume", 1, false, true },
        { panel.velocityCurveKnob.get(), "", "velocitycurve", 182, false, false },
    };
    // The helper belongs to the core and is shared by the knobs that carry it, so the learn state
    // set for one case would still be there for the next.
    auto& helper = *core.getParamHelper();
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.knob->getName(), c.name);
        EXPECT_EQ (c.knob->paramIndex, c.index) << c.name;
        EXPECT_EQ (core.getParams()->getIndex (c.id), c.index) << c.name;
        EXPECT_EQ (c.knob->bipolar, c.bipolar) << c.name;
        EXPECT_EQ (c.knob->paramHelper != nullptr, c.learnable) << c.name;

        c.knob->setValue (0.25, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id).getValue(), 0.25f, 1e-6f) << c.name;
        parameter (c.id).setValueNotifyingHost (0.75f);
        EXPECT_NEAR (c.knob->getValue(), 0.75, 1e-6) << c.name;

        // A click while slot 4 waits for a destination.
        helper.modMatrixLearnIndex = 4;
        helper.modMatrixDestinations[4] = -1;
        c.knob->mouseDown (makeMouseEvent (*c.knob, { 20.0f, 20.0f }));
        c.knob->mouseUp (makeMouseEvent (*c.knob, { 20.0f, 20.0f }));
        EXPECT_EQ (helper.modMatrixDestinations[4], c.learnable ? c.index : -1) << c.name;
        EXPECT_EQ (helper.modMatrixLearnIndex, c.learnable ? -1 : 4) << c.name;
    }
    // The last knob in the table is not learnable, so slot 4 is still armed here and has to be
    // released.
    helper.modMatrixLearnIndex = -1;
    helper.modMatrixDestinations[4] = -1;
}

TEST_F (MasterPanel, CombosFollowTheirParametersAndStartFromThem)
{
    // Built before the attachment with "6 Voices"; the default of 4 wins.
    EXPECT_EQ (plain ("numvoices"), 4);
    EXPECT_EQ (panel.voicesCombo->getText(), "5 Voices");
    ASSERT_EQ (panel.voicesCombo->getNumItems(), 12);
    EXPECT_EQ (panel.voicesCombo->getItemText (0), "1 Voices");
    EXPECT_EQ (panel.voicesCombo->getItemText (11), "12 Voices");
    // Both ends of the list: id 12 gives value 11 and id 1 gives value 0.
    panel.voicesCombo->setSelectedId (12, juce::sendNotificationSync);
    EXPECT_EQ (plain ("numvoices"), 11);
    panel.voicesCombo->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (plain ("numvoices"), 0);

    const char* modes[] { "OFF", "ON", "ALL" };
    ASSERT_EQ (panel.portaModeCombo->getNumItems(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (panel.portaModeCombo->getItemText (i), modes[i]);
        parameter ("portamentomode").setValueNotifyingHost (parameter ("portamentomode").convertTo0to1 ((float) i));
        EXPECT_EQ (panel.portaModeCombo->getText(), modes[i]);
    }
}

TEST_F (MasterPanel, ButtonsSwitchTheirParametersAndOnlyPanicIsMomentary)
{
    struct Case
    {
        KivTextButtonComponent* button;
        const char* text;
        const char* id;
        // Whether the button is the LED type, which is a subclass of KivTextButtonComponent; the
        // cast below must succeed for these rows and fail for the others.
        bool led;
    };
    const Case cases[] {
        { panel.timeButton.get(), "TIME", "portamentotime", false },
        { panel.polyButton.get(), "POLY", "polymode", false },
        { panel.velocityButton.get(), "Velocity", "globalvelocity", true },
        { panel.oneShotButton.get(), "One Shot", "oneshot", true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.button->getButtonText(), c.text);
        EXPECT_FALSE (c.button->momentary) << c.text;
        EXPECT_EQ (dynamic_cast<KivLedTextButtonComponent*> (c.button) != nullptr, c.led) << c.text;
        const bool before = parameter (c.id).getValue() >= 0.5f;
        EXPECT_EQ (c.button->getToggleState(), before) << c.text;
        // Flipped from the button and put back from the parameter, so both directions are checked
        // whatever the default is.
        c.button->setToggleState (! before, juce::sendNotificationSync);
        EXPECT_EQ (parameter (c.id).getValue() >= 0.5f, ! before) << c.text;
        parameter (c.id).setValueNotifyingHost (before ? 1.0f : 0.0f);
        EXPECT_EQ (c.button->getToggleState(), before) << c.text;
    }

    auto& panic = *panel.panicButton;
    EXPECT_EQ (panic.getButtonText(), "PANIC");
    EXPECT_TRUE (panic.momentary);
    // The parameter is 1 only while the button is held. Press and release are checked separately,
    // as a toggling button would stay at 1 after the release.
    panic.mouseDown (makeMouseEvent (panic, { 5.0f, 5.0f }));
    EXPECT_EQ (parameter ("panic").getValue(), 1.0f);
    panic.mouseUp (makeMouseEvent (panic, { 5.0f, 5.0f }));
    EXPECT_EQ (parameter ("panic").getValue(), 0.0f);
}

TEST (VelocityCurve, TheCurveBendsWithTheValue)
{
    struct Case
    {
        float v;
        // Each lambda has its own type, so std::function is what lets them share one array.
        std::function<float (float)> expected;
    };
    const Case cases[] {
        { 0.5f,
          [] (float x)
          {
              return 0.5f * x;
          } },
        { 0.0f,
          [] (float x)
          {
              return 0.5f * x * x * x;
          } },
        { 1.0f,
          [] (float x)
          {
              return 0.5f * (1.0f - (1.0f - x) * (1.0f - x) * (1.0f - x));
          } },
        { 0.25f,
          [] (float x)
          {
              return 0.25f * x + 0.25f * x * x * x;
          } },
    };
    for (const auto& c : cases)
        for (float x : { 0.0f, 0.1f, 0.3f, 0.5f, 0.8f, 1.0f })
            EXPECT_NEAR (KivVelocityKnobComponent::curveValue (c.v, x), c.expected (x), 1e-6f) << c.v << " at " << x;

    // Below the diagonal for small values, above it for large ones.
    EXPECT_LT (KivVelocityKnobComponent::curveValue (0.1f, 0.5f), 0.25f);
    // The 0.25 is the straight line's value at x = 0.5, that is 0.5 * 0.5.
    EXPECT_GT (KivVelocityKnobComponent::curveValue (0.9f, 0.5f), 0.25f);
}

TEST (VelocityCurve, AtTheCentreTheDrawnPathIsTheDiagonal)
{
    // The size of the curve knob in the panel.
    const int w = 80, h = 50;
    auto path = KivVelocityKnobComponent::createCurvePath (0.5f, w, h);
    juce::Path::Iterator it (path);
    // The path opens with a move to the bottom left, x = 1 and y = 49, and from there on holds
    // only line segments.
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.elementType, juce::Path::Iterator::startNewSubPath);
    EXPECT_FLOAT_EQ (it.x1, 1.0f);
    EXPECT_FLOAT_EQ (it.y1, (float) (h - 1));
    int points = 0;
    while (it.next())
    {
        ASSERT_EQ (it.elementType, juce::Path::Iterator::lineTo);
        // Segment n stands for the input n / 80 but ends at pixel n + 1. The first goes to y = 48
        // + 1 = 49, level with the start, and the last, n = 79, to y = 48 / 80 + 1 = 1.6, so the
        // line stops just short of y = 1.
        const float x = (float) points / (float) w;
        EXPECT_FLOAT_EQ (it.x1, (float) (points + 1));
        // From the bottom left towards the top right, on a straight line.
        EXPECT_NEAR (it.y1, (float) (h - 2) * (1.0f - x) + 1.0f, 1e-4f) << points;
        ++points;
    }
    EXPECT_EQ (points, w);
}

TEST_F (MasterPanel, TheCurveKnobReportsToTheLcdButKeepsItsEmptyName)
{
    auto& knob = *panel.velocityCurveKnob;
    // With this flag set, hovering and dragging must leave the name label showing and the value
    // label hidden; the checks below follow it through both.
    EXPECT_TRUE (knob.keepNameOnHover);
    knob.mouseEnter (makeMouseEvent (knob, { 20.0f, 20.0f }));
    // Only the start is compared, so the line may go on after the name. getName (50) limits the
    // name to 50 characters.
    EXPECT_TRUE (lcd.nameLine.startsWith (parameter ("velocitycurve").getName (50))) << lcd.nameLine;
    EXPECT_TRUE (knob.nameLabel->isVisible());
    EXPECT_FALSE (knob.valueLabel->isVisible());
    knob.mouseDrag (makeMouseEvent (knob, { 20.0f, 10.0f }, {}, 1, true));
    EXPECT_FALSE (knob.valueLabel->isVisible());
    knob.mouseExit (makeMouseEvent (knob, { 200.0f, 200.0f }));

    // Draws the knob at both ends and at the centre of its range into an image of its own size;
    // the drawing only has to complete.
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        knob.setValue (v, juce::sendNotificationSync);
        juce::Image image (juce::Image::ARGB, 80, 50, true);
        juce::Graphics g (image);
        knob.paintEntireComponent (g, false);
    }
}
} // namespace
