// KivMpeInstrument against the framework's MPEInstrument: the same messages
// must give the same listener calls with the same note values, in the same
// order, and leave the same notes held. Then what only ours has: a full note
// list.

#include <gtest/gtest.h>
#include <functional>
#include <optional>
#include "engine/KivMpeInstrument.h"

namespace
{
// Every call with the whole note, one line each.
struct Recorder final : juce::MPEInstrument::Listener
{
    void noteAdded (juce::MPENote n) override { add ("added", n); }
    void notePressureChanged (juce::MPENote n) override { add ("pressure", n); }
    void notePitchbendChanged (juce::MPENote n) override { add ("bend", n); }
    void noteTimbreChanged (juce::MPENote n) override { add ("timbre", n); }
    void noteKeyStateChanged (juce::MPENote n) override { add ("keystate", n); }
    void noteReleased (juce::MPENote n) override { add ("released", n); }
    // Logged without a note, so its place among the note calls is compared as well.
    void zoneLayoutChanged() override { log.add ("layout"); }

    // The values are written as raw 14-bit integers, so equal text means equal values with no
    // rounding; only the total bend is a float, cut to four decimals. The log and the list of held
    // notes both use this text, so a field added here is compared everywhere. The note's ID is not
    // part of it.
    static juce::String describe (const juce::MPENote& n)
    {
        return "ch" + juce::String (n.midiChannel) + " n" + juce::String (n.initialNote) + " v" +
               juce::String (n.noteOnVelocity.as14BitInt()) + " pb" + juce::String (n.pitchbend.as14BitInt()) + " pr" +
               juce::String (n.pressure.as14BitInt()) + " ti" + juce::String (n.timbre.as14BitInt()) + " it" +
               juce::String (n.initialTimbre.as14BitInt()) + " tot" + juce::String (n.totalPitchbendInSemitones, 4) + " ks" +
               juce::String ((int) n.keyState) + " off" + juce::String (n.noteOffVelocity.as14BitInt());
    }

    void add (const char* what, const juce::MPENote& n) { log.add (juce::String (what) + " " + describe (n)); }

    juce::StringArray log;
};

using Message = juce::MidiMessage;
// Channels count from 1. A velocity of 0 makes this a note off, as MIDI defines it, and the
// sequences below use that.
Message on (int ch, int n, int v = 100) { return Message::noteOn (ch, n, (juce::uint8) v); }
Message off (int ch, int n, int v = 0) { return Message::noteOff (ch, n, (juce::uint8) v); }
// The wheel runs from 0 to 16383, with 8192 at rest.
Message bend (int ch, int v) { return Message::pitchWheel (ch, v); }
Message press (int ch, int v) { return Message::channelPressureChange (ch, v); }
Message cc (int ch, int n, int v) { return Message::controllerEvent (ch, n, v); }
Message touch (int ch, int n, int v) { return Message::aftertouchChange (ch, n, v); }

// The mode set-ups the processor uses, and a layout with both zones.
enum class Mode
{
    legacy,
    lowerZone,
    bothZones
};

// A template because the two instruments are set up through methods of the same name, not through
// a shared base type. Both get identical numbers, so a difference in the logs comes from the
// instruments.
template <typename Instrument>
void setUp (Instrument& instrument, Mode mode)
{
    juce::MPEZoneLayout layout;
    switch (mode)
    {
        // The range excludes its end, so 1 to 17 means channels 1 to 16. The first argument is the
        // bend range in semitones.
        case Mode::legacy: instrument.enableLegacyMode (1, juce::Range<int> (1, 17)); break;
        case Mode::lowerZone:
            // Channel 1 is the master and the 15 channels from 2 to 16 are members. Notes bend by
            // up to 48 semitones on their own channel and by 1 from the master.
            layout.setLowerZone (15, 48, 1);
            instrument.setZoneLayout (layout);
            break;
        case Mode::bothZones:
            // Six members from channel 2 upwards and eight from channel 15 downwards make 14,
            // which just fills the space between masters 1 and 16, so neither zone shrinks the
            // other. All four bend ranges differ, so a mix-up of zones or of master and member
            // shows in the total bend.
            layout.setLowerZone (6, 24, 2);
            layout.setUpperZone (8, 36, 12);
            instrument.setZoneLayout (layout);
            break;
    }
}

// One step of a sequence: a message, or a call on the instrument.
struct Step
{
    // Left implicit so that plain messages can be listed or pushed where steps are expected.
    Step (Message m) : message (m) {}
    // Takes one call per instrument, since the two types differ. Both must do the same thing or
    // the comparison means nothing.
    Step (std::function<void (juce::MPEInstrument&)> f, std::function<void (KivMpeInstrument&)> g) : theirs (f), ours (g) {}

