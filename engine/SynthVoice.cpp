#include "engine/SynthVoice.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/IVoiceNotifier.h"
#include "engine/VoiceTuning.h"
#include "samples/MappedSample.h"

namespace PI = ParamIndex;

namespace
{
float clamp01 (float x) noexcept
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

int roundChoice (float x) noexcept
{
    return (int) (x + 0.5f);
}
} // namespace

SynthVoice::SynthVoice (KivAudioDataLoader& l, ParamHelper& ph, Params& p, VoiceTuning& tuning,
                        IVoiceNotifier& n, int index, float sr)
    : ampEnvelope (ph, Adsr::amplitude, &tuning, sr),
      filterEnvelope (ph, Adsr::filter, &tuning, sr),
      modEnvelope (ph, Adsr::modulation, &tuning, sr),
      // Each voice gets its own, fixed seed: no shared generator is touched
      // on the audio thread, and renders are repeatable.
      random ((int32_t) ((uint32_t) (index + 1) * 0x9E3779B1u) * 16807),
      paramHelper (ph),
      params (p),
      voiceTuning (tuning),
      notifier (n),
      loader (l),
      voiceIndex (index),
      sampleRate (sr)
{
    for (int layer = 0; layer < numLayers; ++layer)
        layers[layer] = std::make_unique<KivSampler> (l, layer, ph, sr, index);

    for (auto& v : randomValues)
        v = random.nextBipolar();

    setSampleRate (sr);
}

SynthVoice::~SynthVoice() = default;

void SynthVoice::prepare (float sr)
{
    for (auto& layer : layers)
        layer->prepare (sr);
}

void SynthVoice::setSampleRate (float sr) noexcept
{
    sampleRate = sr > 0.0f ? sr : 44100.0f;
    ampEnvelope.setSampleRate (sampleRate);
    filterEnvelope.setSampleRate (sampleRate);
    modEnvelope.setSampleRate (sampleRate);

    // LFO stage: each LFO gets rate 1.0 and the new sample rate here.

    for (auto& layer : layers)
        layer->setSampleRate (sampleRate);

    // Hiss bands and voice filter stage: both bands store the rate and are
    // recomputed for (10000 Hz, 1.0, 0); the voice filter is reset for it.

    glideState.sampleRateRatio = sampleRate / 44100.0f;
    dcRatio = 44100.0f / sampleRate < 1.0f ? 44100.0f / sampleRate : 1.0f;
    declickLength = (int32_t) ((double) sampleRate * 160.0 / 44100.0);
    if (declickLength < 1)
        declickLength = 1;
    declickInverse = 1.0f / (float) declickLength;
    declickCounter = declickLength + 1;
    pendingRetrigger = false;
    pendingNote = 0;
    pendingVelocity = 0.0f;
    startedNote = 60;
    pressureSmoother.setSampleRate (sampleRate);
    pitchOffsetSmoother.setSampleRate (sampleRate);
    bendSmoother.setSampleRate (sampleRate);
    timbreSmoother.setSampleRate (sampleRate);
}

float SynthVoice::tunedPitch (int midiNote) const noexcept
{
    if (midiNote < 0 || midiNote > 127)
        return 60.0f;
    return params.microtuning.mtsEnabled ? (float) midiNote : params.microtuning.tuningTable[midiNote];
}

float SynthVoice::serviceRetuning (int) const noexcept
{
    // The external tuning service's retuning goes here; without a client in
    // this build every note answers 0 (as with no tuning master connected).
    return 0.0f;
}

float SynthVoice::currentBend() const noexcept
{
    return paramHelper.shapedValues[PI::mpeEnabled] > 0.5f ? masterBend : paramHelper.pitchBend;
}

float SynthVoice::setPitchAndGlide (int midiNote) noexcept
{
    const bool service = params.microtuning.mtsEnabled;
    notePitch = tunedPitch (midiNote);
    const float t0 = service ? (float) midiNote + serviceRetuning (midiNote) + noteBend + paramHelper.pitchBendRange * currentBend()
                             : notePitch;

    glideState.glideSpeed = paramHelper.shapedValues[PI::portamentotime] > 0.5f
                                ? (std::fabs (glideState.glidePitch - t0) + 1.0f) * 0.1f
                                : 1.0f;
    glideState.glideIntensity = paramHelper.effectiveValues[PI::portamentointensity];
    const float base = 0.11f - 0.1f * glideState.glideIntensity;
    const float b3 = base * base * base;
    glideState.glideStep = glideState.glideSpeed * 10000.0f * (b3 * b3 + 1e-8f) / glideState.sampleRateRatio;
    return t0;
}

