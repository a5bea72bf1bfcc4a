/*
 * Draws one layer's zones over a small keyboard and turns mouse, menu and drop input into
 * selection changes, zone edits and new zones. A press refreshes the press-time values in the
 * selection records, and a drag adds the total pointer offset to those values and writes the
 * result straight into the live zones, then tells the view through rowChanged. Zones are found by
 * index, so code that works on the returned pointers holds the sampleLoader lock for as long as it
 * uses them. Note callbacks, drag moves and some presses only raise repaintPending, which the
 * timer turns into a repaint.
 */
#include "ui/mapping/MappingDialogKeyComponent.h"
#include "core/KivStateXml.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "core/ParamIndex.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/mapping/IMappingRowChanged.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;

// Pixel offsets are rounded here before they are scaled; the later casts to int truncate towards
// zero instead.
int near (float v) { return juce::roundToInt (v); }

// Start first, each bound against the zone's current other bound.
void applyVelocityRule (MappedSample& m, int start, int end)
{
    // The start gives way first, to ten below the end the zone has now, and the end is then kept
    // ten above the new start. With a current end of 127, a request for 120..125 gives start 117
    // and then end 127. Swapping the two lines would test the end against the old start.
    m.velocitystart = juce::jlimit (0, 127, juce::jmin (start, m.velocityend - 10));
    m.velocityend = juce::jlimit (0, 127, juce::jmax (end, m.velocitystart + 10));
}

// Tells a dragged path from other item descriptions by its first character alone; whether the file
// exists is not looked at here.
bool startsLikeAPath (const juce::String& text) { return text.startsWith ("~") || text.startsWith ("/"); }
} // namespace

// The index is what later lookups go by, while the copied numbers are the fixed base that a drag
// adds its offset to. No pointer to the zone is kept, so a record can outlive it.
void SelectedMappingInfo::takeFrom (const MappedSample& zone, int index)
{
    mappingIndex = index;
    lowKey = zone.lowkey;
    highKey = zone.highkey;
    rootKey = zone.rootkey;
    velocityStart = zone.velocitystart;
    velocityEnd = zone.velocityend;
    mapping.lowkey = zone.lowkey;
    mapping.highkey = zone.highkey;
    applyVelocityRule (mapping, zone.velocitystart, zone.velocityend);
}

//==============================================================================
MappingDialogKeyComponent::MappingDialogKeyComponent() : selection (std::make_unique<juce::Array<SelectedMappingInfo>>()) {}

MappingDialogKeyComponent::~MappingDialogKeyComponent()
{
    // The keyboard state holds a pointer to this listener, so it has to be taken off before the
    // object goes.
    if (keyboardState != nullptr)
        keyboardState->removeListener (this);
    stopTimer();
}

void MappingDialogKeyComponent::initialize (IMappingRowChanged* view, int layerIndex, KivCore* processor)
{
    rowChanged = view;
    // The limit keeps the layer usable as an index for the calls that take it later, whatever the
    // view passes in.
    layer = juce::jlimit (0, 3, layerIndex);
    core = processor;
    keyboardState = view != nullptr ? view->getKeyboardState() : nullptr;
    if (keyboardState != nullptr)
        keyboardState->addListener (this);
    startTimer (200);
    keyboardHeight = 40;
    // An opaque component must cover its whole area itself, which is why paint fills the
    // background before its early return for a null core.
    setOpaque (true);
    setVisible (true);
}

//==============================================================================
MappedSample* MappingDialogKeyComponent::lookUp (int index) const
{
    if (core == nullptr || index < 0)
        return nullptr;
    // The holder returned by holdMapping is a temporary that ends with this statement, so the raw
    // pointer does not keep the zone alive. The caller must hold the sampleLoader lock while using
    // it, and must expect null, as for a negative index.
    return core->getAudioDataLoader()->holdMapping (layer, index).get();
}

int MappingDialogKeyComponent::numZones() const
{
    if (core == nullptr)
        return 0;
    return core->getAudioDataLoader()->sampleDataContainer->getNumMappings (layer);
}

bool MappingDialogKeyComponent::isIndexSelected (int index) const
{
    for (auto& record : *selection)
        if (record.mappingIndex == index)
            return true;
    return false;
}

void MappingDialogKeyComponent::addToSelection (MappedSample& zone, int index)
{
    SelectedMappingInfo record;
    record.takeFrom (zone, index);
    selection->add (record);
}

