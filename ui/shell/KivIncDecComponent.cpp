#include "ui/shell/KivIncDecComponent.h"
#include "ui/shell/KivArrowButtonComponent.h"

KivIncDecComponent::KivIncDecComponent()
{
    setSliderStyle (juce::Slider::IncDecButtons);
    setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    setWantsKeyboardFocus (true);
    setLookAndFeel (&lookAndFeel);
}

KivIncDecComponent::~KivIncDecComponent() { setLookAndFeel (nullptr); }

void KivIncDecComponent::paint (juce::Graphics& g)
{
    auto& lf = *KivLookAndFeel::getInstance();
    const auto c = lf.findColour (KivColourIds::background).interpolatedWith (lf.findColour (KivColourIds::text), 0.1f);
    auto channel = [] (juce::uint8 v)
    {
        return (juce::uint8) ((float) v / 1.1f);
    };
    g.fillAll (juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), (juce::uint8) 0xff));
}

void KivIncDecComponent::resized()
{
    juce::Slider::resized();
    // The framework steps on every click report, but an arrow reports twice
    // per press (on, then off): step on the turn on only. The framework
    // makes new buttons whenever its layout style changes, and always lays
    // them out here afterwards, so they are rewired here.
    for (auto* child : getChildren())
        if (auto* arrow = dynamic_cast<KivArrowButtonComponent*> (child))
        {
            const double sign = arrow->direction == 1 ? 1.0 : -1.0;
            arrow->onClick = [this, arrow, sign]
            {
                if (arrow->getToggleState())
                    setValue (getValue() + sign * getInterval(), juce::sendNotificationSync);
            };
        }
    const int boxWidth = getWidth() / 2;
    if (getTextBoxPosition() != juce::Slider::TextBoxLeft || getTextBoxWidth() != boxWidth || getTextBoxHeight() != getHeight() ||
        isTextBoxEditable() != true)
    {
        setTextBoxStyle (juce::Slider::TextBoxLeft, false, boxWidth, getHeight());
        repaint();
    }
}

double KivIncDecComponent::snapValue (double value, juce::Slider::DragMode mode)
{
    return mode == juce::Slider::absoluteDrag ? std::floor (value + 0.5) : value;
}
