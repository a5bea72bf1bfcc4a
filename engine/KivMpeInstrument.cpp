/*
 * Turns MIDI channel events into note additions, changes and releases, which it reports to
 * registered listeners. An event is routed by its channel's role: a member channel drives its
 * newest held key, while a master channel acts on the notes of its zone. Each channel's last bend,
 * pressure and timbre and its pedal flag are stored even with nothing playing, because a later
 * note takes its starting state from them. The note list stays in order of arrival, and both the
 * search for the newest key and the choice of a note to give up rely on that. A released note is
 * reported before its entry is removed.
 */
#include "engine/KivMpeInstrument.h"

namespace
{
// A received low part is a data byte, at most 127, so 0xff cannot be confused with one.
constexpr juce::uint8 noLsbReceived = 0xff;

// The velocity given to a note that ends without a note-off velocity of its
// own (a note on of velocity 0, a reset, a switch of mode, a taken note).
juce::MPEValue defaultOffVelocity() noexcept { return juce::MPEValue::from7BitInt (64); }
} // namespace

KivMpeInstrument::KivMpeInstrument() noexcept
{
    // The pedal flags and low parts have no initialisers of their own, so they must be filled here
    // before the first event reads them. Pressure rests at its minimum, while bend and timbre rest
    // at the centre.
    for (int ch = 0; ch < 16; ++ch)
    {
        lastValue[(int) Dimension::pitchbend][ch] = juce::MPEValue::centreValue();
        lastValue[(int) Dimension::pressure][ch] = juce::MPEValue::minValue();
        lastValue[(int) Dimension::timbre][ch] = juce::MPEValue::centreValue();
        lastPressureLsb[ch] = noLsbReceived;
        lastTimbreLsb[ch] = noLsbReceived;
        isChannelSustained[ch] = false;
    }
}

//==============================================================================
void KivMpeInstrument::addListener (Listener* listener) noexcept
{
    // A null pointer trips the assertion in debug builds and is ignored otherwise. A duplicate is
    // ignored without one, since a second entry would be called twice for each change.
    jassert (listener != nullptr);
    if (listener == nullptr || std::find (listeners, listeners + numListeners, listener) != listeners + numListeners)
        return;

    jassert (numListeners < maxListeners);
    if (numListeners < maxListeners)
        listeners[numListeners++] = listener;
}

void KivMpeInstrument::removeListener (Listener* listener) noexcept
{
    auto* end = listeners + numListeners;
    auto* found = std::find (listeners, end, listener);
    if (found == end)
        return;
    // Closing the gap keeps the remaining listeners in the order they were added, which is what
    // the calling order depends on. An unknown listener has already returned above, leaving the
    // list untouched.
    std::copy (found + 1, end, found);
    listeners[--numListeners] = nullptr;
}

// The last added listener hears first. A listener that removes itself (or
// another) while being called does not make the loop skip or repeat one.
template <typename Call>
void KivMpeInstrument::callListeners (Call&& call) noexcept
{
    for (int i = numListeners; --i >= 0;)
    {
        // The list may have shrunk during the last call. If the last of three listeners removes
        // itself and the middle one, numListeners is 1 and i arrives as 1: it is set to 1 again,
        // and the next pass calls index 0 instead of reading a cleared slot.
        if (i >= numListeners)
        {
            i = numListeners;
            continue;
        }
        call (*listeners[i]);
    }
}

void KivMpeInstrument::callDimensionChanged (const juce::MPENote& note, Dimension d) noexcept
{
    switch (d)
    {
        case Dimension::pressure: callListeners ([&] (Listener& l) { l.notePressureChanged (note); }); break;
        case Dimension::timbre: callListeners ([&] (Listener& l) { l.noteTimbreChanged (note); }); break;
        case Dimension::pitchbend: callListeners ([&] (Listener& l) { l.notePitchbendChanged (note); }); break;
    }
}

// Returns a reference into the note, so one comparison and one assignment serve all three
// dimensions. Writing a bend this way leaves the note's total bend stale until
// updateNoteTotalPitchbend runs.
juce::MPEValue& KivMpeInstrument::valueOf (juce::MPENote& note, Dimension d) noexcept
{
    switch (d)
    {
        case Dimension::pressure: return note.pressure;
        case Dimension::timbre: return note.timbre;
        case Dimension::pitchbend: break;
    }
    return note.pitchbend;
}

