/*
 * Shows the sample of the current zone and lets the user move its start, end, loop and fade
 * markers, zoom, pan, slice and drop new samples on it. Handlers fetch the zone through holdEdited
 * and give up when there is none. mouseDown records what was grabbed, mouseDrag changes it and
 * mouseUp lets go. The visible range belongs to the overview, and frameToPixel and pixelToFrame
 * convert through it. Most changes only set repaintPending; the timer then repaints this component
 * and the overview together.
 */
#include "ui/mapping/MappingDialogWaveComponent.h"
#include "core/KivConstants.h"
#include "samples/SampleDataContainer.h"
#include "ui/mapping/ISetMappingDataProvider.h"
#include "ui/mapping/MappingDialog.h"
#include "ui/mapping/MappingDialogWaveOverviewComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;

int near (float v) { return juce::roundToInt (v); }

// Accepts only text that begins like a home-relative or absolute path, which is how itemDropped
// tells a dragged file from other dragged items.
bool startsLikeAPath (const juce::String& text) { return text.startsWith ("~") || text.startsWith ("/"); }

juce::Colour colourOf (int id) { return KivLookAndFeel::getInstance()->findColour (id); }
} // namespace

// The listed buttons report to buttonClicked. The MIDI export button is added separately, without
// this listener.
MappingDialogWaveComponent::MappingDialogWaveComponent() : playPositions (std::make_unique<KivPlayPositions> (*this))
{
    for (auto* button : { &zoomInButton, &zoomWholeButton, &zoomOutButton, &gainUpButton, &gainResetButton, &gainDownButton,
                          &sliceButton, &snapButton, &midiMapSelectButton, &loopLinkButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
    loopLinkButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (midiExportButton);
    verticalZoom = 1.0f;
    repaintPending = true;
    dragOver = false;
    setOpaque (true);
}

MappingDialogWaveComponent::~MappingDialogWaveComponent()
{
    // timerCallback uses playPositions, so the timer has to stop before that object is destroyed.
    stopTimer();
    playPositions.reset();
}

//==============================================================================
HeldMapping MappingDialogWaveComponent::holdEdited() const
{
    // Without a provider the result is an empty holder whose get() gives null, so callers need
    // just one null test. They keep the holder in a local variable for as long as they use the
    // pointer.
    if (provider == nullptr)
        return {};
    return provider->holdMapping (currentMapping);
}

// Maps the view onto the width and rounds to the nearest pixel. With a view of 0..1001 and a width
// of 500, frame 250 gives 250 * 500 / 1000 = 125. Results stop at -40 on the left, far enough out
// to hide a marker with its 20 pixel label, and -40 also stands for "no position". There is no
// limit on the right, so callers that need one apply it themselves.
int MappingDialogWaveComponent::frameToPixel (int frame) const
{
    if (overview == nullptr)
        return -40;
    const double s = (double) (overview->viewEnd - overview->viewStart - 1);
    const double W = (double) getWidth();
    if (s == 0.0)
        return -40;
    return juce::jmax (-40, (int) std::floor ((double) (frame - overview->viewStart) * W / s + 0.5));
}

// The inverse of frameToPixel: with the same view and width, pixel 125 gives frame 250. Positions
// left of the sample give 0 and positions beyond its length give the last frame, so a drag that
// leaves the component still yields a usable frame. A zone without audio returns the view start.
int MappingDialogWaveComponent::pixelToFrame (int x) const
{
    if (overview == nullptr || currentMapping == nullptr)
        return 0;
    // A length of 0 leaves nothing to clamp against; the last-frame rule below would give -1.
    const int len = currentMapping->length;
    if (len == 0)
        return overview->viewStart;
    const double s = (double) (overview->viewEnd - overview->viewStart - 1);
    double f = (double) overview->viewStart + (double) x * s / (double) juce::jmax (1, getWidth());
    if (f < 0.0)
        f = 0.0;
    if (f > (double) len)
        f = (double) (len - 1);
    return (int) f;
}

int MappingDialogWaveComponent::snap (int frame) const
{
    return currentMapping != nullptr ? MappingDialog::findZeroCrossing (*currentMapping, frame) : frame;
}

// A marker is hit within 4 pixels of its line at any height, or on its label. Labels lie left of
// the line for end markers and right of it for start markers. At a height of 320 the loop labels
// span y 246 to 281 and the start and end labels 283 to 318, so markers on the same frame can
// still be told apart by label. The boxes match those of drawTextVertical; change both together.
bool MappingDialogWaveComponent::isInsideMarker (int frame, bool isLoopMarker, bool isEndMarker, juce::Point<float> p)
{
    const float x = (float) frameToPixelLimited (frame);
    const float H = (float) getHeight();
    if (std::abs (p.x - x) < 4.0f)
        return true;
    const bool insideX = isEndMarker ? (x - 20.0f <= p.x && p.x < x) : (x + 1.0f <= p.x && p.x < x + 21.0f);
    const bool insideY = isLoopMarker ? (H - 74.0f <= p.y && p.y < H - 39.0f) : (H - 37.0f <= p.y && p.y < H - 2.0f);
    return insideX && insideY;
}

// Fades are fractions of the start-end range. With start 1000, end 5000 and attack 0.25 the attack
// handle is at 2000; release 0.1 puts the other at 4600. Vertically the hit area reaches 5 pixels
// beyond the square that paint draws at y 74 to 86.
bool MappingDialogWaveComponent::isOnFadeHandle (const MappedSample& m, juce::Point<float> p, bool release) const
{
    const float d = (float) (m.endsample - m.startsample);
    const int frame = release ? (int) ((float) m.endsample - m.release * d) : (int) ((float) m.startsample + m.attack * d);
    return 69.0f <= p.y && p.y <= 91.0f && std::abs (p.x - (float) frameToPixelLimited (frame)) < 4.0f;
}

// The cut must fall strictly between start and end, since a cut on either marker would leave one
// side empty.
bool MappingDialogWaveComponent::isSlicePossible (int x)
{
    if (provider == nullptr || currentMapping == nullptr)
        return false;
    const Lock held (provider->getLock());
    const int f = pixelToFrame (x);
    return currentMapping->startsample < f && f < currentMapping->endsample;
}

//==============================================================================
void MappingDialogWaveComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr)
        return;
    const auto p = e.position;
    // The bottom 15 pixels hold the slice band, so no marker cursor is offered there; mouseDown
    // does not select slices there either.
    if (p.y > (float) getHeight() - 15.0f)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    if (sliceButton.getToggleState())
    {
        const int x = near (p.x);
        if (isSlicePossible (x))
        {
            setMouseCursor (juce::MouseCursor::CrosshairCursor);
            // paint draws the cut line at this column; -1 hides it when no cut is possible under
            // the pointer.
            sliceHoverX = x;
        }
        else
        {
            setMouseCursor (juce::MouseCursor::NormalCursor);
            sliceHoverX = -1;
        }
        repaintPending = true;
        return;
    }
    const bool onMarker = isInsideMarker (m->startsample, false, false, p) || isInsideMarker (m->endsample, false, true, p) ||
                          isInsideMarker (m->loopstartsample, true, false, p) ||
                          isInsideMarker (m->loopendsample, true, true, p) || isOnFadeHandle (*m, p, false) ||
                          isOnFadeHandle (*m, p, true);
    setMouseCursor (onMarker ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void MappingDialogWaveComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr)
        return;
    const auto p = e.position;
    // mouseDrag pans by the difference from the last total, so each gesture has to start from
    // zero.
    lastPanDx = 0.0;

    if (sliceButton.getToggleState())
    {
        const int x = near (p.x);
        if (! isSlicePossible (x))
            return;
        provider->sliceSample (m, pixelToFrame (x));
    }

    // Both handles can be grabbed at once when they overlap. mouseDrag settles which one moves, as
    // the direction of the drag is not known yet.
    attackGrabbed = isOnFadeHandle (*m, p, false);
    releaseGrabbed = isOnFadeHandle (*m, p, true);
    startGrabbed = isInsideMarker (m->startsample, false, false, p);
    endGrabbed = isInsideMarker (m->endsample, false, true, p);

    // A right click on the start or end marker opens a menu instead of a drag. If both markers
    // were hit, the start marker's items are shown.
    if (e.mods.isRightButtonDown() && (startGrabbed || endGrabbed))
    {
        juce::PopupMenu menu;
        if (startGrabbed)
        {
            menu.addItem (1, "Snap to Loop Start");
            menu.addItem (2, "Snap to Loop End");
        }
        else
        {
            menu.addItem (3, "Snap to Loop Start");
            menu.addItem (4, "Snap to Loop End");
        }
        // The menu answers after this method has returned, when the component may already be
        // deleted. The safe pointer then gives null, which snapToEndPosition checks first.
        juce::Component::SafePointer<MappingDialogWaveComponent> safe (this);
        const auto screen = e.getScreenPosition();
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                            [safe] (int result) { snapToEndPosition (result, safe.getComponent()); });
        return;
    }

    // Loop markers are hidden while the loop is off, so they cannot be grabbed then.
    loopStartGrabbed = m->loopenabled && isInsideMarker (m->loopstartsample, true, false, p);
    loopEndGrabbed = m->loopenabled && isInsideMarker (m->loopendsample, true, true, p);

    // In a sliced zone, a click that hit no start, end or loop marker picks the slice at that
    // frame.
    if (near (p.y) <= getHeight() - 15 && m->slice && ! startGrabbed && ! endGrabbed && ! loopStartGrabbed && ! loopEndGrabbed)
        provider->selectSlice (m, pixelToFrame (near (p.x)));
}