void SynthVoice::setNoteOn (int newNote, float newVelocity) noexcept
{
    note = newNote;
    pendingPressure = pendingMasterBend = pendingNoteBend = pendingTimbre = 0.0f;
    declickCounter = declickLength + 1;
    pendingRetrigger = false;

    if (finished || ampEnvelope.isIdle())
    {
        retrigger (newNote, newVelocity);
    }
    else if (paramHelper.shapedValues[PI::polymode] > 0.5f
             || roundChoice (paramHelper.effectiveValues[PI::portamentomode]) == 0 || ! gate)
    {
        declickCounter = 0;
        pendingRetrigger = true;
    }
    else
    {
        setPitchAndGlide (newNote);
    }

    pendingVelocity = newVelocity;
    pendingNote = newNote;
    voiceTuning.active.store (true);
}

void SynthVoice::retrigger (int newNote, float newVelocity) noexcept
{
    if (newNote < 0)
    {
        for (auto& layer : layers)
            layer->clear();
        gate = false;
        sustainHold = false;
        ampEnvelope.silence();
        declickCounter = declickLength + 1;
        pendingRetrigger = false;
        return;
    }

    startedNote = newNote;
    pressure = pendingPressure;
    masterBend = pendingMasterBend;
    noteBend = pendingNoteBend;
    timbre = pendingTimbre;

    const float bend = currentBend();
    const float r = params.microtuning.mtsEnabled ? serviceRetuning (newNote) : 0.0f;
    pressureSmoother.state = pressure;
    pitchOffsetSmoother.state = noteBend + r + paramHelper.pitchBendRange * bend;
    bendSmoother.state = bend;
    timbreSmoother.state = timbre;

    // LFO stage: for each LFO whose trigger switch is on, its phase becomes
    // the effective "lfophase" x 255 and its held value drawLfoHoldValue().

    const float c = paramHelper.effectiveValues[PI::velocitycurve];
    const float v = newVelocity;
    if (c > 0.5f)
    {
        const float u = 1.0f - v;
        velocity = 2.0f * ((1.0f - c) * v + (c - 0.5f) * (1.0f - u * u * u));
    }
    else
    {
        velocity = 2.0f * (c * v + (0.5f - c) * v * v * v);
    }
    // A modulated curve can leave 0..1: the index stays a valid velocity.
    int velocityIndex = (int) std::floor (velocity * 127.0f + 0.5f);
    velocityIndex = velocityIndex < 0 ? 0 : (velocityIndex > 127 ? 127 : velocityIndex);

    const float t0 = setPitchAndGlide (newNote);
    if (roundChoice (paramHelper.effectiveValues[PI::portamentomode]) != 2)
        glideState.glidePitch = t0;

    randomValues[3] = randomValues[2];
    randomValues[2] = randomValues[1];
    randomValues[1] = randomValues[0];
    randomValues[0] = random.nextBipolar();

    keyFollow = (notePitch - 60.0f) / 24.0f;
    aftertouch = 0.0f;

    updateModMatrix (0.0f, 0.0f, 0.0f);

    ampEnvelope.restart();
    filterEnvelope.restart();
    modEnvelope.restart();
    for (auto& dc : dcBlocker)
        dc.x1 = dc.y1 = dc.out = 0.0f;

    const int mode = paramHelper.resamplerMode;
    for (int layer = 0; layer < numLayers; ++layer)
        muteGroups[layer] = layers[layer]->setNoteOn (newNote, velocityIndex, mode);

    notifier.processMuteGroups (muteGroups, voiceIndex);

    // Hiss band stage: both bands' states are cleared here.
    gate = true;

    // Voice filter stage: the filter is reset here (its ladder state only
    // below full resonance).

    finished = false;
}

void SynthVoice::setNoteOff() noexcept
{
    declickCounter = declickLength + 1;
    pendingRetrigger = false;
    gate = false;

    for (auto& layer : layers)
        if (layer->mapping != nullptr && voiceIndex >= 0 && voiceIndex < MappedSample::numTrackedVoices)
            layer->mapping->playingVoices[voiceIndex] = false;

    if (paramHelper.shapedValues[PI::oneshot] > 0.5f)
        for (auto& layer : layers)
            layer->leaveLoops();

    voiceTuning.active.store (false);
}

void SynthVoice::stopNow() noexcept
{
    retrigger (-1, 0.0f);
    setNoteOff();
}

void SynthVoice::updateModMatrix (float env1, float env2, float env3) noexcept
{
    float* sources = paramHelper.modSourceValues;
    sources[0] = env1;
    sources[1] = env2;
    sources[2] = env3;

    // LFO stage: sources 3 to 5 are the ticks of LFO 1 to 3 (plus 1.0 when
    // unipolar); every evaluation advances the three LFOs by one sample.

    sources[6] = velocity;
    sources[7] = bendSmoother.onePole (currentBend());
    sources[8] = paramHelper.modWheel;
    sources[9] = alternate ? 1.0f : -1.0f;
    sources[10] = randomValues[0];
    sources[11] = randomValues[1];
    sources[12] = randomValues[2];
    sources[13] = randomValues[3];
    sources[14] = keyFollow;
    sources[15] = aftertouch;
    sources[16] = 1.0f;
    sources[21] = timbreSmoother.onePole (timbre);
    sources[22] = pressureSmoother.onePole (pressure);

    // Matrix stage: the ten entries turn these sources into the modulation
    // offsets and effective values of their destinations here.
}

