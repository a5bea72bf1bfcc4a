// The audio thread never allocates, frees, waits for a lock, sleeps or opens
// a file while the processor renders: a scripted performance runs on a
// thread of its own, every block's automation and processBlock inside the
// guard of tests/rt (which counts those calls of that thread only).
//
// Built only into kiv_rt_tests (tests/rt), whose allocator and thread-library
// replacements the guard needs; in kiv_tests this file is empty.
//
// What the host does off the audio thread stays outside the guard: building
// the block's MIDI, preparing for a new rate or block size, and what the
// editor does (choosing the MIDI-learn target, the zones' stretch modes).
// No system-exclusive message is sent: the framework's MidiMessage copies one
// longer than 8 bytes onto the heap, which is no fault of ours.

#if KIV_RT_GUARD

 #include <gtest/gtest.h>
 #include <atomic>
 #include <cmath>
 #include <functional>
 #include <thread>
 #include "RtGuard.h"
 #include "core/processor/KivCore.h"
 #include "engine/SynthEngine.h"
 #include "samples/KivAudioDataLoader.h"

namespace PI = ParamIndex;

namespace
{
constexpr int maxBlock = 4096;

// A stereo WAV of `seconds` with a loop over its middle, so every zone can
// play looped, stretched and as grains.
juce::File writeSample (const juce::File& folder, const juce::String& name, double seconds, float hz)
{
    const auto file = folder.getChildFile (name);
    const int frames = (int) (44100.0 * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const float phase = 2.0f * juce::MathConstants<float>::pi * hz * (float) i / 44100.0f;
        buffer.setSample (0, i, 0.4f * std::sin (phase) + 0.1f * std::sin (3.1f * phase));
        buffer.setSample (1, i, 0.4f * std::sin (1.01f * phase));
    }

    juce::StringPairArray metadata;
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Start", juce::String (frames / 4));
    metadata.set ("Loop0End", juce::String (frames * 3 / 4));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 24, metadata, 0));
    EXPECT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, frames));
    return file;
}

// The instrument, its zones and the blocks of a performance.
class Performance
{
public:
    Performance()
    {
        core.properties->setSampleNotFoundWarningDialogEnabled (false);
        folder = juce::File::createTempFile ("kiv-rt");
        folder.createDirectory();

        // Two zones on each layer: low keys and high keys, each its own sample.
        auto& loader = *core.audioDataLoader;
        for (int layer = 0; layer < 4; ++layer)
        {
            for (int half = 0; half < 2; ++half)
            {
                auto* zone = loader.addMapping (layer);
                const auto file = writeSample (folder, "z" + juce::String (layer) + juce::String (half) + ".wav",
                                               0.4 + 0.1 * layer, 110.0f * (float) (layer + 1) * (float) (half + 1));
                loader.loadSample (file, zone, true);
                zone->lowkey = half == 0 ? 0 : 64;
                zone->highkey = half == 0 ? 63 : 127;
                zone->loopenabled = true;
            }
        }
        waitForLoads();

        for (int id : { PI::sampleenableda, PI::sampleenabledb, PI::sampleenabledc, PI::sampleenabledd })
            setNow (id, 1.0f);

        prepare (44100.0);
        changes.reserve (512);
    }

    ~Performance() { folder.deleteRecursively(); }

    // Off the audio thread, as a host does before playing at a new rate or
    // block size.
    void prepare (double newRate)
    {
        rate = newRate;
        core.setRateAndBufferSizeDetails (rate, maxBlock);
        core.prepareToPlay (rate, maxBlock);
        // The framework's VST wrapper reserves its MIDI buffer the same way.
        midi.ensureSize (8192);
    }

    // A host's parameter change as the VST wrapper makes it, on the calling
    // thread.
    void setNow (int index, float normalised)
    {
        if (auto* p = core.getParameters()[index])
            p->setValueNotifyingHost (normalised);
    }

    // Queued for the next block: applied inside the guard, just before it.
    void automate (int index, float normalised) { changes.push_back ({ index, normalised }); }

