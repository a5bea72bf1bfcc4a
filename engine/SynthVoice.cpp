#include "engine/SynthVoice.h"
#include "core/ParamLayout.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "engine/IVoiceNotifier.h"
#include "engine/dsp/VoiceTuning.h"
#include "engine/dsp/kernels/StereoPair.h"
#include "samples/MappedSample.h"

namespace PI = ParamIndex;

namespace
{
float clamp01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// A layer's pan gains (its pan and the matrix's offset, clamped): the
// squared law the mix uses.
inline void layerPan (const ParamHelper& ph, int offset, float& left, float& right) noexcept
{
    const float p = clamp01 (ph.shapedValues[PI::samplepana + offset] + ph.modulationOffsets[PI::samplepana + offset]);
    const float q = 1.0f - p;
    left = 1.0f - p * p;
    right = 1.0f - q * q;
}

int roundChoice (float x) noexcept { return (int) (x + 0.5f); }

constexpr int lfoRateIndex[3] { PI::lforate1, PI::lforate2, PI::lforate3 };
constexpr int lfoTriggerIndex[3] { PI::lfotrigger1, PI::lfotrigger2, PI::lfotrigger3 };
constexpr int lfoPhaseIndex[3] { PI::lfophase1, PI::lfophase2, PI::lfophase3 };
constexpr int lfoUnipolarIndex[3] { PI::lfounipolar1, PI::lfounipolar2, PI::lfounipolar3 };

// The amount parameters of the ten matrix entries: an entry aimed at one of
// them scales that entry's depth by its own source (the second pass).
constexpr int firstAmountIndex = PI::mod_amount_index_start;
constexpr int lastAmountIndex = PI::mod_amount_index_start + ParamHelper::numMatrixEntries - 1;
} // namespace

SynthVoice::SynthVoice (KivAudioDataLoader& l, ParamHelper& ph, Params& p, VoiceTuning& tuning, IVoiceNotifier& n, int index,
                        float sr)
    : ampEnvelope (ph, Adsr::amplitude, &tuning, sr), filterEnvelope (ph, Adsr::filter, &tuning, sr),
      modEnvelope (ph, Adsr::modulation, &tuning, sr),
      // Each voice gets its own, fixed seed: no shared generator is touched
      // on the audio thread, and renders are repeatable.
      random ((int32_t) ((uint32_t) (index + 1) * 0x9E3779B1u * 16807u)), paramHelper (ph), params (p), voiceTuning (tuning),
      notifier (n), loader (l), voiceIndex (index), sampleRate (sr)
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

    for (auto& lfo : lfos)
        lfo.setSampleRate (sampleRate);

    for (auto& layer : layers)
        layer->setSampleRate (sampleRate);

    for (auto& band : hissBands)
        band.setSampleRate (sampleRate);
    filter.setSampleRate (sampleRate);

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

float SynthVoice::tunedPitch (int midiNote) const noexcept { return params.microtuning.getNotePitch (midiNote); }

float SynthVoice::serviceRetuning (int midiNote) const noexcept { return params.microtuning.retuningInSemitones (midiNote); }

float SynthVoice::currentBend() const noexcept
{
    return paramHelper.shapedValues[PI::mpeEnabled] > 0.5f ? masterBend : paramHelper.pitchBend;
}

