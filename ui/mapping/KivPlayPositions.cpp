/*
 * Turns the traced voices' frame positions into thin strips over a waveform view. The constructor
 * adds the strips hidden to the parent, and updatePositions then just moves, shows or hides them.
 * The parent must outlive this object, whose destructor detaches them.
 */
#include "ui/mapping/KivPlayPositions.h"
#include "samples/MappedSample.h"
#include "ui/shell/KivLookAndFeel.h"

// updatePositions indexes the mapping's per-voice arrays up to count, so both numbers have to
// change together.
static_assert (KivPlayPositions::count == MappedSample::numTrackedVoices, "one cursor per traced voice");

KivPlayPosition::KivPlayPosition (juce::Component& parent) : parentView (&parent) {}

KivPlayPosition::~KivPlayPosition() = default;

void KivPlayPosition::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    g.fillAll (
        lf->findColour (KivColourIds::waveform).interpolatedWith (lf->findColour (KivColourIds::waveformBackground), 0.8f));
}

KivPlayPositions::KivPlayPositions (juce::Component& parentComponent) : parent (parentComponent)
{
    for (auto& marker : markers)
    {
        marker = std::make_unique<KivPlayPosition> (parent);
        // Opaque lets the framework skip painting the waveform beneath, so paint has to fill the
        // whole strip.
        marker->setOpaque (true);
        parent.addChildComponent (*marker);
    }
}

KivPlayPositions::~KivPlayPositions()
{
    for (auto& marker : markers)
        parent.removeChildComponent (marker.get());
}

void KivPlayPositions::updatePositions (MappedSample* mapping, int viewStart, int viewEnd)
{
    if (mapping == nullptr || viewEnd < viewStart)
    {
        for (auto& marker : markers)
            marker->setVisible (false);
        return;
    }

    // With frames 1000 to 3000 over 400 pixels, frame 1500 lands at x 100; frame 9000 would give
    // 1600 and is held at 401.
    const float range = (float) (viewEnd - viewStart);
    const float width = (float) parent.getWidth();
    for (int i = 0; i < count; ++i)
    {
        auto& marker = *markers[i];
        const int d = mapping->playPositions[i] - viewStart;
        if (mapping->playingVoices[i] && d >= 0)
        {
            // A position past the window lands just beyond the right edge, out
            // of sight (also when the window is a single frame).
            float x = range > 0.0f ? (float) d / range * width : (d == 0 ? 0.0f : width);
            x = juce::jmin (x, width + 1.0f);
            marker.setBounds ((int) x, 0, 2, parent.getHeight());
            marker.setVisible (true);
        }
        else
            marker.setVisible (false);
    }
}