    void note (int channel, int key, int velocity, int offset)
    {
        midi.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity)
                                    : juce::MidiMessage::noteOff (channel, key),
                       offset);
    }

    void cc (int channel, int number, int value, int offset)
    {
        midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), offset);
    }

    void bend (int channel, int value, int offset) { midi.addEvent (juce::MidiMessage::pitchWheel (channel, value), offset); }

    // Renders one block of n frames: automation and processBlock inside the
    // guard; checks the output afterwards.
    void render (int n)
    {
        float* channels[2] = { storage.getWritePointer (0), storage.getWritePointer (1) };
        juce::AudioBuffer<float> block (channels, 2, n);
        block.clear();

        {
            const RtGuard::Scope guard;
            for (auto& c : changes)
                if (auto* p = core.getParameters()[c.first])
                    p->setValueNotifyingHost (c.second);
            core.processBlock (block, midi);
        }

        changes.clear();
        midi.clear();
        ++blocks;
        frames += n;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = block.getSample (ch, i);
                if (! std::isfinite (v))
                    ++nonFinite;
                peak = juce::jmax (peak, std::abs (v));
            }
    }

    void waitForLoads()
    {
        for (int i = 0; i < 5000 && (core.audioDataLoader->threadPool->getNumJobs() > 0 || core.isLoading()); ++i)
            juce::Thread::sleep (1);
    }

    KivCore core;
    juce::File folder;
    juce::AudioBuffer<float> storage { 2, maxBlock };
    juce::MidiBuffer midi;
    std::vector<std::pair<int, float>> changes;
    juce::Random random { 20240601 };
    double rate = 44100.0;
    int blocks = 0;
    juce::int64 frames = 0;
    int nonFinite = 0;
    float peak = 0.0f;
};

// Runs the script on a thread of its own, the host's audio thread, while this
// thread goes on dispatching messages as a host's message thread does.
void runOnAudioThread (const std::function<void()>& script)
{
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            script();
            done = true;
        });

    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    audio.join();
}

std::string describe (const RtGuard::Counts& c)
{
    return "allocations " + std::to_string (c.allocations) + ", frees " + std::to_string (c.frees) + ", lock waits " +
           std::to_string (c.lockWaits) + ", other waits and sleeps " + std::to_string (c.blockingWaits) + ", file opens " +
           std::to_string (c.fileOpens) + " (locks taken " + std::to_string (c.locks) + ")";
}

void expectClean (const char* part)
{
    const auto c = RtGuard::counts();
    std::string where;
    for (auto& e : RtGuard::firstEvents())
        where += "\n" + e;
    EXPECT_TRUE (c.clean()) << part << ": " << describe (c) << where;
    std::printf ("[ rt ] %-40s %s\n", part, describe (c).c_str());
    RtGuard::reset();
}

// Every normalised value a stepped parameter can take, else a spread.
std::vector<float> valuesOf (juce::AudioProcessorParameter& p)
{
    const int steps = p.getNumSteps();
    std::vector<float> values;
    if (steps > 1 && steps <= 16)
        for (int s = 0; s < steps; ++s)
            values.push_back ((float) s / (float) (steps - 1));
    else
        values = { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f };
    return values;
}

// The commands that act outside the sound (preset steps, deleting the MIDI
// map, MIDI learn, section locks) are automated too: a host may send them.
void chord (Performance& p, int channel, std::initializer_list<int> keys, int velocity, int offset)
{
    for (int k : keys)
        p.note (channel, k, velocity, offset);
}
} // namespace

TEST (RealtimeSafety, TheGuardCountsThisBinarysCalls) { ASSERT_TRUE (RtGuard::active()); }

