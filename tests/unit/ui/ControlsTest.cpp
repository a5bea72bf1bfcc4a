/*
 * Drives the interface's controls by calling their mouse and key handlers directly with
 * constructed events, then checks what they show and what they pass on. Knobs work against a real
 * KivCore: an attachment links knob, parameter and display, and the core's param helper holds the
 * modulation matrix state. Buttons are watched by a listener that records their state at each
 * click. Geometry is checked through the functions that return areas and paths, so nothing has to
 * be painted. Several tests depend on destruction order, since listeners and attachments hold
 * references to other objects.
 */
#include <gtest/gtest.h>
#include "UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/shell/InfoDialog.h"
#include "ui/shell/KivArrowButtonComponent.h"
#include "ui/shell/KivAttributedString.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivIconButtonComponent.h"
#include "ui/shell/KivIncDecComponent.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivMeterComponent.h"
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivTabbedComponent.h"
#include "ui/shell/SimpleSlider.h"

namespace
{
// Keeps the last report and a count, so a test can tell a repeated report from none.
struct RecordingDisplay : KivDisplayParemterChangedCallback
{
    void showParameterValue (juce::String name, juce::String value) override
    {
        lastName = name;
        lastValue = value;
        ++reports;
    }
    juce::String lastName, lastValue;
    int reports = 0;
};

// Stores the toggle state at the moment of each callback, so the order of on and off can be
// checked as well as the number of clicks.
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button* b) override { states.push_back (b->getToggleState()); }
    std::vector<bool> states;
};

// A knob tied to the volume parameter. Members are destroyed in reverse order, so the core, which
// the knob and attachment refer to, is declared first.
struct BoundKnob : ::testing::Test
{
    KivCore core;
    RecordingDisplay display;
    // The last argument is the knob's number in the modulation matrix; the learning test expects
    // this 1 as the destination.
    KivKnobComponent knob { core.getParamHelper(), "Volume", 1 };
    std::unique_ptr<KivSliderAttachment> attachment;

    void SetUp() override
    {
        knob.setBounds (0, 0, 80, 60);
        attachment = std::make_unique<KivSliderAttachment> (core.getParams()->getTreeState(), paramVolume, knob, &display);
    }
    // Detaches while knob, display and core all still exist. In the test that has already reset
    // the attachment this does nothing.
    void TearDown() override { attachment.reset(); }

    juce::RangedAudioParameter& volume() { return *core.getParams()->getParameter (paramVolume); }
};

TEST_F (BoundKnob, TurningTheKnobSetsTheParameterAndTheParameterTurnsTheKnob)
{
    // Synchronous notification runs the listeners before setValue returns, so the parameter can be
    // read on the next line. Knob and parameter share the 0 to 1 scale.
    knob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (volume().getValue(), 0.25f, 1e-6f);

    volume().setValueNotifyingHost (0.8f);
    EXPECT_NEAR (knob.getValue(), 0.8, 1e-6);
    // The value label follows the parameter's text.
    EXPECT_EQ (knob.valueLabel->getText(), volume().getText (0.8f, 20));
}

TEST_F (BoundKnob, HoverAndWheelReportTheParameterToTheDisplay)
{
    volume().setValueNotifyingHost (0.5f);
    knob.mouseEnter (makeMouseEvent (knob, { 40.0f, 20.0f }));
    // Entering the knob is enough for a report, and it gives exactly one; no value has to change.
    EXPECT_EQ (display.reports, 1);
    EXPECT_EQ (display.lastName, volume().getName (50));
    EXPECT_EQ (display.lastValue, volume().getText (0.5f, 20));
    // The value label replaces the name label while hovered, and gives way on exit.
    EXPECT_FALSE (knob.nameLabel->isVisible());
    EXPECT_TRUE (knob.valueLabel->isVisible());
    knob.mouseExit (makeMouseEvent (knob, { 100.0f, 100.0f }));
    EXPECT_TRUE (knob.nameLabel->isVisible());
    EXPECT_FALSE (knob.valueLabel->isVisible());
}

