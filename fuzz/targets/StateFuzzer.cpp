// A state document restored into a running instrument, then played and
// saved again. KIV_FUZZ_STATE_MODE picks how the input arrives:
//   1  the host chunk, bytes as a host hands them to setStateInformation;
//   2  the state XML as text, through setStateInformationFromXml;
//   3  a preset file on disk, through loadPresetByFile.

#include "FuzzSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "core/KivStateXml.h"
#include <cmath>

#ifndef KIV_FUZZ_STATE_MODE
 #error "KIV_FUZZ_STATE_MODE must be 1, 2 or 3"
#endif

namespace
{
KivCore& instrument()
{
    // One instrument for the whole run, as a host keeps one plug-in.
    static KivCore* core = []
    {
        auto* c = new KivCore();
        // No dialog is ever asked for; the restore still looks for samples.
        c->properties->setSampleNotFoundWarningDialogEnabled (false);
        c->setRateAndBufferSizeDetails (44100.0, 256);
        c->prepareToPlay (44100.0, 256);
        return c;
    }();
    return *core;
}

// Waits until the restore job queued by the last restore has run.
void waitForLoads (KivCore& core)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (! core.stateTracker->isRestoring() && core.audioDataLoader->threadPool->getNumJobs() == 0 && ! core.isLoading())
            return;
        juce::Thread::sleep (1);
    }
    kivfuzz::fail ("a restore did not finish within 20 s", __FILE__, __LINE__);
}

// A few blocks with notes across the keyboard: whatever the document set up
// must play without a fault and give finite output.
void play (KivCore& core)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            for (int note : { 0, 36, 60, 64, 127 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note);
        if (block == 3)
            for (int note : { 0, 36, 60, 64, 127 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 10);

        core.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                KIV_FUZZ_CHECK (std::isfinite (buffer.getSample (ch, i)));
    }

    core.getVoiceTunings(); // the engine is still whole
    core.suspendProcessingAndStopAllVoices (true, true);
    core.suspendProcessingAndStopAllVoices (false, false);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    // Zones of the documents may name these, next to the document.
    kivfuzz::writeSample (kivfuzz::scratch().getChildFile ("a.wav"), 2, 500, true);
    kivfuzz::writeSample (kivfuzz::scratch().getChildFile ("sub/b.wav"), 1, 300, false);
    instrument();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& core = instrument();

#if KIV_FUZZ_STATE_MODE == 1
    core.setStateInformation (data, (int) size);
#elif KIV_FUZZ_STATE_MODE == 2
    // The text is read the way the instrument reads document text.
    if (auto xml = KivStateXml::parseText (kivfuzz::inputAsText (data, size)))
        core.setStateInformationFromXml (xml.get(), "fuzz", kivfuzz::scratch().getFullPathName());
#else
    core.loadPresetByFile (kivfuzz::writeInput (data, size, "input.kivsmpl"), true);
#endif

    waitForLoads (core);
    kivfuzz::pumpMessages();
    play (core);

    // What was restored can be written again, and read back.
    juce::MemoryBlock saved;
    core.getStateInformation (saved);
    KIV_FUZZ_CHECK (saved.getSize() > 0);
    auto again = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    KIV_FUZZ_CHECK (again != nullptr && again->hasTagName ("kiv"));

    core.stateTracker->clearLastMessage();
    return 0;
}