float SynthVoice::saturate (float x, float drive, float norm) const noexcept
{
    return norm * tanhApprox (2.0f * drive * x);
}

bool SynthVoice::process (float* left, float* right) noexcept
{
    if (! isPlaying())
        return false;

    ParamHelper& ph = paramHelper;

    // Resonance of the voice filter, read before this voice's matrix update.
    const float resonance = clamp01 (ph.effectiveValues[PI::filterresonance]);
    (void) resonance;

    float d = 1.0f;
    if (declickCounter < declickLength)
    {
        if (pendingRetrigger)
        {
            const float w = Dsp::pi * (float) declickCounter * declickInverse;
            d = (fastSin (fastCosShift (w)) + 1.0f) * 0.5f;
        }
    }
    else if (pendingRetrigger)
    {
        pendingRetrigger = false;
        retrigger (pendingNote, pendingVelocity);
    }
    // The counter stops one past the fade: it must not run on and wrap.
    if (declickCounter <= declickLength)
        ++declickCounter;

    const bool g = gate || sustainHold || ph.shapedValues[PI::oneshot] > 0.5f;
    const float amp = ampEnvelope.tick (g);
    const float filt = filterEnvelope.tick (g);
    const float mod = modEnvelope.tick (g);

    // LFO stage: waveform from ParamHelper and rate from the synced or free
    // rate plus the "lforate" offsets, set here before the matrix update.

    updateModMatrix (amp, filt, mod);

    const float bend = noteBend + (params.microtuning.mtsEnabled ? serviceRetuning (startedNote) : 0.0f)
                       + ph.pitchBendRange * currentBend();
    const float target = notePitch + pitchOffsetSmoother.onePole (bend);
    if (ph.shapedValues[PI::portamentomode] > 0.5f && glideState.glidePitch != target)
    {
        if (glideState.glidePitch < target)
        {
            glideState.glidePitch += glideState.glideStep;
            if (glideState.glidePitch > target)
                glideState.glidePitch = target;
        }
        else
        {
            glideState.glidePitch -= glideState.glideStep;
            if (glideState.glidePitch < target)
                glideState.glidePitch = target;
        }
    }
    else
    {
        glideState.glidePitch = target;
    }
    const float pitch = glideState.glidePitch + voiceTuning.pitchOffset;

    float gain = d * amp * (ph.smoothedValues[PI::volume] + ph.modulationOffsets[PI::volume]) * 1.36f;
    if (ph.shapedValues[PI::globalvelocity] > 0.5f)
        gain *= velocity;

    float filterL = 0.0f, filterR = 0.0f, dryL = 0.0f, dryR = 0.0f;
    bool allFinished = true;
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const int offset = 21 * layer;
        if (! (ph.shapedValues[PI::sampleenableda + offset] > 0.5f))
            continue;

        float l = 0.0f, r = 0.0f;
        const bool layerFinished = layers[layer]->tick (&l, &r, pitch);
        allFinished = allFinished && layerFinished;

        const float p = clamp01 (ph.shapedValues[PI::samplepana + offset] + ph.modulationOffsets[PI::samplepana + offset]);
        float v = ph.smoothedValues[PI::samplevolumea + offset] + ph.modulationOffsets[PI::samplevolumea + offset];
        v = v > 0.0f ? v : 0.0f;
        const float q = 1.0f - p;
        l *= v * (1.0f - p * p);
        r *= v * (1.0f - q * q);

        if (ph.shapedValues[PI::filterlayera + layer] > 0.5f)
        {
            filterL += l;
            filterR += r;
        }
        else
        {
            dryL += l;
            dryR += r;
        }
    }
    finished = allFinished;

    float drive, norm;
    if (ph.resamplerMode == resamplerEmuII)
    {
        drive = layers[0]->emuDrive;
        norm = layers[0]->emuNorm;
    }
    else
    {
        drive = ph.shapedValues[PI::samplesaturation];
        norm = ph.saturationMakeup;
    }

    if (ph.filterRoutedAny)
    {
        // Hiss band stage (filter bus): a peaking band at 10 kHz for an
        // effective "samplehiss" from 0.500001 up.
        filterL = saturate (filterL, drive, norm);
        filterR = saturate (filterR, drive, norm);
        // Voice filter stage: cutoff = smoothed "filtercutoff" + its offset +
        // the voice-tuning cutoff offset + key follow + filter envelope
        // amount, resonance as read above, model "filtermode".
    }

    if (ph.filterBypassAny)
    {
        // Hiss band stage (dry bus).
        dryL = saturate (dryL, drive, norm);
        dryR = saturate (dryR, drive, norm);
    }

    const float R = 0.999f - 0.00001f * dcRatio;
    const float outL = dcBlocker[0].process (filterL + dryL, R);
    const float outR = dcBlocker[1].process (filterR + dryR, R);
    *left += outL * gain;
    *right += outR * gain;
    return true;
}
