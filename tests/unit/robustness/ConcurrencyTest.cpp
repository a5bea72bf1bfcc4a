// The instrument used from several threads at once, as hosts do: an audio
// thread rendering all the time while the message thread, the loader's
// thread and other host threads load samples, restore states, change
// parameters and learn controllers. In a plain build these tests check that
// nothing breaks and the output stays finite; the thread-sanitizer build
// (scripts/sanitizers.sh) runs them to find data races.

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include "core/processor/KivCore.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"

namespace PI = ParamIndex;

namespace
{
juce::File writeSample (const juce::File& folder, const juce::String& name, int frames, float hz)
{
    const auto file = folder.getChildFile (name);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i,
                              0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * hz * (float) (i * (c + 1)) / 44100.0f));

    juce::StringPairArray metadata;
    metadata.set ("NumSampleLoops", "1");
    metadata.set ("Loop0Start", juce::String (frames / 4));
    metadata.set ("Loop0End", juce::String (frames * 3 / 4));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, metadata, 0));
    EXPECT_TRUE (writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, frames));
    return file;
}

// An instrument with an audio thread of its own that plays notes until it is
// stopped; everything else in a test runs on the test's thread (the message
// thread) or on threads the test starts.
class PlayingInstrument
{
public:
    PlayingInstrument()
    {
        core.properties->setSampleNotFoundWarningDialogEnabled (false);
        folder = juce::File::createTempFile ("kiv-concurrency");
        folder.createDirectory();
        core.setRateAndBufferSizeDetails (44100.0, 512);
        core.prepareToPlay (44100.0, 512);
    }

    ~PlayingInstrument()
    {
        stop();
        waitForLoads();
        folder.deleteRecursively();
    }