    // Decides which kind of step this is. When it holds a message, the two functions below are
    // empty and must not be called.
    std::optional<Message> message;
    std::function<void (juce::MPEInstrument&)> theirs;
    std::function<void (KivMpeInstrument&)> ours;
};

// An RPN: parameter, then the value's high part.
std::vector<Step> rpn (int ch, int parameter, int value)
{
    // The parameter number is split into 7-bit halves on controllers 101 and 100, then controller
    // 6 carries the value. For example, parameter 6 with value 4 sends 0, 6 and 4 and asks for a
    // zone of four member channels; parameter 0 sets a bend range in semitones.
    return { cc (ch, 101, parameter >> 7), cc (ch, 100, parameter & 127), cc (ch, 6, value) };
}

// Switches in the middle of a sequence, with whatever notes are held at that point.
Step toLegacy()
{
    return { [] (juce::MPEInstrument& i) { setUp (i, Mode::legacy); },
             [] (KivMpeInstrument& i)
             {
                 setUp (i, Mode::legacy);
             } };
}
Step toLowerZone()
{
    return { [] (juce::MPEInstrument& i) { setUp (i, Mode::lowerZone); },
             [] (KivMpeInstrument& i)
             {
                 setUp (i, Mode::lowerZone);
             } };
}

// Reads the notes by index, so two lists with the same notes in a different order do not match.
template <typename Instrument>
juce::StringArray heldNotes (const Instrument& instrument)
{
    juce::StringArray held;
    for (int i = 0; i < instrument.getNumPlayingNotes(); ++i)
        held.add (Recorder::describe (instrument.getNote (i)));
    return held;
}

// Runs both instruments over the steps and compares everything they report.
void expectSameAsTheFramework (Mode mode, const std::vector<Step>& steps, const char* name)
{
    juce::MPEInstrument theirs;
    KivMpeInstrument ours;
    Recorder theirLog, ourLog;
    // The recorders are attached before the set-up. What the set-up reports stays in the logs and
    // is compared together with step 0, since they are first cleared at the end of that step.
    theirs.addListener (&theirLog);
    ours.addListener (&ourLog);
    setUp (theirs, mode);
    setUp (ours, mode);

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto& s = steps[i];
        if (s.message)
        {
            theirs.processNextMidiEvent (*s.message);
            ours.processNextMidiEvent (*s.message);
        }
        else
        {
            s.theirs (theirs);
            s.ours (ours);
        }

        // Compares the calls, their order and their note values for this step alone. A failure
        // leaves this function but not the test, so the remaining cases still run; the step number
        // and both logs show where the two parted.
        ASSERT_EQ (ourLog.log, theirLog.log)
            << name << ", step " << i << (s.message ? " " + s.message->getDescription() : juce::String())
            << "\nours:   " << ourLog.log.joinIntoString (" | ") << "\ntheirs: " << theirLog.log.joinIntoString (" | ");
        // Catches a change in the stored notes that was never reported to a listener.
        ASSERT_EQ (heldNotes (ours), heldNotes (theirs)) << name << ", step " << i;
        ASSERT_EQ (ours.isLegacyModeEnabled(), theirs.isLegacyModeEnabled()) << name << ", step " << i;
        ASSERT_TRUE (ours.getZoneLayout() == theirs.getZoneLayout()) << name << ", step " << i;
        // Empties both logs, so a later failure prints only the calls of its own step.
        theirLog.log.clear();
        ourLog.log.clear();
    }
    theirs.removeListener (&theirLog);
}