// The result runs parallel to the selection, so an index that no longer yields a zone leaves a
// null entry in it. Callers have to test each pointer.
juce::Array<MappedSample*> MappingDialogKeyComponent::getSelectedMappings()
{
    juce::Array<MappedSample*> result;
    for (auto& record : *selection)
        result.add (lookUp (record.mappingIndex));
    return result;
}

// The record at position 0 is the leading zone: its root key is set on the strip, its edges can be
// dragged, and paint gives it the side tabs. Removing it from the selection makes the next record
// the leading one.
MappedSample* MappingDialogKeyComponent::getFirstMappedSample()
{
    return selection->isEmpty() ? nullptr : lookUp (selection->getReference (0).mappingIndex);
}

// Velocity 127 lies at y 0 and velocity 0 at the top of the 40-pixel strip. In a component 294
// pixels high the grid has 254, so velocity 64 gives 254 - 128 = 126.
float MappingDialogKeyComponent::velocityToY (int velocity) const
{
    const float gH = (float) (getHeight() - 40);
    return gH - (float) velocity / 127.0f * gH;
}

// The width spans the distance between the two keys plus a fixed 8 pixels, so a zone on a single
// key can still be seen and hit. At 1024 pixels a key is 8 wide: zone 60..62 starts at 481 and is
// 24 wide. The abs keeps the height positive even with the velocities reversed.
juce::Rectangle<float> MappingDialogKeyComponent::getZoneRectangle (const MappedSample& zone) const
{
    const float kw = keyWidth();
    const float y = velocityToY (zone.velocityend);
    return { (float) zone.lowkey * kw + 1.0f, y, (float) (zone.highkey - zone.lowkey) * kw + 8.0f,
             std::abs (velocityToY (zone.velocitystart) - y) + 1.0f };
}

// Zones are tried in list order, so where several overlap the one with the lowest index is
// returned.
MappedSample* MappingDialogKeyComponent::getMapping (int x, int y)
{
    const int count = numZones();
    for (int i = 0; i < count; ++i)
        if (auto* zone = lookUp (i))
            if (contains (getZoneRectangle (*zone), (float) x, (float) y))
                return zone;
    return nullptr;
}

bool MappingDialogKeyComponent::isSelectedMapping (int x, int y)
{
    for (auto* zone : getSelectedMappings())
        if (zone != nullptr && contains (getZoneRectangle (*zone), (float) x, (float) y))
            return true;
    return false;
}

MappingDialogKeyComponent::Edge MappingDialogKeyComponent::edgeAt (juce::Rectangle<float> r, int low, int high, float px,
                                                                   float py) const
{
    // The top and bottom bands reach 5 pixels to either side of their edge and are tested before
    // the sides, so they win at the corners. On a very low zone where both bands overlap, the top
    // wins.
    const bool insideX = r.getX() <= px && px < r.getRight();
    if (r.getY() - 5.0f <= py && py < r.getY() + 5.0f && insideX)
        return Edge::top;
    if (r.getBottom() - 5.0f <= py && py < r.getBottom() + 5.0f && insideX)
        return Edge::bottom;
    // The side handles exist only in the lower half, where paint draws the tabs, and they are
    // measured in keys, not pixels. For zone 60..64 the left one lies between 58 and 60.25 and the
    // right one between 64.75 and 67, so both reach outside the rectangle.
    if (r.getY() + r.getHeight() * 0.5f <= py && py <= r.getBottom())
    {
        const float kx = keyAt (px);
        if ((float) low - 2.0f < kx && kx < (float) low + 0.25f)
            return Edge::left;
        if ((float) high + 1.0f - 0.25f < kx && kx < (float) high + 3.0f)
            return Edge::right;
    }
    return Edge::none;
}

int MappingDialogKeyComponent::layerTranspose() const
{
    if (core == nullptr)
        return 0;
    return (int) core->getParamHelper()->shapedValues[ParamIndex::layertransposea + ParamLayout::layerOffset (layer)];
}

