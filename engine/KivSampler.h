#pragma once

#include <cstdint>
#include <memory>
#include "core/ParamIndex.h"
#include "core/RelaxedAtomic.h"
#include "engine/KivDacResampler.h"
#include "engine/KivStretch.h"
#include "engine/dsp/KivSvfStereo.h"

class KivAudioDataLoader;
class ParamHelper;
class MappedSample;

// One sample layer of one voice (four per voice). At a note start it picks
// the zone that answers the key and velocity; afterwards the voice has it
// render runs of stereo frames: the zone's audio, pitched through
// the converter model, stretched or granulated, scaled by the zone's volume
// and passed through the zone's own filter. It owns the whole playback chain
// of its zone: KivDacResampler -> KivStretch -> KivSampleProvider.
//
// Audio thread only (note start from the MIDI dispatch, renderBlock from the
// voice, setSampleRate from the audio callback); prepare must be called off
// the audio thread. The zone is not owned; zone lists change only while
// processing is suspended.
class KivSampler
{
public:
    KivSampler (KivAudioDataLoader& loader, int layer, ParamHelper& paramHelper, float sampleRate, int voiceIndex);
    ~KivSampler();

    // Sizes the stretch buffers for a sample rate (off the audio thread).
    void prepare (float sampleRate);

    void setSampleRate (float sampleRate) noexcept;

    // Picks the zone for key and velocity index (0..127); returns its mute
    // group, or 0 when the layer stays silent.
    int32_t setNoteOn (int note, int velocity, int mode) noexcept;

    // Writes numFrames frames into left and right (overwriting), frame f at
    // note pitch[f], for a run in which the engine's values do not change.
    // Returns the first frame at which the layer had nothing more to play
    // (numFrames if none): from there on the frames are silent and the layer
    // is left as it is. samePitch tells that every pitch[f] equals pitch[0].
    int renderBlock (float* left, float* right, const float* pitch, int numFrames, bool samePitch = false) noexcept;
    // renderBlock for a single frame at `pitch`, as straight-line code:
    // returns 0 when the layer had nothing to play (the frame is silent),
    // else 1.
    int renderFrame (float* left, float* right, float pitch) noexcept;

    // Drops the zone: the layer is silent until the next note start. The
    // zone itself is not touched (it may already be gone).
    void clear() noexcept { mapping = nullptr; }

    // Sends the zone's readers out of their loops so the sample plays on to
    // its end point (one-shot release).
    void leaveLoops() noexcept;

    float sampleRate;
    int32_t delayCounter = 0;
    float lastNote = -1.0f;
    float pitchRatio = 1.0f;
    float rootFrequency = 261.62558f;
    std::unique_ptr<KivStretch> stretch;
    std::unique_ptr<KivDacResampler> resampler;
    ParamHelper* paramHelper;
    int32_t layerOffset;
    float volume = 1.0f;
    float emuDrive = 0.675f;
    float emuNorm = 1.7487f;
    KivAudioDataLoader& loader;
    MappedSample* mapping = nullptr;
    // ParamHelper's values, which other threads write.
    const RelaxedAtomic<float>* delayValue;
    const RelaxedAtomic<float>* saturationDrive;
    bool started = false;
    bool stretchActive = false;
    int32_t voiceIndex;
    int32_t layer;

    struct HighPass
    {
        float x1[2] {}, y1[2] {}, out[2] {};
        float scale = 1.0f;
    };
    struct LowPass
    {
        float scale = 1.0f;
        float a = 0.0f, b = 0.0f;
        float y1[2] {};
    };

    std::unique_ptr<KivSvfStereo> svf;
    std::unique_ptr<HighPass> highPass;
    std::unique_ptr<LowPass> lowPass;

    static constexpr int32_t highPassIndex[4] { ParamIndex::highPassa, ParamIndex::highPassb, ParamIndex::highPassc,
                                                ParamIndex::highPassd };
    static constexpr int32_t lowPassIndex[4] { ParamIndex::lowPassa, ParamIndex::lowPassb, ParamIndex::lowPassc,
                                               ParamIndex::lowPassd };
    static constexpr int32_t resonanceIndex[4] { ParamIndex::resonancea, ParamIndex::resonanceb, ParamIndex::resonancec,
                                                 ParamIndex::resonanced };

private:
    float eff (int layerAIndex) const noexcept;
    float stretchFactor() const noexcept;
    int playableFrames (bool linear, int wanted) noexcept;
    float pitchOffset() const noexcept;
    float ratioFor (float n) const noexcept;
    void applyFilter (float* left, float* right) noexcept;
};
