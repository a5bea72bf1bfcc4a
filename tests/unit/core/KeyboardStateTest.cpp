/*
 * Drives a MIDI keyboard state through two inputs: on-screen calls, which wait as pending events
 * until a block collects them, and incoming MIDI messages, which change the held notes at once. A
 * recorder listens and keeps what it hears as text, and a replaceable clock makes the event times
 * predictable. The last test checks note names and a few other constants.
 */
#include <gtest/gtest.h>
#include "core/KivConstants.h"
#include "core/KivMidiKeyboardState.h"

namespace
{
// Turns callbacks into strings such as "on 1 60", so that a whole run can be compared as one list.
struct Recorder : KivMidiKeyboardState::Listener
{
    void handleNoteOn (KivMidiKeyboardState* s, int ch, int note, float) override
    {
        events.add ("on " + juce::String (ch) + " " + juce::String (note));
        if (removeSelf)
            s->removeListener (this);
    }
    void handleNoteOff (KivMidiKeyboardState*, int ch, int note, float v) override
    {
        events.add ("off " + juce::String (ch) + " " + juce::String (note));
        lastOffVelocity = v;
    }
    juce::StringArray events;
    // Starts at -1, which no real velocity can be, so a 0 read later proves that a callback came.
    float lastOffVelocity = -1.0f;
    // Makes the listener take itself off the list from inside its own note-on callback, while the
    // state is still going through its listeners.
    bool removeSelf = false;
};
} // namespace

TEST (KeyboardState, SpreadsOnScreenNotesOverTheBlock)
{
    KivMidiKeyboardState state;
    juce::uint32 now = 1000;
    state.clock = [&]
    {
        return now;
    };
    state.noteOn (1, 60, 0.5f);
    now = 1010;
    state.noteOn (1, 62, 0.5f);
    now = 1020;
    state.noteOn (1, 64, 0.5f);

    juce::MidiBuffer block;
    state.addPendingEventsToBuffer (block, 512);
    juce::Array<int> positions;
    for (const auto m : block)
        positions.add (m.samplePosition);
    // The 20 ticks from first to last note are stretched over the block: 512 / (20 + 1) = 24.4
    // frames per tick, so 10 ticks give 244 and 20 give 488.
    EXPECT_EQ (positions, juce::Array<int> ({ 0, 244, 488 }));

    state.noteOn (1, 65, 1.0f);
    juce::MidiBuffer single;
    state.addPendingEventsToBuffer (single, 512);
    EXPECT_EQ (single.getFirstEventTime(), 0);
}

// A block without frames has nowhere to put a note, so the pending pair must stay queued for the
// next block.
TEST (KeyboardState, ZeroFrameBlockKeepsPendingNotes)
{
    KivMidiKeyboardState state;
    state.noteOn (1, 60, 0.5f);
    state.noteOff (1, 60, 0.0f);
    juce::MidiBuffer empty;
    state.addPendingEventsToBuffer (empty, 0);
    EXPECT_TRUE (empty.isEmpty());
    juce::MidiBuffer next;
    state.addPendingEventsToBuffer (next, 64);
    EXPECT_EQ (next.getNumEvents(), 2);
}

TEST (KeyboardState, OldPendingNotesAreDropped)
{
    KivMidiKeyboardState state;
    juce::uint32 now = 1000;
    state.clock = [&]
    {
        return now;
    };
    state.noteOn (1, 60, 0.5f);
    // The first note is 600 ticks old when the second arrives, and must not sound late in the next
    // block.
    now = 1600;
    state.noteOn (1, 61, 0.5f);
    juce::MidiBuffer block;
    state.addPendingEventsToBuffer (block, 64);
    ASSERT_EQ (block.getNumEvents(), 1);
    EXPECT_EQ ((*block.begin()).getMessage().getNoteNumber(), 61);
}