//==============================================================================
void MappingDialogKeyComponent::mouseMove (const juce::MouseEvent& e)
{
    if (core == nullptr)
        return;
    // Zones found here stay alive while the handler uses them.
    const Lock held (core->getAudioDataLoader()->sampleLoader->lock);
    const float px = e.position.x, py = e.position.y;
    const float H = (float) getHeight();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    // The root-key strip keeps the normal cursor, because a press there sets the root key even
    // where a handle reaches down into it.
    if (H - 40.0f < py && py < H - 30.0f)
        return;

    if (auto* first = getFirstMappedSample())
    {
        const auto edge = edgeAt (getZoneRectangle (*first), first->lowkey, first->highkey, px, py);
        if (edge == Edge::top || edge == Edge::bottom)
        {
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            return;
        }
        if (edge != Edge::none)
        {
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            return;
        }
    }
    if (isSelectedMapping ((int) px, (int) py))
        setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void MappingDialogKeyComponent::selectAll()
{
    selection->clear();
    const int count = numZones();
    for (int i = 0; i < count; ++i)
        if (auto* zone = lookUp (i))
            addToSelection (*zone, i);
}

// The menu answers after mouseDown has returned and released its lock, so the lock is taken afresh
// here. A dismissed menu gives 0, which matches neither branch and changes nothing.
void MappingDialogKeyComponent::handleMenuResult (int result)
{
    if (core == nullptr)
        return;
    // Zones found here stay alive while the handler uses them.
    const Lock held (core->getAudioDataLoader()->sampleLoader->lock);
    if (result == 1)
    {
        selectAll();
        // On an empty layer the leading zone is null, the same value the view receives when a
        // press on empty ground clears the selection.
        if (rowChanged != nullptr)
            rowChanged->valueChanged (getFirstMappedSample());
        repaint();
    }
    else if (result == 2)
    {
        selection->clear();
        repaint();
    }
}

void MappingDialogKeyComponent::mouseDown (const juce::MouseEvent& e)
{
    if (core == nullptr)
        return;
    // Zones found here stay alive while the handler uses them.
    const Lock held (core->getAudioDataLoader()->sampleLoader->lock);
    const float px = e.position.x, py = e.position.y;
    const float H = (float) getHeight();

    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Select all");
        menu.addItem (2, "Deselect all");
        // The component can be deleted while the menu is still open, so the callback holds a
        // SafePointer, which turns null in that case, in place of a plain this.
        juce::Component::SafePointer<MappingDialogKeyComponent> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [safe] (int result)
                            {
                                if (safe != nullptr)
                                    safe->handleMenuResult (result);
                            });
        return;
    }

    // With shift or ctrl a press toggles one zone and leaves the others selected. An added zone
    // goes to the end, so the leading zone stays the same unless it is the one removed.
    if (e.mods.isShiftDown() || e.mods.isCtrlDown())
    {
        auto* zone = getMapping ((int) px, (int) py);
        if (zone == nullptr)
            return;
        const int index = core->getAudioDataLoader()->sampleLoader->getMappedSampleIndex (layer, *zone);
        bool removed = false;
        for (int i = selection->size(); --i >= 0;)
            if (selection->getReference (i).mappingIndex == index)
            {
                selection->remove (i);
                removed = true;
                break;
            }
        if (! removed)
            addToSelection (*zone, index);
        repaint();
        return;
    }

    // Every press takes the zones' present values as the new base for a drag. They may have
    // changed since the zone was selected, by an earlier drag or by an edit elsewhere, and a drag
    // from old values would make the zone jump back.
    for (auto& record : *selection)
        if (auto* zone = lookUp (record.mappingIndex))
        {
            record.lowKey = zone->lowkey;
            record.highKey = zone->highkey;
            record.rootKey = zone->rootkey;
            record.velocityStart = zone->velocitystart;
            record.velocityEnd = zone->velocityend;
            record.mapping.lowkey = zone->lowkey;
            record.mapping.highkey = zone->highkey;
            applyVelocityRule (record.mapping, zone->velocitystart, zone->velocityend);
        }

    rubberBand = false;
    auto* first = getFirstMappedSample();
    const float kx = keyAt (px);

    if (H - 40.0f < py && py < H - 30.0f && first != nullptr)
    {
        first->rootkey = (int) kx;
        if (rowChanged != nullptr)
            rowChanged->valueChanged (first);
        repaintPending = true;
        return;
    }

    // The height of the press sets the velocity: 1.0 at the top of the 30-pixel keys, 0.5 in the
    // middle, close to 0 at the bottom. The note is remembered because mouseUp has to release this
    // one, even if the pointer has moved to another key by then.
    if (py > H - 30.0f)
    {
        playedNote = (int) kx;
        if (keyboardState != nullptr && playedNote >= 0 && playedNote <= 127)
        {
            const juce::ScopedLock sl (keyboardState->getLock());
            keyboardState->noteOn (1, playedNote, juce::jlimit (0.0f, 1.0f, 1.0f - (py - (H - 30.0f)) / 30.0f));
        }
        return;
    }

    // The side handles reach beyond the zone's rectangle, so a press on one can miss the zone
    // itself. Returning here keeps the selection for the resize; otherwise the press could select
    // a neighbour or clear everything.
    if (first != nullptr)
    {
        const auto edge = edgeAt (getZoneRectangle (*first), first->lowkey, first->highkey, px, py);
        if (edge == Edge::left || edge == Edge::right)
            return;
    }

    // A press inside a zone that is already selected keeps the whole selection, so that the drag
    // that may follow can move the group.
    if (isSelectedMapping ((int) px, (int) py))
        return;

    // For an unselected zone the record list is left alone here; the view is given the zone
    // through selectedMapping.
    if (auto* zone = getMapping ((int) px, (int) py))
    {
        if (rowChanged != nullptr)
            rowChanged->selectedMapping (zone);
        return;
    }

    // Empty ground was hit: the view is told that no zone is current, the selection is dropped,
    // and further drag events draw a selection band.
    repaintPending = true;
    if (rowChanged != nullptr)
        rowChanged->valueChanged (nullptr);
    selection->clear();
    rubberBand = true;
}

void MappingDialogKeyComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (core == nullptr)
        return;
    // Zones found here stay alive while the handler uses them.
    const Lock held (core->getAudioDataLoader()->sampleLoader->lock);
    const float px = e.position.x, py = e.position.y;
    const float mx = e.mouseDownPosition.x, my = e.mouseDownPosition.y;
    const float W = (float) juce::jmax (1, getWidth()), H = (float) getHeight();
    // The offset in whole keys since the press, truncated towards zero. At a width of 1024, 20
    // pixels make 2.5 keys and count as 2, and -20 pixels count as -2.
    const int d = (int) ((float) near (px - mx) / W * 128.0f);

    // The selection is rebuilt on each event, so zones the band has left drop out again. Only keys
    // count, not velocity, and a zone is taken when its low or high key lies in the band: a band
    // over 50..60 takes 55..70 but not 40..80.
    if (rubberBand)
    {
        bandRect[0] = (float) near (mx);
        bandRect[1] = (float) near (my);
        bandRect[2] = (float) near (px - mx);
        bandRect[3] = (float) near (py - my);
        selection->clear();
        const int kS = (int) ((float) near (mx) / W * 128.0f), kN = (int) (px / W * 128.0f);
        const int lo = juce::jmin (kS, kN), hi = juce::jmax (kS, kN);
        const int count = numZones();
        for (int i = 0; i < count; ++i)
            if (auto* zone = lookUp (i))
                if ((lo <= zone->lowkey && zone->lowkey <= hi) || (lo <= zone->highkey && zone->highkey <= hi))
                    addToSelection (*zone, i);
        if (rowChanged != nullptr)
            rowChanged->valueChanged (getFirstMappedSample());
        repaint();
        return;
    }

    if (H - 40.0f < py && py < H - 30.0f)
        return;

    if (selection->size() >= 2)
    {
        // The move stops where the first zone meets an end of the keyboard,
        // so every zone keeps its width and its root's place in it.
        int lowest = 127, highest = 0;
        for (auto& record : *selection)
            if (lookUp (record.mappingIndex) != nullptr)
            {
                lowest = juce::jmin (lowest, record.lowKey, record.highKey);
                highest = juce::jmax (highest, record.lowKey, record.highKey);
            }
        // Zero always stays within the limits, so an offset of zero moves nothing. With the lowest
        // key at 10 and the highest at 120 the group may move by -10 to 7, and a drag of 20 keys
        // moves it by 7. Velocities are not changed in a group move.
        const int dk = juce::jlimit (juce::jmin (0, -lowest), juce::jmax (0, 127 - highest), d);
        for (auto& record : *selection)
            if (auto* zone = lookUp (record.mappingIndex))
            {
                zone->highkey = juce::jlimit (0, 127, record.highKey + dk);
                zone->rootkey = juce::jlimit (0, 127, record.rootKey + dk);
                zone->lowkey = juce::jlimit (0, 127, juce::jmin (record.lowKey + dk, record.highKey + dk));
            }
        if (rowChanged != nullptr)
            rowChanged->valueChanged (getFirstMappedSample());
        repaint();
        return;
    }

    if (selection->size() != 1)
        return;

    const auto& record = selection->getReference (0);
    auto* zone = lookUp (record.mappingIndex);
    if (zone == nullptr)
        return;

    const int pL = record.lowKey, pH = record.highKey, pR = record.rootKey, pVS = record.velocityStart, pVE = record.velocityEnd;
    // Upward movement counts as positive and is cut to steps of ten. In a grid 254 pixels high, 37
    // pixels up make 18 velocities and so a step of 10; 37 down give -10.
    const int vd = (int) ((float) (int) ((float) -near (py - my) / (H - 40.0f) * 127.0f) / 10.0f) * 10;
    // The handle is found again on each event, from the press position and the press-time record.
    // The live zone moves during the drag, so testing against it could switch from one handle to
    // another halfway.
    const auto pressRect = getZoneRectangle (record.mapping);
    const auto edge = edgeAt (pressRect, pL, pH, mx, my);
    const int pressKey = (int) ((float) near (mx) / W * 128.0f);

    if (edge == Edge::top)
    {
        int end = pVE + vd;
        // Upper edges land on values ending in 9 unless a limit takes over: from 127, two steps
        // down give 107 and then 99.
        end = end - (end % 10) - 1;
        zone->velocityend = juce::jlimit (0, 127, juce::jmax (zone->velocitystart + 10, end));
    }
    else if (edge == Edge::bottom)
    {
        // Lower edges land on multiples of ten, so 45 with one step up gives 55 and then 50. A
        // zone starting at 100 can thus sit on one ending at 99 without sharing a velocity.
        const int start = (pVS + vd) / 10 * 10;
        zone->velocitystart = juce::jlimit (0, 127, juce::jmin (start, zone->velocityend - 10));
    }
    else if (edge == Edge::left)
        zone->lowkey = juce::jlimit (0, 127, juce::jmin (pL + d, zone->highkey));
    else if (edge == Edge::right)
        zone->highkey = juce::jlimit (0, 127, juce::jmax (zone->lowkey, pH + d));
    else if (my <= H - 30.0f && pL <= pressKey && pressKey <= pH)
    {
        // Pushed against an end of the keyboard the zone stops there whole:
        // its width and its root's offset stay as they were at the press.
        const int dk = juce::jlimit (juce::jmin (0, -pL), juce::jmax (0, 127 - pH), d);
        zone->lowkey = juce::jlimit (0, 127, pL + dk);
        zone->highkey = juce::jlimit (0, 127, pH + dk);
        zone->rootkey = juce::jlimit (0, 127, pR + dk);
        // The step is shortened to what fits before the leading edge reaches 0 or 127, and both
        // edges use the same shortened step. A zone at 30..119 pushed up by 10 moves by 8, to
        // 38..127.
        const int shift = vd >= 0 ? juce::jmin (vd, 127 - pVE) : juce::jmax (vd, -pVS);
        zone->velocitystart = juce::jlimit (0, 127, juce::jmin (pVS + shift, zone->velocityend - 10));
        zone->velocityend = juce::jlimit (0, 127, juce::jmax (zone->velocitystart + 10, pVE + shift));
    }
    else
        return;

    if (rowChanged != nullptr)
        rowChanged->valueChanged (zone);
    repaint();
}

