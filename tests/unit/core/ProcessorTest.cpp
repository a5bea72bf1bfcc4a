/*
 * Drives KivCore, a JUCE audio processor, from the outside as a host would: it sets rate and block
 * size, passes audio and MIDI through processBlock, saves and restores state, and checks the
 * result on the public members the core exposes. Small render helpers build each block, and
 * because processing empties the MIDI buffer, one buffer can be refilled from block to block. The
 * suspension and restore tests mix these calls with background loads, so their order matters: what
 * happens before, during and after a suspension is told apart by which block carries the event.
 * Tests that write a WAV file delete it themselves at the end.
 */
#include <gtest/gtest.h>
#include "core/KivCore.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/WavPreview.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace PI = ParamIndex;
using Set = juce::AudioChannelSet;

namespace
{
// Builds a layout with exactly one input and one output bus. A disabled set keeps the bus in the
// list but gives it no channels.
juce::AudioProcessor::BusesLayout layout (Set in, Set out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}

// Records the index of each parameter change the host would hear of, in order of arrival, so a
// test can check both how many notifications came and for which parameter.
struct CountingListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changes.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::Array<int> changes;
};

// Sets the rate the processor reports but does not call prepareToPlay, so the core has to notice a
// new rate inside processBlock. The declared block size is kept at 1 or more even when the buffer
// itself has 0 frames.
void render (KivCore& core, int frames, juce::MidiBuffer& midi, double rate = 44100.0)
{
    core.setRateAndBufferSizeDetails (rate, juce::jmax (frames, 1));
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    core.processBlock (buffer, midi);
}
} // namespace

