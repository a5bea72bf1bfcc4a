#pragma once

// Stand-ins for the processor that the tests, benchmarks and fuzz targets
// build the parameter model, the loaders and the engine on.

#include <juce_audio_processors/juce_audio_processors.h>
#include "core/IKivAudioProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"

namespace kivtest
{
// A processor shell, only so that Params and ParamHelper can be built: no
// audio, no editor, one program, no state.
struct ShellProcessor final : juce::AudioProcessor
{
    const juce::String getName() const override;
    void prepareToPlay (double, int) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
};

// The processor as a loader sees it when no audio runs: there is nothing to
// suspend, and it is never loading.
struct NoSuspension final : IKivAudioProcessor
{
    void suspendProcessingAndStopAllVoices (bool, bool) override {}
    bool isLoading() override { return false; }
};

// The parameter model on its own: the shell, its parameters, and the helper
// at a sample rate.
struct ParamRig
{
    explicit ParamRig (float sampleRate = 44100.0f) : paramHelper (params, sampleRate) {}

    ShellProcessor shell;
    Params params { shell };
    ParamHelper paramHelper;
};
} // namespace kivtest