TEST (RealtimeSafety, ScriptedPerformanceNeverAllocatesLocksOrWaits)
{
    Performance p;
    RtGuard::reset();

    runOnAudioThread (
        [&]
        {
            // Warm-up: the first blocks at the prepared rate.
            for (int b = 0; b < 4; ++b)
                p.render (256);
            RtGuard::reset();

            // Notes, chords, sustain, wheels, pressure, all notes off.
            for (int b = 0; b < 200; ++b)
            {
                if (b % 8 == 0)
                    chord (p, 1, { 36 + b % 24, 48 + b % 12, 60 + b % 7, 67, 72 + b % 5, 84 }, 40 + b % 80, b % 200);
                if (b % 8 == 5)
                    chord (p, 1, { 36 + (b - 5) % 24, 48 + (b - 5) % 12, 60 + (b - 5) % 7, 67 }, 0, 17);
                p.cc (1, 1, (b * 5) % 128, 3);
                p.cc (1, 64, (b / 16) % 2 == 0 ? 127 : 0, 100);
                p.bend (1, (b * 311) % 16384, 50);
                p.midi.addEvent (juce::MidiMessage::channelPressureChange (1, b % 128), 60);
                p.midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, (b * 3) % 128), 70);
                p.cc (1, 7, (b * 7) % 128, 80);
                p.cc (1, 74, (b * 9) % 128, 90);
                if (b % 50 == 49)
                    p.cc (1, 123, 0, 200);
                if (b % 70 == 69)
                    p.cc (1, 120, 0, 10);
                p.render (256);
            }
            expectClean ("notes and controllers");

            // MIDI learn: the editor's gesture picks a target off the audio
            // thread, then controllers are learned and move their parameters.
            p.setNow (PI::midilearn, 1.0f);
            p.core.paramHelper->setMidiLearnTargetIndex (PI::filtercutoff);
            RtGuard::reset();
            for (int b = 0; b < 20; ++b)
            {
                p.cc (1, 21, (b * 13) % 128, 5);
                chord (p, 1, { 60, 64 }, b % 2 == 0 ? 100 : 0, 0);
                p.render (128);
            }
            p.automate (PI::midilearn, 0.0f);
            for (int b = 0; b < 40; ++b)
            {
                p.cc (1, 21, (b * 29) % 128, b);
                p.cc (2, 21, (b * 31) % 128, b + 1);
                p.render (128);
            }
            expectClean ("MIDI learn and learned controllers");

            // MPE: the switch itself, then notes with their own bend, pressure
            // and timbre on member channels, then back.
            p.automate (PI::mpeEnabled, 1.0f);
            p.render (64);
            for (int b = 0; b < 120; ++b)
            {
                const int channel = 2 + b % 8;
                if (b % 4 == 0)
                    p.note (channel, 48 + (b * 5) % 36, 90, 0);
                p.bend (channel, (b * 997) % 16384, 10);
                p.midi.addEvent (juce::MidiMessage::channelPressureChange (channel, (b * 11) % 128), 20);
                p.cc (channel, 74, (b * 17) % 128, 30);
                p.bend (1, (b * 401) % 16384, 40);
                if (b % 4 == 3)
                    p.note (channel, 48 + ((b - 3) * 5) % 36, 0, 100);
                p.render (256);
            }

            // More notes than the instrument holds, kept by the pedal: the
            // oldest make room for the new ones. Then a reset of the zone.
            p.cc (1, 64, 127, 0);
            for (int b = 0; b < 24; ++b)
            {
                for (int k = 0; k < 15; ++k)
                {
                    p.note (2 + k, 20 + b * 4 + k % 4, 100, k);
                    p.note (2 + k, 20 + b * 4 + k % 4, 0, 100 + k);
                }
                p.bend (1, (b * 683) % 16384, 120);
                p.render (128);
            }
            p.cc (1, 64, 0, 0);
            p.cc (1, 123, 0, 10);
            p.render (128);

            p.automate (PI::mpeEnabled, 0.0f);
            p.render (64);
            expectClean ("MPE (switch on, notes, switch off)");

            // Converter modes and their settings, with notes sounding.
            for (int mode = 0; mode <= 5; ++mode)
            {
                p.automate (PI::sampleresamplermode, (float) mode / 5.0f);
                for (int b = 0; b < 16; ++b)
                {
                    if (b == 0)
                        chord (p, 1, { 40, 59, 71, 90 }, 110, 0);
                    p.automate (PI::samplebits, p.random.nextFloat());
                    p.automate (PI::samplesamplerate, p.random.nextFloat());
                    p.automate (PI::samplesaturation, p.random.nextFloat());
                    p.automate (PI::samplehiss, p.random.nextFloat());
                    p.automate (PI::sampleadcq, p.random.nextFloat());
                    p.automate (PI::sampledacq, p.random.nextFloat());
                    p.automate (PI::samplejitter, p.random.nextFloat());
                    if (b == 12)
                        chord (p, 1, { 40, 59, 71, 90 }, 0, 0);
                    p.render (256);
                }
            }
            expectClean ("converter modes");

            // Effects on, with their settings moving.
            for (int id : { PI::effecteq1enabled, PI::effectreverbon, PI::effectdelayon, PI::chorusenabled })
                p.automate (id, 1.0f);
            for (int b = 0; b < 120; ++b)
            {
                if (b % 10 == 0)
                    chord (p, 1, { 48, 55, 62, 69 }, 100, 0);
                if (b % 10 == 7)
                    chord (p, 1, { 48, 55, 62, 69 }, 0, 0);
                for (int id = PI::effecteq1freq; id <= PI::effectdelayhigh; ++id)
                    if (id != PI::effectreverbon && id != PI::effectdelayon)
                        p.automate (id, p.random.nextFloat());
                p.automate (PI::effectdelaysync, (b / 30) % 2 == 0 ? 0.0f : 1.0f);
                p.automate (PI::chorusone, p.random.nextFloat());
                p.automate (PI::chorustwo, p.random.nextFloat());
                p.automate (PI::effecteqhp, p.random.nextFloat());
                p.automate (PI::filtermode, (float) (b % 13) / 12.0f);
                p.automate (PI::filtercutoff, p.random.nextFloat());
                p.automate (PI::filterresonance, p.random.nextFloat());
                p.render (256);
            }
            expectClean ("effects and filters");
        });
}

