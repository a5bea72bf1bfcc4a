/*
 * Draws the knob as a curve of the grain window for its current value. Each paint() has
 * createWindowPath() restart the knob's own generator and sample it across the width, then strokes
 * and fills the resulting path. Box and curve are both derived from boxHeight(), so they have to
 * be changed together.
 */
#include "ui/panels/KivGrainWindowKnobComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivGrainWindowKnobComponent::KivGrainWindowKnobComponent (ParamHelper* helper, juce::String name, int index)
    : KivKnobComponent (helper, name, index)
{
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

KivGrainWindowKnobComponent::~KivGrainWindowKnobComponent() = default;

juce::Path KivGrainWindowKnobComponent::createWindowPath (int w, int h, float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    const int H = boxHeight (h);
    // Each of the w - 16 columns uses four samples, one drawn and three skipped. A 60 pixel wide
    // knob has 44 columns and so a window of 176 samples. At a width of 16 or less there is no
    // column, and the generator isn't started.
    const int n = 4 * (w - 16);

    juce::Path path;
    path.startNewSubPath (8.0f, (float) (H - 3));
    if (w > 16)
    {
        // The same window the grains play, spread over the width: one column
        // per four window samples.
        window.start (n, v, 0);
        const float top = (float) (H - 4);
        for (int x = 8; x <= w - 9; ++x)
        {
            const float y = window.process();
            for (int skip = 0; skip < 3; ++skip)
                window.process();
            // For a height of 58, H is 38 and `top` is 34: a sample of 0 lands at y = 35, the
            // baseline, and a sample of 1 at y = 1, the box's upper edge.
            path.lineTo ((float) x, top - y * top + 1.0f);
        }
    }
    path.lineTo ((float) (w - 8), (float) (H - 3));
    return path;
}

void KivGrainWindowKnobComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const int w = getWidth(), h = getHeight();
    const int H = boxHeight (h);
    const auto background = lf->findColour (KivColourIds::background);
    const auto text = lf->findColour (KivColourIds::text);

    g.setColour (background.interpolatedWith (text, 0.1f));
    g.fillRect (8, 1, w - 16, H - 4);

    auto path = createWindowPath (w, h, (float) getValue());
    g.setColour (lf->findColour (KivColourIds::sliderArc).withAlpha ((juce::uint8) 0x80));
    // Stroked while the path is still open, so the baseline gets no line; it is closed afterwards
    // for the fill.
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered));
    path.closeSubPath();
    g.setColour (text.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (path);
}
