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
#include "tests/support/KivTestFixtures.h"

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

using ParameterRig = kivtest::ParamRig;

// Counts the suspension brackets a loader opens; they must always close.
struct CountingProcessor final : IKivAudioProcessor
{
    void suspendProcessingAndStopAllVoices (bool suspend, bool) override { depth += suspend ? 1 : -1; }
    bool isLoading() override { return depth.load() > 0; }
    std::atomic<int> depth { 0 };
};
} // namespace kivfuzz

// An invariant of the code under test; a broken one aborts the run.
#define KIV_FUZZ_CHECK(condition)                                                                                                \
 do                                                                                                                              \
 {                                                                                                                               \
  if (! (condition))                                                                                                             \
   ::kivfuzz::fail (#condition, __FILE__, __LINE__);                                                                             \
 } while (false)