TEST (Processor, Identity)
{
    KivCore core;
    EXPECT_EQ (core.getName(), "KIV Sampler");
    EXPECT_TRUE (core.acceptsMidi());
    EXPECT_FALSE (core.producesMidi());
    EXPECT_TRUE (core.supportsMPE());
    EXPECT_TRUE (core.hasEditor());
    EXPECT_EQ (core.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (core.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (core.getBus (false, 0)->getName(), "Output Master");
    EXPECT_EQ (core.hostBpm, 120.0f);
    // The last argument picks the AudioSuite id over the real-time one, so the two calls must give
    // different numbers.
    EXPECT_EQ (core.getAAXPluginIDForMainBusConfig (Set::stereo(), Set::stereo(), true), 1786339681);
    EXPECT_EQ (core.getAAXPluginIDForMainBusConfig (Set::stereo(), Set::stereo(), false), 1784897889);
}

TEST (Processor, BusLayouts)
{
    KivCore core;
    // The output has to be stereo, and the input either stereo or disabled. Mono is refused on
    // either side, and so is a disabled output.
    EXPECT_TRUE (core.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (core.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (core.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (core.checkBusesLayoutSupported (layout (Set::stereo(), Set::disabled())));
    EXPECT_FALSE (core.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (core.checkBusesLayoutSupported (layout (Set::disabled(), Set::mono())));
}

TEST (Processor, SingleProgram)
{
    KivCore core;
    EXPECT_EQ (core.getNumPrograms(), 1);
    // The new name lands in params->programName, yet getProgramName keeps answering "default" for
    // whatever index it gets, here 0 and 5. Selecting program 3 is likewise ignored and leaves
    // program 0 current.
    core.changeProgramName (0, "Other");
    EXPECT_EQ (core.getProgramName (0), "default");
    EXPECT_EQ (core.getProgramName (5), "default");
    EXPECT_EQ (core.params->programName, "Other");
    core.setCurrentProgram (3);
    EXPECT_EQ (core.getCurrentProgram(), 0);
}

TEST (Processor, RateIsTakenByTheNextCallback)
{
    KivCore core;
    // The rate passed here does not reach the engine by itself, which still reports 44100
    // afterwards. Only the callback in render() moves both engineSampleRate and the parameter
    // helper to 48000.
    core.prepareToPlay (48000.0, 512);
    EXPECT_EQ (core.engineSampleRate, 44100.0f);
    juce::MidiBuffer midi;
    render (core, 64, midi, 48000.0);
    EXPECT_EQ (core.engineSampleRate, 48000.0f);
    EXPECT_EQ (core.paramHelper->sampleRate, 48000.0f);
}

TEST (Processor, BlockSizesAndRateChangesBetweenBlocks)
{
    KivCore core;
    // One core lives through all 21 combinations, so the rate changes before every block and the
    // size jumps from nothing up to 8192 frames without a new prepare.
    for (int frames : { 0, 1, 7, 64, 512, 4096, 8192 })
        for (double rate : { 44100.0, 96000.0, 22050.0 })
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
            // This event lies past the end of the block, for example at sample 74 of a 64-frame
            // block. It must still be consumed, since the buffer has to come back empty.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 99), frames + 10);
            render (core, frames, midi, rate);
            EXPECT_TRUE (midi.isEmpty());
        }
}

TEST (Processor, InputPassesThroughAndSilenceStaysSilent)
{
    KivCore core;
    constexpr int frames = 8192;
    core.setRateAndBufferSizeDetails (44100.0, frames);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // A step of 0.1 radians per frame is about 702 Hz at 44100, far enough from DC for the
        // blocker to leave its level alone. The second half of the buffer, 4096 frames, holds some
        // 65 periods, so its RMS is steady enough for a 1% bound.
        buffer.setSample (0, i, std::sin ((float) i * 0.1f) * 0.5f);
        buffer.setSample (1, i, std::cos ((float) i * 0.1f) * 0.5f);
    }
    // processBlock overwrites its buffer in place, so the input has to be copied first to compare
    // levels afterwards.
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    core.processBlock (buffer, midi);
    // Once the output DC blocker has settled, the input tone comes through at
    // its level (the blocker only shifts its phase a little).
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (buffer.getRMSLevel (ch, frames / 2, frames / 2) / original.getRMSLevel (ch, frames / 2, frames / 2), 1.0f,
                     0.01f);

    KivCore fresh;
    fresh.setRateAndBufferSizeDetails (44100.0, 4096);
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    fresh.processBlock (silence, midi);
    // The bound is -60 dB relative to full scale, not exact zero, so a tiny residue in the output
    // is accepted.
    EXPECT_LT (silence.getMagnitude (0, 4096), 1e-3f);
}

TEST (Processor, PitchWheelMovesTheParameterAndQueuesTheHost)
{
    KivCore core;
    CountingListener listener;
    core.addListener (&listener);
    juce::MidiBuffer midi;
    // Three wheel moves in one block: 8192, 9192 and 10192 at frames 0, 10 and 20. The last one
    // wins, giving 10192 / 16383 * 2 - 1, about 0.244.
    for (int i = 0; i < 3; ++i)
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 0x2000 + i * 1000), i * 10);
    render (core, 64, midi);
    EXPECT_NEAR (core.paramHelper->pitchBend, (float) (0x2000 + 2000) / 16383.0f * 2.0f - 1.0f, 1e-5f);
    // In real time the callback only queues the change. The listener hears nothing until
    // drainQueue runs, so a host is never called from inside the block here.
    EXPECT_TRUE (listener.changes.isEmpty());
    EXPECT_TRUE (core.midiProcessor->hasPendingNotifications());
    core.midiProcessor->drainQueue();
    EXPECT_EQ (listener.changes.size(), 1); // coalesced: told once, with the value it has now
    EXPECT_EQ (listener.changes[0], PI::pitchwheel);
    EXPECT_FALSE (core.midiProcessor->hasPendingNotifications());
    // Draining an empty queue must not repeat the notification.
    core.midiProcessor->drainQueue();
    EXPECT_EQ (listener.changes.size(), 1);
    // The listener is declared after the core and so is destroyed first; the core must not keep a
    // pointer to it.
    core.removeListener (&listener);

    // The 14-bit range 0 to 16383 has no whole number in the middle, so the centre value 8192 maps
    // to 1 / 16383, about 0.00006, and not to exact zero.
    juce::MidiBuffer centre;
    centre.addEvent (juce::MidiMessage::pitchWheel (1, 0x2000), 0);
    render (core, 8, centre);
    EXPECT_NEAR (core.paramHelper->pitchBend, 0.00006f, 1e-5f);
}

TEST (Processor, OfflineRenderTellsTheHostAtOnce)
{
    KivCore core;
    // Offline there is no real-time deadline, so the notification is made during the block itself
    // and nothing is left in the queue for drainQueue.
    core.setNonRealtime (true);
    CountingListener listener;
    core.addListener (&listener);
    // The map is indexed by controller number and holds a parameter index, so writing an entry
    // directly stands in for a learn.
    core.params->midiControllerMap[20] = PI::filtercutoff;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
    render (core, 16, midi);
    EXPECT_EQ (listener.changes.size(), 1);
    EXPECT_FALSE (core.midiProcessor->hasPendingNotifications());
    EXPECT_FLOAT_EQ (core.params->getValue ("filtercutoff"), 0.0f);
    core.removeListener (&listener);
}

TEST (Processor, MidiLearnMapsTheNextControllerOnce)
{
    KivCore core;
    auto& params = *core.params;
    // Learn is switched on first and the cutoff moved second, which makes the cutoff the target
    // for the next controller that arrives.
    params.getParameter (juce::String ("midilearn"))->setValueNotifyingHost (1.0f);
    params.getParameter (juce::String ("filtercutoff"))->setValueNotifyingHost (0.3f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (5, 10, 64), 0);
    render (core, 8, midi);
    // The controller that is learned also takes effect at once: 64 / 127 is about 0.504, replacing
    // the 0.3 set by hand, and it reaches the shaped values in the same block. The entry has no
    // channel in it, so a controller learned on channel 5 is not tied to it.
    EXPECT_EQ (params.midiControllerMap[10], PI::filtercutoff);
    EXPECT_NEAR (params.getValue ("filtercutoff"), 64.0f / 127.0f, 1e-6f);
    EXPECT_NEAR (core.paramHelper->shapedValues[PI::filtercutoff], 64.0f / 127.0f, 1e-6f);

    // Learn is still on, so controller 7 takes the cutoff over. The entry for 10 falls back to 0,
    // which leaves the parameter with one controller.
    juce::MidiBuffer again;
    again.addEvent (juce::MidiMessage::controllerEvent (1, 7, 1), 0);
    render (core, 8, again);
    EXPECT_EQ (params.midiControllerMap[7], PI::filtercutoff);
    EXPECT_EQ (params.midiControllerMap[10], 0);

    // With learn off, controller 7 simply drives what it was mapped to: 127 / 127 is 1.
    params.getParameter (juce::String ("midilearn"))->setValueNotifyingHost (0.0f);
    juce::MidiBuffer mapped;
    mapped.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 3);
    render (core, 8, mapped);
    EXPECT_FLOAT_EQ (params.getValue ("filtercutoff"), 1.0f);
}

TEST (Processor, ModWheel)
{
    KivCore core;
    juce::MidiBuffer midi;
    // Controller 1 moves the mod wheel without an entry in the controller map, and on channel 3 as
    // well.
    midi.addEvent (juce::MidiMessage::controllerEvent (3, 1, 127), 0);
    render (core, 4, midi);
    EXPECT_FLOAT_EQ (core.paramHelper->modWheel, 1.0f);
}

TEST (Processor, TempoFromTheHost)
{
    // A play head that reports a position with or without a tempo. With bpm at 0 the tempo stays
    // unset in PositionInfo, which is different from reporting a tempo of 0.
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            if (bpm > 0.0)
                info.setBpm (bpm);
            return info;
        }
        double bpm = 140.0;
    } head;

    KivCore core;
    // The processor keeps only the raw pointer. The head is declared before the core and therefore
    // outlives it.
    core.setPlayHead (&head);
    juce::MidiBuffer midi;
    render (core, 16, midi);
    EXPECT_EQ (core.hostBpm, 140.0f);
    EXPECT_EQ (core.paramHelper->bpm, 140.0f);
    head.bpm = 0.0; // a position without tempo counts as 120
    render (core, 16, midi);
    EXPECT_EQ (core.hostBpm, 120.0f);
    core.setPlayHead (nullptr);
}

