/*
 * Paints the whole box in layers: the background, the text, the arrow, then a strip of background
 * at the left edge. The strip has to come last to cover text running in under it. The owner
 * chooses `textColour` and `alignRight`.
 */
#include "ui/browser/KivFileBrowserComboBoxComponent.h"
#include "core/KivConstants.h"
#include "ui/shell/KivAttributedString.h"
#include "ui/shell/KivLookAndFeel.h"

void KivFileBrowserComboBoxComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto background =
        lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f);
    const float W = (float) getWidth(), H = (float) getHeight();

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 2.0f);

    KivAttributedString text;
    text.setText (getText(), juce::Font (KivDefaultFont, 14.0f, juce::Font::plain));
    text.setColour (textColour);
    const int arrowSpace = (int) (H / 1.5f);
    if (alignRight)
    {
        text.setJustification (juce::Justification::centredRight);
        // The area reaches 2000 pixels past the left edge so a long path overflows there and keeps
        // its end. At 200 by 24 the arrow space is 16 and the text ends at x = 184.
        text.draw (g, juce::Rectangle<int> (-2000, 0, getWidth() - arrowSpace + 2000, getHeight()).toFloat());
    }
    else
    {
        text.setJustification (juce::Justification::centred);
        text.draw (g, juce::Rectangle<int> (4, 0, getWidth() - arrowSpace, getHeight()).toFloat());
    }

    const float u = H / 1.5f, q = u / 4.0f, d = (H - u) / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (W - u + q, d + q, W - q, d + q, W - u / 2.0f, d + u - q);
    g.setColour (textColour);
    g.fillPath (arrow);

    // A clean left margin over the cut beginning of a long path.
    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, 5.0f, H, 2.0f);
}
