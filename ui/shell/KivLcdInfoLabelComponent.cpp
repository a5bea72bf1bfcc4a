/*
 * Paints a display panel with the program name, the last reported parameter and two ten-segment
 * level meters. Reported text is only stored and appears at the next paint, while name and levels
 * are read from the processor during paint. The shadow is rendered in resized and reused.
 * Processor and engine may both be null: the name is then empty or the meters stay dim.
 */
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "core/processor/KivCore.h"
#include "engine/SynthEngine.h"
#include "ui/shell/KivLookAndFeel.h"

KivLcdInfoLabelComponent::KivLcdInfoLabelComponent (KivCore* newProcessor) : processor (newProcessor)
{
    startTimer (200);
    // This lets the framework skip clipping, so paint must keep its drawing inside the component's
    // bounds.
    setPaintingIsUnclipped (true);
}

KivLcdInfoLabelComponent::~KivLcdInfoLabelComponent() { stopTimer(); }

void KivLcdInfoLabelComponent::showParameterValue (juce::String name, juce::String value)
{
    nameLine = name + ":";
    valueLine = value;
}

void KivLcdInfoLabelComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
    {
        // An image needs a positive size; paint skips the shadow while there is none.
        shadowImage.reset();
        return;
    }
    // Blurring is costly, so it is done once per size instead of on every paint.
    shadowImage = std::make_unique<juce::Image> (juce::Image::ARGB, w, h, true);
    juce::Graphics g (*shadowImage);
    juce::Path p;
    p.addRoundedRectangle (10.0f, 10.0f, (float) (w - 20), (float) (h - 20), 5.0f);
    juce::DropShadow (juce::Colour (0x33212121u), 30, {}).drawForPath (g, p);
}

bool KivLcdInfoLabelComponent::isSegmentLit (int segment, float level, int height)
{
    const int H = (int) ((float) (height / 3) * 1.5f);
    const float step = (float) H / 10.0f;
    // Capped because the square below would rise again above 1 and dim the meter.
    const float l = juce::jmin (1.0f, level);
    // Equals H * (1 - l)², with segments counted from the top. For height 80, H is 39 and a step
    // 3.9; level 0.5 gives 9.75, so segments 3 (at 11.7) to 9 light up.
    const float threshold = (float) H - (float) H * (1.0f - (l - 1.0f) * (l - 1.0f));
    return (float) segment * step > threshold;
}

void KivLcdInfoLabelComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (findColour (KivColourIds::background2));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.5f);
    if (shadowImage != nullptr)
        g.drawImageAt (*shadowImage, 0, 0);
    const auto arc = findColour (KivColourIds::sliderArc);
    g.setColour (juce::Colour (arc.getRed(), arc.getGreen(), arc.getBlue(), (juce::uint8) 0x33));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 3.5f);

    const auto text = findColour (KivColourIds::text);
    const auto dim = juce::Colour (text.getRed(), text.getGreen(), text.getBlue(), (juce::uint8) 0x4c);
    g.setFont (juce::Font ("Electronic Highway Sign", 15.0f, juce::Font::plain));

    const int H = (int) ((float) (h / 3) * 1.5f);
    const float step = (float) H / 10.0f;
    const float barW = (float) (w / 6) * 0.5f;
    // For w = 300 the bars are 25 wide and start at 235 and 260.
    const float x0 = (float) (3 * (w / 4) + 10);
    float levels[2] { 0.0f, 0.0f };
    if (processor != nullptr && processor->synthEngine != nullptr)
    {
        levels[0] = processor->synthEngine->meterLevel[0];
        levels[1] = processor->synthEngine->meterLevel[1];
    }
    for (int i = 0; i < 10; ++i)
    {
        const float top = (float) i * step + 10.0f - step + 1.0f;
        for (int c = 0; c < 2; ++c)
        {
            g.setColour (isSegmentLit (i, levels[c], h) ? text : dim);
            g.fillRect (x0 + (float) c * barW + 1.0f, top, barW - 2.0f, step - 2.0f);
        }
    }

    g.setColour (text);
    // Keeps the text clear of the meters: for w = 300 it is 220 wide and ends at 230. The value
    // line below uses the full width less the margins.
    const int tw = (int) ((float) (w - 20) - (float) (w / 5));
    const auto programName = processor != nullptr ? processor->getProgramNameInternal() : juce::String();
    g.drawText (programName, juce::Rectangle<float> (10.0f, 10.0f, (float) tw, 20.0f), juce::Justification::topLeft, false);
    g.drawFittedText (nameLine, juce::Rectangle<int> (10, 30, tw, 20), juce::Justification::topLeft, 0, 0.0f);
    g.drawFittedText (valueLine, juce::Rectangle<int> (10, 50, w - 20, 20), juce::Justification::topRight, 0, 0.0f);
}