//==============================================================================
void KivMpeInstrument::setZoneLayout (juce::MPEZoneLayout newLayout) noexcept
{
    // The old notes must go first: their channels were accepted under the old mode and layout, and
    // later events are matched against the new one.
    releaseAllNotes();
    legacy.isEnabled = false;

    if (zoneLayout != newLayout)
    {
        zoneLayout = newLayout;
        callListeners ([] (Listener& l) { l.zoneLayoutChanged(); });
    }
}

void KivMpeInstrument::enableLegacyMode (int pitchbendRange, juce::Range<int> channelRange) noexcept
{
    // A call with other ranges is ignored while legacy mode is on; setZoneLayout has to end the
    // mode before new ranges can be taken.
    if (legacy.isEnabled)
        return;

    releaseAllNotes();
    legacy.isEnabled = true;
    legacy.pitchbendRange = pitchbendRange;
    legacy.channelRange = channelRange;

    zoneLayout.clearAllZones();
    callListeners ([] (Listener& l) { l.zoneLayoutChanged(); });
}

//==============================================================================
void KivMpeInstrument::processNextMidiEvent (const juce::MidiMessage& m) noexcept
{
    // A channel message whose data byte has the top bit set is not MIDI (a
    // broken host's event); read, it would give values out of range.
    const auto* data = m.getRawData();
    const int size = m.getRawDataSize();
    // Only status bytes 0x80 to 0xef are channel messages, with at most two data bytes, hence the
    // limit of three bytes. System messages start at 0xf0 and may be longer, so they pass this
    // check.
    if (size > 0 && data[0] >= 0x80 && data[0] < 0xf0)
        for (int i = 1; i < juce::jmin (size, 3); ++i)
            if (data[i] >= 0x80)
                return;

    // Zone and bend-range messages change the layout itself, in both modes.
    zoneLayout.processNextMidiEvent (m);

    // Messages without a channel, such as system messages, give 0 here. The bounds also protect
    // the per-channel arrays, which are indexed with ch - 1.
    const int ch = m.getChannel();
    if (ch < 1 || ch > 16)
        return;

    // Passing true makes a note on of velocity 0 match here too, so it gets the default release
    // velocity instead of 0.
    if (m.isNoteOn (true))
    {
        // A note on of velocity 0 is a note off without a velocity.
        if (m.getVelocity() == 0)
            noteOff (ch, m.getNoteNumber(), defaultOffVelocity());
        else
            noteOn (ch, m.getNoteNumber(), juce::MPEValue::from7BitInt (m.getVelocity()));
    }
    else if (m.isNoteOff (false))
    {
        noteOff (ch, m.getNoteNumber(), juce::MPEValue::from7BitInt (m.getVelocity()));
    }
    else if (m.isResetAllControllers() || m.isAllNotesOff())
    {
        // Both messages are controllers as well, so they must be tested before the general
        // controller branch, whose switch would drop them.
        resetAllControllers (ch);
    }
    else if (m.isPitchWheel())
    {
        pitchbend (ch, juce::MPEValue::from14BitInt (m.getPitchWheelValue()));
    }
    else if (m.isChannelPressure())
    {
        pressure (ch, juce::MPEValue::from7BitInt (m.getChannelPressureValue()));
    }
    else if (m.isController())
    {
        const int value = m.getControllerValue();
        switch (m.getControllerNumber())
        {
            case 64: sustainPedal (ch, m.isSustainPedalOn()); break;
            case 66: sostenutoPedal (ch, m.isSostenutoPedalOn()); break;
            // Pressure and timbre as 7 bits, or 14 bits when a low part came first.
            case 70:
                // The low part gives the lower seven bits: a stored 5 followed by a value of 64
                // makes 5 + 8192 = 8197. It is not cleared after use, so later values on the
                // channel combine with it until another low part arrives.
                pressure (ch, lastPressureLsb[ch - 1] == noLsbReceived
                                  ? juce::MPEValue::from7BitInt (value)
                                  : juce::MPEValue::from14BitInt (lastPressureLsb[ch - 1] + (value << 7)));
                break;
            case 74:
                timbre (ch, lastTimbreLsb[ch - 1] == noLsbReceived
                                ? juce::MPEValue::from7BitInt (value)
                                : juce::MPEValue::from14BitInt (lastTimbreLsb[ch - 1] + (value << 7)));
                break;
            // A low part only gets stored; no note changes until the matching high part comes.
            case 102: lastPressureLsb[ch - 1] = (juce::uint8) value; break;
            case 106: lastTimbreLsb[ch - 1] = (juce::uint8) value; break;
            default: break;
        }
    }
    else if (m.isAftertouch())
    {
        // No channel counts as a master in legacy mode, so there this message changes nothing.
        if (isMasterChannel (ch))
            polyAftertouch (ch, m.getNoteNumber(), juce::MPEValue::from7BitInt (m.getAfterTouchValue()));
    }
}