void MappingDialogKeyComponent::mouseUp (const juce::MouseEvent& e)
{
    // A non-zero band width also serves as the sign that a band is on screen, here and in paint,
    // so clearing the array is what removes it.
    if (bandRect[2] != 0.0f)
    {
        std::fill (std::begin (bandRect), std::end (bandRect), 0.0f);
        repaintPending = true;
    }
    if (e.mouseDownPosition.y > (float) getHeight() - 30.0f && keyboardState != nullptr)
    {
        const juce::ScopedLock sl (keyboardState->getLock());
        // The note may have been ended by other input in the meantime, or never started, so it is
        // released only if it still sounds on channel 1.
        if (playedNote >= 0 && playedNote <= 127 && keyboardState->isNoteOn (1, playedNote))
            keyboardState->noteOff (1, playedNote, 0.0f);
    }
}

//==============================================================================
void MappingDialogKeyComponent::timerCallback()
{
    // Reading and clearing in one atomic step means a request arriving from another thread just
    // afterwards stays set for the next tick. Many notes between two ticks cost a single repaint.
    if (repaintPending.exchange (false))
        repaint();
}

// The key marked is the played note moved by the layer's transpose, with results beyond the
// keyboard gathered on key 0 or 127. repaint belongs to the message thread, so only the flag is
// raised here.
void MappingDialogKeyComponent::handleNoteOn (KivMidiKeyboardState*, int, int note, float)
{
    heldNotes[juce::jlimit (0, 127, note + layerTranspose())] = 1;
    repaintPending = true;
}

void MappingDialogKeyComponent::handleNoteOff (KivMidiKeyboardState*, int, int note, float)
{
    heldNotes[juce::jlimit (0, 127, note + layerTranspose())] = 0;
    repaintPending = true;
}