// Chains message lists, RPNs and mode switches into one sequence, in the order given.
std::vector<Step> join (std::initializer_list<std::vector<Step>> parts)
{
    std::vector<Step> all;
    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

std::vector<Step> steps (std::initializer_list<Message> messages) { return std::vector<Step> (messages.begin(), messages.end()); }
} // namespace

TEST (MpeInstrument, BehavesAsTheFrameworksInstrument)
{
    struct Case
    {
        const char* name;
        Mode mode;
        std::vector<Step> steps;
    };

    // Each row starts on a fresh pair of instruments in its own mode. In the row on zone messages,
    // rpn (1, 6, 4) shrinks the zone to member channels 2 to 5, so the channel 10 messages after
    // it fall outside, and rpn (1, 6, 0) removes the zone. The last row enters legacy mode and the
    // lower zone twice running, so that setting a mode already in force is compared too.
    const std::vector<Case> cases {
        { "legacy: notes and the wheels of their channels", Mode::legacy,
          steps ({ on (1, 60), on (3, 64, 127), bend (1, 16383), bend (3, 0), press (3, 90), cc (3, 74, 10), touch (3, 64, 50),
                   on (1, 67), bend (1, 8192), off (1, 60, 30), off (3, 64), off (1, 67), bend (1, 100), on (1, 61) }) },
        { "legacy: sustain and sostenuto per channel", Mode::legacy,
          steps ({ on (2, 50), cc (2, 64, 127), on (2, 52), on (5, 53), off (2, 50), off (2, 52), off (5, 53), on (2, 54),
                   cc (2, 64, 0), on (4, 40), cc (4, 66, 100), off (4, 40), on (4, 41), off (4, 41), cc (4, 66, 0) }) },
        { "legacy: retrigger, velocity 0, resets", Mode::legacy,
          steps ({ on (1, 60), on (1, 60, 50), on (1, 60, 0), on (6, 70), on (7, 71), cc (6, 123, 0), cc (7, 121, 0), on (8, 72),
                   off (8, 99) }) },
        { "MPE: per-note expression on member channels", Mode::lowerZone,
          steps ({ on (2, 60), on (3, 64), bend (2, 16383), bend (3, 0), press (2, 127), press (2, 127), cc (3, 74, 0),
                   cc (2, 74, 64), off (2, 60, 20), off (3, 64) }) },
        { "MPE: expression before the note, and after the channel's last note", Mode::lowerZone,
          steps (
              { bend (4, 12000), press (4, 33), cc (4, 74, 99), on (4, 62), on (4, 66), off (4, 62), off (4, 66), on (4, 67) }) },
        { "MPE: the master channel", Mode::lowerZone,
          steps ({ on (2, 60), on (5, 72), bend (1, 16383), on (1, 48), on (9, 50), press (1, 60), cc (1, 74, 20),
                   touch (1, 48, 77), touch (2, 60, 77), bend (1, 0), off (1, 48) }) },
        { "MPE: 14-bit pressure and timbre", Mode::lowerZone,
          steps ({ on (2, 60), cc (2, 102, 5), cc (2, 70, 100), cc (2, 106, 127), cc (2, 74, 1), cc (2, 70, 3) }) },
        { "MPE: the zone's sustain and sostenuto", Mode::lowerZone,
          steps ({ on (2, 60), cc (1, 64, 127), on (3, 62), off (2, 60), off (3, 62), on (4, 65), cc (2, 64, 0), cc (1, 64, 0),
                   on (5, 70), cc (1, 66, 127), off (5, 70), on (6, 71), off (6, 71), cc (1, 66, 0) }) },
        { "MPE: all notes off and reset on the master and a member channel", Mode::lowerZone,
          steps ({ on (2, 60), on (3, 61), cc (3, 123, 0), on (1, 40), cc (1, 123, 0), on (2, 62), cc (1, 121, 0) }) },
        { "MPE: channels outside the zone", Mode::bothZones,
          steps ({ on (2, 60), on (8, 61), on (9, 62), on (16, 63), on (15, 64), bend (16, 16383), bend (1, 0), bend (15, 4000),
                   cc (16, 64, 127), off (15, 64), off (2, 60), cc (16, 64, 0), cc (16, 123, 0) }) },
        { "MPE: zone and bend-range messages", Mode::lowerZone,
          join ({ steps ({ on (2, 60), on (10, 61) }), rpn (1, 0, 7), steps ({ bend (1, 0) }), rpn (2, 0, 12),
                  steps ({ bend (2, 1000) }), rpn (1, 6, 4),
                  steps ({ bend (10, 3000), bend (1, 16000), on (10, 63), off (10, 61), on (3, 64), bend (3, 10) }),
                  rpn (1, 6, 0), steps ({ on (2, 65), bend (1, 5) }) }) },
        { "switches between the modes with notes held", Mode::lowerZone,
          join ({ steps ({ on (2, 60), on (3, 64), bend (1, 3000) }),
                  { toLegacy() },
                  steps ({ on (2, 60), bend (2, 0) }),
                  { toLegacy() },
                  { toLowerZone() },
                  { toLowerZone() },
                  steps ({ on (2, 60), bend (1, 200) }),
                  { toLegacy() } }) },
    };

    for (const auto& c : cases)
        expectSameAsTheFramework (c.mode, c.steps, c.name);
}