// Items 1 and 2 move the start marker, 3 and 4 the end marker. A dismissed menu gives 0 and
// changes nothing. Being static, it can be called safely by the menu callback with a null editor.
void MappingDialogWaveComponent::snapToEndPosition (int result, MappingDialogWaveComponent* editor)
{
    if (editor == nullptr || editor->provider == nullptr)
        return;
    // The menu closes later: the zone may have gone in the meantime.
    const auto held = editor->holdEdited();
    auto* zone = held.get();
    if (zone == nullptr)
        return;
    auto& m = *zone;
    if (m.length <= 0)
        return;
    switch (result)
    {
        case 1: m.startsample = m.loopstartsample; break;
        case 2: m.startsample = m.loopendsample; break;
        case 3: m.endsample = m.loopstartsample; break;
        case 4: m.endsample = m.loopendsample; break;
        default: break;
    }
    editor->repaintPending = true;
}

// Moves at most one thing per event, tried in this order: a fade handle, a grabbed marker, then
// the view itself. Fades come first because their handles may lie on a marker line.
void MappingDialogWaveComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr)
        return;

    const int P = pixelToFrame ((int) e.position.x);
    const int d = m->endsample - m->startsample;
    // Decides between overlapping handles or markers by the half of the start-end range the
    // pointer is in.
    const bool secondHalf = P - m->startsample > d / 2;
    const bool snapOn = snapButton.getToggleState();
    const bool link = loopLinkButton.getToggleState();
    const int len = m->length;

    // The fades are fractions of the start-end range; without a range they
    // stay as they are.
    if (attackGrabbed && (! releaseGrabbed || secondHalf))
    {
        if (d > 0)
            m->attack = (float) juce::jmin ((float) juce::jmax (0, P - m->startsample), (float) d - m->release * (float) d) /
                        (float) d;
        releaseGrabbed = false;
        repaintPending = true;
        return;
    }
    if (releaseGrabbed)
    {
        if (d > 0)
            m->release = (float) juce::jmin ((float) juce::jmax (0, m->endsample - P), (float) d - m->attack * (float) d) /
                         (float) d;
        attackGrabbed = false;
        repaintPending = true;
        return;
    }

    // The values index the grabbed array below, so both must keep the same order.
    enum Marker
    {
        loopStart,
        loopEnd,
        start,
        end
    };
    // When markers lie on each other the first grabbed one in the order moves. Loop markers come
    // before start and end, which stay reachable by their own labels. The second half prefers the
    // end markers, so a loop closed to a point there is opened again by its end.
    const Marker firstHalfOrder[] { loopStart, loopEnd, start, end };
    const Marker secondHalfOrder[] { loopEnd, loopStart, end, start };
    const bool grabbed[] { loopStartGrabbed, loopEndGrabbed, startGrabbed, endGrabbed };

    // Only the first grabbed marker is handled, then the method returns. Loop markers are written
    // here, while start and end go to the provider with the unsnapped frame and the snap flag.
    for (auto marker : secondHalf ? secondHalfOrder : firstHalfOrder)
    {
        if (! grabbed[marker])
            continue;
        const int p = snapOn ? snap (P) : P;
        const double L = (double) juce::jmax (1, len);
        // The loop's old bounds as fractions of the length, read before either marker is written,
        // because linking needs the old distance between them.
        const double rs = (double) m->loopstartsample / L, re = (double) m->loopendsample / L;
        if (marker == loopStart)
        {
            m->loopstartsample = p;
            if (link)
            {
                // Linked markers keep their distance. With length 1000 and a loop of 200..600,
                // moving the start to 300 puts the end at (int) (999 * 0.7 + 0.5) = 699. Moving it
                // to 800 would need 1.2, which is limited to 1, so the end stops at 999 and the
                // loop gets shorter.
                const int other =
                    (int) ((double) (len - 1) * juce::jlimit (0.0, 1.0, (double) m->loopstartsample / L + (re - rs)) + 0.5);
                m->loopendsample = snapOn ? snap (other) : other;
            }
        }
        else if (marker == loopEnd)
        {
            m->loopendsample = p;
            if (link)
            {
                // The mirror case: with the same loop, moving the end to 700 puts the start at
                // (int) (999 * 0.3 + 0.5) = 300, and moving it to 300 stops the start at 0. With
                // snapping on, the second marker is snapped by itself, so the distance may change
                // a little.
                const int other = (int) ((double) (len - 1) * juce::jlimit (0.0, 1.0, (double) m->loopendsample / L - (re - rs)) +
                                         0.5);
                m->loopstartsample = snapOn ? snap (other) : other;
            }
        }
        else
            provider->setSlicePosition (m, P, marker == start, snapOn);
        repaintPending = true;
        return;
    }

    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    // The event gives the distance from the mouse-down point, but the overview wants steps. Totals
    // of 10 and then 25 pixels become moves of 10 and 15.
    const double dx = (double) near (e.position.x - e.mouseDownPosition.x);
    if (overview != nullptr)
        overview->moveDeltaPixels (dx - lastPanDx, true);
    lastPanDx = dx;
}