//==============================================================================
bool MappingDialogKeyComponent::isInterestedInFileDrag (const juce::StringArray&) { return true; }
// Any item is let in; the path test comes later, in itemDragMove and itemDropped, which ignore
// descriptions that don't pass it.
bool MappingDialogKeyComponent::isInterestedInDragSource (const SourceDetails&) { return true; }
bool MappingDialogKeyComponent::isInterestedInTextDrag (const juce::String&) { return isInterestedInFileDrag ({}); }

// Entering only opens the preview. Paint also needs a count above zero, and that comes with the
// first move.
void MappingDialogKeyComponent::fileDragEnter (const juce::StringArray&, int, int) { dragOver = true; }
void MappingDialogKeyComponent::itemDragEnter (const SourceDetails&) { dragOver = true; }
void MappingDialogKeyComponent::textDragEnter (const juce::String&, int, int) { dragOver = true; }

void MappingDialogKeyComponent::endDrag()
{
    dragOver = false;
    // A count of zero is also what makes textDragMove parse the text again, so the next text drag
    // is counted afresh.
    dragCount = 0;
    // The preview columns go at the next tick, as they came.
    repaintPending = true;
}

void MappingDialogKeyComponent::fileDragExit (const juce::StringArray&) { endDrag(); }

void MappingDialogKeyComponent::itemDragExit (const SourceDetails&) { endDrag(); }

void MappingDialogKeyComponent::textDragExit (const juce::String&) { endDrag(); }

void MappingDialogKeyComponent::fileDragMove (const juce::StringArray& files, int x, int)
{
    if (! dragOver)
        return;
    dragX = x;
    dragCount = files.size();
    repaintPending = true;
}

void MappingDialogKeyComponent::itemDragMove (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (startsLikeAPath (text))
        fileDragMove (juce::StringArray (text), details.localPosition.x, details.localPosition.y);
}

void MappingDialogKeyComponent::textDragMove (const juce::String& text, int x, int)
{
    // Moves arrive in quick succession, so the text is parsed only while no count is known, and
    // later moves just update the position. Regions are counted among the root's direct children
    // only.
    if (dragCount == 0)
    {
        // Dragged text may come from anywhere: parsed with the guards.
        const auto xml = KivStateXml::parseText (text);
        if (xml == nullptr)
            return;
        int regions = 0;
        for (auto* child : xml->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("region"))
                ++regions;
        if (dragOver)
            dragCount = regions;
    }
    if (dragOver)
    {
        dragX = x;
        repaintPending = true;
    }
}

void MappingDialogKeyComponent::filesDropped (const juce::StringArray& files, int x, int)
{
    dragOver = false;
    repaintPending = true;
    if (core == nullptr)
        return;
    auto* loader = core->getAudioDataLoader();
    const Lock held (loader->sampleLoader->lock);

    juce::Array<MappedSample*> zones;
    juce::StringArray refused;
    // The first file goes on the key under the pointer and each accepted file takes the next one,
    // while skipped and refused files use up no key. Three good files dropped on key 126 fill 126
    // and 127, and the third is left out.
    int key = juce::jlimit (0, 127, (int) ((float) x / (float) juce::jmax (1, getWidth()) * 128.0f));
    for (auto& path : files)
    {
        if (path.endsWithIgnoreCase (".sfz"))
            continue;
        // Files that would land above the keyboard are left out.
        if (key > 127)
            break;
        // A file the reader can't open would only add an empty zone.
        const juce::File file (path);
        const auto status = loader->sampleLoader->probeSampleFile (file);
        if (status.isNotEmpty())
        {
            refused.add (KivBrowserErrorReporter::unreadableSampleText (file, status));
            continue;
        }
        MappedSample* zone = nullptr;
        {
            // This locks a mutex the same thread already holds from above, so it works only with a
            // recursive one.
            const Lock again (loader->sampleLoader->lock);
            zone = loader->addMapping (layer);
        }
        zone->lowkey = zone->highkey = zone->rootkey = key;
        zone->isromsample = false;
        zone->url = path;
        zones.add (zone);
        ++key;
    }
    // This early end is for drops in which no zone was made and at least one file was refused. If
    // some files were loaded, the refused ones are reported at the end instead.
    if (zones.isEmpty() && ! refused.isEmpty())
    {
        errorReporter.report (refused.joinIntoString ("\n"));
        return;
    }
    // The layer's zone list changed under any missing-sample search.
    if (! zones.isEmpty())
        loader->bumpZoneEpoch();
    if (rowChanged != nullptr)
        rowChanged->loadByMappings (&zones);
    loader->send (KivLoaderMessage::disablePreview);
    errorReporter.report (refused.joinIntoString ("\n"));
}

