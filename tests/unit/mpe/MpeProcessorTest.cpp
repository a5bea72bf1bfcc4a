/*
 * Checks how KivMpeProcessor turns what its MPE instrument reports into calls on the voice
 * allocator, with an allocator that writes each call down as text. MIDI is fed to the processor's
 * instrument, whose note events come back to the processor and go on to the allocator only in MPE
 * mode. A mode change takes two calls: parameterChanged asks for it and applyPendingModeChange
 * carries it out, releasing notes on the way. Clearing the log between steps keeps those releases
 * out of the expression checks.
 */
#include <gtest/gtest.h>
#include "engine/KivMpeProcessor.h"
#include "tests/support/KivTestFixtures.h"

namespace
{
// Records what reaches the voice allocator, one line per call.
struct RecordingAllocator final : KivMpeInterface
{
    void setNoteOn (int channel, int note, float velocity) override
    {
        log.add ("on " + juce::String (channel) + " " + juce::String (note) + " " + juce::String (velocity, 4));
    }
    // Always counted but logged only on request, because a mode change sends one for each of the
    // 128 note numbers.
    void setNoteOff (int note) override
    {
        ++noteOffs;
        if (logNoteOffs)
            log.add ("off " + juce::String (note));
    }
    void setMpePressure (int note, float v) override { add ("pressure", note, v); }
    void setMpeTimbre (int note, float v) override { add ("timbre", note, v); }
    void setMpeMasterPitchbend (int note, float v) override { add ("master", note, v); }
    void setMpeNotePitchbend (int note, float v) override { add ("bend", note, v); }
    bool isMono() override { return false; }

    // Four decimals make the text comparable: values that agree to that precision give the same
    // line.
    void add (const char* what, int note, float v)
    {
        log.add (juce::String (what) + " " + juce::String (note) + " " + juce::String (v, 4));
    }
    // Leaves logNoteOffs as it is, so a test that has switched it off stays quiet.
    void clear()
    {
        log.clear();
        noteOffs = 0;
    }

    juce::StringArray log;
    int noteOffs = 0;
    bool logNoteOffs = true;
};

juce::MidiMessage noteOn (int channel, int note, int velocity)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

struct Mpe : ::testing::Test
{
    // No parameter tree here, so the tests call parameterChanged themselves, as the tree would.
    Mpe() : mpe (allocator, nullptr) {}

    // Asks for the mode, applies it as the audio thread would, then drops the note-off sweep so
    // that a test starts with an empty log.
    void enterMpeMode()
    {
        mpe.parameterChanged ("mpeEnabled", 1.0f);
        mpe.applyPendingModeChange();
        allocator.clear();
    }

    // Goes to the instrument directly; the processor hears of the result as its listener.
    void send (const juce::MidiMessage& m) { mpe.instrument.processNextMidiEvent (m); }

    // Has to be declared before mpe, whose constructor already calls it for the first sweep.
    RecordingAllocator allocator;
    KivMpeProcessor mpe;
};
} // namespace

TEST_F (Mpe, StartsInLegacyModeAndPassesNothingOn)
{
    // Construction enters legacy mode with the note-off sweep.
    EXPECT_EQ (allocator.noteOffs, 128);
    EXPECT_FALSE (mpe.isMpeMode());
    allocator.clear();

    // The instrument takes in all four messages; it is the processor that holds their results
    // back.
    send (noteOn (2, 60, 100));
    send (juce::MidiMessage::pitchWheel (2, 16383));
    send (juce::MidiMessage::channelPressureChange (2, 127));
    send (juce::MidiMessage::noteOff (2, 60));
    EXPECT_TRUE (allocator.log.isEmpty()) << allocator.log.joinIntoString (", ");

    // Note expression from outside is dropped too, except the master bend.
    mpe.setMpePressure (60, 1.0f);
    mpe.setMpeTimbre (60, 1.0f);
    mpe.setMpeNotePitchbend (60, 1.0f);
    mpe.setMpeMasterPitchbend (60, 0.5f);
    EXPECT_EQ (allocator.log, juce::StringArray ("master 60 0.5000"));
}