TEST (Suspension, NestsAndNeverGoesBelowZero)
{
    KivCore core;
    // The first argument enters or leaves a suspension and the second asks for the voices to be
    // stopped. Suspensions are counted, so each one needs its own resume.
    core.suspendProcessingAndStopAllVoices (true, false);
    EXPECT_TRUE (core.isProcessingSuspended());
    core.suspendProcessingAndStopAllVoices (true, true);
    EXPECT_TRUE (core.synthEngine->getVoiceController().takeStopAllVoicesRequest());
    // The count goes from 2 to 1 here, so processing stays suspended and the core still reports a
    // load. The stop flag of a resume need not match that of the suspend it answers.
    core.suspendProcessingAndStopAllVoices (false, true);
    EXPECT_TRUE (core.isProcessingSuspended());
    EXPECT_TRUE (core.isLoading());
    core.suspendProcessingAndStopAllVoices (false, false);
    EXPECT_FALSE (core.isProcessingSuspended());
    EXPECT_FALSE (core.isLoading());
    // One resume too many must leave the count at 0. If it fell to -1, the next suspend would only
    // bring it back to 0 and processing would run on during a load.
    core.suspendProcessingAndStopAllVoices (false, false);
    EXPECT_EQ (core.suspendCounter.load(), 0);
    core.suspendProcessingAndStopAllVoices (true, false);
    EXPECT_TRUE (core.isProcessingSuspended());
    core.suspendProcessingAndStopAllVoices (false, false);
    EXPECT_FALSE (core.isProcessingSuspended());
}