void MappingDialogKeyComponent::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (startsLikeAPath (text))
        filesDropped (juce::StringArray (text), details.localPosition.x, details.localPosition.y);
}

void MappingDialogKeyComponent::textDropped (const juce::String& text, int x, int)
{
    dragOver = false;
    if (rowChanged != nullptr)
        rowChanged->loadByVstXml (text, (int) ((float) x / (float) juce::jmax (1, getWidth()) * 128.0f), nullptr);
    endDrag();
}

//==============================================================================
void MappingDialogKeyComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto background = lf->findColour (KivColourIds::background);
    const auto text = lf->findColour (KivColourIds::text);
    const auto highlight = lf->findColour (KivColourIds::sliderArc);
    const float W = (float) getWidth(), H = (float) getHeight();
    const float kw = keyWidth();

    g.fillAll (background);
    if (core == nullptr)
        return;

    // Zones are looked up one by one; the loader lock keeps each alive while
    // it is drawn.
    auto* loader = core->getAudioDataLoader();
    const Lock held (loader->sampleLoader->lock);

    // The leading zone is left out of the loop and drawn after it, so that its tabs are not
    // covered by other zones.
    MappedSample* first = getFirstMappedSample();
    auto isPlaying = [] (const MappedSample& zone)
    {
        for (bool voice : zone.playingVoices)
            if (voice)
                return true;
        return false;
    };

    const int count = numZones();
    for (int i = 0; i < count; ++i)
    {
        auto* zone = lookUp (i);
        if (zone == nullptr || zone == first)
            continue;
        juce::Colour colour = highlight;
        if (! isIndexSelected (i))
        {
            const float b = isPlaying (*zone) ? 0.4f : 0.5f;
            // Unselected zones mix background and text colour, slightly less towards the high
            // keys, which helps to tell neighbours apart: at low key 64 the share is 0.5 - 0.05 =
            // 0.45. A playing zone starts from 0.4 instead.
            colour = background.interpolatedWith (text, b - 0.1f * (float) zone->lowkey / 128.0f);
        }
        const auto r = getZoneRectangle (*zone);
        juce::Path shape;
        shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 2.0f, 2.0f, true, true, false, false);
        g.setColour (colour);
        g.fillPath (shape);
        g.setColour (background.withAlpha ((juce::uint8) 0x80));
        g.strokePath (shape, juce::PathStrokeType (1.2f));
    }

    if (first != nullptr)
    {
        const auto r = getZoneRectangle (*first);
        if (r.getWidth() > 0.0f)
        {
            const float x = r.getX(), y = r.getY(), height = r.getHeight(), xr = r.getRight();
            // The tabs run from the middle m to the bottom b. Limiting the radius to a quarter of
            // the height lets both rounded corners of a tab fit into that half: a zone 8 pixels
            // high has tabs 4 high with a radius of 2.
            const float rad = juce::jmin (height / 4.0f, 4.0f), k = 0.45f * rad, m = y + height / 2.0f, b = y + height;
            juce::Path shape;
            shape.addRoundedRectangle (x, y, r.getWidth(), height, 2.0f, 2.0f, true, true, false, false);
            shape.startNewSubPath (x - 5.0f, m + rad);
            shape.cubicTo (x - 5.0f, m + k, x - 3.875f, m, x - 2.5f, m);
            shape.lineTo (x, m);
            shape.lineTo (x, b);
            shape.lineTo (x - 2.5f, b);
            shape.cubicTo (x - 3.875f, b, x - 5.0f, b - k, x - 5.0f, b - rad);
            shape.closeSubPath();
            shape.startNewSubPath (xr, m);
            shape.lineTo (xr + 2.5f, m);
            shape.cubicTo (xr + 3.875f, m, xr + 5.0f, m + k, xr + 5.0f, m + rad);
            shape.lineTo (xr + 5.0f, b - rad);
            shape.cubicTo (xr + 5.0f, b - k, xr + 3.875f, b, xr + 2.5f, b);
            shape.lineTo (xr, b);
            shape.closeSubPath();
            g.setColour (highlight.withAlpha ((juce::uint8) (isPlaying (*first) ? 0xff : 0xcc)));
            g.fillPath (shape);
            g.setColour (background.withAlpha ((juce::uint8) 0x80));
            g.strokePath (shape, juce::PathStrokeType (1.2f));
        }
    }

    if (dragOver && dragCount > 0)
    {
        // One column per dragged item, from the key under the pointer upwards, with the offset and
        // 8-pixel width of a single-key zone. Columns past key 127 fall outside the component and
        // are not seen.
        const int k0 = (int) ((float) dragX / juce::jmax (1.0f, W) * 128.0f);
        g.setColour (juce::Colour (0x4cc8c800u));
        for (int i = 0; i < dragCount; ++i)
            g.fillRect ((float) (int) ((float) (k0 + i) * kw) + 1.0f, 2.0f, 8.0f, H - 46.0f);
    }

    drawKeyboard (g, first);

    if (bandRect[2] != 0.0f)
    {
        // The width is negative when the band was pulled to the left, so the smaller of the two
        // ends is its left side. It fills the full height because velocity plays no part in the
        // band selection.
        const float x0 = juce::jmin (bandRect[0], bandRect[0] + bandRect[2]);
        g.setColour (juce::Colour (0x3300ff00u));
        g.fillRect (x0, 0.0f, std::abs (bandRect[2]), H);
    }
}