TEST_F (Mpe, TheModeChangesOnlyWhenTheAudioThreadAppliesIt)
{
    // Clears the 128 note offs from construction, which would hide whether the listener sent any.
    allocator.clear();
    mpe.parameterChanged ("mpeEnabled", 1.0f);
    // The listener touched nothing: no instrument change, no sweep.
    EXPECT_FALSE (mpe.isMpeMode());
    EXPECT_EQ (allocator.noteOffs, 0);

    EXPECT_TRUE (mpe.applyPendingModeChange());
    EXPECT_TRUE (mpe.isMpeMode());
    EXPECT_EQ (allocator.noteOffs, 128);
    // The request was used up by the first call, so a second one has nothing to do.
    EXPECT_FALSE (mpe.applyPendingModeChange());

    // Values on the same side of 0.5 change nothing.
    mpe.parameterChanged ("mpeEnabled", 0.7f);
    EXPECT_FALSE (mpe.applyPendingModeChange());
    // If the name were not checked, this 0 would switch the mode off.
    mpe.parameterChanged ("other", 0.0f);
    EXPECT_FALSE (mpe.applyPendingModeChange());

    mpe.parameterChanged ("mpeEnabled", 0.2f);
    EXPECT_TRUE (mpe.applyPendingModeChange());
    EXPECT_FALSE (mpe.isMpeMode());
}

TEST_F (Mpe, NoteOnCarriesItsExpressionInOrder)
{
    enterMpeMode();
    send (noteOn (2, 60, 127));
    // The note on comes first because the calls after it name the note only by its number. All
    // four are sent even at rest, so a reused voice does not keep the expression of its last note.
    const juce::StringArray expected { "on 2 60 1.0000", "bend 60 0.0000", "master 60 0.0000", "timbre 60 0.0000",
                                       "pressure 60 0.0000" };
    EXPECT_EQ (allocator.log, expected) << allocator.log.joinIntoString (", ");

    allocator.clear();
    send (juce::MidiMessage::noteOff (2, 60));
    EXPECT_EQ (allocator.log, juce::StringArray ("off 60"));
}

TEST_F (Mpe, MemberChannelBendIsPerNoteAndMasterChannelBendIsAFraction)
{
    enterMpeMode();
    send (noteOn (2, 60, 100));
    send (noteOn (3, 64, 100));
    allocator.clear();

    // Full wheel on a member channel is the whole per-note range, +48 semitones. The master part
    // is sent along with it, unchanged at 0.
    send (juce::MidiMessage::pitchWheel (2, 16383));
    EXPECT_EQ (allocator.log, juce::StringArray ({ "bend 60 48.0000", "master 60 0.0000" }))
        << allocator.log.joinIntoString (", ");

    // The master channel bends every note of the zone by a fraction; the
    // per-note bends stay as they were.
    allocator.clear();
    // The master's bend is passed on as a fraction from -1 to 1, not in semitones. Both notes get
    // it, and each one's own bend is sent again beside it: 48 and 0.
    send (juce::MidiMessage::pitchWheel (1, 16383));
    EXPECT_TRUE (allocator.log.contains ("bend 60 48.0000")) << allocator.log.joinIntoString (", ");
    EXPECT_TRUE (allocator.log.contains ("master 60 1.0000"));
    EXPECT_TRUE (allocator.log.contains ("bend 64 0.0000"));
    EXPECT_TRUE (allocator.log.contains ("master 64 1.0000"));

    allocator.clear();
    // The lowest wheel value gives the whole range downwards, -48.
    send (juce::MidiMessage::pitchWheel (3, 0));
    EXPECT_TRUE (allocator.log.contains ("bend 64 -48.0000")) << allocator.log.joinIntoString (", ");
}

TEST_F (Mpe, ANoteOnTheMasterChannelGetsOnlyTheMasterFraction)
{
    enterMpeMode();
    // Sent before the note, so the note has to pick up the master's bend as it starts.
    send (juce::MidiMessage::pitchWheel (1, 0));
    send (noteOn (1, 62, 100));
    // Searches the whole log, as even a per-note bend of 0 would be one call too many here.
    EXPECT_FALSE (allocator.log.joinIntoString (",").contains ("bend")) << allocator.log.joinIntoString (", ");
    EXPECT_TRUE (allocator.log.contains ("master 62 -1.0000"));
}