TEST (Suspension, StateWriterNeverHandsOutAnEmptyStateDuringALoad)
{
    // A host often saves right after it restores: during a load the writer
    // hands out the last complete document instead of an empty one.
    KivCore core;
    // Taken while nothing is loading, this is the text the writer has to reproduce, character for
    // character, during the suspension below.
    const auto complete = core.getStateInformationAsXml()->toString();
    core.suspendProcessingAndStopAllVoices (true, false);
    auto during = core.getStateInformationAsXml();
    core.suspendProcessingAndStopAllVoices (false, false);
    EXPECT_GT (during->getNumChildElements(), 0);
    EXPECT_EQ (during->toString(), complete);
}

TEST (HostChunk, RoundTripAndBadInput)
{
    KivCore a;
    // Values set through setValueNotifyingHost are normalised to 0..1, so 1.0 for numvoices means
    // the top of its range and not one voice.
    a.params->getParameter (juce::String ("filtercutoff"))->setValueNotifyingHost (0.25f);
    a.params->getParameter (juce::String ("numvoices"))->setValueNotifyingHost (1.0f);
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);

    KivCore b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FLOAT_EQ (b.params->getValue ("filtercutoff"), 0.25f);
    EXPECT_FLOAT_EQ (b.params->getValue ("numvoices"), 1.0f);

    // Three kinds of unusable input follow: plain text, a well-formed chunk whose root tag is
    // "other", and a null pointer with size 0. After all of them the state must read exactly as
    // before.
    const auto before = b.getStateInformationAsXml()->toString();
    const std::string junk = "this is not a chunk";
    b.setStateInformation (junk.data(), (int) junk.size());
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("other"), foreign);
    b.setStateInformation (foreign.getData(), (int) foreign.getSize());
    b.setStateInformation (nullptr, 0);
    EXPECT_EQ (b.getStateInformationAsXml()->toString(), before);

    // This chunk has the right structure but values no save would hold. 99 is clamped to 1 and -3
    // to 0. For 1e400, which is beyond the range of a double, and for "nan", the test asks only
    // that a finite value comes out, since a non-finite one could spread through the audio.
    juce::XmlElement wild ("kiv");
    auto* program = wild.createNewChildElement ("programs")->createNewChildElement ("program");
    program->setAttribute ("filtercutoff", "1e400");
    program->setAttribute ("numvoices", 99.0);
    program->setAttribute ("volume", -3.0);
    program->setAttribute ("samplepana", "nan");
    juce::MemoryBlock wildChunk;
    juce::AudioProcessor::copyXmlToBinary (wild, wildChunk);
    b.setStateInformation (wildChunk.getData(), (int) wildChunk.getSize());
    EXPECT_FLOAT_EQ (b.params->getValue ("numvoices"), 1.0f);
    EXPECT_FLOAT_EQ (b.params->getValue ("volume"), 0.0f);
    EXPECT_TRUE (std::isfinite (b.params->getValue ("filtercutoff")));
    EXPECT_TRUE (std::isfinite (b.params->getValue ("samplepana")));
}

