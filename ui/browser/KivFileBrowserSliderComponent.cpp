/*
 * Maps a stored value of 0 to 1 to decibels and back, and paints it as a bar filled from the left.
 * The look makes the text box and remembers it, so that mouseUp can open its editor after a press
 * without a drag. The two conversion functions are inverses within the range, apart from rounding
 * and the -100 dB floor.
 */
#include "ui/browser/KivFileBrowserSliderComponent.h"

namespace
{
// The gain at which the slider reads 0 dB is 0.75.
constexpr float unityScale = 1.3333334f;
} // namespace

juce::Label* FileBrowserSliderLookAndFeel::createSliderTextBox (juce::Slider&)
{
    auto* label = KivLookAndFeel::createSliderTextBox();
    textBoxLabel = label;
    label->setColour (juce::Label::textColourId, KivLookAndFeel::getInstance()->findColour (KivColourIds::text).darker (0.1f));
    // The label itself takes no clicks but its children do, so an editor opened inside it can be
    // used with the mouse.
    label->setInterceptsMouseClicks (false, true);
    return label;
}

juce::Slider::SliderLayout FileBrowserSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = slider.getLocalBounds();
    layout.textBoxBounds = slider.getLocalBounds();
    return layout;
}

//==============================================================================
KivFileBrowserSliderComponent::KivFileBrowserSliderComponent()
{
    // Set first, so that the text box is made by this look and its pointer is remembered.
    setLookAndFeel (&lookAndFeel);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setMouseDragSensitivity (100);
    setRange (0.0, 1.0, (double) 0.001f);
    setTextBoxStyle (juce::Slider::TextBoxAbove, false, 80, 20);
    setDoubleClickReturnValue (true, defaultValue);
    setWantsKeyboardFocus (false);
    setBufferedToImage (true);

    auto* lf = KivLookAndFeel::getInstance();
    barColour =
        lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f).brighter (0.4f);

    textFromValueFunction = [] (double value)
    {
        return textForValue (value);
    };
    valueFromTextFunction = [] (const juce::String& text)
    {
        return valueForText (text);
    };
    // The text box exists before the functions were set: show the value anew.
    updateText();
}

// The look is a member and is destroyed before the Slider base, so it must be detached here.
KivFileBrowserSliderComponent::~KivFileBrowserSliderComponent() { setLookAndFeel (nullptr); }

juce::String KivFileBrowserSliderComponent::textForValue (double value)
{
    const float a = (float) value * unityScale;
    // The logarithm of 0 is never taken; silence reads -100 dB. A value of 0.375 gives a gain of
    // 0.5, shown as -6.0 dB, and the top value 1 shows 2.5 dB.
    const float db = a > 0.0f ? juce::jmax (20.0f * std::log10 (a), -100.0f) : -100.0f;
    return juce::String (db, 1) + " dB";
}

double KivFileBrowserSliderComponent::valueForText (const juce::String& text)
{
    // Only the leading number is read, so a trailing "dB" does no harm, and text without a number
    // counts as 0 dB, giving 0.75. From -100 down the result is 0.
    const double x = text.getDoubleValue();
    const double a = x > -100.0 ? std::pow (10.0, x * 0.05) : 0.0;
    return (double) ((float) a / unityScale);
}

void KivFileBrowserSliderComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    g.setColour (lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f));
    g.fillRect (getLocalBounds());
    const double p = (getValue() - getMinimum()) / (getMaximum() - getMinimum());
    g.setColour (barColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) (p * getWidth()), (float) getHeight()));
}

void KivFileBrowserSliderComponent::mouseEnter (const juce::MouseEvent& e) { juce::Slider::mouseEnter (e); }

void KivFileBrowserSliderComponent::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    auto* label = lookAndFeel.textBoxLabel;
    if (! e.mouseWasDraggedSinceMouseDown() && label != nullptr && label->getAlpha() > 0.5f &&
        label->getParentComponent() == this)
        label->showEditor();
}