//==============================================================================
void KivMpeInstrument::noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) noexcept
{
    if (! isUsingChannel (midiChannel) || midiNoteNumber < 0 || midiNoteNumber > 127)
        return;

    // The expression is taken before a retriggered note goes: in MPE mode a
    // channel that still holds a note gives a new one neutral values.
    juce::MPENote newNote (midiChannel, midiNoteNumber, velocity, initialValueForNewNote (midiChannel, Dimension::pitchbend),
                           initialValueForNewNote (midiChannel, Dimension::pressure),
                           initialValueForNewNote (midiChannel, Dimension::timbre),
                           isChannelSustained[midiChannel - 1] ? juce::MPENote::keyDownAndSustained : juce::MPENote::keyDown);
    // The total must be ready before the listeners hear of the note, as a note can start while the
    // master bend is already away from its centre.
    updateNoteTotalPitchbend (newNote);

    // A second note on for a held note ends the first.
    const int playing = indexOf (midiChannel, midiNoteNumber);
    // This comes before the capacity test, so retriggering a note in a full list frees its own
    // slot and no other note has to be taken.
    if (playing >= 0)
        releaseAndRemove (playing);

    if (numNotes == capacity)
        makeRoomForOneNote();

    // Appending keeps the list oldest first. The listeners get the local copy, which stays the
    // same even if one of them changes the list.
    notes[numNotes++] = newNote;
    callListeners ([&] (Listener& l) { l.noteAdded (newNote); });
}

void KivMpeInstrument::makeRoomForOneNote() noexcept
{
    // The oldest note that sounds only because of a pedal, else the oldest.
    int index = 0;
    // A note with its key still down under the pedal is keyDownAndSustained and does not match, so
    // it is passed over in favour of one whose key is up. Without a match, index stays 0, the
    // oldest note.
    for (int i = 0; i < numNotes; ++i)
        if (notes[i].keyState == juce::MPENote::sustained)
        {
            index = i;
            break;
        }
    releaseAndRemove (index);
}

void KivMpeInstrument::noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) noexcept
{
    if (numNotes == 0 || ! isUsingChannel (midiChannel))
        return;

    const int index = indexOf (midiChannel, midiNoteNumber);
    if (index < 0)
        return;

    auto& note = notes[index];
    // The state has to change before the search below, which counts only keys that are down and
    // would otherwise find this very note. The velocity is stored even when the pedal keeps the
    // note sounding, so the later release by pedal still reports it.
    note.keyState = note.keyState == juce::MPENote::keyDownAndSustained ? juce::MPENote::sustained : juce::MPENote::off;
    note.noteOffVelocity = velocity;

    // In MPE mode a channel without keys down starts afresh.
    if (! legacy.isEnabled && indexOfLastNotePlayed (midiChannel) < 0)
    {
        // Without this, the next note on the channel would start with the bend and pressure of the
        // finished one. Values that arrive between the two notes are stored again and do reach the
        // next note. Legacy mode skips the reset, so its controllers keep their positions.
        lastValue[(int) Dimension::pressure][midiChannel - 1] = juce::MPEValue::minValue();
        lastValue[(int) Dimension::pitchbend][midiChannel - 1] = juce::MPEValue::centreValue();
        lastValue[(int) Dimension::timbre][midiChannel - 1] = juce::MPEValue::centreValue();
    }

    if (note.keyState == juce::MPENote::off)
    {
        callListeners ([&] (Listener& l) { l.noteReleased (note); });
        remove (index);
    }
    else
    {
        callListeners ([&] (Listener& l) { l.noteKeyStateChanged (note); });
    }
}