TEST_F (Mpe, PressureAndTimbreConversions)
{
    enterMpeMode();
    send (noteOn (2, 60, 100));

    struct Case
    {
        int value7;
        float pressure, timbre;
    };
    // 7-bit values arrive as 14-bit 0, 8192 and 16383.
    for (const auto& c : { Case { 127, 1.0f, 1.0f }, Case { 0, 0.0f, -1.0f }, Case { 64, 0.75f, 0.0f } })
    {
        // Emptied for each row, so a value left from the row before cannot satisfy the checks.
        allocator.clear();
        send (juce::MidiMessage::channelPressureChange (2, c.value7));
        send (juce::MidiMessage::controllerEvent (2, 74, c.value7));
        EXPECT_TRUE (allocator.log.contains ("pressure 60 " + juce::String (c.pressure, 4)))
            << allocator.log.joinIntoString (", ");
        EXPECT_TRUE (allocator.log.contains ("timbre 60 " + juce::String (c.timbre, 4))) << allocator.log.joinIntoString (", ");
    }

    // The two sides of the centre differ in size, 8192 steps below and 8191 above, so -1, 0 and 1
    // come out exact only when each side is scaled by its own length.
    EXPECT_FLOAT_EQ (KivMpeProcessor::toSigned (juce::MPEValue::from14BitInt (8192)), 0.0f);
    EXPECT_FLOAT_EQ (KivMpeProcessor::toSigned (juce::MPEValue::from14BitInt (0)), -1.0f);
    EXPECT_FLOAT_EQ (KivMpeProcessor::toSigned (juce::MPEValue::from14BitInt (16383)), 1.0f);
    EXPECT_FLOAT_EQ (KivMpeProcessor::toUnsigned (juce::MPEValue::from14BitInt (16383)), 1.0f);
}

TEST_F (Mpe, SwitchingModesReleasesTheSoundingNotes)
{
    enterMpeMode();
    send (noteOn (2, 60, 100));
    send (noteOn (4, 67, 100));
    allocator.clear();
    // Only the number of note offs matters here, and the sweep would add 128 lines.
    allocator.logNoteOffs = false;

    mpe.parameterChanged ("mpeEnabled", 0.0f);
    mpe.applyPendingModeChange();
    // Each instrument note is released, then every note number is swept.
    EXPECT_EQ (allocator.noteOffs, 2 + 128);
    EXPECT_EQ (mpe.instrument.getNumPlayingNotes(), 0);

    // And back on: the notes the instrument kept in legacy mode go too.
    send (noteOn (5, 70, 100));
    allocator.clear();
    mpe.parameterChanged ("mpeEnabled", 1.0f);
    mpe.applyPendingModeChange();
    // The sweep alone, not 129: the instrument does let go of note 70, but that release is not
    // passed on because the note never reached the allocator.
    EXPECT_EQ (allocator.noteOffs, 128);
    EXPECT_EQ (mpe.instrument.getNumPlayingNotes(), 0);
}

TEST (MpeListening, FollowsTheParameterThroughTheTree)
{
    kivtest::ShellProcessor shell;

    juce::AudioProcessorValueTreeState tree (
        shell, nullptr, "T",
        { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mpeEnabled", 1 }, "MPE", 0.0f, 1.0f, 0.0f) });
    // Outlives the processor in the inner scope, which may call it until it is destroyed.
    RecordingAllocator allocator;
    {
        KivMpeProcessor mpe (allocator, &tree);
        tree.getParameter ("mpeEnabled")->setValueNotifyingHost (1.0f);
        // The tree has told the processor about the change, but the mode waits to be applied, just
        // as when the listener is called by hand.
        EXPECT_FALSE (mpe.isMpeMode());
        mpe.applyPendingModeChange();
        EXPECT_TRUE (mpe.isMpeMode());

        mpe.stopListening();
        tree.getParameter ("mpeEnabled")->setValueNotifyingHost (0.0f);
        // No request is pending, since the change to 0 came after the processor had stopped
        // listening.
        EXPECT_FALSE (mpe.applyPendingModeChange());
    }
    // The processor is gone; a change must not reach it.
    tree.getParameter ("mpeEnabled")->setValueNotifyingHost (1.0f);
}
