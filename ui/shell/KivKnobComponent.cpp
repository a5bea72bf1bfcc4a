/*
 * Handles a normalised 0 to 1 value: draws it as an arc and pointer, and converts it to and from
 * the text of the value label. A notified value change runs valueChanged, which refreshes that
 * text; typed text goes back through onTextChange to setValue. Name and value labels share one
 * rectangle and take turns being visible. The modulation matrix state lives in ParamHelper, where
 * mouseDown writes a destination, and isHighlighted and quantisedMatrixAmount read it.
 */
#include "ui/shell/KivKnobComponent.h"
#include "core/ParamHelper.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// Radians clockwise from twelve o'clock, about 135 degrees to each side. paint repeats the numbers
// as 4.71 and 2.355, so change them together.
constexpr float arcStart = -2.355f;
constexpr float arcEnd = 2.355f;
// Slot n of the matrix amounts is parameter 170 + n; mouseDrag subtracts this to get the slot.
constexpr int firstMatrixAmountIndex = 170;

juce::Colour lookAndFeelColour (int id) { return KivLookAndFeel::getInstance()->findColour (id); }

juce::Colour darkerByTenth (juce::Colour c)
{
    auto channel = [] (juce::uint8 v)
    {
        // The cast drops the fraction: 200 becomes 181.
        return (juce::uint8) ((float) v / 1.1f);
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

KivKnobComponent::KivKnobComponent()
{
    auto* lf = KivLookAndFeel::getInstance();
    nameLabel.reset (lf->createSliderTextBox());
    valueLabel.reset (lf->createSliderTextBox());

    nameLabel->setEditable (false, false, false);
    // The last argument keeps typed text when the editor loses focus, so clicking elsewhere
    // commits it.
    valueLabel->setEditable (true, true, false);
    for (auto* label : { nameLabel.get(), valueLabel.get() })
    {
        // Clicks on a label pass to the knob, so a drag may start there, while the text editor
        // opened inside the label still gets its own.
        label->setInterceptsMouseClicks (false, true);
        label->setJustificationType (juce::Justification::centredBottom);
    }

    valueLabel->onTextChange = [this]
    {
        setValue (getValueFromText (valueLabel->getText()), juce::sendNotificationAsync);
        valueLabel->setVisible (false);
        nameLabel->setVisible (true);
    };

    addAndMakeVisible (*nameLabel);
    addChildComponent (*valueLabel);
    setWantsKeyboardFocus (true);
}

// Delegating first creates the labels, which initialize needs for setting the name.
KivKnobComponent::KivKnobComponent (ParamHelper* helper, juce::String name, int index) : KivKnobComponent()
{
    paramHelper = helper;
    initialize (name, index);
}

KivKnobComponent::~KivKnobComponent() = default;

void KivKnobComponent::initialize (juce::String name, int index)
{
    setName (name.toUpperCase());
    paramIndex = index;
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setRange (0.0, 1.0, 1e-7);
    // A drag of 200 pixels covers the full range.
    setMouseDragSensitivity (200);
    setWantsKeyboardFocus (true);
    bipolar = false;
    showCap = true;
    acceptsMatrixDestination = true;
    // Without notification valueChanged does not run, so the value label's text is left as it was.
    setValue (0.5, juce::dontSendNotification);
    mouseOver = false;
    nameLabel->setText (name, juce::dontSendNotification);
}

void KivKnobComponent::resized()
{
    nameLabel->setVisible (true);
    valueLabel->setVisible (false);
    const int s = juce::jmin (getWidth(), getHeight());
    juce::Rectangle<int> row;
    // Beside the dial, the row is centred on the dial's middle: for s = 70 that is y 26, so the
    // row runs from 16 to 36. Below it, with no offset, the row takes 50 to 70.
    if (labelsRight)
        row = { s, (int) ((float) s * 0.37142858f) - 10, getWidth() - s, 20 };
    else
        row = { 0, s + labelOffsetY - 20, getWidth(), 20 };
    nameLabel->setBounds (row);
    valueLabel->setBounds (row);
}

bool KivKnobComponent::isHighlighted() const
{
    if (paramHelper == nullptr)
        return false;
    if (mouseOver && paramHelper->modMatrixLearnIndex >= 0)
        return true;
    for (auto destination : paramHelper->modMatrixDestinations)
        if (destination == paramIndex)
            return true;
    return false;
}

void KivKnobComponent::paint (juce::Graphics& g)
{
    const int s = juce::jmin (getWidth(), getHeight());
    // With the labels beside it, the dial is centred in the left square; otherwise across the full
    // width.
    const int extent = labelsRight ? s : getWidth();
    const float cx = (float) (extent / 2);
    const float cy = (float) (int) (s * 0.37142857142857144);
    const float radius = (float) (s * 0.34);
    const bool highlighted = isHighlighted();

    const auto arc = lookAndFeelColour (KivColourIds::sliderArc);
    const auto track =
        lookAndFeelColour (KivColourIds::background).interpolatedWith (lookAndFeelColour (KivColourIds::text), 0.1f);

    juce::Path trackPath;
    trackPath.addCentredArc (cx, cy, radius, radius, 0.0f, arcStart, arcEnd, true);
    // The inner edge runs backwards so that both arcs join into one closed ring.
    trackPath.addCentredArc (cx, cy, radius * 0.88f, radius * 0.88f, 0.0f, arcEnd, arcStart, false);
    trackPath.closeSubPath();
    g.setColour (track);
    g.fillPath (trackPath);

    const float dot = 0.1f * (float) s;
    g.setColour (highlighted ? arc : track);
    g.fillEllipse (cx - dot, cy - dot, 2.0f * dot, 2.0f * dot);

    // Value 0 gives -2.355, 0.5 gives 0 (straight up) and 1 gives 2.355.
    const float angle = (float) (getValue() * 4.71 - 2.355);
    const float from = bipolar ? 0.0f : arcStart;
    // There is no arc to fill at the starting point, which is 0.5 for a bipolar knob and 0 for
    // others.
    if (angle != from)
    {
        juce::Path valuePath;
        valuePath.addCentredArc (cx, cy, radius, radius, 0.0f, from, angle, true);
        valuePath.addCentredArc (cx, cy, radius * 0.88f, radius * 0.88f, 0.0f, angle, from, false);
        valuePath.closeSubPath();
        g.setColour (arc);
        g.fillPath (valuePath);
    }

    if (! showCap)
        return;

    // The two discs differ by one pixel and leave a thin rim: s = 70 gives radius 23.8, so 19 and
    // 18.
    const float outer = (float) (int) (radius - 4.0f);
    const float inner = (float) (int) (radius - 5.0f);
    g.setColour (darkerByTenth (juce::Colour (0xff292828u).interpolatedWith (juce::Colour (0xffc8c8c8u), 0.1f)));
    g.fillEllipse (cx - outer, cy - outer, 2.0f * outer, 2.0f * outer);
    const auto knob = lookAndFeelColour (KivColourIds::knob);
    g.setColour (knob);
    g.fillEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);

    const float length = (float) (int) (radius - 6.0f);
    // The strongest channel decides the pointer's shade: a knob at 128 of 255 gets the dark one,
    // at 127 the light one.
    const float brightness = (float) juce::jmax (knob.getRed(), knob.getGreen(), knob.getBlue()) / 255.0f;
    g.setColour (highlighted ? arc : juce::Colour (brightness > 0.5f ? 0xff121212u : 0xffddddddu));
    const float sinA = std::sin (angle), cosA = std::cos (angle);
    // Angles start at the top and y grows downwards, hence sine for x and a subtracted cosine for
    // y.
    g.drawLine (cx + 0.3f * length * sinA, cy - 0.3f * length * cosA, cx + length * sinA, cy - length * cosA, 3.0f);
}

void KivKnobComponent::report()
{
    if (display != nullptr)
        display->showSliderValue (this);
}

void KivKnobComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    report();
    mouseOver = true;
    repaint();
    // An empty value label would leave a blank row, so the name stays until there is text.
    if (! keepNameOnHover && valueLabel->getText().isNotEmpty())
    {
        nameLabel->setVisible (false);
        valueLabel->setVisible (true);
    }
}