    void start()
    {
        running = true;
        audio = std::thread (
            [this]
            {
                juce::AudioBuffer<float> buffer (2, 256);
                juce::MidiBuffer midi;
                int block = 0;

                while (running)
                {
                    buffer.clear();
                    midi.clear();
                    const int key = 36 + (block * 7) % 60;
                    if (block % 4 == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                    if (block % 4 == 3)
                        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + ((block - 3) * 7) % 60), 100);
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), 10);
                    midi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 97) % 16384), 20);
                    if (learnedControllers)
                        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21 + block % 3, (block * 5) % 128), 30);

                    {
                        // What the framework's plug-in wrapper does around every
                        // callback: the processing suspension of the loaders
                        // works through this lock.
                        const juce::ScopedLock sl (core.getCallbackLock());
                        if (core.isSuspended())
                            buffer.clear();
                        else
                            core.processBlock (buffer, midi);
                    }

                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < buffer.getNumSamples(); ++i)
                            if (! std::isfinite (buffer.getSample (c, i)))
                                ++nonFinite;
                    ++block;
                    ++blocks;
                }
            });
    }

    void stop()
    {
        running = false;
        if (audio.joinable())
            audio.join();
    }

    // Waits on the message thread (dispatching) until the audio thread has
    // rendered that many more blocks.
    void letPlay (int numBlocks)
    {
        const int target = blocks.load() + numBlocks;
        while (blocks.load() < target)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    void waitForLoads()
    {
        for (int i = 0; i < 10000 && (core.stateTracker->isRestoring() || core.audioDataLoader->threadPool->getNumJobs() > 0);
             ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    KivCore core;
    juce::File folder;
    std::thread audio;
    std::atomic<bool> running { false };
    std::atomic<bool> learnedControllers { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };
};
} // namespace

// Queued loads on the loader's thread, a direct load and a reload from the
// message thread, and zones added and emptied, all while notes play.
TEST (Concurrency, SampleLoadsWhilePlaying)
{
    PlayingInstrument p;
    juce::Array<juce::File> files;
    for (int i = 0; i < 4; ++i)
        files.add (writeSample (p.folder, "s" + juce::String (i) + ".wav", 3000 + 1000 * i, 110.0f * (float) (i + 1)));

    p.start();
    auto& loader = *p.core.audioDataLoader;

    for (int round = 0; round < 6; ++round)
    {
        for (int layer = 0; layer < 4; ++layer)
        {
            auto* zone = loader.addMapping (layer);
            loader.loadSample (files[(round + layer) % files.size()], zone, true);
        }
        p.letPlay (4);

        auto* direct = loader.addMapping (round % 4);
        loader.loadSampleOrRomAsync (files[round % files.size()].getFullPathName(), direct, false, true);
        p.letPlay (2);

        if (round % 2 == 1)
            EXPECT_TRUE (loader.reloadSamples());
        p.letPlay (4);

        if (round == 4)
            loader.buildDefaultLayers();
    }

    p.waitForLoads();
    p.letPlay (8);
    p.stop();
    EXPECT_EQ (p.nonFinite.load(), 0);
    EXPECT_EQ (p.core.suspendCounter.load(), 0);
}

// Host state restores (with embedded audio and with sample files), saves and
// preset loads on the message thread while the audio thread plays.
TEST (Concurrency, StateRestoreDuringPlayback)
{
    PlayingInstrument p;
    const auto sample = writeSample (p.folder, "a.wav", 4000, 220.0f);

    // Two documents to switch between: one with embedded audio, one naming a file.
    auto& loader = *p.core.audioDataLoader;
    auto* zone = loader.addMapping (1);
    loader.loadSample (sample, zone, true);
    p.waitForLoads();
    p.core.getParameters()[PI::sampleenabledb]->setValueNotifyingHost (1.0f);

    juce::MemoryBlock withFile, embedded;
    p.core.getStateInformation (withFile);
    p.core.getParameters()[PI::includewaveinpreset]->setValueNotifyingHost (1.0f);
    p.core.getStateInformation (embedded);
    const auto preset = p.folder.getChildFile ("Saved.kivsmpl");
    p.core.savePreset (preset);

    p.start();
    for (int round = 0; round < 8; ++round)
    {
        const auto& chunk = round % 2 == 0 ? embedded : withFile;
        p.core.setStateInformation (chunk.getData(), (int) chunk.getSize());
        p.letPlay (2);

        juce::MemoryBlock saved;
        p.core.getStateInformation (saved);
        EXPECT_GT (saved.getSize(), 0u);

        if (round % 3 == 2)
            p.core.loadPresetByFile (preset, true);
        p.letPlay (3);
    }

    p.waitForLoads();
    p.letPlay (4);
    p.stop();
    EXPECT_EQ (p.nonFinite.load(), 0);
    EXPECT_EQ (p.core.suspendCounter.load(), 0);
}

// Three host threads automate parameters (the way the VST wrapper sets them)
// and a fourth reads their values and texts, while the audio thread plays.
TEST (Concurrency, ParameterChangesFromSeveralThreads)
{
    PlayingInstrument p;
    const auto& parameters = p.core.getParameters();

    // The commands act beyond the sound: stepping presets, deleting the MIDI
    // map, the section locks. A host may send them too, but not here.
    auto isCommand = [] (int index)
    {
        return index == PI::panic || index == PI::presetup || index == PI::presetdown || index == PI::midilearn ||
               index == PI::midilearndelete || index == PI::includewaveinpreset ||
               (index >= PI::midilearnlock && index <= PI::choruslock);
    };

    p.start();
    std::atomic<bool> go { true };
    std::vector<std::thread> hosts;

    for (int t = 0; t < 3; ++t)
    {
        hosts.emplace_back (
            [&, t]
            {
                juce::Random random (77 + t);
                while (go)
                {
                    const int index = random.nextInt (parameters.size());
                    if (! isCommand (index))
                        parameters[index]->setValueNotifyingHost (random.nextFloat());
                }
            });
    }

    hosts.emplace_back (
        [&]
        {
            juce::Random random (5);
            while (go)
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                const auto text = parameter->getText (parameter->getValue(), 32);
                juce::ignoreUnused (text);
            }
        });

    p.letPlay (200);
    go = false;
    for (auto& t : hosts)
        t.join();

    p.letPlay (4);
    p.stop();
    EXPECT_EQ (p.nonFinite.load(), 0);
}

