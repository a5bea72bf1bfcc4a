#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/RelaxedAtomic.h"
#include "engine/dsp/ChorusEngine.h"
#include "engine/dsp/DelayEngine.h"
#include "core/DspPrimitives.h"
#include "engine/dsp/KivReverb.h"
#include "engine/dsp/KivSvfStereo.h"
#include "engine/ManualVoiceController.h"
#include "engine/dsp/PeakEq.h"

class ParamHelper;
class Params;
class IPresetSelectorInterface;
class KivMidiProcessor;
class KivAudioDataLoader;

// The sound engine: renders the host's frames between MIDI events in runs
// (processBlock). It smooths a few global parameters, silences everything when the allocator asks for
// it, runs every voice in use, adds the voices to the frame it was given and
// runs the global chain (output DC blockers, equaliser, chorus, delay,
// reverb) over the sum. It also reacts to the command-like parameters.
//
// Threads: process and setSampleRate run on the audio thread; prepare runs
// off it (prepareToPlay or while processing is suspended) and sizes the
// effect buffers for a rate. parameterChanged runs on whichever thread
// changes a parameter and only makes relaxed atomic stores and the atomic
// stop request; the voice count it sets is derived again by the audio thread
// from the settled "polymode" and "numvoices", so two reactions racing on
// other threads cannot leave a count from a mix of both. The preset step is
// handed to the message thread through a one-shot timer. No reaction touches
// the voices or takes a loader lock.
class SynthEngine : public juce::AudioProcessorValueTreeState::Listener, private juce::Timer
{
public:
    SynthEngine (ParamHelper& paramHelper, Params& params, IPresetSelectorInterface* presetSelector,
                 KivMidiProcessor* midiProcessor, KivAudioDataLoader* loader, float sampleRate);
    ~SynthEngine() override;

    // Sizes every buffer for sampleRate (off the audio thread), then takes
    // the rate as setSampleRate does.
    void prepare (float sampleRate);

    // Takes a new rate (audio thread, no allocation).
    void setSampleRate (float sampleRate) noexcept;

    // Faults in the stretch buffers of `layer` in every voice, now and after
    // every later prepare (which replaces them). Off the audio thread.
    void prepareStretchBuffers (int layer);

    // numFrames frames in place, for a stretch with no MIDI event inside:
    // the voices are added to left and right and the global chain then
    // processes the sum. Without a pending retrigger, and without matrix
    // entries or with entries whose destinations only the evaluating voice
    // reads, each voice renders its frames in one run (no voice reads what
    // another writes then); otherwise the voices take turns frame by frame,
    // each frame a run of its own.
    void processBlock (float* left, float* right, int numFrames) noexcept;

    void parameterChanged (const juce::String& id, float newValue) override;

    ManualVoiceController& getVoiceController() noexcept { return *voiceController; }
    int getStoredVoiceCount() const noexcept { return storedVoiceCount; }

    // The global effects, for tests and the benchmarks.
    PeakEq& getEqualiser() noexcept { return *equaliser; }
    KivSvfStereo& getHighPass() noexcept { return highPass; }
    ChorusEngine& getChorus() noexcept { return *chorus; }
    DelayEngine& getDelay() noexcept { return *delay; }
    KivReverb& getReverb() noexcept { return *reverb; }

    // Peak levels for the editor's meter (written by the audio thread, read
    // by the editor's timer; a torn pair only misdraws one repaint).
    float meterLevel[2] { 0.0f, 0.0f };
    float meterDecay = 1.0f;
    float voicesPlaying = 0.0f;

    // Told what went wrong when a "presetup"/"presetdown" step passed over
    // files that failed to load. Message thread.
    std::function<void (const juce::String& message)> onPresetStepFailed;

private:
    void timerCallback() override;
    void deriveVoiceCount() noexcept;
    // The parameter derivations and the voice count asked for on other threads.
    void takePendingChanges() noexcept;
    // Up to maxChunk frames of processBlock.
    void processChunk (float* left, float* right, int numFrames) noexcept;
    // How the voices render a chunk: each over the whole chunk (block), each
    // over the whole chunk evaluating its matrix entries frame by frame
    // (matrix, SynthVoice::processMatrixBlock), or taking turns frame by
    // frame because they read each other's values within a frame (frames,
    // SynthVoice::BlockInput::coupled).
    enum class RunKind
    {
        block,
        matrix,
        frames
    };
    // One run of up to maxChunk frames of kind block or matrix: the smoothed
    // values, the voices and the global chain.
    void processRun (float* left, float* right, int numFrames, RunKind kind) noexcept;
    // A run of kind frames: processRun's arithmetic for its single frame as
    // straight-line code, without the set-up of loops over a run.
    void processCoupledFrame (float* left, float* right) noexcept;
    // processOutputBlock for one frame.
    void processOutputFrame (float* left, float* right) noexcept;
    // Every playing voice renders a block run or a coupled frame; returns
    // how many played its last frame.
    int renderVoices (float* left, float* right, const SynthVoice::BlockInput& input) noexcept;
    // Whether the reverb plays this run; switching it off clears its tail.
    bool reverbPlays() noexcept;
    // The voices of a matrix run; returns how many played its last frame.
    int renderMatrixVoices (float* left, float* right, const SynthVoice::BlockInput& input) noexcept;
    // The global chain over a run: each stage runs over all its frames in turn
    // (every stage keeps its own state, so the numbers are the same).
    void processOutputBlock (float* left, float* right, int numFrames) noexcept;
    // How the voices can render the next chunk.
    RunKind chunkRunKind() const noexcept;

    static constexpr int maxChunk = SynthVoice::maxBlockFrames;

    std::unique_ptr<ManualVoiceController> voiceController;
    // Written by the "numvoices" reaction on any thread.
    RelaxedAtomic<int> storedVoiceCount { 6 };
    // Raised (release) by the "polymode" and "numvoices" reactions after
    // they set the count; taken (acquire) by the audio thread, which then
    // derives the count again.
    std::atomic<bool> voiceCountPending { false };
    juce::RangedAudioParameter* polyModeParameter = nullptr;
    KivSvfStereo highPass;
    std::unique_ptr<PeakEq> equaliser;
    std::unique_ptr<KivReverb> reverb;
    std::unique_ptr<DelayEngine> delay;
    DcBlocker outputDcBlockers[2];
    std::unique_ptr<ChorusEngine> chorus;
    float outputDcRatio = 1.0f;
    ParamHelper& paramHelper;
    bool reverbWasOn = false;
    Params& params;
    IPresetSelectorInterface* presetSelector;
    // Written by the "presetup"/"presetdown" reaction on any thread, taken
    // (exchanged for 0) by the polling timer on the message thread.
    std::atomic<int> presetStepDirection { 0 };
    float sampleRate = 44100.0f;
    // Held by prepare and prepareStretchBuffers (never by the audio thread):
    // the buffers are not replaced while their pages are faulted in.
    std::mutex stretchBufferLock;
    bool stretchBuffersWanted[SynthVoice::numLayers] {};

    JUCE_DECLARE_NON_COPYABLE (SynthEngine)
};