// A chord through the reverb, released until every voice is quiet: what is
// left is the reverb's tail. Preparing again at the same rate must not cut
// it; a new rate starts the effects afresh.
TEST (Processor, PreparingAgainAtTheSameRateKeepsTheTail)
{
    for (const double secondRate : { 44100.0, 48000.0 })
    {
        KivCore core;
        core.setRateAndBufferSizeDetails (44100.0, 512);
        core.prepareToPlay (44100.0, 512);
        // Sets a parameter by its index, with a normalised value.
        auto set = [&] (int index, float v)
        {
            core.params->getParameter (index)->setValueNotifyingHost (v);
        };
        set (PI::effectreverbon, 1.0f);
        set (PI::effectreverbamount, 1.0f);
        set (PI::effectreverbsize, 1.0f);
        // With the release at its minimum the voices end soon after the note-offs, so that what
        // still sounds later can only come from the effects.
        set (PI::adsramprelease, 0.0f);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 0);
        render (core, 512, midi);
        // Eleven blocks of 512 frames, about 128 ms, feed the reverb before the keys are released.
        for (int i = 0; i < 10; ++i)
            render (core, 512, midi);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        midi.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
        render (core, 512, midi);

        auto& voices = core.synthEngine->getVoiceController();
        auto anyVoicePlaying = [&]
        {
            for (auto& v : voices.voices)
                if (v->isPlaying())
                    return true;
            return false;
        };
        // The limit of 200 blocks, about 2.3 seconds, keeps a voice that never ends from hanging
        // the test; the assertion after it then reports the failure.
        for (int i = 0; i < 200 && anyVoicePlaying(); ++i)
            render (core, 512, midi);
        ASSERT_FALSE (anyVoicePlaying());

        core.setRateAndBufferSizeDetails (secondRate, 512);
        core.prepareToPlay (secondRate, 512);
        // The block gets silent input and no notes, and is rendered directly because render() does
        // not hand its buffer back. Its level is the sum of both channels' RMS.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        core.processBlock (buffer, midi);
        const float level = buffer.getRMSLevel (0, 0, 512) + buffer.getRMSLevel (1, 0, 512);
        if (secondRate == 44100.0)
            EXPECT_GT (level, 1.0e-4f) << "the tail was cut";
        else
            EXPECT_LT (level, 1.0e-6f) << "a new rate starts the effects afresh";
    }
}

