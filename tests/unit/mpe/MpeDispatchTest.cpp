/*
 * Runs a whole KivCore block by block with MIDI and checks which voices sound and what expression
 * they carry, in legacy and in MPE mode. Messages go in through processBlock, while CLAP note
 * expressions go straight to handleDirectEvent and act without a block in between. The MPE switch
 * is only a request until a block is rendered, so tests that need the new mode render an empty
 * block after setMpe and before they send notes.
 */
#include <gtest/gtest.h>
#include "core/processor/KivCore.h"
#include "engine/KivMpeProcessor.h"
#include "engine/SynthEngine.h"

namespace PI = ParamIndex;

namespace
{
struct Dispatch : ::testing::Test
{
    // The size is announced before each block, so it always matches the buffer passed to
    // processBlock. The MIDI is taken by value because processBlock may change it.
    void render (juce::MidiBuffer midi, int frames = 256)
    {
        core.setRateAndBufferSizeDetails (44100.0, frames);
        juce::AudioBuffer<float> buffer (2, frames);
        buffer.clear();
        core.processBlock (buffer, midi);
    }

    // All messages sit at sample 0 and keep the order of the list, so a bend listed before a note
    // arrives before it. An empty list renders a block without MIDI.
    void render (std::initializer_list<juce::MidiMessage> messages, int frames = 256)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        render (midi, frames);
    }

    void setMpe (bool on) { core.params->getParameter (PI::mpeEnabled)->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    ManualVoiceController& voices() { return core.synthEngine->getVoiceController(); }

    // Counts held voices over the whole pool. A released voice drops its gate and is no longer
    // counted, even if it is still fading.
    int gatedVoices()
    {
        int n = 0;
        for (int i = 0; i < ManualVoiceController::numVoices; ++i)
            n += voices().getVoice (i).gate ? 1 : 0;
        return n;
    }

    // Returns the first active voice playing the note, or null when there is none, so callers
    // check the result before using it.
    SynthVoice* voiceFor (int note)
    {
        for (int i = 0; i < voices().getNumActiveVoices(); ++i)
            if (voices().getActiveVoice (i)->note == note)
                return voices().getActiveVoice (i);
        return nullptr;
    }

    // Builds the event by hand. The fields not set here stay zero, and size covers the full
    // struct, which sets it apart from the header-only event used further down.
    void noteExpression (int id, int key, double value)
    {
        clap_event_note_expression e {};
        e.header.size = sizeof (e);
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_NOTE_EXPRESSION;
        e.expression_id = id;
        e.key = (int16_t) key;
        e.value = value;
        core.handleDirectEvent (&e.header, 0);
    }

    KivCore core;
};
} // namespace

TEST_F (Dispatch, LegacyNotesReachTheAllocatorOnce)
{
    render ({ juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100) });
    // One note gives one voice: a message taken by both the legacy and the MPE path would show up
    // as a second.
    EXPECT_EQ (voices().getNumActiveVoices(), 1);
    EXPECT_EQ (gatedVoices(), 1);
    render ({ juce::MidiMessage::noteOff (3, 60) });
    EXPECT_EQ (gatedVoices(), 0);
}

TEST_F (Dispatch, TheMpeSwitchActsAtTheNextFrameOfTheAudioThread)
{
    render ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) });
    ASSERT_EQ (gatedVoices(), 1);

    // Switched on from this (non-audio) thread: the voices are untouched...
    setMpe (true);
    EXPECT_EQ (gatedVoices(), 1);
    EXPECT_FALSE (core.mpeProcessor->isMpeMode());

    // ... until the audio thread renders its next frame.
    render ({});
    // The block held no MIDI, so the voice was released by the mode change itself.
    EXPECT_TRUE (core.mpeProcessor->isMpeMode());
    EXPECT_EQ (gatedVoices(), 0);

    render ({ juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100) });
    ASSERT_EQ (gatedVoices(), 1);
    setMpe (false);
    EXPECT_EQ (gatedVoices(), 1);
    render ({});
    EXPECT_FALSE (core.mpeProcessor->isMpeMode());
    EXPECT_EQ (gatedVoices(), 0);
}