TEST_F (BoundKnob, DoubleClickReturnsToTheParameterDefault)
{
    // Moves the knob off its default first, since the double click would otherwise have nothing to
    // show.
    knob.setValue (0.9, juce::sendNotificationSync);
    EXPECT_TRUE (knob.isDoubleClickReturnEnabled());
    EXPECT_NEAR (knob.getDoubleClickReturnValue(), 0.5, 1e-6);
    knob.mouseDoubleClick (makeMouseEvent (knob, { 40.0f, 20.0f }, {}, 2));
    EXPECT_NEAR (volume().getValue(), 0.5f, 1e-6f);
    EXPECT_EQ (knob.valueLabel->getText(), volume().getText (0.5f, 20));
}

TEST_F (BoundKnob, AClickWhileASlotLearnsMakesTheKnobItsDestination)
{
    auto& helper = *core.getParamHelper();
    // Puts matrix slot 2 in the waiting state. The next click on a knob stores that knob's number
    // in the slot and sets the index back to -1, meaning that no slot is waiting.
    helper.modMatrixLearnIndex = 2;
    knob.mouseDown (makeMouseEvent (knob, { 40.0f, 20.0f }));
    knob.mouseUp (makeMouseEvent (knob, { 40.0f, 20.0f }));
    EXPECT_EQ (helper.modMatrixDestinations[2], 1);
    EXPECT_EQ (helper.modMatrixLearnIndex, -1);
    EXPECT_TRUE (knob.isHighlighted());

    // Without a waiting slot a click assigns nothing.
    KivKnobComponent other (core.getParamHelper(), "Other", 5);
    other.setBounds (0, 0, 80, 60);
    other.mouseDown (makeMouseEvent (other, { 40.0f, 20.0f }));
    // Looks through all slots, because a stray assignment could land in any of them.
    for (auto d : helper.modMatrixDestinations)
        EXPECT_NE (d, 5);
}

TEST_F (BoundKnob, TheAttachmentGoesAwayBeforeTheKnob)
{
    // Resets early, while the knob lives on. The attachment has to clear the knob's display
    // pointer as it goes, or the hover below would call into a destroyed object.
    attachment.reset();
    // The knob no longer reports into a destroyed attachment.
    EXPECT_EQ (knob.display, nullptr);
    knob.mouseEnter (makeMouseEvent (knob, { 40.0f, 20.0f }));
    EXPECT_EQ (display.reports, 0);
}

TEST (Knob, LabelRowsUnderAndBesideTheDial)
{
    // A null helper is enough here, as layout and labels need no core.
    KivKnobComponent under (nullptr, "Cutoff", 10);
    under.setBounds (0, 0, 80, 60);
    EXPECT_EQ (under.getName(), "CUTOFF");
    EXPECT_EQ (under.nameLabel->getText(), "Cutoff");
    // The name takes the bottom 20 pixels of the 60, so it starts at y = 40.
    EXPECT_EQ (under.nameLabel->getBounds(), juce::Rectangle<int> (0, 40, 80, 20));

    KivKnobComponent beside (nullptr, "Amount", 170);
    // Set before setBounds, because the size change triggers the layout that reads it. The same
    // holds for labelOffsetY below.
    beside.labelsRight = true;
    beside.setBounds (0, 0, 120, 40);
    // The dial takes a square as wide as the component is high, 40, and the label gets the
    // remaining 120 - 40 = 80 pixels.
    EXPECT_EQ (beside.nameLabel->getBounds(), juce::Rectangle<int> (40, 4, 80, 20));

    KivKnobComponent shifted (nullptr, "Volume", 1);
    shifted.labelOffsetY = -7;
    shifted.setBounds (0, 0, 80, 60);
    // The usual row at 40, moved by -7.
    EXPECT_EQ (shifted.nameLabel->getY(), 33);
}