namespace
{
// The host side of the callback: the framework's wrapper holds the callback
// lock around it and drops the block's MIDI while the framework sees the
// processor as suspended.
void renderLikeTheWrapper (KivCore& core, juce::MidiBuffer& midi, int frames = 256)
{
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    const juce::ScopedLock sl (core.getCallbackLock());
    if (core.isSuspended())
        midi.clear();
    else
        core.processBlock (buffer, midi);
    midi.clear();
}

// Counts voices, not keys, so two voices on the same note count twice. A voice that still plays
// with its gate closed is left out, which lets a released key show before its sound has died away.
int soundingNotes (KivCore& core, std::initializer_list<int> notes)
{
    auto& voices = core.synthEngine->getVoiceController();
    int count = 0;
    for (int note : notes)
        for (auto& v : voices.voices)
            if (v->isPlaying() && v->gate && v->note == note)
                ++count;
    return count;
}

// Writes a tenth of a second of a 16-bit stereo sine at half level, the same in both channels. The
// caller owns the file and must delete it, and each test uses its own name so that they don't
// share one.
juce::File writeTestWav (const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    // FileOutputStream appends to a file that exists, so one left by an earlier run has to go
    // first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer takes over the stream. Its destruction at the end of this function completes the
    // WAV header and closes the file before the caller uses it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    juce::AudioBuffer<float> audio (2, 4410);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.5f * std::sin ((float) i * 0.05f)), audio.setSample (1, i, audio.getSample (0, i));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}
} // namespace

// An audition or a sample load elsewhere suspends processing for a moment;
// the chord being held must play on, and a key released meanwhile must end.
TEST (Suspension, HeldNotesSurviveLoadsThatDontTouchThem)
{
    KivCore core;
    core.setRateAndBufferSizeDetails (44100.0, 256);
    core.prepareToPlay (44100.0, 256);
    const auto wav = writeTestWav ("kiv-suspension-test.wav");

    juce::MidiBuffer midi;
    for (int note : { 60, 64, 67 })
        midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    renderLikeTheWrapper (core, midi);
    ASSERT_EQ (soundingNotes (core, { 60, 64, 67 }), 3);

    // Keeps rendering while it waits, as a live host would, so the callback really meets the
    // suspension. At least 100 rounds run even when no job is seen, and at most 2000. The extra
    // block at the end gives the core a callback after the last resume.
    auto waitForLoads = [&]
    {
        // The audition's own loader gets a moment too.
        for (int i = 0; i < 2000 && (i < 100 || core.audioDataLoader->threadPool->getNumJobs() > 0 || core.isLoading()); ++i)
        {
            renderLikeTheWrapper (core, midi);
            juce::Thread::sleep (1);
        }
        renderLikeTheWrapper (core, midi);
    };

    core.playPreview (wav, 1.0f);
    waitForLoads();
    EXPECT_EQ (soundingNotes (core, { 60, 64, 67 }), 3) << "audition start";
    core.stopPreview();
    waitForLoads();
    EXPECT_EQ (soundingNotes (core, { 60, 64, 67 }), 3) << "audition stop";

    // Layer B's empty mapping gets a sample while A plays the chord.
    auto* other = core.audioDataLoader->sampleDataContainer->getMapping (1, 0);
    ASSERT_NE (other, nullptr);
    core.audioDataLoader->loadSampleOrRom (wav.getFullPathName(), other, true);
    waitForLoads();
    // Proves that the sample did load; without it the check on the chord could pass because
    // nothing had happened.
    EXPECT_GT (other->length, 0);
    EXPECT_EQ (soundingNotes (core, { 60, 64, 67 }), 3) << "sample load on another layer";

    // A key released, and the pedal pressed, while suspended.
    core.suspendProcessingAndStopAllVoices (true, false);
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
    renderLikeTheWrapper (core, midi);
    core.suspendProcessingAndStopAllVoices (false, false);
    renderLikeTheWrapper (core, midi);
    EXPECT_EQ (soundingNotes (core, { 64 }), 0) << "a note-off while suspended";
    EXPECT_EQ (soundingNotes (core, { 60, 67 }), 2);
    EXPECT_TRUE (core.synthEngine->getVoiceController().sustainPedal);

    // A load that does replace what plays still stops it.
    core.suspendProcessingAndStopAllVoices (true, true);
    core.suspendProcessingAndStopAllVoices (false, false);
    renderLikeTheWrapper (core, midi);
    EXPECT_EQ (soundingNotes (core, { 60, 67 }), 0);
    wav.deleteFile();
}

namespace
{
// The highest absolute sample over all channels in the given range.
float peakOf (const juce::AudioBuffer<float>& b, int start, int num)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = juce::jmax (peak, b.getMagnitude (ch, start, num));
    return peak;
}

// One block like the wrapper renders it, its audio kept.
juce::AudioBuffer<float> renderBlock (KivCore& core, juce::MidiBuffer& midi, int frames)
{
    juce::AudioBuffer<float> buffer (2, frames);
    buffer.clear();
    const juce::ScopedLock sl (core.getCallbackLock());
    core.processBlock (buffer, midi);
    midi.clear();
    return buffer;
}
} // namespace