float SynthVoice::setPitchAndGlide (int midiNote) noexcept
{
    const bool service = params.microtuning.mtsEnabled;
    notePitch = tunedPitch (midiNote);
    const float t0 = service
                         ? (float) midiNote + serviceRetuning (midiNote) + noteBend + paramHelper.pitchBendRange * currentBend()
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
    else if (paramHelper.shapedValues[PI::polymode] > 0.5f ||
             roundChoice (paramHelper.effectiveValues[PI::portamentomode]) == 0 || ! gate)
    {
        declickCounter = 0;
        pendingRetrigger = true;
    }
    else
    {
        // Legato: nothing restarts, but the per-frame retuning of the
        // external tuning service must follow the new note, not the first
        // note of the phrase.
        startedNote = newNote;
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

    // Triggered LFOs restart at their start phase with a fresh held value,
    // drawn from the LFO's own generator (no shared random source is touched
    // on the audio thread).
    for (int i = 0; i < 3; ++i)
        if (paramHelper.shapedValues[lfoTriggerIndex[i]] > 0.5f)
            lfos[i].trigger (paramHelper.effectiveValues[lfoPhaseIndex[i]]);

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

    for (auto& band : hissBands)
        for (auto& channel : band.history)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
    gate = true;

    filter.noteStart (paramHelper.effectiveValues[PI::filterresonance]);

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

void SynthVoice::writeModSources (float env1, float env2, float env3, const float* lfoValues, float bend, float timbreValue,
                                  float pressureValue) noexcept
{
    float* sources = paramHelper.modSourceValues;
    sources[0] = env1;
    sources[1] = env2;
    sources[2] = env3;
    for (int i = 0; i < 3; ++i)
        sources[3 + i] = lfoValues[i];
    sources[6] = velocity;
    sources[7] = bend;
    sources[8] = paramHelper.modWheel;
    sources[9] = alternate ? 1.0f : -1.0f;
    sources[10] = randomValues[0];
    sources[11] = randomValues[1];
    sources[12] = randomValues[2];
    sources[13] = randomValues[3];
    sources[14] = keyFollow;
    sources[15] = aftertouch;
    sources[16] = 1.0f;
    paramHelper.takePerformanceValues();
    sources[21] = timbreValue;
    sources[22] = pressureValue;
}

void SynthVoice::updateModMatrix (float env1, float env2, float env3) noexcept
{
    // Every evaluation advances the three LFOs by one sample, also the one
    // at note start.
    float lfoValues[3];
    for (int i = 0; i < 3; ++i)
        lfoValues[i] = lfos[i].tick() + (paramHelper.shapedValues[lfoUnipolarIndex[i]] > 0.5f ? 1.0f : 0.0f);
    const float bend = bendSmoother.onePole (currentBend());
    const float timbreValue = timbreSmoother.onePole (timbre);
    const float pressureValue = pressureSmoother.onePole (pressure);
    writeModSources (env1, env2, env3, lfoValues, bend, timbreValue, pressureValue);
    evaluateModMatrix();
}

bool SynthVoice::isVoiceLocalDestination (int d) noexcept
{
    if (d == PI::volume || d == PI::filtercutoff || (d >= firstAmountIndex && d <= lastAmountIndex))
        return true;
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const int offset = ParamLayout::layerOffset (layer);
        if (d == PI::samplepana + offset || d == PI::samplevolumea + offset)
            return true;
    }
    return false;
}

void SynthVoice::commitModMatrix() noexcept
{
    const MatrixSources& m = lastMatrixSources;
    writeModSources (m.env[0], m.env[1], m.env[2], m.lfo, m.bend, m.timbre, m.pressure);
    evaluateModMatrix();
}

void SynthVoice::evaluateModMatrix() noexcept
{
    const float* sources = paramHelper.modSourceValues;

    ParamHelper& ph = paramHelper;
    constexpr int numEntries = ParamHelper::numMatrixEntries;

    // The configuration may change on another thread while this runs: the
    // destinations and sources are taken once, so every offset the passes
    // add to was cleared in this same evaluation. A destination outside the
    // parameter table counts as none, and a source outside the table
    // contributes nothing; neither can index past the arrays. Only the
    // entries with a destination are visited (a bit each in `active`), and
    // one scan of the ten destinations takes them. Evaluations run frame by
    // frame only while entries are set (or for the few frames of a pending
    // retrigger), so the scan does not first ask whether there are any.
    int dest[numEntries];
    // `amounts`: the entries among them aimed at an entry's amount.
    uint32_t active = 0, amounts = 0;
#pragma GCC unroll 10
    for (int i = 0; i < numEntries; ++i)
    {
        const int d = ph.modMatrixDestinations[i];
        const bool valid = ParamHelper::isValidDestination (d);
        dest[i] = valid ? d : -1;
        active |= (uint32_t) valid << i;
        amounts |= (uint32_t) (valid && d >= firstAmountIndex && d <= lastAmountIndex) << i;
    }

    if (active == 0)
        return;

    // The sources are read and the offsets cleared in one pass: neither
    // reads what the other writes.
    float value[numEntries];
    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int i = __builtin_ctz (bits);
        const int s = ph.modMatrixSources[i];
        value[i] = (s >= 0 && s < ParamHelper::numModSources) ? sources[s] : 0.0f;
        ph.modulationOffsets[dest[i]] = 0.0f;
    }

    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int i = __builtin_ctz (bits);
        const int d = dest[i];
        const float offset = ph.modulationOffsets[d] + ph.modMatrixScaledAmounts[i] * value[i];
        ph.modulationOffsets[d] = offset;
        ph.effectiveValues[d] = ph.shapedValues[d] + offset;
    }

    // An entry aimed at another entry's amount: that entry then contributes
    // (curved j + curved i x source i) x full scale x source j. One level
    // deep; the offset the first pass left on the amount index itself is
    // read by nothing that sounds.
    for (uint32_t bits = amounts; bits != 0; bits &= bits - 1)
    {
        const int i = __builtin_ctz (bits);
        const int j = dest[i] - firstAmountIndex;
        const int dj = dest[j];
        if (dj >= 0)
        {
            const float offset = ph.modulationOffsets[dj] +
                                 ph.modMatrixCurvedAmounts[i] * ph.modMaxValues[dj] * value[i] * value[j];
            ph.modulationOffsets[dj] = offset;
            ph.effectiveValues[dj] = ph.shapedValues[dj] + offset;
        }
    }
}