// Controllers learned and moved on the audio thread (with the pitch wheel,
// whose notifications take the same queue), their host notifications drained
// on the message thread, while the editor's side picks new learn targets and
// deletes the map.
TEST (Concurrency, MidiLearnAndHostNotifications)
{
    PlayingInstrument p;
    auto& parameters = p.core.getParameters();
    auto& midi = *p.core.midiProcessor;

    parameters[PI::midilearn]->setValueNotifyingHost (1.0f);
    p.core.paramHelper->setMidiLearnTargetIndex (PI::filtercutoff);
    p.learnedControllers = true;
    p.start();

    static constexpr int targets[] = { PI::filtercutoff, PI::filterresonance, PI::samplevolumea, PI::lforate1 };
    for (int round = 0; round < 24; ++round)
    {
        p.core.paramHelper->setMidiLearnTargetIndex (targets[round % 4]);
        p.letPlay (3);
        midi.drainQueue();

        if (round == 12)
            parameters[PI::midilearn]->setValueNotifyingHost (0.0f);
        if (round == 18)
            parameters[PI::midilearndelete]->setValueNotifyingHost (1.0f);
    }

    p.letPlay (4);
    p.stop();
    midi.drainQueue();
    EXPECT_FALSE (midi.hasPendingNotifications());
    EXPECT_EQ (p.nonFinite.load(), 0);
}

// Two host threads race on settings that values are derived from (filter
// routing, an LFO's rate and sync, the delay time and its sync) while the
// audio thread plays. Once they are done and a few blocks have played, every
// derived value must be the one the final settings give, as if each had been
// set alone.
TEST (Concurrency, DerivedValuesSettleOnTheLastSettings)
{
    PlayingInstrument p;
    auto& parameters = p.core.getParameters();
    auto& ph = *p.core.paramHelper;

    p.start();
    static constexpr int firstSettings[] = { PI::filterlayera, PI::lforate1, PI::effectdelaytime, PI::filterlayerc };
    static constexpr int secondSettings[] = { PI::sampleenableda, PI::lfosync1, PI::effectdelaysync, PI::sampleenabledc };
    std::vector<std::thread> hosts;
    for (const int* settings : { firstSettings, secondSettings })
    {
        hosts.emplace_back (
            [&parameters, settings]
            {
                juce::Random random ((juce::int64) settings[0]);
                for (int i = 0; i < 4000; ++i)
                    parameters[settings[i % 4]]->setValueNotifyingHost (random.nextFloat());
            });
    }
    for (auto& t : hosts)
        t.join();
    p.letPlay (4);
    p.stop();

    const bool routedAny = ph.filterRoutedAny;
    const bool bypassAny = ph.filterBypassAny;
    const float lfoRate = ph.lfoRates[0];
    const float delayTime = ph.shapedValues[PI::effectdelaytime];
    const auto lfoText = ph.getLfoRateText (0);
    const auto delayText = ph.getDelayTimeText();

    // The same settings once more, one at a time on this thread.
    for (const int* settings : { firstSettings, secondSettings })
        for (int i = 0; i < 4; ++i)
        {
            auto* parameter = p.core.params->getParameter (settings[i]);
            ph.parameterChangedByIndex (settings[i], parameter->convertFrom0to1 (parameter->getValue()));
        }

    EXPECT_EQ (routedAny, (bool) ph.filterRoutedAny);
    EXPECT_EQ (bypassAny, (bool) ph.filterBypassAny);
    EXPECT_EQ (lfoRate, (float) ph.lfoRates[0]);
    EXPECT_EQ (delayTime, (float) ph.shapedValues[PI::effectdelaytime]);
    EXPECT_EQ (lfoText, ph.getLfoRateText (0));
    EXPECT_EQ (delayText, ph.getDelayTimeText());
    EXPECT_EQ (p.nonFinite.load(), 0);
}