// Notes struck while a load holds processing suspended start at the resume;
// those released (or silenced) meanwhile don't.
TEST (Suspension, NotesStruckWhileSuspendedStartAtTheResume)
{
    KivCore core;
    core.setRateAndBufferSizeDetails (44100.0, 256);
    core.prepareToPlay (44100.0, 256);
    juce::MidiBuffer midi;

    // Notes 60 and 67 stay held, while 64 is struck and released within the same suspended block
    // and so must never sound.
    core.suspendProcessingAndStopAllVoices (true, false);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.8f), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.8f), 5);
    midi.addEvent (juce::MidiMessage::noteOff (1, 64), 9);
    renderLikeTheWrapper (core, midi);
    // A stop requested meanwhile cuts what played before, not these.
    core.suspendProcessingAndStopAllVoices (true, true);
    midi.addEvent (juce::MidiMessage::noteOn (2, 72, 0.5f), 0);
    renderLikeTheWrapper (core, midi);
    EXPECT_EQ (soundingNotes (core, { 60, 67, 72 }), 0) << "nothing starts while suspended";
    core.suspendProcessingAndStopAllVoices (false, false);
    core.suspendProcessingAndStopAllVoices (false, false);

    const auto first = renderBlock (core, midi, 256);
    EXPECT_EQ (soundingNotes (core, { 60, 67, 72 }), 3);
    EXPECT_EQ (soundingNotes (core, { 64 }), 0);
    // 64 frames are about 1.5 ms, so the notes have to begin with the block itself, not wait out
    // another one.
    EXPECT_GT (peakOf (first, 0, 64), 0.01f) << "the held notes sound from the resume's first frame";

    // All notes off while suspended forgets every note struck before it.
    core.suspendProcessingAndStopAllVoices (true, true);
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 1);
    midi.addEvent (juce::MidiMessage::noteOn (1, 52, 0.8f), 2);
    renderLikeTheWrapper (core, midi);
    core.suspendProcessingAndStopAllVoices (false, false);
    renderLikeTheWrapper (core, midi);
    EXPECT_EQ (soundingNotes (core, { 50 }), 0);
    EXPECT_EQ (soundingNotes (core, { 52 }), 1);
}

// A host that restores a state and renders offline at once hears the
// restored instrument from the first frame, every time.
TEST (Offline, ABlockRightAfterARestoreWaitsForTheLoads)
{
    const auto wav = writeTestWav ("kiv-offline-restore-test.wav");
    juce::MemoryBlock chunk;
    {
        // A fresh instance supplies a complete document, and only the first zone of the first
        // layer is changed, to point at the WAV file instead of a built-in sample.
        KivCore source;
        auto doc = source.getStateInformationAsXml();
        auto* layerA = doc->getChildByName ("programs")->getChildByName ("program")->getChildByName ("samplelayer0");
        auto* zone = layerA->getChildByName ("multisamples")->getChildElement (0);
        zone->setAttribute ("url", wav.getFullPathName());
        zone->setAttribute ("isromsample", 0);
        juce::AudioProcessor::copyXmlToBinary (*doc, chunk);
    }

    // Whether the load beats the first block is a matter of thread timing, so a single pass would
    // prove little.
    for (int run = 0; run < 10; ++run)
    {
        SCOPED_TRACE (run);
        KivCore core;
        // Offline mode is set before the restore, because only then may a block hold up its caller
        // until the loads are done. The test itself does not wait between setStateInformation and
        // the render.
        core.setNonRealtime (true);
        core.setRateAndBufferSizeDetails (44100.0, 512);
        core.prepareToPlay (44100.0, 512);
        core.setStateInformation (chunk.getData(), (int) chunk.getSize());
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const auto block = renderBlock (core, midi, 512);
        // 176 frames are about 4 ms. A fresh instance also sounds on its own, so the peak alone
        // would not show which sample played; the url check below does that.
        EXPECT_GT (peakOf (block, 0, 176), 0.01f);
        EXPECT_FALSE (core.isLoading());
        EXPECT_FALSE (core.stateTracker->isRestoring());
        EXPECT_EQ (core.audioDataLoader->sampleDataContainer->getMapping (0, 0)->url, wav.getFullPathName());
    }
    wav.deleteFile();
}

