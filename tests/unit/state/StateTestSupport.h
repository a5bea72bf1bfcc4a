/*
 * Gives the state tests their shared setup: it writes sample files to disk, builds state documents
 * in memory, reads and sets values on a running KivCore, and waits for its background work. A
 * typical path is to put a WAV in a TempFolder, hand a state to the core, call waitForLoads, and
 * then look at mappings and parameters. The wait comes before the look because restoring and
 * loading carry on after the call that starts them.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <thread>
#include "core/processor/KivCore.h"
#include "engine/SynthEngine.h"
#include "engine/dsp/VoiceTuning.h"
#include "samples/KivAudioDataLoader.h"
#include "core/KivStateXml.h"

namespace statetest
{
// Waits until the second half of a restore (and any queued load) is done.
inline void waitForLoads (KivCore& core)
{
    // Up to 3000 sleeps of 2 ms bound the wait at roughly six seconds, so a stuck load can't hang
    // the test run.
    for (int i = 0; i < 3000 && (core.stateTracker->isRestoring() || core.audioDataLoader->threadPool->getNumJobs() > 0); ++i)
        juce::Thread::sleep (2);
    // A failed assertion only leaves this helper; the calling test carries on.
    ASSERT_FALSE (core.stateTracker->isRestoring());
}

// A folder of its own for one test, removed afterwards.
struct TempFolder
{
    TempFolder() : folder (juce::File::createTempFile ("kiv-state")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& relative) const { return folder.getChildFile (relative); }

    juce::File folder;
};

// A stereo 32-bit float WAV whose frame i holds (i * step, -i * step).
inline bool writeWav (const juce::File& file, int frames, float step = 0.001f, double rate = 44100.0)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream and deletes it; keeping it here too would free it twice. On
    // the failure path above, the unique_ptr still frees it.
    stream.release();

    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        // Float samples may pass full scale: with the default step, frame 1500 holds 1.5 on the
        // left and -1.5 on the right.
        buffer.setSample (0, i, (float) i * step);
        buffer.setSample (1, i, -(float) i * step);
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

inline MappedSample* mapping (KivCore& core, int layer, int index)
{
    return core.audioDataLoader->sampleDataContainer->getMapping (layer, index);
}

inline int numMappings (KivCore& core, int layer) { return core.audioDataLoader->sampleDataContainer->getNumMappings (layer); }

inline void setParam (KivCore& core, const juce::String& id, float value)
{
    // JUCE takes a normalised value here, from 0 to 1.
    core.params->getParameter (id)->setValueNotifyingHost (value);
}

inline float param (KivCore& core, const juce::String& id) { return core.params->getValue (id); }

// A document with one program whose attributes and children the test adds.
struct Document
{
    explicit Document (double version = 9.0) : root ("kiv")
    {
        root.setAttribute ("curprogram", 0);
        root.setAttribute ("version", version);
        program = root.createNewChildElement ("programs")->createNewChildElement ("program");
    }

    juce::XmlElement* layer (int n)
    {
        // Each call appends a new element, so asking twice for the same n gives two siblings.
        return program->createNewChildElement ("samplelayer" + juce::String (n))->createNewChildElement ("multisamples");
    }

    juce::XmlElement root;
    // Owned by root, and valid only as long as root is.
    juce::XmlElement* program;
};

inline juce::XmlElement* child (const juce::XmlElement* e, const juce::String& name) { return KivStateXml::findChild (e, name); }

inline juce::XmlElement* programOf (const juce::XmlElement& root) { return KivStateXml::getProgram (&root); }
} // namespace statetest
