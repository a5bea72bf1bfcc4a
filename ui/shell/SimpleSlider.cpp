/*
 * Reduces the slider value to a proportion of its range, from which both the bar and the number
 * are derived. Mouse handlers let the base slider act first and report afterwards, so the display
 * is told once the value has moved.
 */
#include "ui/shell/SimpleSlider.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

void SimpleSlider::report()
{
    if (display != nullptr)
        display->showSliderValue (this);
}

void SimpleSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    report();
    repaint();
}

void SimpleSlider::mouseDrag (const juce::MouseEvent& e)
{
    // A disabled slider ignores the drag but still reports its unchanged value.
    if (isEnabled())
        juce::Slider::mouseDrag (e);
    report();
}

void SimpleSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    juce::Slider::mouseWheelMove (e, wheel);
    report();
}

// Linear in the value, so a skew factor set on the slider does not shift the bar.
double SimpleSlider::proportion() const
{
    const double span = getMaximum() - getMinimum();
    // An empty range has no position; draw it as empty rather than divide by zero.
    return span > 0.0 ? (getValue() - getMinimum()) / span : 0.0;
}

juce::Rectangle<float> SimpleSlider::getBarArea() const
{
    const float p = (float) proportion(), w = (float) getWidth(), h = (float) getHeight();
    if (! bipolar)
        return { 0.0f, 0.0f, p * w, h };
    // Signed distance from the centre. At width 200, p = 0.75 fills 100 to 150, and p = 0.25 fills
    // 50 to 100, since a rectangle needs its left edge and a positive width.
    const float q = p - 0.5f;
    if (q > 0.0f)
        return { 0.5f * w, 0.0f, q * w, h };
    return { (0.5f + q) * w, 0.0f, -q * w, h };
}

juce::String SimpleSlider::getDisplayText() const
{
    const double p = proportion();
    const double scale = displayScale;
    if (integerDisplay)
    {
        // Adding 0.5 before floor rounds to the nearest integer. Bipolar with scale 50 and p =
        // 0.25 gives floor(25.5) - 50 = -25.
        const double t = bipolar ? std::floor (2.0 * p * scale + 0.5) - scale : std::floor (p * scale + 0.5);
        return juce::String ((int) t);
    }
    const double t = bipolar ? (2.0 * p - 1.0) * scale : p * scale;
    return juce::String (t, 2);
}

void SimpleSlider::paint (juce::Graphics& g)
{
    const juce::uint8 alpha = isEnabled() ? 0xff : 0x80;
    const auto background = findColour (KivColourIds::background);
    const auto text = findColour (KivColourIds::text);
    g.setColour (background.interpolatedWith (text, 0.1f).withAlpha (alpha));
    g.fillAll();
    g.setColour (findColour (KivColourIds::sliderArc).interpolatedWith (background, 0.5f).withAlpha (alpha));
    g.fillRect (getBarArea());
    g.setColour (text.withAlpha (alpha));
    g.setFont (juce::Font (KivDefaultFont, 12.0f, juce::Font::bold));
    // The text area extends 5 pixels past each side, which keeps the number centred while giving
    // it more room in a narrow slider.
    g.drawText (getDisplayText(), juce::Rectangle<int> (-5, 0, getWidth() + 10, getHeight()), juce::Justification::centredTop,
                false);
}