void KivMpeInstrument::pitchbend (int midiChannel, juce::MPEValue value) noexcept
{
    updateDimension (midiChannel, Dimension::pitchbend, value);
}
void KivMpeInstrument::pressure (int midiChannel, juce::MPEValue value) noexcept
{
    updateDimension (midiChannel, Dimension::pressure, value);
}
void KivMpeInstrument::timbre (int midiChannel, juce::MPEValue value) noexcept
{
    updateDimension (midiChannel, Dimension::timbre, value);
}

// Writes to the matching note alone and leaves the channel's stored pressure as it was, so later
// notes do not inherit the value.
void KivMpeInstrument::polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value) noexcept
{
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[i];
        if (note.midiChannel == midiChannel && note.initialNote == midiNoteNumber && note.pressure != value)
        {
            note.pressure = value;
            callDimensionChanged (note, Dimension::pressure);
        }
    }
}

// Two notes sharing an MPE channel do not share expression: with a key bent upwards and still
// down, a second note starts at centre bend. With no key down, or in legacy mode, the note takes
// the last values received.
juce::MPEValue KivMpeInstrument::initialValueForNewNote (int midiChannel, Dimension d) const noexcept
{
    if (! legacy.isEnabled && indexOfLastNotePlayed (midiChannel) >= 0)
        return d == Dimension::pressure ? juce::MPEValue::minValue() : juce::MPEValue::centreValue();

    return lastValue[(int) d][midiChannel - 1];
}

//==============================================================================
void KivMpeInstrument::resetAllControllers (int midiChannel) noexcept
{
    // Per channel in legacy mode, per zone (on its master channel) in MPE mode.
    if (legacy.isEnabled && legacy.channelRange.contains (midiChannel))
    {
        // Counting down is needed because each removal shifts the later notes down by one; those
        // have been visited already.
        for (int i = numNotes; --i >= 0;)
            if (notes[i].midiChannel == midiChannel)
                releaseAndRemove (i);
    }
    else if (isMasterChannel (midiChannel))
    {
        const auto zone = midiChannel == 1 ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();
        for (int i = numNotes; --i >= 0;)
            if (zone.isUsing (notes[i].midiChannel))
                releaseAndRemove (i);
    }
}

void KivMpeInstrument::sustainPedal (int midiChannel, bool isDown) noexcept
{
    handleSustainOrSostenuto (midiChannel, isDown, false);
}
void KivMpeInstrument::sostenutoPedal (int midiChannel, bool isDown) noexcept
{
    handleSustainOrSostenuto (midiChannel, isDown, true);
}

void KivMpeInstrument::handleSustainOrSostenuto (int midiChannel, bool isDown, bool isSostenuto) noexcept
{
    // Per channel in legacy mode, per zone (on its master channel) in MPE mode.
    if (legacy.isEnabled ? ! legacy.channelRange.contains (midiChannel) : ! isMasterChannel (midiChannel))
        return;

    const auto zone = midiChannel == 1 ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();

    // Runs from newest to oldest so that remove, which moves only later entries, does not make the
    // loop skip a note.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[i];
        if (! (legacy.isEnabled ? note.midiChannel == midiChannel : zone.isUsing (note.midiChannel)))
            continue;

        // Pressing the pedal marks only keys that are down. Lifting it ends notes whose key is
        // already up and returns the others to keyDown, so their own note off will end them.
        if (note.keyState == juce::MPENote::keyDown && isDown)
            note.keyState = juce::MPENote::keyDownAndSustained;
        else if (note.keyState == juce::MPENote::sustained && ! isDown)
            note.keyState = juce::MPENote::off;
        else if (note.keyState == juce::MPENote::keyDownAndSustained && ! isDown)
            note.keyState = juce::MPENote::keyDown;

        if (note.keyState == juce::MPENote::off)
        {
            callListeners ([&] (Listener& l) { l.noteReleased (note); });
            // The note reference must not be used after this, since its slot then holds the next
            // note or lies past the end.
            remove (i);
        }
        else
        {
            callListeners ([&] (Listener& l) { l.noteKeyStateChanged (note); });
        }
    }

    // Only the sustain pedal holds the notes still to come.
    if (! isSostenuto)
    {
        // noteOn reads this flag to start a note as keyDownAndSustained. Sostenuto leaves it
        // alone, so it catches only notes already in the list.
        isChannelSustained[midiChannel - 1] = isDown;

        if (! legacy.isEnabled && zone.isActive())
        {
            // The lower zone's members count up from channel 2 and the upper zone's down from 15.
            // With five members that is 2 to 6, stopping at 7, or 15 to 11, stopping at 10.
            const int step = zone.isLowerZone() ? 1 : -1;
            for (int ch = zone.getFirstMemberChannel(); ch != zone.getLastMemberChannel() + step; ch += step)
                isChannelSustained[ch - 1] = isDown;
        }
    }
}