TEST (KeyboardState, MasksAndListeners)
{
    KivMidiKeyboardState state;
    Recorder r;
    state.addListener (&r);

    state.processNextMidiEvent (juce::MidiMessage::noteOn (3, 50, (juce::uint8) 100));
    EXPECT_TRUE (state.isNoteOn (3, 50));
    // MIDI treats a note-on with velocity 0 as a note-off, so the listener must hear an off here.
    state.processNextMidiEvent (juce::MidiMessage::noteOn (3, 50, (juce::uint8) 0));
    EXPECT_FALSE (state.isNoteOn (3, 50));
    EXPECT_EQ (r.lastOffVelocity, 0.0f);

    r.events.clear();
    // Key 70 isn't held, so releasing it must not reach the listener.
    state.processNextMidiEvent (juce::MidiMessage::noteOff (1, 70));
    EXPECT_TRUE (r.events.isEmpty());

    state.processNextMidiEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    state.processNextMidiEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 90));
    state.processNextMidiEvent (juce::MidiMessage::noteOn (2, 40, (juce::uint8) 90));
    // Striking a held key again is reported again: two events on channel 1 and one on channel 2.
    EXPECT_EQ (r.events.size(), 3);
    state.processNextMidiEvent (juce::MidiMessage::noteOff (1, 40));
    EXPECT_TRUE (state.isNoteOn (2, 40));

    state.processNextMidiEvent (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 90));
    state.processNextMidiEvent (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 90));
    r.events.clear();
    state.processNextMidiEvent (juce::MidiMessage::allNotesOff (1));
    // Key 40 was released on this channel before, so just the two held keys are reported, in
    // ascending order.
    EXPECT_EQ (r.events, juce::StringArray ({ "off 1 41", "off 1 42" }));
    EXPECT_TRUE (state.isNoteOn (2, 40));
    // Channels count from 1 and notes end at 127; queries outside that answer false.
    EXPECT_FALSE (state.isNoteOn (0, 40));
    EXPECT_FALSE (state.isNoteOn (1, 128));
    state.removeListener (&r);
}

TEST (KeyboardState, ListenerRemovingItselfSkipsNobody)
{
    KivMidiKeyboardState state;
    Recorder a, b, c;
    b.removeSelf = true;
    state.addListener (&a);
    state.addListener (&b);
    state.addListener (&c);
    state.noteOn (1, 60, 1.0f);
    EXPECT_EQ (a.events.size(), 1);
    EXPECT_EQ (b.events.size(), 1);
    EXPECT_EQ (c.events.size(), 1);
    state.noteOn (1, 61, 1.0f);
    EXPECT_EQ (b.events.size(), 1);
    EXPECT_EQ (a.events.size(), 2);
    state.removeListener (&a);
    state.removeListener (&c);
}

TEST (Constants, NoteNames)
{
    // The octave is note / 12 - 5, so 60 gives 0 and 203 gives 11.
    EXPECT_EQ (midiNoteMap[0], "C-5");
    EXPECT_EQ (midiNoteMap[60], "C0");
    EXPECT_EQ (midiNoteMap[96], "C3");
    EXPECT_EQ (midiNoteMap[203], "B11");
    EXPECT_EQ (midiNoteMap[61], "C#0");
    EXPECT_EQ (midiNoteMap[49], "C#-1");
    // The second argument is the octave that note 60 gets: with 3, note 0 lies five octaves lower,
    // at -2.
    EXPECT_EQ (midiNoteMap.noteName (0, 3), "C-2");
    EXPECT_EQ (midiNoteMap.noteName (127, 3), "G8");
    EXPECT_EQ (midiNoteMap[204], "");
    EXPECT_EQ (midiNoteMap[-1], "");
    EXPECT_EQ (LayerNames[2], "c");
    EXPECT_TRUE (sampleFormats.endsWith ("*.kivwav"));
    EXPECT_EQ (clampOctaveSetting (9), 5);
    EXPECT_EQ (clampOctaveSetting (-1), 2);
}
