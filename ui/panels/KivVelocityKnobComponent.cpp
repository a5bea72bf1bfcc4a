/*
 * Replaces the knob's dial with a filled plot of curveValue, sampled once per pixel column from
 * the current value on each paint.
 */
#include "ui/panels/KivVelocityKnobComponent.h"
#include "ui/shell/KivLookAndFeel.h"

float KivVelocityKnobComponent::curveValue (float v, float x)
{
    // The weights of the line and the cubic sum to 0.5, so the curve ends at 0.5 for any v. At x =
    // 0.5, v = 0.25 gives 0.125 + 0.03125 = 0.15625, and v = 0.75 gives 0.34375.
    if (v <= 0.5f)
        return v * x + (0.5f - v) * x * x * x;
    const float rest = 1.0f - x;
    return (1.0f - v) * x + (v - 0.5f) * (1.0f - rest * rest * rest);
}

juce::Path KivVelocityKnobComponent::createCurvePath (float v, int w, int h)
{
    juce::Path path;
    path.startNewSubPath (1.0f, (float) (h - 1));
    const float span = (float) (h - 2);
    for (int i = 0; i < w; ++i)
    {
        const float y = curveValue (v, (float) i / (float) w);
        // Doubling y stretches 0 .. 0.5 to the full span, and y is flipped: with h = 58, 0 lands
        // on 57 and 0.5 on 1.
        path.lineTo ((float) (i + 1), span - 2.0f * y * span + 1.0f);
    }
    return path;
}

void KivVelocityKnobComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const int w = getWidth(), h = getHeight();
    g.fillAll (lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f));

    auto path = createCurvePath ((float) getValue(), w, h);
    g.setColour (findColour (KivColourIds::sliderArc).withAlpha ((juce::uint8) 0x80));
    // Stroked before the path is closed, so the added edges get no outline.
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Tint the region between the curve and the right and bottom edges.
    path.lineTo ((float) w, 0.0f);
    path.lineTo ((float) w, (float) h);
    path.closeSubPath();
    g.setColour (lf->findColour (KivColourIds::text).withAlpha ((juce::uint8) 0x1a));
    g.fillPath (path);
}