int SynthVoice::evaluateMatrixRun (int frames, const float* ampValues, const float* filterValues, const float* modValues,
                                   const float* unipolar, float wheelBend, float (*matrixOffsets)[maxBlockFrames],
                                   int* slotDestination) noexcept
{
    ParamHelper& ph = paramHelper;
    constexpr int numEntries = ParamHelper::numMatrixEntries;
    int numSlots = 0;
    int dest[numEntries], slotOf[numEntries] {};
    uint32_t active = 0, amounts = 0;
    for (int i = 0; i < numEntries; ++i)
    {
        const int d = ph.modMatrixDestinations[i];
        const bool valid = ParamHelper::isValidDestination (d);
        dest[i] = valid ? d : -1;
        if (! valid)
            continue;
        active |= 1u << i;
        if (d >= firstAmountIndex && d <= lastAmountIndex)
            amounts |= 1u << i;
        int slot = 0;
        while (slot < numSlots && slotDestination[slot] != d)
            ++slot;
        if (slot == numSlots)
            slotDestination[numSlots++] = d;
        slotOf[i] = slot;
    }

    // The sources that hold over the run as the evaluation writes them,
    // the others frame by frame (those no entry reads in one step).
    float lastLfo[3] {};
    writeModSources (0.0f, 0.0f, 0.0f, lastLfo, 0.0f, 0.0f, 0.0f);
    float held[ParamHelper::numModSources + 1];
    std::copy (std::begin (ph.modSourceValues), std::end (ph.modSourceValues), held);
    held[ParamHelper::numModSources] = 0.0f;
    uint32_t read = 0;
    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int source = ph.modMatrixSources[__builtin_ctz (bits)];
        if (source >= 0 && source < ParamHelper::numModSources)
            read |= 1u << source;
    }
    float lfoRuns[3][maxBlockFrames], bendRun[maxBlockFrames], timbreRun[maxBlockFrames], pressureRun[maxBlockFrames];
    for (int i = 0; i < 3; ++i)
    {
        if ((read & (1u << (3 + i))) != 0)
        {
            for (int frame = 0; frame < frames; ++frame)
                lfoRuns[i][frame] = lfos[i].tick() + unipolar[i];
            lastLfo[i] = lfoRuns[i][frames - 1];
        }
        else
        {
            lastLfo[i] = lfos[i].tickMany (frames) + unipolar[i];
        }
    }
    const auto runSmoother = [frames] (Smoother& smoother, float target, bool wanted, float* run)
    {
        if (! wanted)
            return smoother.onePoleRun (target, frames);
        float last = smoother.state;
        for (int frame = 0; frame < frames; ++frame)
            last = run[frame] = smoother.onePole (target);
        return last;
    };
    const float bend = runSmoother (bendSmoother, wheelBend, (read & (1u << 7)) != 0, bendRun);
    const float timbreValue = runSmoother (timbreSmoother, timbre, (read & (1u << 21)) != 0, timbreRun);
    const float pressureValue = runSmoother (pressureSmoother, pressure, (read & (1u << 22)) != 0, pressureRun);
    lastMatrixSources = { { ampValues[frames - 1], filterValues[frames - 1], modValues[frames - 1] },
                          { lastLfo[0], lastLfo[1], lastLfo[2] },
                          bend,
                          timbreValue,
                          pressureValue };

    // Each entry's source as a run (step 1) or a held value (step 0).
    const float* sourceRun[numEntries] {};
    int step[numEntries] {};
    float scaled[numEntries] {}, depth[numEntries] {};
    for (uint32_t bits = active; bits != 0; bits &= bits - 1)
    {
        const int i = __builtin_ctz (bits);
        const int source = ph.modMatrixSources[i];
        const bool valid = source >= 0 && source < ParamHelper::numModSources;
        const float* run = nullptr;
        if (valid)
        {
            switch (source)
            {
                case 0: run = ampValues; break;
                case 1: run = filterValues; break;
                case 2: run = modValues; break;
                case 3:
                case 4:
                case 5: run = lfoRuns[source - 3]; break;
                case 7: run = bendRun; break;
                case 21: run = timbreRun; break;
                case 22: run = pressureRun; break;
                default: break;
            }
        }
        sourceRun[i] = run != nullptr ? run : held + (valid ? source : ParamHelper::numModSources);
        step[i] = run != nullptr ? 1 : 0;
        scaled[i] = ph.modMatrixScaledAmounts[i];
        if ((amounts & (1u << i)) != 0)
        {
            const int dj = dest[dest[i] - firstAmountIndex];
            depth[i] = dj >= 0 ? ph.modMatrixCurvedAmounts[i] * ph.modMaxValues[dj] : 0.0f;
        }
    }

    for (int frame = 0; frame < frames; ++frame)
    {
        float offsets[numEntries];
        for (int slot = 0; slot < numSlots; ++slot)
            offsets[slot] = 0.0f;
        for (uint32_t bits = active; bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctz (bits);
            offsets[slotOf[i]] = offsets[slotOf[i]] + scaled[i] * sourceRun[i][frame * step[i]];
        }
        // An entry aimed at another entry's amount, as the evaluation's
        // second pass adds it.
        for (uint32_t bits = amounts; bits != 0; bits &= bits - 1)
        {
            const int i = __builtin_ctz (bits);
            const int j = dest[i] - firstAmountIndex;
            if (dest[j] >= 0)
                offsets[slotOf[j]] = offsets[slotOf[j]] +
                                     depth[i] * sourceRun[i][frame * step[i]] * sourceRun[j][frame * step[j]];
        }
        for (int slot = 0; slot < numSlots; ++slot)
            matrixOffsets[slot][frame] = offsets[slot];
    }
    return numSlots;
}

