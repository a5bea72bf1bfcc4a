#pragma once

#include <cstdint>
#include <memory>
#include "engine/dsp/Adsr.h"
#include "core/DspPrimitives.h"
#include "engine/dsp/FilterHandler.h"
#include "engine/KivSampler.h"
#include "engine/dsp/Lfo.h"
#include "engine/dsp/PeakEq.h"
#include "engine/dsp/kernels/Kernels.h"

class KivAudioDataLoader;
class ParamHelper;
class Params;
class IVoiceNotifier;
struct VoiceTuning;

// One of the engine's twelve voices: four sample layers, three envelopes,
// three LFOs and the modulation matrix, glide, the declick fade before a
// retrigger, MPE expression and the voice's two buses (filter and dry) with
// the hiss band, saturation and the voice filter. The allocator starts and
// stops notes on it; the engine has it render runs of frames (processBlock).
//
// Audio thread only, except construction and prepare.
class SynthVoice
{
public:
    static constexpr int numLayers = 4;
    // The longest run processBlock renders.
    static constexpr int maxBlockFrames = 128;

    // What the engine hands every voice for a run of frames: the smoothed
    // global values, one per frame.
    struct BlockInput
    {
        int numFrames = 0;
        const float* cutoff = nullptr;
        const float* volume = nullptr;
        const float* layerVolume[numLayers] {};
        // The voices read each other's values within the frame (a matrix
        // entry reads the offsets the voice before wrote, a pending
        // retrigger fades out first): a run of one frame that evaluates the
        // matrix before the layers, as the voices take turns
        // (renderCoupledFrame).
        bool coupled = false;
    };

    struct GlideState
    {
        float sampleRateRatio = 1.0f;
        float glidePitch = 42.0f;
        float glideIntensity = 0.0f;
        float glideStep = 0.0f;
        float glideSpeed = 1.0f;
    };

    SynthVoice (KivAudioDataLoader& loader, ParamHelper& paramHelper, Params& params, VoiceTuning& tuning,
                IVoiceNotifier& notifier, int voiceIndex, float sampleRate);
    ~SynthVoice();

    // Sizes the layers' buffers for a rate (off the audio thread).
    void prepare (float sampleRate);
    void setSampleRate (float sampleRate) noexcept;

    void setNoteOn (int note, float velocity) noexcept;
    void setNoteOff() noexcept;
    // Full note start; note -1 silences the voice.
    void retrigger (int note, float velocity) noexcept;
    // The hard cut of the engine's stop-all: silence, then note off.
    void stopNow() noexcept;

    // Sounding, releasing or fading before a retrigger.
    bool isPlaying() const noexcept { return (! finished && ! ampEnvelope.isIdle()) || pendingRetrigger; }
    bool isDeclicking() const noexcept { return declickCounter < declickLength; }

    // Renders input.numFrames frames (at most maxBlockFrames) and adds them
    // to left and right: every value that cannot change within the run is
    // read once. A run is uncoupled (no matrix entry set, no retrigger
    // pending) or a coupled single frame; an uncoupled run with entries set
    // is processMatrixBlock's. True when the voice played the run's last
    // frame; false when it was skipped or stopped within the run.
    bool processBlock (float* left, float* right, const BlockInput& input) noexcept
    {
        return input.coupled ? renderCoupledFrame (left, right, input) : renderRun<false> (left, right, input);
    }
    // processBlock for an uncoupled run in which matrix entries are set, and
    // only this voice reads their destinations, after its own evaluation
    // (isVoiceLocalDestination): the matrix is evaluated frame by frame for
    // this voice alone, into per-frame values that the mix reads. Coupled
    // frames never come here: they go through processBlock.
    bool processMatrixBlock (float* left, float* right, const BlockInput& input) noexcept
    {
        jassert (! input.coupled);
        return renderRun<true> (left, right, input);
    }

    // The build of processBlock's loops (the same results either way): the
    // AVX2 one where the processor has it.
    const Kernels::Table* kernels = &Kernels::forProcessor();

    // Writes this voice's modulation sources into ParamHelper (ticking the
    // three LFOs once) and evaluates the ten matrix entries for it: the
    // offsets and effective values of their destinations. The results are
    // shared by all voices and always hold the voice evaluated last.
    void updateModMatrix (float env1, float env2, float env3) noexcept;

    // Whether a matrix destination is read only by the evaluating voice,
    // after its own evaluation, and by nothing else within the frame: the
    // pan and volume of a layer, the voice's volume and filter cutoff, and
    // the amount of another entry (whose own destination then counts).
    static bool isVoiceLocalDestination (int destination) noexcept;