// The first note of a fresh instance starts at full level, as the same note
// does later on, at the rate of construction and at a rate it is prepared for.
TEST (Processor, TheFirstNoteStartsAtFullLevel)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        KivCore core;
        core.setRateAndBufferSizeDetails (rate, 512);
        core.prepareToPlay (rate, 512);
        // The window is 4 ms at either rate: 176 frames at 44100 and 192 at 48000.
        const int window = (int) (0.004 * rate);
        juce::MidiBuffer midi;

        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const float first = peakOf (renderBlock (core, midi, 512), 0, window);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        // Runs for about two seconds, for example 172 blocks of 512 frames at 44100, so the first
        // note has died away before the second is struck.
        for (int i = 0; i < (int) rate / 256; ++i)
            renderBlock (core, midi, 512);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
        const float later = peakOf (renderBlock (core, midi, 512), 0, window);

        // Rules out that both notes are silent, which would satisfy a comparison of the two. The
        // tolerance below scales with the level, at one part in ten thousand.
        EXPECT_GT (later, 0.1f);
        EXPECT_NEAR (first, later, 1e-4f * later);
    }
}

// A host saving while a restore job still runs gets the document being
// restored, with what it changed since the restore began.
TEST (HostChunk, ASaveDuringARestoreCarriesTheParametersSetMeanwhile)
{
    KivCore source;
    source.params->getParameter (juce::String ("filtercutoff"))->setValueNotifyingHost (0.25f);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);

    KivCore core;
    auto& loader = *core.audioDataLoader;
    auto* volume = core.params->getParameter (juce::String ("volume"));
    {
        // The restore's sample read waits for this lock, so the job runs on.
        const juce::ScopedLock holdReads (loader.sampleLoader->getFillLock());
        core.setStateInformation (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (core.stateTracker->isRestoring());

        // Two saves are taken around a single parameter change, so any difference between them
        // must come from that change.
        auto untouched = core.getStateInformationAsXml();
        volume->setValueNotifyingHost (0.2f);
        auto during = core.getStateInformationAsXml();
        // Checked again after the saves: had the job finished in between, the second save would no
        // longer be one made during a restore.
        ASSERT_TRUE (core.stateTracker->isRestoring());

        auto* before = untouched->getChildByName ("programs")->getChildByName ("program");
        auto* program = during->getChildByName ("programs")->getChildByName ("program");
        // The 0.5 comes from the chunk, whose source never touched the volume. The cutoff of 0.25
        // also has to be there, although the restore is not finished.
        EXPECT_NEAR (before->getDoubleAttribute ("volume"), 0.5, 1e-6);
        EXPECT_NEAR (program->getDoubleAttribute ("volume"), 0.2, 1e-6);
        EXPECT_NEAR (program->getDoubleAttribute ("filtercutoff"), 0.25, 1e-6);
        // Nothing else of the document changes.
        program->setAttribute ("volume", before->getStringAttribute ("volume"));
        EXPECT_EQ (during->toString(), untouched->toString());
    }

    // Waits about 4 seconds at the least before giving up on the job.
    for (int i = 0; i < 2000 && (core.stateTracker->isRestoring() || loader.threadPool->getNumJobs() > 0); ++i)
        juce::Thread::sleep (2);
    // The end of the restore must not overwrite the volume set meanwhile with the 0.5 from the
    // chunk.
    auto after = core.getStateInformationAsXml();
    EXPECT_NEAR (after->getChildByName ("programs")->getChildByName ("program")->getDoubleAttribute ("volume"), 0.2, 1e-6);
}
