/*
 * Tracks which notes are held as one 16-bit channel mask per note, fed from two sides. noteOn and
 * noteOff update the mask at once and also queue a message in pendingEvents, which
 * addPendingEventsToBuffer later moves into a block's buffer. processMidiBuffer takes messages
 * that are already in a buffer and queues nothing. Both routes end in noteOnInternal and
 * noteOffInternal, which change the mask before calling the listeners.
 */
#include "core/KivMidiKeyboardState.h"

KivMidiKeyboardState::KivMidiKeyboardState()
{
    for (auto& m : noteChannelMasks)
        m.store (0);
    // Room for a burst of on-screen notes, so taking them on the audio thread
    // never has to grow the block's buffer in the common case.
    pendingEvents.ensureSize (512);
}

void KivMidiKeyboardState::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    if (listener != nullptr)
        listeners.add (listener);
}

void KivMidiKeyboardState::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.remove (listener);
}

bool KivMidiKeyboardState::isNoteOn (int midiChannel, int note) const noexcept
{
    // The range checks come first, so a bad note never indexes the array. Channel 1 is bit 0,
    // channel 10 is bit 9 (0x200).
    return juce::isPositiveAndBelow (note, 128) && juce::isPositiveAndBelow (midiChannel - 1, 16) &&
           (noteChannelMasks[note].load() & (1u << (midiChannel - 1))) != 0;
}

void KivMidiKeyboardState::removeOldPendingEvents (juce::uint32 now)
{
    if (now < 500)
        return;
    // With now at 2000 the limit is 1500: an event stamped 1500 stays, one stamped 1499 goes. This
    // bounds the queue while no block collects it.
    const auto limit = (int) (now - 500);
    juce::MidiBuffer kept;
    for (const auto metadata : pendingEvents)
        if (metadata.samplePosition >= limit)
            kept.addEvent (metadata.getMessage(), metadata.samplePosition);
    pendingEvents.swapWith (kept);
}

void KivMidiKeyboardState::noteOn (int midiChannel, int note, float velocity)
{
    const juce::ScopedLock sl (lock);
    if (! juce::isPositiveAndBelow (note, 128) || ! juce::isPositiveAndBelow (midiChannel - 1, 16))
        return;
    const auto t = clock();
    const auto velocityByte = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    // The position field holds the clock() reading, not a sample index, until
    // addPendingEventsToBuffer rescales it.
    pendingEvents.addEvent (juce::MidiMessage::noteOn (midiChannel, note, velocityByte), (int) t);
    removeOldPendingEvents (t);
    noteOnInternal (midiChannel, note, velocity);
}

void KivMidiKeyboardState::noteOff (int midiChannel, int note, float velocity)
{
    const juce::ScopedLock sl (lock);
    // Also rejects notes and channels out of range, so a release without a held note queues
    // nothing.
    if (! isNoteOn (midiChannel, note))
        return;
    const auto t = clock();
    pendingEvents.addEvent (juce::MidiMessage::noteOff (midiChannel, note, (juce::uint8) 0), (int) t);
    removeOldPendingEvents (t);
    noteOffInternal (midiChannel, note, velocity);
}

void KivMidiKeyboardState::noteOnInternal (int midiChannel, int note, float velocity)
{
    if (! juce::isPositiveAndBelow (note, 128) || ! juce::isPositiveAndBelow (midiChannel - 1, 16))
        return;
    // Other channels' bits survive. A repeated note-on still reaches the listeners, unlike a
    // repeated note-off.
    noteChannelMasks[note].fetch_or ((juce::uint16) (1u << (midiChannel - 1)));
    listeners.call ([this, midiChannel, note, velocity] (Listener& l) { l.handleNoteOn (this, midiChannel, note, velocity); });
}

void KivMidiKeyboardState::noteOffInternal (int midiChannel, int note, float velocity)
{
    if (! isNoteOn (midiChannel, note))
        return;
    noteChannelMasks[note].fetch_and ((juce::uint16) ~(1u << (midiChannel - 1)));
    listeners.call ([this, midiChannel, note, velocity] (Listener& l) { l.handleNoteOff (this, midiChannel, note, velocity); });
}

void KivMidiKeyboardState::processNextMidiEvent (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 2)
        return;
    const int status = data[0] & 0xf0;
    const int channel = (data[0] & 0x0f) + 1;
    const int note = data[1];
    const int velocity = message.getRawDataSize() > 2 ? data[2] : 0;

    // A note-on with velocity 0 counts as a release, as MIDI defines it.
    if (status == 0x90 && velocity > 0)
        noteOnInternal (channel, note, (float) velocity / 127.0f);
    else if (status == 0x80 || status == 0x90)
        noteOffInternal (channel, note, (float) velocity / 127.0f);
    else if (status == 0xb0 && note == 123)
        for (int n = 0; n < 128; ++n)
            noteOffInternal (channel, n, 0.0f);
}

void KivMidiKeyboardState::addPendingEventsToBuffer (juce::MidiBuffer& buffer, int numSamples)
{
    // With no frames to place them in, the notes wait for the next block
    // instead of being lost (a lost note-off would hang the note).
    if (numSamples <= 0)
        return;

    if (! pendingEvents.isEmpty())
    {
        const int first = pendingEvents.getFirstEventTime();
        const int last = pendingEvents.getLastEventTime();
        // Spreads the stamps over the block: 1000 and 1010 in 512 frames give a scale of 512 / 11,
        // so positions 0 and 465. The + 1 avoids dividing by zero when all stamps are equal.
        const double scale = (double) numSamples / (double) (last + 1 - first);
        for (const auto metadata : pendingEvents)
        {
            // Rounding can reach numSamples: offset 499 of a 500-wide span in 64 frames gives
            // 63.87, rounded to 64 and clamped to 63.
            const int position = juce::jlimit (0, numSamples - 1, juce::roundToInt ((metadata.samplePosition - first) * scale));
            buffer.addEvent (metadata.getMessage(), position);
        }
    }
    pendingEvents.clear();
}

void KivMidiKeyboardState::processMidiBuffer (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
        processNextMidiEvent (metadata.getMessage());
}