void KivKnobComponent::mouseExit (const juce::MouseEvent& e)
{
    mouseOver = false;
    repaint();
    nameLabel->setVisible (true);
    valueLabel->setVisible (false);
    juce::Slider::mouseExit (e);
}

void KivKnobComponent::mouseDown (const juce::MouseEvent& e)
{
    // The upper bound guards the array write below. The click that assigns a destination still
    // reaches the slider afterwards.
    if (paramHelper != nullptr && e.getNumberOfClicks() == 1 && acceptsMatrixDestination &&
        paramHelper->modMatrixLearnIndex >= 0 && paramHelper->modMatrixLearnIndex < ParamHelper::numMatrixEntries)
    {
        paramHelper->modMatrixDestinations[paramHelper->modMatrixLearnIndex] = (int16_t) paramIndex;
        // Ends the wait, so the next knob clicked does not take over the slot.
        paramHelper->modMatrixLearnIndex = -1;
        // Clears the modulation sums, restarts the modulated values and
        // recomputes the scaled amounts; it also raises the matrix redraw.
        paramHelper->matrixConfigurationChanged();
        paramHelper->matrixChanged = true;
        repaint();
    }
    juce::Slider::mouseDown (e);
}

double KivKnobComponent::quantisedMatrixAmount (int slot) const
{
    const int destination = paramHelper->modMatrixDestinations[slot];
    // This must come before the destination is used as an index. The -1 cannot be mistaken for a
    // result, as the others lie in 0 to 1.
    if (! ParamHelper::isValidDestination (destination))
        return -1.0;
    const float maximum = paramHelper->modMaxValues[destination];
    const int whole = (int) paramHelper->modMatrixScaledAmounts[slot];
    // A destination that modulation cannot move has no units to snap to.
    if (maximum == 0.0f || ! std::isfinite (maximum))
        return 0.5;
    const float b = (float) whole / maximum;
    if (b == 0.0f)
        return 0.5;
    // The cube root spreads small amounts over more of the travel, on either side of 0.5. With
    // maximum 24 and scaled amount 3.7, whole is 3, b is 0.125, its root 0.5, and the knob goes to
    // 0.75; -3.7 gives 0.25.
    const double v = 0.5 + 0.5 * (b >= 0.0f ? 1.0 : -1.0) * std::pow (std::abs (b), 0.33333334f);
    return juce::jlimit (0.0, 1.0, v);
}

void KivKnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (isEnabled())
        juce::Slider::mouseDrag (e);

    const int slot = paramIndex - firstMatrixAmountIndex;
    if (e.mods.isShiftDown() && paramHelper != nullptr && slot >= 0 && slot < ParamHelper::numMatrixEntries)
    {
        const double snapped = quantisedMatrixAmount (slot);
        if (snapped < 0.0)
            return;
        // Synchronous, so listeners have run before the scaled amount is read again below.
        setValue (snapped, juce::sendNotificationSync);
        if (snapped == 0.5 && (int) paramHelper->modMatrixScaledAmounts[slot] == 0)
            return;
    }
    report();
    valueChanged();
}

void KivKnobComponent::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    const int s = juce::jmin (getWidth(), getHeight());
    // Beside the dial, a release to the right of it counts even after a drag; below it, only a
    // true click in the bottom 20 pixels does.
    const bool request = labelsRight ? e.x > s : (e.mouseWasClicked() && e.y > getHeight() - 20);
    if (request && editOnClick)
    {
        valueLabel->setVisible (true);
        // The label has to be visible first, since a hidden editor cannot take the keyboard focus.
        valueLabel->showEditor();
        nameLabel->setVisible (false);
    }
}

void KivKnobComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled())
        juce::Slider::mouseDoubleClick (e);
    valueChanged();
}

void KivKnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Slider::mouseWheelMove (e, wheel);
    report();
}

// Notifying here would fire onTextChange, which would set the value again from its own formatted
// text and swap the labels.
void KivKnobComponent::valueChanged() { valueLabel->setText (getTextFromValue (getValue()), juce::dontSendNotification); }
