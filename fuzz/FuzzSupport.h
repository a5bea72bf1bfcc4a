#pragma once

// Shared pieces of the fuzz targets: the framework started once per process
// on a home folder of its own, a scratch folder for inputs that must be
// files, a processor shell for the parameter objects, and the check that
// turns a broken invariant into a crash libFuzzer can report.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"

namespace kivfuzz
{
// Starts the framework (this thread becomes the message thread) with HOME
// and the working folder set to a fresh temporary folder. Idempotent.
void initialise();

// This process's scratch folder (inside the temporary home).
juce::File scratch();

// Writes the input as the whole content of a scratch file and returns it.
juce::File writeInput (const std::uint8_t* data, size_t size, const juce::String& fileName);

// The input as text the way our readers take files: UTF-8, with invalid
// sequences replaced rather than refused.
juce::String inputAsText (const std::uint8_t* data, size_t size);

// Writes a short 16-bit WAV file (a sine per channel), optionally with a loop
// from frame frames/10 to frames*9/10.
void writeSample (const juce::File& file, int channels, int frames, bool looped);

// Runs the message loop for a moment, so messages posted by the code under
// test do not pile up.
void pumpMessages (int milliseconds = 0);

[[noreturn]] void fail (const char* what, const char* file, int line);

// A processor shell, only so that Params and ParamHelper can be built.
struct ShellProcessor final : juce::AudioProcessor
{
    const juce::String getName() const override { return "shell"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

struct ParameterRig
{
    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper { params, 44100.0f };
};

// Counts the suspension brackets a loader opens; they must always close.
struct CountingProcessor final : IKivAudioProcessor
{
    void suspendProcessingAndStopAllVoices (bool suspend, bool) override { depth += suspend ? 1 : -1; }
    bool isLoading() override { return depth.load() > 0; }
    std::atomic<int> depth { 0 };
};
} // namespace kivfuzz

// An invariant of the code under test; a broken one aborts the run.
#define KIV_FUZZ_CHECK(condition) \
    do { if (! (condition)) ::kivfuzz::fail (#condition, __FILE__, __LINE__); } while (false)