TEST (RealtimeSafety, StretchAndGrainsOnEveryLayer)
{
    Performance p;

    // The editor chooses each zone's stretch mode (off, cyclic, intelligent,
    // grains), with processing suspended as every zone edit is.
    auto setModes = [&] (int first)
    {
        auto& loader = *p.core.audioDataLoader;
        const KivSuspension suspension (loader, false);
        for (int layer = 0; layer < 4; ++layer)
            for (int i = 0; i < loader.sampleDataContainer->getNumMappings (layer); ++i)
                if (auto* zone = loader.sampleDataContainer->getMapping (layer, i))
                    zone->stretchmode = (first + layer + i) % 4;
    };

    RtGuard::reset();
    runOnAudioThread (
        [&]
        {
            for (int round = 0; round < 4; ++round)
            {
                setModes (round);
                p.render (256);
                RtGuard::reset();

                for (int b = 0; b < 80; ++b)
                {
                    if (b % 20 == 0)
                        chord (p, 1, { 30 + round, 52, 66 + round, 80, 101 }, 100, b);
                    if (b % 20 == 15)
                        chord (p, 1, { 30 + round, 52, 66 + round, 80, 101 }, 0, 3);
                    for (int layer = 0; layer < 4; ++layer)
                    {
                        const int offset = layer * (PI::samplestretchb - PI::samplestretcha);
                        p.automate (PI::samplestretcha + offset, p.random.nextFloat());
                        p.automate (PI::samplestretchsizea + offset, p.random.nextFloat());
                    }
                    for (int id = PI::grainpositionspreada; id <= PI::grainrandomoctaved; ++id)
                        p.automate (id, p.random.nextFloat());
                    for (int id = PI::modulationsamplestretcha; id <= PI::modulationsamplestretchsized; ++id)
                        p.automate (id, p.random.nextFloat());
                    p.render (b % 3 == 0 ? 1 : 333);
                }

                expectClean (("stretch and grains, round " + std::to_string (round)).c_str());
            }
        });
}