TEST_F (Dispatch, InMpeModeNotesAndBendGoThroughTheInstrument)
{
    setMpe (true);
    // Puts MPE mode in force before the first member-channel message arrives.
    render ({});
    // The bend comes before its note, so the note has to start with the channel's bend already
    // applied: full wheel, 48 semitones.
    render ({ juce::MidiMessage::pitchWheel (2, 16383), juce::MidiMessage::noteOn (2, 60, (juce::uint8) 127) });
    EXPECT_EQ (voices().getNumActiveVoices(), 1);
    auto* v = voiceFor (60);
    ASSERT_NE (v, nullptr);
    EXPECT_FLOAT_EQ (v->noteBend, 48.0f);
    EXPECT_FLOAT_EQ (v->masterBend, 0.0f);
    // The legacy wheel is not touched by a member channel's bend.
    EXPECT_NEAR (core.paramHelper->pitchBend, 0.0f, 1e-3f);

    render ({ juce::MidiMessage::channelPressureChange (2, 127), juce::MidiMessage::controllerEvent (2, 74, 0) });
    // The same pointer can be read again because no note has started since: 127 becomes 1, and
    // controller 74 at 0 becomes -1.
    EXPECT_FLOAT_EQ (v->pressure, 1.0f);
    EXPECT_FLOAT_EQ (v->timbre, -1.0f);
    // Legacy aftertouch stays with the legacy path.
    EXPECT_EQ (v->aftertouch, 0.0f);

    render ({ juce::MidiMessage::noteOff (2, 60) });
    EXPECT_EQ (gatedVoices(), 0);
}

TEST_F (Dispatch, InMpeModeOnlyTheMasterChannelsControllersAreLearned)
{
    setMpe (true);
    render ({});
    core.params->getParameter (PI::filtercutoff)->setValueNotifyingHost (0.3f);
    core.params->getParameter (PI::midilearn)->setValueNotifyingHost (1.0f);
    // Switching midilearn on is a parameter change too and takes over as the target, so the cutoff
    // is moved once more, to a new value, to become the target again.
    core.params->getParameter (PI::filtercutoff)->setValueNotifyingHost (0.4f);
    // Channel 5 is a member channel, so its controller stays unassigned (0); the next one arrives
    // on master channel 1 and is learned.
    render ({ juce::MidiMessage::controllerEvent (5, 20, 64) });
    EXPECT_EQ (core.params->midiControllerMap[20], 0);
    render ({ juce::MidiMessage::controllerEvent (1, 21, 64) });
    EXPECT_EQ (core.params->midiControllerMap[21], PI::filtercutoff);
}

TEST_F (Dispatch, ClapNoteExpressionsReachTheVoiceInMpeMode)
{
    // Legacy mode: dropped.
    render ({ juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) });
    noteExpression (CLAP_NOTE_EXPRESSION_PRESSURE, 64, 0.8);
    // The voice must exist, otherwise a pressure of 0 would prove nothing about the event being
    // dropped.
    ASSERT_NE (voiceFor (64), nullptr);
    EXPECT_EQ (voiceFor (64)->pressure, 0.0f);

    setMpe (true);
    render ({});
    render ({ juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) });
    auto* v = voiceFor (60);
    ASSERT_NE (v, nullptr);
    noteExpression (CLAP_NOTE_EXPRESSION_TUNING, 60, 2.5);
    noteExpression (CLAP_NOTE_EXPRESSION_BRIGHTNESS, 60, 0.75);
    noteExpression (CLAP_NOTE_EXPRESSION_PRESSURE, 60, 0.8);
    // Volume goes last with a value that none of the checks below expects, so it would show if it
    // were written over one of the others.
    noteExpression (CLAP_NOTE_EXPRESSION_VOLUME, 60, 0.1);
    EXPECT_FLOAT_EQ (v->noteBend, 2.5f);
    EXPECT_FLOAT_EQ (v->timbre, 0.25f);
    EXPECT_FLOAT_EQ (v->pressure, 0.8f);

    // Other spaces and types, and a short event, are ignored.
    EXPECT_TRUE (core.supportsDirectEvent (CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION));
    EXPECT_FALSE (core.supportsDirectEvent (1, CLAP_EVENT_NOTE_EXPRESSION));
    EXPECT_FALSE (core.supportsDirectEvent (CLAP_CORE_EVENT_SPACE_ID, 3));
    // Space and type are right, but the size covers only the header: reading key or value would
    // run past the end of this object.
    clap_event_header shortEvent { sizeof (clap_event_header), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0 };
    core.handleDirectEvent (&shortEvent, 0);
    core.handleDirectEvent (nullptr, 0);
    // Still the value from before, so neither the short event nor the null pointer reached the
    // voice.
    EXPECT_FLOAT_EQ (v->pressure, 0.8f);
}
