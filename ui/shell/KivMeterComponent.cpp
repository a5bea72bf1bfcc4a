/*
 * Draws one or two horizontal level bars, computing each bar from its track and the current level
 * on every paint, so a changed level shows only after a repaint.
 */
#include "ui/shell/KivMeterComponent.h"

juce::Rectangle<int> KivMeterComponent::getTrackArea (int row) const
{
    const int s = stereo ? 1 : 0;
    const int rowH = stereo ? getHeight() / 2 : getHeight();
    const int W = getWidth() - 2 * margin;
    // In stereo at height 20, the tracks cover rows 0 to 8 and 11 to 19, leaving a two-pixel gap.
    return row == 0 ? juce::Rectangle<int> (margin, 0, W, rowH - s) : juce::Rectangle<int> (margin, rowH + 1, W, rowH - 1);
}

juce::Rectangle<int> KivMeterComponent::getBarArea (int row) const
{
    const auto track = getTrackArea (row);
    const float level = row == 0 ? levelLeft : levelRight;
    return track.withWidth ((int) (level * (float) track.getWidth()));
}

void KivMeterComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff232323u));
    const int rows = stereo ? 2 : 1;
    g.setColour (juce::Colour (0xff353535u));
    for (int r = 0; r < rows; ++r)
        g.fillRect (getTrackArea (r));
    g.setColour (juce::Colour (0xff999999u));
    for (int r = 0; r < rows; ++r)
        g.fillRect (getBarArea (r));
}