//==============================================================================
void KivMpeInstrument::updateDimension (int midiChannel, Dimension d, juce::MPEValue value) noexcept
{
    // Must be stored before anything else: the master bend reaches the notes' totals only through
    // this value, and notes still to come start from it. The channel is used as an index
    // unchecked, so direct callers must pass 1 to 16.
    lastValue[(int) d][midiChannel - 1] = value;

    if (numNotes == 0)
        return;

    if (isMemberChannel (midiChannel))
    {
        // A channel's expression belongs to the last note played on it.
        const int index = indexOfLastNotePlayed (midiChannel);
        // When only pedal-held notes remain on the channel no index is found, so they keep the
        // expression they had when the key went up.
        if (index >= 0)
            updateDimensionForNote (notes[index], d, value);
    }
    else if (isMasterChannel (midiChannel))
    {
        updateDimensionMaster (midiChannel == 1, d, value);
    }
}

void KivMpeInstrument::updateDimensionMaster (bool isLowerZone, Dimension d, juce::MPEValue value) noexcept
{
    const auto zone = isLowerZone ? zoneLayout.getLowerZone() : zoneLayout.getUpperZone();
    if (! zone.isActive())
        return;

    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[i];
        if (! zone.isUsing (note.midiChannel))
            continue;

        // Pressure and timbre have no separate master part, so the master's value overwrites each
        // note's own. Every bend is reported, whereas an unchanged pressure or timbre is not.
        if (d == Dimension::pitchbend)
        {
            // The master bend leaves each note's own bend and changes its total.
            updateNoteTotalPitchbend (note);
            callListeners ([&] (Listener& l) { l.notePitchbendChanged (note); });
        }
        else if (valueOf (note, d) != value)
        {
            valueOf (note, d) = value;
            callDimensionChanged (note, d);
        }
    }
}

void KivMpeInstrument::updateDimensionForNote (juce::MPENote& note, Dimension d, juce::MPEValue value) noexcept
{
    // A repeated value causes no callback. For a bend, the total is updated before the callback,
    // so listeners never see the new bend with the old total.
    if (valueOf (note, d) == value)
        return;

    valueOf (note, d) = value;
    if (d == Dimension::pitchbend)
        updateNoteTotalPitchbend (note);
    callDimensionChanged (note, d);
}

// In legacy mode the channel's bend is scaled by the one range: half way up with a range of 2
// gives 1 semitone. In a zone the note's bend and the master's are scaled separately and added:
// 0.5 of 48 and -0.5 of 2 give 24 - 1 = 23 semitones.
void KivMpeInstrument::updateNoteTotalPitchbend (juce::MPENote& note) noexcept
{
    if (legacy.isEnabled)
    {
        note.totalPitchbendInSemitones = note.pitchbend.asSignedFloat() * (float) legacy.pitchbendRange;
        return;
    }

    auto zone = zoneLayout.getLowerZone();
    if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
    {
        zone = zoneLayout.getUpperZone();
        // A note outside both zones (left behind by a layout message) keeps
        // its total.
        if (! zone.isActive() || ! zone.isUsing (note.midiChannel))
            return;
    }

    float perNote = 0.0f;
    // A note played on the master channel itself gets no per-note part, because its channel's bend
    // is already counted as the master bend below.
    if (zone.isUsingChannelAsMemberChannel (note.midiChannel))
        perNote = note.pitchbend.asSignedFloat() * (float) zone.perNotePitchbendRange;

    const float master = lastValue[(int) Dimension::pitchbend][zone.getMasterChannel() - 1].asSignedFloat() *
                         (float) zone.masterPitchbendRange;
    note.totalPitchbendInSemitones = perNote + master;
}