// Long random performances, well within the capacity: any drift shows.
TEST (MpeInstrument, RandomPerformancesMatchTheFrameworksInstrument)
{
    for (auto mode : { Mode::legacy, Mode::lowerZone, Mode::bothZones })
    {
        // A fixed seed for each mode: a failing step number points to the same message on every
        // run.
        juce::Random random (1234 + (int) mode);
        std::vector<Step> performance;
        for (int i = 0; i < 3000; ++i)
        {
            // nextInt excludes its limit, so this gives channels 1 to 16.
            const int ch = 1 + random.nextInt (16);
            // At most 16 x 12 notes can be held, below the capacity.
            const int note = 48 + random.nextInt (12);
            const int v = random.nextInt (128);
            // The pedals, the controllers for pressure and timbre, and the two resets all appear
            // in the table test above; 1 and 7 do not. Controllers 101, 100 and 6 are not drawn,
            // so no random RPN can change the zones during a run.
            static const int controllers[] = { 64, 66, 70, 74, 102, 106, 121, 123, 1, 7 };
            // Of the nine outcomes two are note ons and two are note offs, so notes keep coming
            // and going. Bend, pressure and key pressure get one each, and 7 and 8 fall through to
            // the controllers.
            switch (random.nextInt (9))
            {
                case 0:
                // A velocity of 0 can be drawn here and then acts as a note off.
                case 1: performance.push_back (on (ch, note, v)); break;
                case 2:
                case 3: performance.push_back (off (ch, note, v)); break;
                case 4: performance.push_back (bend (ch, random.nextInt (16384))); break;
                case 5: performance.push_back (press (ch, v)); break;
                case 6: performance.push_back (touch (ch, note, v)); break;
                // The limit of 10 is the length of the controllers list and has to change with it.
                default: performance.push_back (cc (ch, controllers[random.nextInt (10)], v)); break;
            }
        }
        expectSameAsTheFramework (mode, performance, "random performance");
    }
}