// Grabs are cleared before the zone is tested, so a zone that vanished during a drag leaves none
// behind.
void MappingDialogWaveComponent::mouseUp (const juce::MouseEvent& e)
{
    if (provider == nullptr)
        return;
    const auto held = holdEdited();
    startGrabbed = endGrabbed = loopStartGrabbed = loopEndGrabbed = attackGrabbed = releaseGrabbed = false;
    auto* m = held.get();
    if (m == nullptr)
        return;
    const bool unmoved = e.position.x == (float) near (e.mouseDownPosition.x) &&
                         e.position.y == (float) near (e.mouseDownPosition.y);
    // A click without movement plays the zone from the clicked frame. In slice mode the same click
    // has already made a cut, so it stays silent.
    if (! sliceButton.getToggleState() && unmoved && m->length > 0)
        provider->playSample (m, pixelToFrame ((int) e.position.x));
    repaintPending = true;
}

void MappingDialogWaveComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (provider == nullptr || overview == nullptr)
        return;
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr || m->length <= 0)
        return;
    // The stronger axis decides: vertical movement zooms by 5 percent around the pointer, anything
    // else pans. A horizontal delta of 0.05 moves the view by 50 pixels.
    if (std::abs (wheel.deltaY) > std::abs (wheel.deltaX))
        overview->zoom (wheel.deltaY > 0.0f ? 0.95 : 1.05, (int) e.position.x);
    else
        overview->moveDeltaPixels ((double) wheel.deltaX * 1000.0, true);
    repaintPending = true;
}

