/*
 * Draws panel frames in layers: gradient body, title bar, then title text. The two static
 * functions hold the title's placement, so other code can find the same spot without drawing.
 */
#include "ui/shell/KivGraphicHelper.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

juce::Rectangle<float> KivGraphicHelper::getTitleArea (int width, int titleWidth)
{
    // The title counts as centred only when its width equals the frame's exactly; one pixel less
    // selects the left-aligned layout.
    return { titleWidth == width ? 4.0f : 14.0f, 3.0f, (float) titleWidth, 16.0f };
}

juce::Justification KivGraphicHelper::getTitleJustification (int width, int titleWidth)
{
    return titleWidth == width ? juce::Justification::centred : juce::Justification::centredLeft;
}

void KivGraphicHelper::drawTitledBorder (juce::Graphics& g, juce::String title, int width, int height, int titleWidth,
                                         juce::Colour titleColour)
{
    const auto b = findColour (KivColourIds::background);
    const auto t = KivLookAndFeel::getInstance()->findColour (KivColourIds::text);

    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, b.interpolatedWith (t, 0.04f), 0.0f, (float) height, false));
    // The body stops 5 pixels short of the right edge but only 1 short of the bottom.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 6), (float) (height - 2), 4.0f);

    if (title.isNotEmpty())
    {
        g.setColour (b.interpolatedWith (t.interpolatedWith (b, 0.1f), 0.05f));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 6), 22.0f, 4.0f);
    }

    g.setColour (titleColour);
    if (title.isNotEmpty())
    {
        g.setFont (juce::Font (KivDefaultFont, 16.0f, juce::Font::bold));
        g.drawText (title, getTitleArea (width, titleWidth), getTitleJustification (width, titleWidth), false);
    }
}