// More notes held than the list holds: a note on still sounds, and the
// oldest note makes room for it (the oldest held only by the pedal, when
// there is one), reported released before the new note is added.
TEST (MpeInstrument, AFullNoteListMakesRoomWithTheOldestNote)
{
    KivMpeInstrument instrument;
    Recorder recorder;
    instrument.addListener (&recorder);
    // Legacy mode opens all 16 channels to notes, which gives 16 * 128 = 2048 different keys to
    // fill the list with.
    setUp (instrument, Mode::legacy);

    // Turns a running number into a key that has not been used before: 5 is channel 1 note 5, and
    // 130 is channel 2 note 2. The order of the numbers is therefore the order of age.
    auto key = [] (int i)
    {
        return std::pair<int, int> (1 + i / 128, i % 128);
    };
    for (int i = 0; i < KivMpeInstrument::capacity; ++i)
        instrument.processNextMidiEvent (on (key (i).first, key (i).second));
    // Exactly full, with nothing pushed out yet; the log is then cleared of the notes added so
    // far.
    ASSERT_EQ (instrument.getNumPlayingNotes(), KivMpeInstrument::capacity);
    recorder.log.clear();

    // Over the top: each new note takes the place of the oldest.
    const int extra = 40;
    for (int i = KivMpeInstrument::capacity; i < KivMpeInstrument::capacity + extra; ++i)
        instrument.processNextMidiEvent (on (key (i).first, key (i).second));
    EXPECT_EQ (instrument.getNumPlayingNotes(), KivMpeInstrument::capacity);
    // Two lines for each new note, the release and then the addition, so release i is at 2 * i and
    // its new note right after it.
    ASSERT_EQ (recorder.log.size(), 2 * extra);
    for (int i = 0; i < extra; ++i)
    {
        // The space after the number matters: without it, "n1" would also match "n10".
        EXPECT_TRUE (recorder.log[2 * i].startsWith ("released ch1 n" + juce::String (i) + " ")) << recorder.log[2 * i];
        EXPECT_TRUE (recorder.log[2 * i + 1].startsWith ("added ")) << recorder.log[2 * i + 1];
    }
    // Looks up by channel and note; a key that is not held gives an invalid note.
    EXPECT_FALSE (instrument.getNote (1, 0).isValid());
    EXPECT_TRUE (
        instrument
            .getNote (key (KivMpeInstrument::capacity + extra - 1).first, key (KivMpeInstrument::capacity + extra - 1).second)
            .isValid());

    // The note off of a note that made room finds nothing to release.
    recorder.log.clear();
    instrument.processNextMidiEvent (off (1, 0));
    EXPECT_TRUE (recorder.log.isEmpty());

    // With the pedal down and a few keys let go, those go first, oldest first,
    // though older keys are still held down.
    instrument.processNextMidiEvent (cc (3, 64, 127));
    // Note 20 is let go before note 5, the reverse of the order in which they started. Both remain
    // in the list, held by the pedal, so it is still full. They are numbers 276 and 261 in the key
    // order and have to be among the notes held by now.
    instrument.processNextMidiEvent (off (3, 20));
    instrument.processNextMidiEvent (off (3, 5));
    // Drops the key-state lines from the pedal and the two note offs, leaving only what the new
    // notes cause.
    recorder.log.clear();
    instrument.processNextMidiEvent (on (9, 1));
    instrument.processNextMidiEvent (on (9, 2));
    instrument.processNextMidiEvent (on (9, 3));
    ASSERT_EQ (recorder.log.size(), 6);
    // Note 5 goes first although it was let go last: age counts from the note on, not from the key
    // coming up.
    EXPECT_TRUE (recorder.log[0].startsWith ("released ch3 n5 ")) << recorder.log[0];
    EXPECT_TRUE (recorder.log[2].startsWith ("released ch3 n20 ")) << recorder.log[2];
    // The pedal's notes are used up, so the oldest held key goes. Notes 0 to 39 of channel 1 made
    // room earlier, which leaves note 40, equal to extra.
    EXPECT_TRUE (recorder.log[4].startsWith ("released ch1 n" + juce::String (extra) + " ")) << recorder.log[4];

    // Everything still works afterwards.
    recorder.log.clear();
    instrument.releaseAllNotes();
    // One release for each held note, none skipped or reported twice on a full list.
    EXPECT_EQ (recorder.log.size(), KivMpeInstrument::capacity);
    EXPECT_EQ (instrument.getNumPlayingNotes(), 0);
    instrument.processNextMidiEvent (on (1, 60));
    EXPECT_EQ (instrument.getNumPlayingNotes(), 1);
}