//==============================================================================
void MappingDialogWaveComponent::buttonClicked (juce::Button* button)
{
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr)
        return;
    repaintPending = true;

    // Handled before the toggle test below, because the provider has to hear about switching off
    // as well as on.
    if (button == &midiMapSelectButton)
    {
        provider->selectMapByMidi (button->getToggleState());
        return;
    }
    // Other buttons act only while their toggle is on. Slice, snap and loop link match no branch
    // further down; their toggle states are read by the mouse handlers and by paint.
    if (! button->getToggleState() || overview == nullptr)
        return;

    // References into the overview, so the assignments below change the shared view directly.
    auto& vs = overview->viewStart;
    auto& ve = overview->viewEnd;
    const int len = m->length;
    if (button == &zoomInButton || button == &zoomOutButton)
    {
        // A quarter of the view is taken off or added at each side. Zooming in turns 0..1000 into
        // 250..750; zooming out from there adds 125 at each side and gives 125..875. The view is
        // at least 50 frames wide until the sample's own length limits it.
        const int q = (int) ((double) (ve - vs) * 0.25);
        int w = 0;
        if (button == &zoomInButton)
        {
            vs += q;
            w = juce::jmax (ve - q - vs, 50);
        }
        else
        {
            vs -= q;
            w = juce::jmax (ve + q - vs, 50);
        }
        ve = vs + w;
        // The low edge is corrected first, keeping the width, then the high edge. Zooming out from
        // 0..1000 in a sample of 1000 frames gives -250 with width 1500, then 0..1500, and finally
        // 0..1000.
        if (vs < 0)
        {
            vs = 0;
            ve = w;
        }
        if (ve > len)
        {
            vs = juce::jmax (0, len - w);
            ve = len;
        }
        // The zone stores the zoomed range as well as the overview.
        m->viewStart = vs;
        m->viewEnd = ve;
    }
    else if (button == &zoomWholeButton)
    {
        vs = 0;
        ve = len;
    }
    else if (button == &gainUpButton || button == &gainDownButton)
    {
        verticalZoom *= button == &gainUpButton ? 2.0f : 0.5f;
        // Doubling from 1 gives 2, 4, 8 and then 10 by the limit; halving from 10 gives 5, 2.5,
        // 1.25 and 1. A zone without audio stays at 1.
        verticalZoom = len > 0 ? juce::jlimit (1.0f, 10.0f, verticalZoom) : 1.0f;
    }
    else if (button == &gainResetButton)
        verticalZoom = 1.0f;
}