TEST (Knob, ShiftDragSnapsMatrixAmountsToWholeDestinationUnits)
{
    KivCore core;
    auto& helper = *core.getParamHelper();
    KivKnobComponent amount (&helper, "Amount", 173); // slot 3
    helper.modMatrixDestinations[3] = -1;
    // Slot 3 has no destination, so there is no unit to snap to. The negative result says so, as
    // real positions lie between 0 and 1.
    EXPECT_LT (amount.quantisedMatrixAmount (3), 0.0);

    helper.modMatrixDestinations[3] = 10;
    const float savedMax = helper.modMaxValues[10];
    helper.modMaxValues[10] = 24.0f;
    helper.modMatrixScaledAmounts[3] = 7.9f;
    // The amount is cut towards zero to whole units: 7.9 becomes 7. Then 7/24 is about 0.292, its
    // cube root about 0.663, and half of that added to the centre gives about 0.832. The case
    // below mirrors it: -7.9 becomes -7, not -8, and gives about 0.168.
    EXPECT_NEAR (amount.quantisedMatrixAmount (3), 0.5 + 0.5 * std::pow (7.0 / 24.0, 1.0 / 3.0), 1e-6);
    helper.modMatrixScaledAmounts[3] = -7.9f;
    EXPECT_NEAR (amount.quantisedMatrixAmount (3), 0.5 - 0.5 * std::pow (7.0 / 24.0, 1.0 / 3.0), 1e-6);
    helper.modMatrixScaledAmounts[3] = 0.9f;
    // 0.9 is cut to 0 units, which is exactly the centre.
    EXPECT_EQ (amount.quantisedMatrixAmount (3), 0.5);
    // A destination modulation cannot move stays finite.
    helper.modMaxValues[10] = 0.0f;
    // With a maximum of 0 the ratio 3/0 would be infinite, so the centre is returned instead.
    helper.modMatrixScaledAmounts[3] = 3.0f;
    EXPECT_EQ (amount.quantisedMatrixAmount (3), 0.5);
    helper.modMaxValues[10] = savedMax;
    helper.modMatrixDestinations[3] = -1;
}