TEST (MpeInstrument, ListenersAreKeptOnceAndRemoved)
{
    KivMpeInstrument instrument;
    Recorder a, b;
    instrument.addListener (&a);
    instrument.addListener (&a);
    instrument.addListener (&b);
    // Comes after the listeners are added, which is why "layout" heads both logs.
    setUp (instrument, Mode::lowerZone);
    instrument.processNextMidiEvent (on (2, 60));
    juce::StringArray expected;
    expected.add ("layout");
    expected.add ("added " + Recorder::describe (instrument.getNote (2, 60)));
    // Had the second addListener counted, a would hold each line twice.
    EXPECT_EQ (a.log, expected);
    EXPECT_EQ (b.log, a.log);

    instrument.removeListener (&a);
    instrument.processNextMidiEvent (off (2, 60));
    // Listener a stays at two lines after its removal, while b gets the release as its third.
    EXPECT_EQ (a.log.size(), 2);
    EXPECT_EQ (b.log.size(), 3);
}

// A host that passes a data byte with the top bit set sends no MIDI: the
// message is ignored, not read as a note or a value out of range.
TEST (MpeInstrument, AMessageWithABrokenDataByteIsIgnored)
{
    KivMpeInstrument instrument;
    Recorder recorder;
    instrument.addListener (&recorder);
    setUp (instrument, Mode::lowerZone);
    instrument.processNextMidiEvent (on (2, 60));
    recorder.log.clear();

    // Every row has at least one data byte above 0x7f. The status 0x91 is a note on for channel 2,
    // where note 60 (0x3c) is held: taking the third row would release it, and the fourth or fifth
    // would change its bend or timbre.
    const juce::uint8 broken[][3] = { { 0x91, 0xc8, 0x40 },   // note on, note 200
                                      { 0x91, 0x3c, 0xff },   // note on, velocity 255
                                      { 0x81, 0x3c, 0x90 },   // note off with a status byte for velocity
                                      { 0xe1, 0x7f, 0xff },   // pitch wheel past 16383
                                      { 0xb1, 0x4a, 0xc0 },   // timbre past 127
                                      { 0xb0, 0x65, 0x80 } }; // half an RPN
    for (const auto& bytes : broken)
        instrument.processNextMidiEvent (juce::MidiMessage (bytes[0], bytes[1], bytes[2]));
    // Channel pressure has a single data byte, so it does not fit the three-byte table.
    instrument.processNextMidiEvent (juce::MidiMessage (0xd1, 0x85)); // pressure past 127

    EXPECT_TRUE (recorder.log.isEmpty()) << recorder.log.joinIntoString (" | ");
    // Stops here if the note is gone, since the checks below read it by index.
    ASSERT_EQ (instrument.getNumPlayingNotes(), 1);
    // Still at the centre, so the broken wheel message left no trace in the stored note even
    // without a call.
    EXPECT_EQ (instrument.getNote (0).pitchbend.as14BitInt(), 8192);
    EXPECT_EQ (instrument.getNote (0).noteOnVelocity.as14BitInt(), juce::MPEValue::from7BitInt (100).as14BitInt());
}