// Gathers the repaint requests of the handlers into at most one repaint per tick. It also notices
// markers that were changed elsewhere, since other parts of the editor write to the same zone
// without telling this component.
void MappingDialogWaveComponent::timerCallback()
{
    if (provider == nullptr)
        return;
    const auto held = holdEdited();
    auto* m = held.get();
    // Repaints without waiting for a request, so that paint can replace the old wave once the zone
    // is gone.
    if (m == nullptr)
    {
        repaint();
        return;
    }
    // repaintPending is left set here, so the request is served by a later tick.
    if (! provider->canEditSample (m))
        return;
    // Runs before the repaint tests, so play positions are updated even when the wave itself has
    // not changed.
    if (overview != nullptr)
        playPositions->updatePositions (m, overview->viewStart, overview->viewEnd);
    if (m->length > 0 && (m->startsample != markerCache.startsample || m->endsample != markerCache.endsample ||
                          m->loopstartsample != markerCache.loopstartsample || m->loopendsample != markerCache.loopendsample))
    {
        markerCache.startsample = m->startsample;
        markerCache.endsample = m->endsample;
        markerCache.loopstartsample = m->loopstartsample;
        markerCache.loopendsample = m->loopendsample;
        repaintPending = true;
    }
    if (! repaintPending)
    {
        // The overview's flag is read and cleared only when nothing else asked for a repaint. If
        // both are set, the flag causes one more repaint on the next tick.
        if (overview == nullptr || ! overview->overviewChanged)
            return;
        overview->overviewChanged = false;
    }
    repaintPending = false;
    repaint();
    if (overview != nullptr)
        overview->repaint();
}

//==============================================================================
bool MappingDialogWaveComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    if (provider == nullptr)
        return false;
    const auto held = holdEdited();
    auto* m = held.get();
    return m != nullptr && ! m->slice;
}

bool MappingDialogWaveComponent::isInterestedInDragSource (const SourceDetails&) { return isInterestedInFileDrag ({}); }
bool MappingDialogWaveComponent::isInterestedInTextDrag (const juce::String&) { return isInterestedInFileDrag ({}); }

// Entering with any kind of drag sets dragOver, which makes paint tint the component at the next
// timer repaint.
void MappingDialogWaveComponent::fileDragEnter (const juce::StringArray&, int, int) { dragOver = repaintPending = true; }
void MappingDialogWaveComponent::itemDragEnter (const SourceDetails&) { dragOver = repaintPending = true; }
void MappingDialogWaveComponent::textDragEnter (const juce::String&, int, int) { dragOver = repaintPending = true; }

void MappingDialogWaveComponent::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaintPending = true;
}

void MappingDialogWaveComponent::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaintPending = true;
}

void MappingDialogWaveComponent::textDragExit (const juce::String&)
{
    dragOver = false;
    repaintPending = true;
}

// Shared by file and item drops. The hold ends with the inner block, so the provider is called
// without it.
void MappingDialogWaveComponent::dropPath (const juce::String& path)
{
    if (provider == nullptr)
        return;
    MappedSample* m = nullptr;
    {
        const auto held = holdEdited();
        m = held.get();
        if (m == nullptr)
            return;
    }
    // The provider clears the zone's built-in wave flag once it takes the
    // file; a file it refuses leaves the zone as it was.
    juce::File file (path);
    provider->loadSampleByFile (file, m);
    repaintPending = true;
}

void MappingDialogWaveComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    if (files.isEmpty())
        return;
    // Only the first file is used, as the editor shows a single zone.
    dropPath (files[0]);
}

void MappingDialogWaveComponent::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (startsLikeAPath (text))
    {
        dragOver = false;
        dropPath (text);
    }
}

// Dropped text is passed on as XML together with the zone's root key. The key is read while the
// zone is held. The 60 is only an initial value: without a zone nothing is loaded, so it never
// reaches the provider.
void MappingDialogWaveComponent::textDropped (const juce::String& text, int, int)
{
    if (provider != nullptr)
    {
        MappedSample* m = nullptr;
        int key = 60;
        {
            const auto held = holdEdited();
            m = held.get();
            if (m != nullptr)
                key = m->rootkey;
        }
        if (m != nullptr)
            provider->loadSampleByVstXml (text, key, m);
    }
    dragOver = false;
    repaintPending = true;
}

//==============================================================================
void MappingDialogWaveComponent::showText (juce::Graphics& g, const juce::String& line1, const juce::String& line2)
{
    const int W = getWidth(), H = getHeight();
    g.setColour (colourOf (KivColourIds::text));
    g.setFont (juce::Font (KivDefaultFont, 20.0f, juce::Font::bold));
    g.drawText (line1, 0, 0, W, H, juce::Justification::centred, false);
    g.setFont (juce::Font (KivDefaultFont, 16.0f, juce::Font::bold));
    // The same full-size box moved down by 24 pixels puts the second line just under the centred
    // first one.
    g.drawText (line2, 0, 24, W, H, juce::Justification::centred, false);
}

// Expects an open path that starts on the middle line, and changes it. With mirror set the path
// holds peak heights above the middle, so a flipped copy supplies the lower half: at a height of
// 320, y 100 also appears at 220. Otherwise the path is a signed curve that is stroked and lightly
// filled.
void MappingDialogWaveComponent::drawShape (juce::Graphics& g, juce::Path& path, float endX, juce::Colour colour, bool mirror)
{
    const float mid = (float) (getHeight() / 2);
    g.setColour (colour);
    if (mirror)
    {
        path.lineTo (endX, mid);
        auto flipped = path;
        flipped.applyTransform (juce::AffineTransform::verticalFlip ((float) getHeight()));
        path.closeSubPath();
        flipped.closeSubPath();
        g.fillPath (path);
        g.fillPath (flipped);
        return;
    }
    // The stroke comes before the line back to the middle is added; the other way round that
    // closing edge would be drawn as part of the wave.
    g.strokePath (path, juce::PathStrokeType (1.0f));
    path.lineTo (endX, mid);
    g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
    g.fillPath (path);
}