// saturate for both channels side by side, each doing tanhApprox's
// arithmetic (gain is 2 x drive, norm the curve's makeup gain).
inline void SynthVoice::saturatePair (float& left, float& right, float drive, float norm) noexcept
{
    using Kernels::StereoPair;
    const StereoPair x = StereoPair::both (2.0f * drive) * StereoPair (left, right);
    const StereoPair a = x.magnitude();
    const StereoPair t = (a + StereoPair::both (3.0f)) * a + StereoPair::both (6.0f);
    (StereoPair::both (norm) * ((x * t) / (t * a + StereoPair::both (12.0f)))).split (left, right);
}

// The saturation's drive and make-up (the converter model's own in its
// mode) and the hiss, as a run reads them.
inline SynthVoice::OutputStage SynthVoice::outputStage() const noexcept
{
    const ParamHelper& ph = paramHelper;
    OutputStage stage;
    if (ph.resamplerMode == resamplerEmuII)
    {
        stage.drive = layers[0]->emuDrive;
        stage.norm = layers[0]->emuNorm;
    }
    else
    {
        stage.drive = ph.shapedValues[PI::samplesaturation];
        stage.norm = ph.saturationMakeup;
    }
    const float hiss = ph.effectiveValues[PI::samplehiss];
    stage.hissOn = hiss >= 0.500001f;
    stage.hissGain = hiss > 0.0f ? hiss : 0.0f;
    return stage;
}

// Without a tuning service, with the pitch smoother settled on the bend and
// no glide under way, the pitch holds: true, with the glide at `target`.
// A settled smoother keeps its state.
inline bool SynthVoice::pitchHolds (bool portamento, float bendRange, float wheelBend, float& target) noexcept
{
    const float pitchBend = noteBend + bendRange * wheelBend;
    const float state = pitchOffsetSmoother.state;
    if (std::fabs (pitchBend - state) > 1e-7f)
        return false;
    target = notePitch + state;
    if (portamento && glideState.glidePitch != target)
        return false;
    glideState.glidePitch = target;
    return true;
}

// One frame of the pitch the long way: the bend (and a tuning service's
// retuning) through the pitch smoother, then a glide step towards it.
inline float SynthVoice::glideFrame (bool service, bool portamento, float bendRange, float wheelBend) noexcept
{
    const float pitchBend = noteBend + (service ? serviceRetuning (startedNote) : 0.0f) + bendRange * wheelBend;
    const float target = notePitch + pitchOffsetSmoother.onePole (pitchBend);
    if (portamento && glideState.glidePitch != target)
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
    return glideState.glidePitch;
}

