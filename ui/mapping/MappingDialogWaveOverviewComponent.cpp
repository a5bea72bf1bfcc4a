/*
 * Draws a whole sample as a mirrored peak outline and keeps a window of frames over it that drags
 * and jump buttons move. updateSample must run after the zone or its load state changes: it takes
 * the window from the zone and rebuilds the outline when the url differs. Each window change then
 * ends in clampWindow, which limits the window and writes it back into the zone. The mouse, button
 * and paint handlers first get a hold on the zone from the provider; updateSample, zoom,
 * moveDeltaPixels and clampWindow take none, so their callers must already have it.
 */
#include "ui/mapping/MappingDialogWaveOverviewComponent.h"
#include "core/KivConstants.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"
#include "ui/mapping/ISetMappingDataProvider.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{}

// Stands in outlinePath while there is no outline, so the next loaded sample's url differs from it
// and the outline gets built.
const juce::String MappingDialogWaveOverviewComponent::noSampleLoaded { "NoSampleLoaded!" };

MappingDialogWaveOverviewComponent::MappingDialogWaveOverviewComponent()
{
    for (auto* button : { &startButton, &endButton, &loopStartButton, &loopEndButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

MappingDialogWaveOverviewComponent::~MappingDialogWaveOverviewComponent() = default;

int MappingDialogWaveOverviewComponent::getLength() const { return mapping != nullptr ? mapping->length : 0; }

// The length is raised to the minimum first, then the window is shifted, not cut, back into the
// sample. With 1000 frames, 980..1010 becomes 980..1030 and then 950..1000. A sample shorter than
// the minimum ends up as 0..N, and without a zone both ends become 0.
void MappingDialogWaveOverviewComponent::clampWindow()
{
    const int N = getLength();
    const int L = juce::jmax (viewEnd - viewStart, minimumWindow);
    viewEnd = viewStart + L;
    if (viewStart < 0)
    {
        viewStart = 0;
        viewEnd = L;
    }
    if (viewEnd > N)
    {
        viewStart = juce::jmax (N - L, 0);
        viewEnd = N;
    }
    if (mapping != nullptr)
    {
        mapping->viewStart = viewStart;
        mapping->viewEnd = viewEnd;
    }
}

void MappingDialogWaveOverviewComponent::updateSample()
{
    // A zone that is still loading counts as empty, because its audio can't be read yet. The
    // window is left as it was.
    if (mapping == nullptr || mapping->length == 0 || mapping->loading || mapping->sampleData == nullptr)
    {
        outlinePath = noSampleLoaded;
        upperOutline.clear();
        lowerOutline.clear();
        repaint();
        return;
    }

    const int N = mapping->length;
    viewStart = mapping->viewStart;
    // An end below 1 means that the zone has no window stored yet, so the whole sample is shown.
    viewEnd = mapping->viewEnd < 1 ? N : mapping->viewEnd;

    if (outlinePath != mapping->url)
    {
        const int W = getWidth();
        const float H = (float) getHeight();
        upperOutline.clear();
        lowerOutline.clear();
        upperOutline.startNewSubPath (0.0f, H / 2.0f);
        const float* audio = mapping->sampleData->getAudio();
        // Values to scan for each pixel column: the frames per column, rounded. It stays 0 for a
        // strip without width, which also avoids the division.
        const int e = W > 0 ? (int) ((double) N / (double) W + 0.5) : 0;
        for (int x = 0; x < W; ++x)
        {
            float g = 0.0f;
            if (e >= 1)
            {
                const int s = (int) ((double) x * (double) N / (double) W);
                // e interleaved values from the left sample of frame s, never
                // past the audio's last value.
                const int first = 2 * s, last = juce::jmin (first + e, 2 * N);
                for (int i = first; i < last; ++i)
                    g = juce::jmax (g, std::abs (audio[i]));
            }
            upperOutline.lineTo ((float) x, H / 2.0f - g * H / 2.0f);
        }
        upperOutline.lineTo ((float) W, H / 2.0f);
        upperOutline.closeSubPath();
        lowerOutline = upperOutline;
        // The flip maps y to H - y, so the lower half mirrors the upper one around the middle line
        // without a second scan.
        lowerOutline.applyTransform (juce::AffineTransform::verticalFlip (H));
        outlinePath = mapping->url;
    }
    clampWindow();
}

// Scales the window around the frame under pixel x, which is read as a position in a view as wide
// as this strip that shows just the window. A factor below 1 zooms in. With N = 1000, W = 500 and
// window 200..401, x = 250 gives frame 300, and factor 0.5 leads to 250..350.
void MappingDialogWaveOverviewComponent::zoom (double factor, int x)
{
    const int N = getLength();
    const double W = (double) juce::jmax (1, getWidth());
    const double f = N > 0 ? (double) (viewEnd - viewStart - 1) / (double) N : 1.0;
    double a = (double) viewStart + (double) x * ((double) N / W) * f;
    if (a < 0.0)
        a = 0.0;
    if (a > (double) N)
        a = (double) (N - 1);
    const int anchor = (int) a;
    int s = (int) ((double) anchor - (double) (anchor - viewStart) * factor);
    int e = (int) ((double) (viewEnd - anchor) * factor + (double) anchor);
    if (s < 0)
        e += -s;
    if (e > N)
        s -= e - N;
    viewStart = s;
    viewEnd = e;
    clampWindow();
}

// A positive dx moves the window towards the start. A pixel is worth N / W frames, or with scaled
// only the window's share of that, for drags in a zoomed view. With N = 10000, W = 500 and a
// window of 1001 frames, dx = 10 moves it by -200 frames, or by -20 when scaled.
void MappingDialogWaveOverviewComponent::moveDeltaPixels (double dx, bool scaled)
{
    const int N = getLength();
    const double W = (double) juce::jmax (1, getWidth());
    const double b = scaled && N > 0 ? (double) (viewEnd - viewStart - 1) / (double) N : 1.0;
    double d = -((double) N / W) * (double) (int) dx * b;
    // A whole pixel of movement must shift at least one frame, or the truncation below would
    // swallow slow drags in short or closely zoomed samples.
    if (d > 0.0 && d < 1.0)
        d = 1.0;
    else if (d < 0.0 && d > -1.0)
        d = -1.0;
    // The step is shortened at the sample's ends instead of the window, so panning against an edge
    // keeps the zoom.
    if ((double) viewStart + d < 0.0)
        d = (double) -viewStart;
    if ((double) viewEnd + d > (double) N)
        d = (double) (N - viewEnd);
    const int newStart = (int) ((double) viewStart + d);
    const int length = (int) ((double) viewEnd + d) - newStart;
    viewStart = newStart;
    viewEnd = newStart + length;
    clampWindow();
}

void MappingDialogWaveOverviewComponent::mouseDown (const juce::MouseEvent&) { dragOffset = 0; }

void MappingDialogWaveOverviewComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (provider == nullptr)
        return;
    const auto held = provider->holdMapping (mapping);
    if (! held)
        return;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // p is the whole distance since the press and dragOffset the part already applied, so each
    // event moves the window by the difference alone. The sign is turned because moveDeltaPixels
    // moves against dx, while here the frame must follow the mouse.
    const int p = juce::roundToInt (-(e.position.x - e.mouseDownPosition.x));
    moveDeltaPixels ((double) (p - dragOffset), false);
    dragOffset = p;
    overviewChanged = true;
}

void MappingDialogWaveOverviewComponent::mouseUp (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::NormalCursor); }

void MappingDialogWaveOverviewComponent::buttonClicked (juce::Button* button)
{
    // The buttons also report being switched off; only the switch to on jumps.
    if (mapping == nullptr || provider == nullptr || ! button->getToggleState())
        return;
    const auto held = provider->holdMapping (mapping);
    if (! held)
        return;
    int target = 0;
    if (button == &startButton)
        target = mapping->startsample;
    else if (button == &endButton)
        target = mapping->endsample;
    else if (button == &loopStartButton)
        target = mapping->loopstartsample;
    else if (button == &loopEndButton)
        target = mapping->loopendsample;
    else
        return;

    const int N = getLength();
    // Half the width of the new window. A window over more than half the sample shrinks to 100
    // frames so that the jump shows something; a smaller one keeps its zoom. In 10000 frames,
    // 2000..3000 gives h = 500, and a marker at 8000 leads to 7500..8500. Near the ends
    // clampWindow shifts the result, so the marker is then off centre.
    const int h = N == 0 || (double) (viewEnd - viewStart - 1) / (double) N > 0.5 ? 50 : (viewEnd - viewStart) / 2;
    viewStart = target - h;
    viewEnd = viewStart + juce::jmax (2 * h, 50);
    clampWindow();
    overviewChanged = true;
}

void MappingDialogWaveOverviewComponent::paint (juce::Graphics& g)
{
    if (provider == nullptr)
        return;
    const auto held = provider->holdMapping (mapping);
    // The length must be above zero, since the x lambda below divides by it.
    if (! held || mapping->length <= 0)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    const float N = (float) mapping->length;
    auto x = [W, N] (int f)
    {
        return (float) f * W / N;
    };
    const auto text = KivLookAndFeel::getInstance()->findColour (KivColourIds::text);

    g.setColour (text.withAlpha ((juce::uint8) 0xb2));
    if (! upperOutline.isEmpty())
        g.fillPath (upperOutline);
    if (! lowerOutline.isEmpty())
        g.fillPath (lowerOutline);

    // Darkens what lies outside the zone's start and end.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x55));
    g.fillRect (0.0f, 0.0f, x (mapping->startsample), H);
    g.fillRect (x (mapping->endsample), 0.0f, W - x (mapping->endsample), H);

    g.setColour (text.withAlpha ((juce::uint8) 0x80));
    // At least 4 pixels wide, so that a short window in a long sample stays visible.
    g.drawRect (x (viewStart), 0.0f, (float) juce::jmax ((int) (x (viewEnd) - x (viewStart)), 4), H, 2.0f);

    if (mapping->loopenabled)
    {
        const float a = x (mapping->loopstartsample), b = x (mapping->loopendsample);
        g.setColour (text.withAlpha ((juce::uint8) 0x0d));
        // The minimum and the absolute width keep the rectangle valid when the loop end lies
        // before the loop start.
        g.fillRect (juce::jmin (a, b), 0.0f, std::abs (b - a), H);
    }

    // The label and the jump buttons sit on a panel of their own, so the
    // wave under them never runs through the text.
    g.setColour (KivLookAndFeel::getInstance()->findColour (KivColourIds::background).withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (W - 170.0f, 1.0f, 170.0f, H - 2.0f, 3.0f);

    g.setColour (text.withAlpha ((juce::uint8) 0x99));
    g.setFont (juce::Font (KivDefaultFont, 12.0f, juce::Font::bold));
    g.drawFittedText ("JUMP TO:", juce::Rectangle<int> ((int) W - 166, 8, 50, 12), juce::Justification::centredLeft, 1);
}