//==============================================================================
void KivMpeInstrument::releaseAllNotes() noexcept
{
    // The notes leave the list together after the loop, so during these callbacks the count still
    // includes those already reported.
    for (int i = numNotes; --i >= 0;)
    {
        auto& note = notes[i];
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = defaultOffVelocity();
        callListeners ([&] (Listener& l) { l.noteReleased (note); });
    }
    numNotes = 0;
}

void KivMpeInstrument::releaseAndRemove (int index) noexcept
{
    // The listeners hear of it while it is still in the list.
    auto& note = notes[index];
    note.keyState = juce::MPENote::off;
    note.noteOffVelocity = defaultOffVelocity();
    callListeners ([&] (Listener& l) { l.noteReleased (note); });
    remove (index);
}

void KivMpeInstrument::remove (int index) noexcept
{
    // Shifting instead of swapping in the last note keeps the order of arrival. Every index above
    // the removed one drops by one, and removing the last note copies nothing. The index must be
    // below numNotes.
    std::copy (notes + index + 1, notes + numNotes, notes + index);
    --numNotes;
}

//==============================================================================
bool KivMpeInstrument::isMemberChannel (int midiChannel) const noexcept
{
    // Legacy mode has no masters, so each channel in its range counts as a member and its
    // expression goes to a single note.
    if (legacy.isEnabled)
        return legacy.channelRange.contains (midiChannel);

    return zoneLayout.getLowerZone().isUsingChannelAsMemberChannel (midiChannel) ||
           zoneLayout.getUpperZone().isUsingChannelAsMemberChannel (midiChannel);
}

bool KivMpeInstrument::isMasterChannel (int midiChannel) const noexcept
{
    if (legacy.isEnabled)
        return false;

    const auto lower = zoneLayout.getLowerZone();
    const auto upper = zoneLayout.getUpperZone();
    return (lower.isActive() && midiChannel == lower.getMasterChannel()) ||
           (upper.isActive() && midiChannel == upper.getMasterChannel());
}

bool KivMpeInstrument::isUsingChannel (int midiChannel) const noexcept
{
    if (legacy.isEnabled)
        return legacy.channelRange.contains (midiChannel);

    return zoneLayout.getLowerZone().isUsing (midiChannel) || zoneLayout.getUpperZone().isUsing (midiChannel);
}

int KivMpeInstrument::indexOf (int midiChannel, int midiNoteNumber) const noexcept
{
    // The first match is the only one, since noteOn ends a held note before adding the same
    // channel and key again. Notes held only by a pedal are found too.
    for (int i = 0; i < numNotes; ++i)
        if (notes[i].midiChannel == midiChannel && notes[i].initialNote == midiNoteNumber)
            return i;
    return -1;
}

int KivMpeInstrument::indexOfLastNotePlayed (int midiChannel) const noexcept
{
    // The search runs from the end because the newest note is last. Pedal-held notes with their
    // key up are skipped, so after the newer of two keys is lifted, the older one receives the
    // channel's expression.
    for (int i = numNotes; --i >= 0;)
        if (notes[i].midiChannel == midiChannel &&
            (notes[i].keyState == juce::MPENote::keyDown || notes[i].keyState == juce::MPENote::keyDownAndSustained))
            return i;
    return -1;
}

//==============================================================================
juce::MPENote KivMpeInstrument::getNote (int index) const noexcept
{
    // The returned note is a copy, so it does not follow later changes. A negative index gives an
    // invalid note as well.
    return juce::isPositiveAndBelow (index, numNotes) ? notes[index] : juce::MPENote();
}

juce::MPENote KivMpeInstrument::getNote (int midiChannel, int midiNoteNumber) const noexcept
{
    const int index = indexOf (midiChannel, midiNoteNumber);
    return index >= 0 ? notes[index] : juce::MPENote();
}

juce::MPENote KivMpeInstrument::getMostRecentNote (int midiChannel) const noexcept
{
    // Only keys that are down count, so this can give an invalid note while the channel still
    // sounds through a pedal.
    const int index = indexOfLastNotePlayed (midiChannel);
    return index >= 0 ? notes[index] : juce::MPENote();
}