bool SynthVoice::renderCoupledFrame (float* left, float* right, const BlockInput& input) noexcept
{
    ParamHelper& ph = paramHelper;
    if (! isPlaying() || input.numFrames <= 0)
        return false;

    // The resonance is read before this voice's matrix evaluation.
    const float resonance = clamp01 (ph.effectiveValues[PI::filterresonance]);
    const bool oneShot = ph.shapedValues[PI::oneshot] > 0.5f;

    // The fade before a pending retrigger, or its start; then the envelopes
    // tick and the matrix is evaluated, whose results the rest of the frame
    // (and the voices after this one) read.
    float declick = 1.0f;
    if (declickCounter < declickLength)
    {
        if (pendingRetrigger)
        {
            const float w = Dsp::pi * (float) declickCounter * declickInverse;
            declick = (fastSin (fastCosShift (w)) + 1.0f) * 0.5f;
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

    // An envelope that went idle during the fade still ticks (at zero).
    const bool g = gate || sustainHold || oneShot;
    const float amp = ampEnvelope.tick (g);
    const float filt = filterEnvelope.tick (g);
    const float mod = modEnvelope.tick (g);

    // The rate offsets are those of the most recent matrix evaluation (for
    // the first voice of a frame, the last voice's of the previous frame).
    for (int i = 0; i < 3; ++i)
    {
        lfos[i].setWaveform (ph.lfoWaveforms[i]);
        lfos[i].setRate (ph.lfoRates[i] + ph.modulationOffsets[lfoRateIndex[i]]);
    }
    updateModMatrix (amp, filt, mod);

    // The pitch, as renderRun's for one frame: a settled pitch smoother with
    // no glide under way keeps its state.
    const bool service = params.microtuning.mtsEnabled;
    const float wheelBend = currentBend();
    const float bendRange = ph.pitchBendRange;
    const bool portamento = ph.shapedValues[PI::portamentomode] > 0.5f;
    const float tuningPitch = voiceTuning.pitchOffset;
    float held = 0.0f;
    const float pitch = (! service && pitchHolds (portamento, bendRange, wheelBend, held))
                            ? held + tuningPitch
                            : glideFrame (service, portamento, bendRange, wheelBend) + tuningPitch;

    // The layers, each summed into its bus from 0 in layer order (mixLayer's
    // arithmetic). The voice stops on the frame after every layer finished.
    float filterL = 0.0f, filterR = 0.0f, dryL = 0.0f, dryR = 0.0f;
    bool allFinished = true;
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const int offset = ParamLayout::layerOffset (layer);
        if (! (ph.shapedValues[PI::sampleenableda + offset] > 0.5f))
            continue;
        float panLeft, panRight;
        layerPan (ph, offset, panLeft, panRight);
        float l, r;
        allFinished = layers[layer]->renderFrame (&l, &r, pitch) <= 0 && allFinished;
        float v = input.layerVolume[layer][0] + ph.modulationOffsets[PI::samplevolumea + offset];
        v = v > 0.0f ? v : 0.0f;
        if (ph.shapedValues[PI::filterlayera + layer] > 0.5f)
        {
            filterL += l * (v * panLeft);
            filterR += r * (v * panRight);
        }
        else
        {
            dryL += l * (v * panLeft);
            dryR += r * (v * panRight);
        }
    }
    finished = allFinished;

    const OutputStage stage = outputStage();
    const float drive = stage.drive, norm = stage.norm, hissGain = stage.hissGain;
    const bool hissOn = stage.hissOn;
    const bool filterRouted = ph.filterRoutedAny;
    const bool filterBypass = ph.filterBypassAny;

    // The fade before a retrigger scales the frame's envelope value; the
    // gain is voiceGains' for the frame.
    float gain = amp * declick * (input.volume[0] + ph.modulationOffsets[PI::volume]) * 1.36f;
    if (ph.shapedValues[PI::globalvelocity] > 0.5f)
        gain *= velocity;

    if (filterRouted)
    {
        if (hissOn)
        {
            hissBands[0].calcCoefficients (10000.0f, 1.0f, hissGain);
            hissBands[0].processStereo (filterL, filterR);
        }
        saturatePair (filterL, filterR, drive, norm);

        const float cutoff = input.cutoff[0] + ph.modulationOffsets[PI::filtercutoff] + voiceTuning.cutoffOffset +
                             (notePitch - 60.0f) * ph.effectiveValues[PI::filterkeyboardvalue] / 140.0f +
                             filt * ph.effectiveValues[PI::filterenvelope];
        filter.process (filterL, filterR, cutoff, resonance, (int) ph.shapedValues[PI::filtermode]);
    }
    if (filterBypass)
    {
        if (hissOn)
        {
            hissBands[1].calcCoefficients (10000.0f, 1.0f, hissGain);
            hissBands[1].processStereo (dryL, dryR);
        }
        saturatePair (dryL, dryR, drive, norm);
    }

    // Both DC blockers as renderRun's, its additions of 0 included.
    const float R = 0.999f - 0.00001f * dcRatio;
    const float outL = dcBlocker[0].process (filterL + dryL, R, 0.0f, 0.0f);
    const float outR = dcBlocker[1].process (filterR + dryR, R, 0.0f, 0.0f);
    left[0] += outL * gain;
    right[0] += outR * gain;
    return true;
}

template <bool matrix>
bool SynthVoice::renderRun (float* left, float* right, const BlockInput& input) noexcept
{
    ParamHelper& ph = paramHelper;
    if (matrix)
        matrixFrames = 0;
    const int numFrames = input.numFrames < maxBlockFrames ? input.numFrames : maxBlockFrames;

    // Nothing the frames below read from the engine's values changes within
    // the run: no matrix entry writes them, and parameter changes arrive
    // between runs.
    const float resonance = clamp01 (ph.effectiveValues[PI::filterresonance]);
    const bool oneShot = ph.shapedValues[PI::oneshot] > 0.5f;

    // The rate offsets are those of the most recent matrix evaluation.
    for (int i = 0; i < 3; ++i)
    {
        lfos[i].setWaveform (ph.lfoWaveforms[i]);
        lfos[i].setRate (ph.lfoRates[i] + ph.modulationOffsets[lfoRateIndex[i]]);
    }
    // A voice whose layers all finished, or whose envelope is idle, plays
    // nothing (no retrigger is pending in an uncoupled run).
    if (! isPlaying())
        return false;
    // The unipolar offsets of the sources written after the run.
    float unipolar[3];
    for (int i = 0; i < 3; ++i)
        unipolar[i] = ph.shapedValues[lfoUnipolarIndex[i]] > 0.5f ? 1.0f : 0.0f;

    const bool service = params.microtuning.mtsEnabled;
    const float wheelBend = currentBend();
    const float bendRange = ph.pitchBendRange;
    const bool portamento = ph.shapedValues[PI::portamentomode] > 0.5f;
    const float tuningPitch = voiceTuning.pitchOffset;
    const float volumeOffset = ph.modulationOffsets[PI::volume];
    const bool globalVelocity = ph.shapedValues[PI::globalvelocity] > 0.5f;

    int layerCount = 0;
    int layerIndex[numLayers];
    bool toFilter[numLayers];
    float layerVolumeOffset[numLayers], panLeft[numLayers], panRight[numLayers];
    for (int layer = 0; layer < numLayers; ++layer)
    {
        const int offset = ParamLayout::layerOffset (layer);
        if (! (ph.shapedValues[PI::sampleenableda + offset] > 0.5f))
            continue;
        layerIndex[layerCount] = layer;
        layerVolumeOffset[layerCount] = ph.modulationOffsets[PI::samplevolumea + offset];
        layerPan (ph, offset, panLeft[layerCount], panRight[layerCount]);
        toFilter[layerCount] = ph.shapedValues[PI::filterlayera + layer] > 0.5f;
        ++layerCount;
    }

    // The voice's own state, frame by frame, for as long as the envelope
    // plays: what the layers need (the pitch) and what the mix needs (the
    // envelope values). The layers may end before that; the state is then
    // rolled back and run again for the frames the voice really played.
    struct VoiceState
    {
        explicit VoiceState (const SynthVoice& v)
            : declickCounter (v.declickCounter), amp (v.ampEnvelope), filt (v.filterEnvelope), mod (v.modEnvelope),
              bend (v.bendSmoother), timbre (v.timbreSmoother), pressure (v.pressureSmoother),
              pitchOffset (v.pitchOffsetSmoother), glide (v.glideState)
        {}
        int32_t declickCounter;
        Adsr amp, filt, mod;
        Smoother bend, timbre, pressure, pitchOffset;
        GlideState glide;
    };
    const VoiceState saved (*this);

    float ampValues[maxBlockFrames], filterValues[maxBlockFrames], pitches[maxBlockFrames];
    // The third envelope's values, kept for a matrix run's evaluations.
    float matrixModValues[matrix ? maxBlockFrames : 1];
    float mod = 0.0f, bend = 0.0f, timbreValue = 0.0f, pressureValue = 0.0f;
    // Whether the last run filled its pitches with one value.
    bool filledPitch = false;
    // The pitch of each of `frames` frames.
    auto runPitch = [&] (int frames)
    {
        filledPitch = false;
        // Without a tuning service the bend holds over the run; with the
        // pitch smoother settled on it and no glide under way, every frame
        // gets the same pitch.
        float held = 0.0f;
        if (! service && pitchHolds (portamento, bendRange, wheelBend, held))
        {
            const float p = held + tuningPitch;
            for (int frame = 0; frame < frames; ++frame)
                pitches[frame] = p;
            filledPitch = true;
            return frames;
        }

        for (int frame = 0; frame < frames; ++frame)
        {
            pitches[frame] = glideFrame (service, portamento, bendRange, wheelBend) + tuningPitch;
        }
        return frames;
    };
    auto runState = [&] (int limit)
    {
        filledPitch = false;
        // Each envelope and smoother keeps its own state and reads nothing
        // the others write, so each can run over the frames on its own. The
        // amp envelope decides how many frames play: the voice stops at the
        // first frame that finds it idle.
        const bool g = gate || sustainHold || oneShot;
        const int frames = ampEnvelope.tickRun (g, ampValues, limit, true);
        if (frames <= 0)
            return 0;
        filterEnvelope.tickRun (g, filterValues, frames, false);
        float localModValues[matrix ? 1 : maxBlockFrames];
        float* const modValues = matrix ? matrixModValues : localModValues;
        modEnvelope.tickRun (g, modValues, frames, false);
        mod = modValues[frames - 1];

        // No retrigger is pending: the declick only counts on.
        if (declickCounter <= declickLength)
            declickCounter = declickCounter + frames <= declickLength ? declickCounter + frames : declickLength + 1;

        // The sources that keep state advance as in every matrix evaluation
        // (the LFOs, which nothing else in the frame reads, after the run;
        // in a matrix run all of them with its evaluations).
        if (! matrix)
        {
            bend = bendSmoother.onePoleRun (wheelBend, frames);
            timbreValue = timbreSmoother.onePoleRun (timbre, frames);
            pressureValue = pressureSmoother.onePoleRun (pressure, frames);
        }
        return runPitch (frames);
    };
    const int envelopeFrames = runState (numFrames);

    // The layers over those frames. A layer that has finished stays silent
    // and untouched, so the voice stops on the frame after the last layer
    // finished.
    float layerLeft[numLayers][maxBlockFrames], layerRight[numLayers][maxBlockFrames];
    // Equal pitches give every layer equal notes: a layer then need not look
    // for where its note changes.
    // A filled run has them unless its one value is NaN, which equals nothing.
    bool samePitch;
    if (filledPitch)
    {
        samePitch = pitches[0] == pitches[0] || envelopeFrames <= 1;
    }
    else
    {
        int heldTo = 1;
        while (heldTo < envelopeFrames && pitches[heldTo] == pitches[0])
            ++heldTo;
        samePitch = heldTo >= envelopeFrames;
    }
    int lastFinished = 0;
    for (int k = 0; k < layerCount; ++k)
    {
        const int finishedAt = layers[layerIndex[k]]->renderBlock (layerLeft[k], layerRight[k], pitches, envelopeFrames,
                                                                   samePitch);
        lastFinished = finishedAt > lastFinished ? finishedAt : lastFinished;
    }
    const int frames = envelopeFrames < lastFinished + 1 ? envelopeFrames : lastFinished + 1;
    if (frames < envelopeFrames)
    {
        declickCounter = saved.declickCounter;
        ampEnvelope = saved.amp;
        filterEnvelope = saved.filt;
        modEnvelope = saved.mod;
        bendSmoother = saved.bend;
        timbreSmoother = saved.timbre;
        pressureSmoother = saved.pressure;
        pitchOffsetSmoother = saved.pitchOffset;
        glideState = saved.glide;
        runState (frames);
    }
    if (frames > 0)
        finished = lastFinished <= frames - 1;

    // A matrix run evaluates the entries for each frame the voice played,
    // now that their number is known, just as the voice's own evaluation in
    // each of those frames would: the sources that keep state advance one
    // step a frame, and each destination's offset per frame goes into a
    // slot of its own. Only what comes after the layers reads the offsets.
    constexpr int numEntries = ParamHelper::numMatrixEntries;
    float matrixOffsets[numEntries][maxBlockFrames];
    int slotDestination[numEntries];
    const int numSlots = matrix && frames > 0 ? evaluateMatrixRun (frames, ampValues, filterValues, matrixModValues, unipolar,
                                                                   wheelBend, matrixOffsets, slotDestination)
                                              : 0;
    // The per-frame offsets of a destination, or null where it holds.
    const auto offsetsOf = [&] (int destination) -> const float*
    {
        for (int slot = 0; slot < numSlots; ++slot)
            if (slotDestination[slot] == destination)
                return matrixOffsets[slot];
        return nullptr;
    };

    const OutputStage stage = outputStage();
    const float drive = stage.drive, norm = stage.norm, hissGain = stage.hissGain;
    const bool hissOn = stage.hissOn;
    const bool filterRouted = ph.filterRoutedAny;
    const bool filterBypass = ph.filterBypassAny;
    const float cutoffOffset = ph.modulationOffsets[PI::filtercutoff];
    const float* const cutoffOffsets = numSlots > 0 ? offsetsOf (PI::filtercutoff) : nullptr;
    const float tuningCutoff = voiceTuning.cutoffOffset;
    const float keyCutoff = (notePitch - 60.0f) * ph.effectiveValues[PI::filterkeyboardvalue] / 140.0f;
    const float envelopeCutoff = ph.effectiveValues[PI::filterenvelope];
    const int filterMode = (int) ph.shapedValues[PI::filtermode];
    const float R = 0.999f - 0.00001f * dcRatio;
    // Both DC blockers in one register, kept there over the run, each lane
    // doing DcBlocker::process's arithmetic. Its additions of 0 stay: they
    // turn a -0 into +0, and the voice's frames are added to what the
    // buffer holds (the host's input passes through), where a -0 would
    // keep a -0 there.
    using Kernels::StereoPair;
    const StereoPair blockerR = StereoPair::both (R);
    StereoPair blockerX1 (dcBlocker[0].x1, dcBlocker[1].x1);
    StereoPair blockerY1 (dcBlocker[0].y1, dcBlocker[1].y1);
    const auto blockDc = [&] (StereoPair x)
    {
        const StereoPair y = blockerR * blockerY1 + (x - blockerX1) + StereoPair (0.0f, 0.0f);
        blockerX1 = x + StereoPair (0.0f, 0.0f);
        blockerY1 = y;
        return y;
    };

    // The layers' mix into the filter and past it, layer by layer over the
    // run: every frame still sums its layers from 0 in layer order.
    // A single frame's four values are set directly rather than by the
    // library's memset that the loop becomes.
    float mixLeft[2][maxBlockFrames], mixRight[2][maxBlockFrames];
    // The loops over the run below take a single frame's count as the
    // constant 1, so that it skips the set-up their vectorised builds make
    // before the first frame.
    const auto forFrames = [frames] (auto&& loop)
    {
        if (frames == 1)
            loop (1);
        else
            loop (frames);
    };
    if (frames == 1)
        mixLeft[0][0] = mixRight[0][0] = mixLeft[1][0] = mixRight[1][0] = 0.0f;
    else
        for (int bus = 0; bus < 2; ++bus)
            for (int frame = 0; frame < frames; ++frame)
                mixLeft[bus][frame] = mixRight[bus][frame] = 0.0f;
    for (int k = 0; k < layerCount && numSlots == 0; ++k)
    {
        float* const busLeft = mixLeft[toFilter[k] ? 0 : 1];
        float* const busRight = mixRight[toFilter[k] ? 0 : 1];
        const float* const l = layerLeft[k];
        const float* const r = layerRight[k];
        const float* const volume = input.layerVolume[layerIndex[k]];
        kernels->mixLayer (busLeft, busRight, l, r, volume, layerVolumeOffset[k], panLeft[k], panRight[k], frames);
    }
    for (int k = 0; k < layerCount && numSlots > 0; ++k)
    {
        float* const busLeft = mixLeft[toFilter[k] ? 0 : 1];
        float* const busRight = mixRight[toFilter[k] ? 0 : 1];
        const float* const l = layerLeft[k];
        const float* const r = layerRight[k];
        const float* const volume = input.layerVolume[layerIndex[k]];
        const int offset = ParamLayout::layerOffset (layerIndex[k]);
        const float* const pans = offsetsOf (PI::samplepana + offset);
        const float* const volumeOffsets = offsetsOf (PI::samplevolumea + offset);
        if (pans == nullptr && volumeOffsets == nullptr)
        {
            kernels->mixLayer (busLeft, busRight, l, r, volume, layerVolumeOffset[k], panLeft[k], panRight[k], frames);
            continue;
        }
        // The layer's pan or volume moves with the matrix: mixLayer's
        // arithmetic with the frame's values.
        const float pan = ph.shapedValues[PI::samplepana + offset];
        for (int frame = 0; frame < frames; ++frame)
        {
            float pl = panLeft[k], pr = panRight[k];
            if (pans != nullptr)
            {
                const float p = clamp01 (pan + pans[frame]);
                const float q = 1.0f - p;
                pl = 1.0f - p * p;
                pr = 1.0f - q * q;
            }
            float v = volume[frame] + (volumeOffsets != nullptr ? volumeOffsets[frame] : layerVolumeOffset[k]);
            v = v > 0.0f ? v : 0.0f;
            busLeft[frame] += l[frame] * (v * pl);
            busRight[frame] += r[frame] * (v * pr);
        }
    }

    // Without hiss nothing comes before the saturation on either bus, and
    // it keeps no state: it runs over the whole run first.
    if (! hissOn)
    {
        for (int bus = 0; bus < 2; ++bus)
        {
            if (! (bus == 0 ? filterRouted : filterBypass))
                continue;
            // Runs too short for a register of one channel's frames take
            // the pair at once, as the runs' tails do.
            if (frames < 4)
                for (int frame = 0; frame < frames; ++frame)
                    saturatePair (mixLeft[bus][frame], mixRight[bus][frame], drive, norm);
            else
                kernels->saturateRun (mixLeft[bus], mixRight[bus], frames, drive, norm);
        }
    }

    // The voice's gain, which keeps no state, over the whole run first; the
    // filter, the hiss and the DC blockers then go frame by frame, leaving
    // the voice's frames on the filter bus, which the gain takes into the
    // output last.
    float gains[maxBlockFrames];
    if (const float* const volumeOffsets = numSlots > 0 ? offsetsOf (PI::volume) : nullptr)
    {
        // voiceGains' arithmetic with the frame's offsets.
        for (int frame = 0; frame < frames; ++frame)
        {
            const float g = ampValues[frame] * (input.volume[frame] + volumeOffsets[frame]) * 1.36f;
            gains[frame] = globalVelocity ? g * velocity : g;
        }
    }
    else
    {
        kernels->voiceGains (gains, ampValues, input.volume, volumeOffset, globalVelocity, velocity, frames);
    }

    // With nothing on the filter bus and no hiss, the DC blockers take the
    // two buses' sums, worked out over the run first, side by side.
    alignas (16) float pairs[2 * maxBlockFrames];
    if (! filterRouted && ! hissOn)
    {
        forFrames (
            [&] (int count)
            {
                for (int frame = 0; frame < count; ++frame)
                {
                    pairs[2 * frame] = mixLeft[0][frame] + mixLeft[1][frame];
                    pairs[2 * frame + 1] = mixRight[0][frame] + mixRight[1][frame];
                }
            });
        for (int frame = 0; frame < frames; ++frame)
        {
            blockDc (StereoPair::load (pairs + 2 * frame)).store (pairs + 2 * frame);
        }
    }

    for (int frame = 0; frame < frames && (filterRouted || hissOn); ++frame)
    {
        float filterL = mixLeft[0][frame], filterR = mixRight[0][frame];
        float dryL = mixLeft[1][frame], dryR = mixRight[1][frame];

        if (filterRouted)
        {
            if (hissOn)
            {
                hissBands[0].calcCoefficients (10000.0f, 1.0f, hissGain);
                hissBands[0].processStereo (filterL, filterR);
                saturatePair (filterL, filterR, drive, norm);
            }

            const float cutoff = input.cutoff[frame] + (cutoffOffsets != nullptr ? cutoffOffsets[frame] : cutoffOffset) +
                                 tuningCutoff + keyCutoff + filterValues[frame] * envelopeCutoff;
            filter.process (filterL, filterR, cutoff, resonance, filterMode);
        }

        if (filterBypass && hissOn)
        {
            hissBands[1].calcCoefficients (10000.0f, 1.0f, hissGain);
            hissBands[1].processStereo (dryL, dryR);
            saturatePair (dryL, dryR, drive, norm);
        }

        blockDc (StereoPair (filterL + dryL, filterR + dryR)).store (pairs + 2 * frame);
    }
    kernels->addPairsWithGain (left, right, pairs, gains, frames);
    if (frames > 0)
    {
        blockerX1.split (dcBlocker[0].x1, dcBlocker[1].x1);
        blockerY1.split (dcBlocker[0].y1, dcBlocker[1].y1);
        for (auto& blocker : dcBlocker)
            blocker.out = blocker.y1;
    }

    // A matrix run's evaluations have advanced the sources; its last one is
    // left in ParamHelper.
    if (matrix)
    {
        if (frames > 0)
        {
            matrixFrames = frames;
            commitModMatrix();
        }
        return frames >= numFrames && numFrames > 0;
    }

    float lfoValues[3] {};
    if (frames > 0)
        for (int i = 0; i < 3; ++i)
            lfoValues[i] = lfos[i].tickMany (frames);

    if (frames < numFrames || numFrames <= 0)
        return false;

    // The sources as the last evaluation of the run left them.
    for (int i = 0; i < 3; ++i)
        lfoValues[i] += unipolar[i];
    writeModSources (ampValues[frames - 1], filterValues[frames - 1], mod, lfoValues, bend, timbreValue, pressureValue);
    return true;
}

template bool SynthVoice::renderRun<false> (float*, float*, const BlockInput&) noexcept;
template bool SynthVoice::renderRun<true> (float*, float*, const BlockInput&) noexcept;