TEST (RealtimeSafety, AutomationOfEveryParameter)
{
    Performance p;
    const auto& parameters = p.core.getParameters();
    ASSERT_EQ (parameters.size(), PI::count);

    RtGuard::reset();
    runOnAudioThread (
        [&]
        {
            p.render (256);
            RtGuard::reset();

            // Each parameter through its values one after another, notes playing.
            for (int index = 0; index < parameters.size(); ++index)
            {
                for (float v : valuesOf (*parameters[index]))
                {
                    p.automate (index, v);
                    if (p.blocks % 6 == 0)
                        chord (p, 1, { 36 + index % 40, 60, 79 }, 50 + index % 70, 0);
                    if (p.blocks % 6 == 4)
                        chord (p, 1, { 36 + index % 40, 60, 79 }, 0, 5);
                    p.render (64);
                }
                // Back to where it was, so later parameters play a sound.
                p.automate (index, parameters[index]->getDefaultValue());
            }
            expectClean ("each parameter in turn");

            // Then random values on random parameters for a while.
            for (int b = 0; b < 400; ++b)
            {
                for (int k = 0; k < 12; ++k)
                {
                    const int index = p.random.nextInt (parameters.size());
                    p.automate (index, p.random.nextFloat());
                }
                // Between legacy and MPE mode now and then, notes sounding.
                if (b % 37 == 0)
                    p.automate (PI::mpeEnabled, (b / 37) % 2 == 0 ? 1.0f : 0.0f);
                if (b % 5 == 0)
                    chord (p, 1 + b % 3, { 30 + b % 60, 64, 90 - b % 30 }, 1 + b % 127, b % 64);
                if (b % 5 == 3)
                    chord (p, 1 + (b - 3) % 3, { 30 + (b - 3) % 60, 64, 90 - (b - 3) % 30 }, 0, 1);
                p.render (64 + b % 200);
            }
            expectClean ("random automation");
        });

    EXPECT_EQ (p.nonFinite, 0);
}

TEST (RealtimeSafety, RateAndBlockSizeChangesPreparedByTheHost)
{
    Performance p;
    RtGuard::reset();

    runOnAudioThread (
        [&]
        {
            for (double rate : { 48000.0, 96000.0, 192000.0, 22050.0, 88200.0, 44100.0 })
            {
                // A host stops calling back, prepares, then plays on.
                p.prepare (rate);
                p.render (1);
                RtGuard::reset();

                for (int b = 0; b < 60; ++b)
                {
                    if (b % 12 == 0)
                        chord (p, 1, { 45, 57, 64, 76 }, 100, 0);
                    if (b % 12 == 9)
                        chord (p, 1, { 45, 57, 64, 76 }, 0, 0);
                    static constexpr int sizes[] = { 1, 2, 3, 16, 64, 100, 256, 511, 1024, 2048, 4096 };
                    p.render (sizes[b % 11]);
                }
                expectClean (("prepared rate " + std::to_string ((int) rate)).c_str());
            }
        });

    EXPECT_EQ (p.nonFinite, 0);
    EXPECT_GT (p.peak, 0.01f);
}

// A host that changes the rate without preparing first: the callback takes
// the new rate itself, within the buffers already there.
TEST (RealtimeSafety, RateChangeSeenFirstByTheCallback)
{
    Performance p;
    RtGuard::reset();

    runOnAudioThread (
        [&]
        {
            p.render (256);
            RtGuard::reset();

            for (double rate : { 48000.0, 96000.0, 32000.0, 44100.0 })
            {
                p.core.setRateAndBufferSizeDetails (rate, maxBlock);
                for (int b = 0; b < 30; ++b)
                {
                    if (b % 10 == 0)
                        chord (p, 1, { 50, 62, 77 }, 90, 0);
                    if (b % 10 == 8)
                        chord (p, 1, { 50, 62, 77 }, 0, 0);
                    p.render (512);
                }
                expectClean (("unprepared rate " + std::to_string ((int) rate)).c_str());
            }
        });

    EXPECT_EQ (p.nonFinite, 0);
}

#endif