    // The frames the last matrix run evaluated (0 when it played none).
    int matrixFrames = 0;
    // Leaves ParamHelper's sources, offsets and effective values as the
    // last evaluation of the last matrix run left them, for when another
    // voice's evaluation came after it in the run but not in frame order.
    void commitModMatrix() noexcept;

    bool gate = false;
    bool sustainHold = false;
    Adsr ampEnvelope;
    Adsr filterEnvelope;
    Adsr modEnvelope;
    GlideState glideState;
    std::unique_ptr<KivSampler> layers[numLayers];
    Lfo lfos[3];
    // The fixed 10 kHz "Hiss" boost: one band on the filter bus, one on the dry bus.
    PeakEq hissBands[2];
    FilterHandler filter;
    // One state per channel: a stereo voice needs two.
    DcBlocker dcBlocker[2];
    ParkMiller random;
    float velocity = 0.0f;
    float pendingVelocity = 0.0f;
    int32_t pendingNote = 0;
    float notePitch = 60.0f;
    bool alternate = false;
    float randomValues[4] {};
    float keyFollow = 0.0f;
    float aftertouch = 0.0f;
    ParamHelper& paramHelper;
    Params& params;
    VoiceTuning& voiceTuning;
    int32_t declickLength = 160;
    float declickInverse = 1.0f / 160.0f;
    int32_t declickCounter = 161;
    int32_t muteGroups[numLayers] {};
    IVoiceNotifier& notifier;
    Smoother pressureSmoother { 300.0f };
    Smoother pitchOffsetSmoother { 300.0f };
    Smoother bendSmoother { 300.0f };
    Smoother timbreSmoother { 300.0f };
    float pressure = 0.0f, masterBend = 0.0f, noteBend = 0.0f, timbre = 0.0f;
    float pendingPressure = 0.0f, pendingMasterBend = 0.0f, pendingNoteBend = 0.0f, pendingTimbre = 0.0f;
    KivAudioDataLoader& loader;
    bool pendingRetrigger = false;
    int32_t note = 60;
    int32_t startedNote = 60;
    bool finished = true;
    int32_t voiceIndex;
    float sampleRate;
    float dcRatio = 1.0f;

private:
    // Tuned pitch of a MIDI note (60 for notes outside 0..127).
    float tunedPitch (int midiNote) const noexcept;
    // Retuning of a note by the external tuning service, in semitones.
    float serviceRetuning (int midiNote) const noexcept;
    float currentBend() const noexcept;
    // Note pitch, glide target and glide values for a note.
    float setPitchAndGlide (int midiNote) noexcept;
    static void saturatePair (float& left, float& right, float drive, float norm) noexcept;
    // The matrix sources of one evaluation into ParamHelper.
    void writeModSources (float env1, float env2, float env3, const float* lfoValues, float bend, float timbreValue,
                          float pressureValue) noexcept;
    // The matrix entries for the sources in ParamHelper: the offsets and
    // effective values of their destinations.
    void evaluateModMatrix() noexcept;

    // processMatrixBlock, or processBlock: a build of its own for matrix
    // runs leaves the other runs' code as it is.
    template <bool matrix>
    bool renderRun (float* left, float* right, const BlockInput& input) noexcept;
    // processBlock for a coupled run: its single frame as straight-line
    // code doing the arithmetic renderRun's loops do for each frame (the
    // kernels' loops over one frame are their scalar formulas), without
    // their set-up.
    bool renderCoupledFrame (float* left, float* right, const BlockInput& input) noexcept;
    float glideFrame (bool service, bool portamento, float bendRange, float wheelBend) noexcept;
    bool pitchHolds (bool portamento, float bendRange, float wheelBend, float& target) noexcept;
    struct OutputStage
    {
        float drive = 0.0f, norm = 1.0f, hissGain = 0.0f;
        bool hissOn = false;
    };
    OutputStage outputStage() const noexcept;

    // The evaluations of a matrix run of `frames` frames, with the
    // envelopes' values of those frames: the sources advance one step a
    // frame, and each destination's offsets go into a slot of their own
    // (slotDestination). Returns the number of slots.
    int evaluateMatrixRun (int frames, const float* ampValues, const float* filterValues, const float* modValues,
                           const float* unipolar, float wheelBend, float (*matrixOffsets)[maxBlockFrames],
                           int* slotDestination) noexcept;

    // The time-varying sources of a matrix run's last evaluation.
    struct MatrixSources
    {
        float env[3] {};
        float lfo[3] {};
        float bend = 0.0f, timbre = 0.0f, pressure = 0.0f;
    };
    MatrixSources lastMatrixSources;
};