TEST (Buttons, MomentaryTextButtonsReportPressAndRelease)
{
    // The second argument makes the button momentary: on while held, off at release, with a click
    // reported for both. Its light is inverted, lit at rest and dark while pressed.
    KivTextButtonComponent button ("CLEAR", true);
    button.setBounds (0, 0, 44, 24);
    ClickCounter clicks;
    button.addListener (&clicks);
    EXPECT_TRUE (button.isLit());
    button.mouseDown (makeMouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_FALSE (button.isLit());
    button.mouseUp (makeMouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (clicks.states, (std::vector<bool> { true, false }));

    // A latching button lights with its toggle state, but only while enabled: disabling it puts
    // the light out although the state stays on.
    KivTextButtonComponent toggle ("LOCK", false);
    EXPECT_FALSE (toggle.isLit());
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (toggle.isLit());
    toggle.setEnabled (false);
    EXPECT_FALSE (toggle.isLit());
    EXPECT_FALSE (toggle.getWantsKeyboardFocus());
    // The component's name stays "default" whatever its text is.
    EXPECT_EQ (toggle.getName(), "default");
    // The listener is declared after the button and so is destroyed first; it must be removed
    // while it still exists.
    button.removeListener (&clicks);
}

TEST (Buttons, ArrowsPulseOncePerPress)
{
    KivArrowButtonComponent arrow (true, false);
    arrow.vertical = true;
    arrow.setBounds (0, 0, 20, 20);
    ClickCounter clicks;
    arrow.addListener (&clicks);
    arrow.mouseDown (makeMouseEvent (arrow, { 10.0f, 10.0f }));
    // Both callbacks come from the press alone: on, then off again at once. A listener that acts
    // on the on state therefore steps once per press, and the release adds nothing.
    EXPECT_EQ (clicks.states, (std::vector<bool> { true, false }));
    arrow.mouseUp (makeMouseEvent (arrow, { 10.0f, 10.0f }));
    EXPECT_EQ (clicks.states.size(), 2u);
    EXPECT_FALSE (arrow.getToggleState());
    // The arrow fills the middle half of the 20 pixel square, from 5 to 15 both ways.
    EXPECT_EQ (arrow.getArrowPath().getBounds(), juce::Rectangle<float> (5.0f, 5.0f, 10.0f, 10.0f));
    EXPECT_TRUE (arrow.getArrowPath().contains (10.0f, 6.0f)); // apex at the top
    // The corner at (6, 6) lies inside the bounds but outside the triangle, which is narrow near
    // its apex.
    EXPECT_FALSE (arrow.getArrowPath().contains (6.0f, 6.0f));
    arrow.removeListener (&clicks);
}

TEST (Buttons, LedButtonGeometry)
{
    KivLedTextButtonComponent led ("On");
    led.setBounds (0, 0, 100, 20);
    // The LED is 10 pixels square and centred in the height, (20 - 10) / 2 = 5. The text starts at
    // 14 and takes the remaining 86.
    EXPECT_EQ (led.getLedArea(), juce::Rectangle<int> (0, 5, 10, 10));
    EXPECT_EQ (led.getTextArea(), juce::Rectangle<int> (14, 0, 86, 20));
}

TEST (Buttons, IconButtonsShowOneDrawingAndRecolour)
{
    juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><rect x=\"2\" y=\"2\" width=\"20\" "
                      "height=\"20\" fill=\"#000000\"/></svg>");
    // The first colour is the on colour and the second the off colour, as the checks on
    // replaceColour below show. The hover colour is derived from the on colour here.
    KivIconButtonComponent icon (svg, juce::Colour (0xff828282u), juce::Colour (0xffb7b7b7u), true);
    icon.setBounds (0, 0, 30, 24);
    EXPECT_EQ (icon.getVisibleIcon(), icon.offIcon.get());
    EXPECT_EQ (icon.hoverColour, juce::Colour (0xff828282u).brighter (0.4f));

    icon.mouseEnter (makeMouseEvent (icon, { 5.0f, 5.0f }));
    EXPECT_EQ (icon.getVisibleIcon(), icon.hoverIcon.get());
    icon.mouseDown (makeMouseEvent (icon, { 5.0f, 5.0f }));
    EXPECT_EQ (icon.getVisibleIcon(), icon.onIcon.get()); // pressed: hover look ends
    icon.mouseUp (makeMouseEvent (icon, { 5.0f, 5.0f }));
    EXPECT_EQ (icon.getVisibleIcon(), icon.offIcon.get());

    // Passing the off colour already in use changes nothing, so the on colour is not derived anew
    // from it.
    icon.replaceColour (juce::Colour (0xffb7b7b7u)); // the current off colour: nothing
    EXPECT_EQ (icon.onColour, juce::Colour (0xff828282u));
    // A different colour becomes the off colour, and both others are derived from it: darker for
    // on, brighter for hover.
    icon.replaceColour (juce::Colour (0xff406080u));
    EXPECT_EQ (icon.offColour, juce::Colour (0xff406080u));
    EXPECT_EQ (icon.onColour, juce::Colour (0xff406080u).darker (0.4f));
    EXPECT_EQ (icon.hoverColour, juce::Colour (0xff406080u).brighter (0.4f));

    juce::String broken ("not svg");
    KivIconButtonComponent empty (broken, juce::Colours::white, juce::Colours::grey, false);
    empty.setBounds (0, 0, 16, 16);
    // Text that does not parse as SVG leaves the button without a drawing. The null result has to
    // be expected by whoever draws it.
    EXPECT_EQ (empty.getVisibleIcon(), nullptr);
}

TEST (Controls, ComboBoxArrowAndKeys)
{
    KivComboBox box;
    box.setBounds (0, 0, 100, 24);
    // An 8 pixel square that ends 4 pixels from the right edge, 100 - 12 = 88, and is centred in
    // the height, (24 - 8) / 2 = 8.
    EXPECT_EQ (KivComboBox::getArrowPath (100, 24).getBounds(), juce::Rectangle<float> (88.0f, 8.0f, 8.0f, 8.0f));
    // Returning false leaves the key unhandled, so JUCE offers it to the parent components instead
    // of opening or stepping the box.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (box.getWantsKeyboardFocus());
}

TEST (Controls, IncDecStepsOncePerPressWithinTheRange)
{
    KivIncDecComponent field;
    field.setRange (0.0, 127.0, 1.0);
    field.setBounds (0, 0, 90, 24);
    // One step below the top, so the first press reaches the limit and the second shows that it
    // holds.
    field.setValue (126.0, juce::dontSendNotification);

    KivArrowButtonComponent* up = nullptr;
    KivArrowButtonComponent* down = nullptr;
    // The arrows are reached as children of the field. Direction 1 marks the one that counts up;
    // the conditional picks which pointer receives the arrow.
    for (auto* child : field.getChildren())
        if (auto* arrow = dynamic_cast<KivArrowButtonComponent*> (child))
            (arrow->direction == 1 ? up : down) = arrow;
    ASSERT_NE (up, nullptr);
    ASSERT_NE (down, nullptr);

    up->mouseDown (makeMouseEvent (*up, { 2.0f, 2.0f }));
    EXPECT_EQ (field.getValue(), 127.0);
    up->mouseDown (makeMouseEvent (*up, { 2.0f, 2.0f }));
    EXPECT_EQ (field.getValue(), 127.0);
    field.setValue (0.0, juce::dontSendNotification);
    down->mouseDown (makeMouseEvent (*down, { 2.0f, 2.0f }));
    EXPECT_EQ (field.getValue(), 0.0);
    down->mouseDown (makeMouseEvent (*down, { 2.0f, 2.0f }));
    EXPECT_EQ (field.getValue(), 0.0);
    field.setValue (5.0, juce::dontSendNotification);
    down->mouseDown (makeMouseEvent (*down, { 2.0f, 2.0f }));
    EXPECT_EQ (field.getValue(), 4.0);

    // The text box takes half of the 90 pixel width.
    EXPECT_EQ (field.getTextBoxWidth(), 45);
    // Dragging to an absolute position rounds to the nearest whole number, with 3.5 going up. A
    // velocity drag passes the value through, because rounding its small steps would hold the
    // value in place.
    EXPECT_EQ (field.snapValue (3.5, juce::Slider::absoluteDrag), 4.0);
    EXPECT_EQ (field.snapValue (3.49, juce::Slider::absoluteDrag), 3.0);
    EXPECT_EQ (field.snapValue (3.49, juce::Slider::velocityDrag), 3.49);
}

TEST (Controls, SimpleSliderBarsAndNumbers)
{
    struct Case
    {
        bool bipolar;
        float scale;
        bool integer;
        double value;
        // Only x and width are compared below.
        juce::Rectangle<float> bar;
        const char* text;
    };
    // A bipolar bar grows from the middle at x = 50, and its number is (value - 0.5) * 2 * scale,
    // so 0.0 gives -24. A unipolar bar grows from the left with the number value * scale: 0.504 *
    // 100 shows as "50" while the bar keeps its full 50.4 pixels.
    const Case cases[] {
        { true, 24.0f, true, 0.5, { 50.0f, 0.0f, 0.0f, 10.0f }, "0" },
        { true, 24.0f, true, 1.0, { 50.0f, 0.0f, 50.0f, 10.0f }, "24" },
        { true, 24.0f, true, 0.0, { 0.0f, 0.0f, 50.0f, 10.0f }, "-24" },
        { false, 1.0f, false, 0.25, { 0.0f, 0.0f, 25.0f, 10.0f }, "0.25" },
        { false, 100.0f, true, 0.504, { 0.0f, 0.0f, 50.4f, 10.0f }, "50" },
    };
    for (const auto& c : cases)
    {
        SimpleSlider slider;
        slider.setRange (0.0, 1.0);
        slider.setBounds (0, 0, 100, 10);
        slider.bipolar = c.bipolar;
        slider.displayScale = c.scale;
        slider.integerDisplay = c.integer;
        slider.setValue (c.value, juce::dontSendNotification);
        const auto bar = slider.getBarArea();
        EXPECT_NEAR (bar.getX(), c.bar.getX(), 1e-4f) << c.text;
        EXPECT_NEAR (bar.getWidth(), c.bar.getWidth(), 1e-4f) << c.text;
        EXPECT_EQ (slider.getDisplayText(), c.text);
    }
}

TEST (Lcd, LinesKeepTheLastReportAndTheMeterLightsFromTheBottom)
{
    KivLcdInfoLabelComponent lcd (nullptr);
    lcd.setBounds (0, 0, 217, 71);
    EXPECT_TRUE (lcd.nameLine.isEmpty());
    lcd.showParameterValue ("Cutoff", "1000 Hz");
    // Empty strings are a report like any other and replace the old lines. The name line keeps the
    // colon that is appended to each name, so it reads ":" and not nothing.
    lcd.showParameterValue ("", "");
    EXPECT_EQ (lcd.nameLine, ":");
    EXPECT_TRUE (lcd.valueLine.isEmpty());
    ASSERT_NE (lcd.shadowImage, nullptr);
    // The shadow image is made to the component's width.
    EXPECT_EQ (lcd.shadowImage->getWidth(), 217);

    // Writes one digit per segment, with index 0, the top segment, on the left; lit segments
    // therefore gather at the right end.
    auto lit = [] (float level)
    {
        juce::String s;
        for (int i = 0; i < 10; ++i)
            s << (KivLcdInfoLabelComponent::isSegmentLit (i, level, 71) ? "1" : "0");
        return s;
    };
    EXPECT_EQ (lit (0.0f), "0000000000");
    // Half level lights seven of ten segments, full level nine. A level above 1 lights no more
    // than full level does, and segment 0 stays dark for all four levels.
    EXPECT_EQ (lit (0.5f), "0001111111");
    EXPECT_EQ (lit (1.0f), "0111111111");
    EXPECT_EQ (lit (3.0f), "0111111111");
}

TEST (Frames, TitlesAndFallbackText)
{
    // A square frame has its title centred with a 4 pixel inset; the flatter one below has it on
    // the left with an inset of 14.
    EXPECT_EQ (KivGraphicHelper::getTitleArea (225, 225).getX(), 4.0f);
    EXPECT_EQ (KivGraphicHelper::getTitleJustification (225, 225), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (KivGraphicHelper::getTitleArea (225, 116).getX(), 14.0f);
    EXPECT_EQ (KivGraphicHelper::getTitleJustification (225, 116), juce::Justification (juce::Justification::centredLeft));

    EXPECT_FALSE (KivAttributedString::needsFallbackFont ("Kick 01.wav"));
    // Accented Latin letters and the euro sign stay with the normal font, so being outside ASCII
    // is not what decides. The Cyrillic text on the next line does need the fallback.
    EXPECT_FALSE (KivAttributedString::needsFallbackFont (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x82\xac"))));
    EXPECT_TRUE (KivAttributedString::needsFallbackFont (juce::String (juce::CharPointer_UTF8 ("\xd0\x91\xd0\xb0\xd1\x81"))));

    KivAttributedString text;
    text.setText (juce::String (juce::CharPointer_UTF8 ("\xd0\x91\xd0\xb0\xd1\x81")),
                  juce::Font ("default", 14.0f, juce::Font::bold));
    // Fatal, because attribute 0 is read next. The requested typeface "default" is replaced by the
    // system's sans serif, while the bold style is carried over.
    ASSERT_EQ (text.getNumAttributes(), 1);
    EXPECT_EQ (text.getAttribute (0).font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_TRUE (text.getAttribute (0).font.isBold());
    EXPECT_EQ (text.getWordWrap(), juce::AttributedString::none);
}

TEST (Frames, InfoDialogActsOnThePress)
{
    KivCore core;
    juce::Component parent;
    parent.setSize (1330, 720);
    InfoDialog dialog (&parent, &core);
    EXPECT_EQ (dialog.getBoxArea().getPosition(), juce::Point<int> (440, 210));
    EXPECT_EQ (dialog.okButton.getPosition(), juce::Point<int> (625, 480));

    // The dialog lives on the stack here, so closing it has to take it out of its parent without
    // deleting it.
    parent.addAndMakeVisible (dialog);
    core.getParamHelper()->overlayDialogOpen = true;
    dialog.okButton.mouseDown (makeMouseEvent (dialog.okButton, { 5.0f, 5.0f }));
    EXPECT_EQ (dialog.getParentComponent(), nullptr);
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    // Raised again by hand after the press has cleared it, so that a release which also closed the
    // dialog would show.
    core.getParamHelper()->overlayDialogOpen = true;
    dialog.okButton.mouseUp (makeMouseEvent (dialog.okButton, { 5.0f, 5.0f }));
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen); // the release does nothing
}

TEST (Frames, MeterBarsFillTheirTracks)
{
    KivMeterComponent meter;
    meter.setBounds (0, 0, 44, 24);
    // Two tracks of 11 pixels with a gap of 2 fill the height of 24, so the second starts at 13.
    EXPECT_EQ (meter.getTrackArea (0), juce::Rectangle<int> (0, 0, 44, 11));
    EXPECT_EQ (meter.getTrackArea (1), juce::Rectangle<int> (0, 13, 44, 11));
    meter.levelLeft = 1.0f;
    meter.levelRight = 0.5f;
    EXPECT_EQ (meter.getBarArea (0).getWidth(), 44);
    // The bar is the level's share of its track: 0.5 * 44 = 22.
    EXPECT_EQ (meter.getBarArea (1).getWidth(), 22);
    meter.stereo = false;
    meter.margin = 3;
    // In mono one track takes the whole height. The margin comes off both sides, 44 - 2 * 3 = 38.
    EXPECT_EQ (meter.getTrackArea (0), juce::Rectangle<int> (3, 0, 38, 24));
}

TEST (Frames, OnlyLayerTabsReportTheirChanges)
{
    KivCore core;
    ActionRecorder recorder;
    core.getAudioDataLoader()->addActionListener (&recorder);
    {
        KivTabbedComponent tabs;
        juce::Component pages[3];
        // The false argument leaves the pages owned by this test, so the tab component must not
        // delete them.
        for (int i = 0; i < 3; ++i)
            tabs.addTab ("T" + juce::String (i), juce::Colours::transparentBlack, &pages[i], false);
        tabs.setBounds (0, 0, 300, 200);
        tabs.setCurrentTabIndex (2);
        EXPECT_TRUE (pages[2].isVisible());
        EXPECT_FALSE (pages[0].isVisible());
        // Action messages are delivered later through the message queue. Without pumping it, the
        // count of 0 would hold even if a message had been sent.
        pumpMessages();
        EXPECT_EQ (recorder.messages.size(), 0);

        // Setting the processor is what makes this a layer tab strip: from now on a change sends
        // the message and stores the index in the core.
        tabs.processor = &core;
        tabs.setCurrentTabIndex (1);
        pumpMessages();
        EXPECT_EQ (recorder.messages, juce::StringArray ("Tab Changed"));
        EXPECT_EQ (core.currentLayerTab, 1);
        EXPECT_EQ (tabs.getTabbedButtonBar().getHeight(), 22);
        // The pages are declared after the tabs and so are destroyed first; clearing lets go of
        // them while they still exist.
        tabs.clearTabs();
    }
    // The loader belongs to the core, which outlives the recorder, so the recorder must be removed
    // before it goes.
    core.getAudioDataLoader()->removeActionListener (&recorder);
}
} // namespace