// isInsideMarker tests this same box, so the label and its clickable area must be changed
// together.
void MappingDialogWaveComponent::drawTextVertical (juce::Graphics& g, const juce::String& text, int x, bool isLoopMarker,
                                                   bool isEndMarker)
{
    const int H = getHeight();
    const juce::Rectangle<int> box (x + (isEndMarker ? -20 : 1), H - (isLoopMarker ? 74 : 37), 20, 35);
    g.setColour (colourOf (KivColourIds::text).withAlpha ((juce::uint8) 0x80));
    g.fillRect (box);
    juce::Graphics::ScopedSaveState state (g);
    // Turning by -90 degrees and moving the origin to the box's lower left corner makes the 35 by
    // 20 text area cover the 20 by 35 box, reading upwards.
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                        .translated ((float) box.getX(), (float) box.getBottom()));
    g.setColour (colourOf (KivColourIds::background));
    g.setFont (juce::Font (KivDefaultFont, 13.0f, juce::Font::bold));
    g.drawText (text, 0, 0, 35, 20, juce::Justification::centred, false);
}

void MappingDialogWaveComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float mid = (float) (H / 2);
    const auto waveBackground = colourOf (KivColourIds::waveformBackground);
    const auto text = colourOf (KivColourIds::text);
    const auto background = colourOf (KivColourIds::background);
    const auto wave = colourOf (KivColourIds::waveform);

    g.fillAll (waveBackground);
    // These texts are drawn in place of the wave and end the paint early. Past the checks on
    // loading, length, sampleData and overview, the code below can use all of them without testing
    // again.
    if (currentMapping == nullptr || provider == nullptr)
    {
        showText (g, "No Mapping Available", "");
        return;
    }
    const auto held = holdEdited();
    auto* m = held.get();
    if (m == nullptr)
        return;
    if (m->loading)
    {
        showText (g, "LOADING...", m->url);
        return;
    }
    if (m->length == 0 || m->sampleData == nullptr || overview == nullptr)
    {
        if (m->url.isEmpty())
            showText (g, "NO SAMPLE", "");
        else
            showText (g, juce::File::createFileWithoutCheckingPath (m->url).getFileName(), m->statusText);
        return;
    }

    // Keeps markers at the right edge visible. In a view of 0..100000 at width 800, an end marker
    // on frame 100000 lands on pixel 800, just outside, and is moved to 799. Start markers never
    // go beyond the last column, while end markers further out stop at W + 40.
    auto limitMarker = [W] (int x, bool isEnd)
    {
        x = juce::jmin (x, W + 40);
        if (isEnd && x == W)
            x = W - 1;
        if (! isEnd)
            x = juce::jmin (x, W - 1);
        return x;
    };
    const int a = limitMarker (frameToPixel (m->startsample), false), b = limitMarker (frameToPixel (m->endsample), true);
    const int la = limitMarker (frameToPixel (m->loopstartsample), false),
              lb = limitMarker (frameToPixel (m->loopendsample), true);

    g.setColour (dragOver ? waveBackground.interpolatedWith (text, 0.5f) : waveBackground);
    g.fillRect (a, 0, b - a, H);

    if (m->loopenabled && lb > la)
    {
        auto loopColour = waveBackground;
        // A background that is already close to full brightness has no room to get brighter, so it
        // is darkened first to keep the loop area distinct.
        if (loopColour.getBrightness() + 0.023f > 1.0f)
            loopColour = loopColour.darker (0.977f);
        g.setColour (loopColour.brighter (0.023f));
        g.fillRect (la, 0, lb - la, H);
    }

    // The traces, all built in one pass over the columns.
    {
        const int viewStart = overview->viewStart;
        // Frames per pixel column. This value also selects between drawing single samples and
        // drawing peaks.
        const double spc = std::abs ((double) (overview->viewEnd - viewStart - 1)) / (double) juce::jmax (1, W);
        // Pixels for a sample value of 1: at height 320, with scale factor and zoom both 1, that
        // is 96, which leaves space above and below the trace.
        const float A = (float) H * 0.5f * 0.6f * m->viewScaleFactor * verticalZoom;
        // At most 40 entries are scanned per column, so the cost of a repaint depends on the width
        // and not on how much audio is in view.
        const int n = (int) juce::jmin (spc, 40.0);
        const float* audio = m->sampleData->getAudio();
        const int lastIndex = 2 * m->length - 1;
        const float D = (float) (m->endsample - m->startsample);
        // Previews the fades in the trace. With start 1000, end 5000 and both fades 0.25, frame
        // 1500 gets 500 / 1000 = 0.5; for frame 4500 u is 500, which also gives 0.5. Frames
        // outside the start-end range keep full height. A fade of zero never reaches its division.
        auto fade = [m, D] (int r)
        {
            if (m->attack == 0.0f && m->release == 0.0f)
                return 1.0f;
            const int sinceStart = r - m->startsample;
            if (sinceStart >= 0 && (float) sinceStart < m->attack * D)
                return (float) sinceStart / (m->attack * D);
            if (r < m->endsample)
            {
                const int u = (int) (m->release * D - D + (float) sinceStart);
                if (u > 0)
                    return 1.0f - (float) u / (m->release * D);
            }
            return 1.0f;
        };

        // One path per channel for the whole view, the start-end range and the loop. Each begins
        // on the middle line at its left edge, as drawShape expects.
        juce::Path full[2], range[2], loop[2];
        for (auto& p : full)
            p.startNewSubPath (0.0f, mid);
        for (auto& p : range)
            p.startNewSubPath ((float) a, mid);
        // The loop start may lie after the loop end, so the columns are tested against the ordered
        // pair.
        const int loopLo = juce::jmin (la, lb), loopHi = juce::jmax (la, lb);
        for (auto& p : loop)
            p.startNewSubPath ((float) loopLo, mid);

        for (int i = 0; i < W; ++i)
        {
            const int r = (int) ((double) viewStart + (double) i * spc + 0.5);
            float values[2] {};
            // Zoomed in, a column shows the signed values of one frame, stored as two neighbouring
            // entries, one per channel. Zoomed out, it shows the largest magnitude among the
            // scanned entries.
            if (spc < 20.0)
            {
                const int index = juce::jlimit (0, 2 * m->length, 2 * r);
                values[0] = audio[index];
                values[1] = audio[juce::jmin (index + 1, 2 * m->length)];
            }
            else
            {
                for (int c = 0; c < 2; ++c)
                    for (int k = 2 * r + c; k < 2 * r + c + n && k <= lastIndex; ++k)
                        if (k >= 0)
                            values[c] = juce::jmax (values[c], std::abs (audio[k]));
            }
            const float g0 = fade (r);
            for (int c = 0; c < 2; ++c)
            {
                // Positive values go upwards: at height 320, a value of 0.5 with 96 pixels per
                // unit and no fade gives y = 160 - 48 = 112.
                const float y = mid - (float) (int) (values[c] * A * g0);
                full[c].lineTo ((float) i, y);
                if (i > a && i < b)
                    range[c].lineTo ((float) i, y);
                if (m->loopenabled && i > loopLo && i < loopHi)
                    loop[c].lineTo ((float) i, y);
            }
        }

        // Must use the same limit of 20 as the loop above: magnitudes need the flipped half, while
        // signed values already reach both sides.
        const bool mirror = spc >= 20.0;
        const auto c1 = wave.interpolatedWith (background, 0.4f);
        // Drawn from back to front: the whole view very faint, then the start-end range, then the
        // loop on top.
        drawShape (g, full[0], (float) W, c1.withAlpha ((juce::uint8) 0x1a), mirror);
        drawShape (g, full[1], (float) W, c1.withAlpha ((juce::uint8) 0x1a), mirror);
        drawShape (g, range[0], (float) b, c1.darker (0.1f).withAlpha ((juce::uint8) 0xcc), mirror);
        drawShape (g, range[1], (float) b, c1.withAlpha ((juce::uint8) 0xcc), mirror);
        if (m->loopenabled)
        {
            drawShape (g, loop[0], (float) loopHi, wave.darker (0.1f).withAlpha ((juce::uint8) 0x99), mirror);
            drawShape (g, loop[1], (float) loopHi, wave.withAlpha ((juce::uint8) 0x99), mirror);
        }
    }

    g.setColour (startGrabbed || endGrabbed ? text : text.withAlpha ((juce::uint8) 0xb2));
    g.fillRect (a, 2, 1, H - 4);
    g.fillRect (b, 2, 1, H - 4);
    drawTextVertical (g, "S", a, false, false);
    drawTextVertical (g, "E", b, false, true);

    // mouseMove sets the column, and -1 means no cut is possible there.
    if (sliceButton.getToggleState() && sliceHoverX > 0)
    {
        g.setColour (juce::Colour (0xffff0000u));
        g.fillRect (sliceHoverX, 2, 1, H - 4);
    }

    if (m->loopenabled)
    {
        g.setColour (loopStartGrabbed || loopEndGrabbed ? text : text.withAlpha ((juce::uint8) 0x80));
        g.fillRect (la, 2, 1, H - 4);
        g.fillRect (lb, 2, 1, H - 4);
        drawTextVertical (g, "L S", la, true, false);
        drawTextVertical (g, "L E", lb, true, true);

        // Taken without the right-hand limit, so the crossfade keeps its proportion when the loop
        // runs out of view. A loop from pixel 200 to 600 with a fade of 0.25 gives ramps 100
        // pixels wide.
        const int xs = frameToPixel (m->loopstartsample), xe = frameToPixel (m->loopendsample);
        const float w = (float) (int) ((float) (xe - xs) * m->fadeinsamples);
        const float xlo = (float) juce::jmin (la, lb), xhi = (float) juce::jmax (la, lb);
        float s1 = w, s2 = w;
        // Each ramp rises towards its marker, and a positive width puts it on the marker's left. A
        // forward loop has both ramps on the left and a reversed one has them on the right. In
        // ping-pong mode the lower marker's ramp lies to its left and the upper one's to its
        // right, so both are outside the loop, whichever marker comes first.
        if (m->pingpongloop)
        {
            s1 = lb > la ? w : -w;
            s2 = -s1;
        }
        else if (m->reverse)
            s1 = s2 = -w;
        g.setColour (text.withAlpha ((juce::uint8) 0x1a));
        juce::Path triangles;
        triangles.addTriangle (xlo - s1, mid, xlo, 2.0f, xlo, mid);
        triangles.addTriangle (xhi - s2, mid, xhi, 2.0f, xhi, mid);
        g.fillPath (triangles);
    }

    if (m->slice)
    {
        juce::Array<MappedSample*> group;
        provider->getMappedSamplesOfSliceGroup (m, group);
        // Slices may lie far outside the view; the limits keep their lines and the band within 40
        // pixels of the component.
        auto limited = [W] (int x)
        {
            return juce::jlimit (-40, W + 40, x);
        };
        for (auto* slice : group)
        {
            const int xs = limited (frameToPixel (slice->startsample)), xe = limited (frameToPixel (slice->endsample));
            // Other slices of the group show only a start and an end line, in two colours. The
            // current one gets the labelled band at the bottom instead.
            if (slice != m)
            {
                g.setColour (juce::Colour (0xcc6464ffu));
                g.fillRect (xs, 2, 1, H - 4);
                g.setColour (juce::Colour (0xccff6464u));
                g.fillRect (xe, 2, 1, H - 4);
                continue;
            }
            const juce::Rectangle<int> band (xs, H - 12, xe - xs, 12);
            g.setColour (colourOf (KivColourIds::sliderArc).withAlpha ((juce::uint8) 0x80));
            g.fillRect (band);
            g.setColour (background.withAlpha ((juce::uint8) 0x80));
            g.setFont (juce::Font (KivDefaultFont, 12.0f, juce::Font::bold));
            g.drawText ("SLICE", band, juce::Justification::centred, false);
        }
    }

    {
        const float D = (float) (m->endsample - m->startsample);
        auto limited = [W] (int x)
        {
            return (float) juce::jlimit (-40, W + 40, x);
        };
        // The same fade positions as in isOnFadeHandle, so the squares appear where they can be
        // grabbed. The squares are centred on y 80, the height at which the envelope line runs
        // between them.
        const float xa = limited (frameToPixel ((int) ((float) m->startsample + m->attack * D)));
        const float xr = limited (frameToPixel ((int) ((float) m->endsample - m->release * D)));
        g.setColour (text);
        g.fillRect (xa - 6.0f, 74.0f, 12.0f, 12.0f);
        g.fillRect (xr - 6.0f, 74.0f, 12.0f, 12.0f);
        juce::Path envelope;
        envelope.startNewSubPath ((float) frameToPixel (m->startsample), mid);
        envelope.lineTo (xa, 80.0f);
        envelope.lineTo (xr, 80.0f);
        envelope.lineTo ((float) frameToPixel (m->endsample), mid);
        g.setColour (text.withAlpha ((juce::uint8) 0xb2));
        g.strokePath (envelope, juce::PathStrokeType (1.2f));
    }

    g.setColour (text.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (0, H / 2, W, 1);

    g.setColour (text);
    g.setFont (juce::Font (KivDefaultFont, 12.0f, juce::Font::bold));
    // The read-outs fill two rows between x 170 and 385, to the right of the MIDI export button,
    // which the parent view places at 10 to 150.
    auto readOut = [&g] (const juce::String& label, int labelX, int labelWidth, int valueX, int y, int value)
    {
        g.drawFittedText (label, labelX, y, labelWidth, 12, juce::Justification::centredLeft, 1);
        g.drawText (juce::String (value), valueX, y, 50, 12, juce::Justification::centredRight, false);
    };
    readOut ("START:", 170, 50, 200, 8, m->startsample);
    readOut ("END:", 170, 50, 200, 20, m->endsample);
    readOut ("LOOP START:", 270, 60, 335, 8, m->loopstartsample);
    readOut ("LOOP END:", 270, 60, 335, 20, m->loopendsample);

    // Painted last so that the tint covers the wave, markers and text alike while something is
    // dragged over.
    if (dragOver)
        g.fillAll (text.withAlpha ((juce::uint8) 0x33));
}