// Relies on paint for a core that is not null and for the loader lock, under which the leading
// zone is read.
void MappingDialogKeyComponent::drawKeyboard (juce::Graphics& g, MappedSample* first)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto background = lf->findColour (KivColourIds::background);
    const float W = (float) getWidth(), H = (float) getHeight(), kw = keyWidth();
    auto* loader = core->getAudioDataLoader();

    g.setColour (juce::Colour (0xff787878u));
    g.fillRect (0.0f, H - 40.0f, W, 40.0f);

    auto inRange = [first] (int n)
    {
        return first != nullptr && juce::jmin (first->lowkey, first->highkey) <= n &&
               n <= juce::jmax (first->lowkey, first->highkey);
    };
    // The two marks are mixed in one after the other, so a doubly mapped key that is also held
    // shows both, with the held colour the stronger.
    auto tint = [this, loader] (juce::Colour c, int n)
    {
        if (loader->isDoubleMapping (n, layer))
            c = c.interpolatedWith (juce::Colour (0xffff0000u), 0.5f);
        if (heldNotes[n] != 0)
            c = c.interpolatedWith (juce::Colour (0xffaa8800u), 0.5f);
        return c;
    };
    const auto inRangeColour = background.darker (0.1f).withAlpha ((juce::uint8) 0x80);
    const juce::Colour outline (0xf2000000u);

    for (int n = 0; n < 128; ++n)
    {
        const int p = n % 12;
        const float x = (float) n * kw;
        juce::Rectangle<float> key;
        // White keys take half of each black key next to them, which gives widths of 1.5 or 2
        // columns. Over an octave they add up to 12 columns without a gap: the first covers 0 to
        // 1.5, the next 1.5 to 3.5. The extra pixel makes neighbouring outlines overlap.
        if (p == 0 || p == 5)
            key = { x, H - 30.0f, 1.5f * kw + 1.0f, 30.0f };
        else if (p == 4 || p == 11)
            key = { x - 0.5f * kw, H - 30.0f, 1.5f * kw + 1.0f, 30.0f };
        else if (p == 2 || p == 7 || p == 9)
            key = { x - 0.5f * kw, H - 30.0f, 2.0f * kw + 1.0f, 30.0f };
        // A black key leaves the rectangle empty in this pass, but its root-key cell below is
        // drawn all the same.
        if (! key.isEmpty())
        {
            g.setColour (tint (inRange (n) ? inRangeColour : juce::Colour (0x80ffffffu), n));
            g.fillRect (key);
            g.setColour (outline);
            g.drawRect (key, 1.0f);
        }
        const juce::Rectangle<float> cell (x, H - 40.0f, kw + 1.0f, 11.0f);
        g.setColour (first != nullptr && first->rootkey == n ? inRangeColour : juce::Colour (0x80ffffffu));
        g.fillRect (cell);
        g.setColour (outline);
        g.drawRect (cell, 1.0f);
    }

    // Black keys need their own pass, because the white key that follows each of them reaches half
    // a column back and would paint over it.
    for (int n = 0; n < 128; ++n)
    {
        const int p = n % 12;
        if (p != 1 && p != 3 && p != 6 && p != 8 && p != 10)
            continue;
        const juce::Rectangle<float> key ((float) n * kw, H - 30.0f, kw + 1.0f, 20.0f);
        g.setColour (tint (inRange (n) ? juce::Colour (0xff000000u) : juce::Colour (0xff505050u), n));
        g.fillRect (key);
        g.setColour (juce::Colour (0xff000000u));
        g.drawRect (key, 1.0f);
    }
}
