#include "engine/SynthEngine.h"
#include "core/ParamLayout.h"

#include <cstring>
#include "core/KivMidiProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/PresetSelector.h"

namespace PI = ParamIndex;

namespace
{
bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Whole-run tests without an early exit, so that they vectorise.
bool allEqual (const float* x, int n, float value) noexcept
{
    int same = 1;
    for (int i = 0; i < n; ++i)
        same &= (int) (x[i] == value);
    return same != 0;
}

bool allEqualInSize (const float* x, int n, float size) noexcept
{
    int same = 1;
    for (int i = 0; i < n; ++i)
        same &= (int) (std::fabs (x[i]) == size);
    return same != 0;
}
} // namespace

SynthEngine::SynthEngine (ParamHelper& ph, Params& p, IPresetSelectorInterface* selector, KivMidiProcessor* midiProcessor,
                          KivAudioDataLoader* loader, float rate)
    : paramHelper (ph), params (p), presetSelector (selector)
{
    jassert (loader != nullptr);
    sampleRate = rate > 0.0f ? rate : 44100.0f;
    voiceController = std::make_unique<ManualVoiceController> (ph, p, midiProcessor, *loader, sampleRate);
    highPass.setParams (1.0f, 0.0f);

    // Every effect reserves its buffers for up to 192 kHz here, so that a
    // rate change seen on the audio thread never allocates.
    equaliser = std::make_unique<PeakEq> (sampleRate);
    equaliser->calcCoefficients (10000.0f, 1.0f, 0.0f);
    reverb = std::make_unique<KivReverb> (sampleRate);
    delay = std::make_unique<DelayEngine> (sampleRate);
    // Listens to "chorusone" and "chorustwo" and takes their current values.
    chorus = std::make_unique<ChorusEngine> (sampleRate, &params);

    setSampleRate (sampleRate);
    polyModeParameter = params.getParameter (ParamIndex::polymode);

    // Listen to every parameter and take each current value, except the
    // commands whose reaction must not run at construction.
    auto& tree = params.getTreeState();
    for (int index = 0; index < params.parameterCount; ++index)
    {
        auto* parameter = params.getParameter (index);
        if (parameter == nullptr)
            continue;
        tree.addParameterListener (parameter->paramID, this);
        const auto& id = parameter->paramID;
        if (id != "panic" && id != "presetup" && id != "presetdown")
            parameterChanged (id, parameter->convertFrom0to1 (parameter->getValue()));
    }
    // Building the engine is no learn gesture, and the count set so far
    // came from settings no other thread could touch yet.
    paramHelper.setMidiLearnTargetIndex (-1);
    voiceCountPending.store (false);
    // Polls for a preset step asked for on any thread.
    startTimer (20);
}

SynthEngine::~SynthEngine()
{
    stopTimer();
    auto& tree = params.getTreeState();
    for (int index = 0; index < params.parameterCount; ++index)
        if (auto* parameter = params.getParameter (index))
            tree.removeParameterListener (parameter->paramID, this);
    chorus.reset();
    delay.reset();
    reverb.reset();
    equaliser.reset();
    voiceController.reset();
}

void SynthEngine::prepare (float rate)
{
    const float sr = rate > 0.0f ? rate : 44100.0f;
    {
        const std::lock_guard<std::mutex> lock (stretchBufferLock);
        voiceController->prepare (sr);
        for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
            if (stretchBuffersWanted[layer])
                for (auto& voice : voiceController->voices)
                    voice->layers[layer]->stretch->faultInBuffers();
    }
    chorus->prepare (sr);
    delay->prepare (sr);
    reverb->prepare (sr);
    equaliser->setSampleRate (sr);

    setSampleRate (sr);
}

void SynthEngine::prepareStretchBuffers (int layer)
{
    if (layer < 0 || layer >= SynthVoice::numLayers)
        return;
    const std::lock_guard<std::mutex> lock (stretchBufferLock);
    stretchBuffersWanted[layer] = true;
    for (auto& voice : voiceController->voices)
        voice->layers[layer]->stretch->faultInBuffers();
}

void SynthEngine::setSampleRate (float rate) noexcept
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
    meterDecay = juce::jmin (0.999999f, 1.0f - 2.0f / sampleRate);
    paramHelper.setSampleRate (sampleRate);
    voiceController->setSampleRate (sampleRate);

    // The effects restart silent for the rate within the room prepare() or
    // construction reserved; nothing here allocates.
    equaliser->setSampleRate (sampleRate);
    reverb->setSampleRate (sampleRate);
    delay->setSampleRate (sampleRate);
    chorus->setUpChorus (sampleRate);

    outputDcRatio = juce::jmin (1.0f, 44100.0f / sampleRate);
    for (auto& dc : outputDcBlockers)
        dc.x1 = dc.y1 = dc.out = 0.0f;
    highPass.rateRatio = outputDcRatio;
    highPass.invalidate();
}

SynthEngine::RunKind SynthEngine::chunkRunKind() const noexcept
{
    // A retrigger after the declick fade can mute other voices in the
    // middle of a frame.
    const ManualVoiceController& vc = *voiceController;
    const int n = vc.voicesInUse;
    for (int i = 0; i < n && i < ManualVoiceController::numVoices; ++i)
        if (vc.voices[i]->pendingRetrigger)
            return RunKind::frames;

    // An entry on a destination that another voice (or the output stage)
    // reads makes a voice read the modulation the previous voice wrote in
    // the same frame; entries whose destinations only the evaluating voice
    // reads, after its own evaluation, leave each voice to itself.
    const ParamHelper& ph = paramHelper;
    bool anyEntry = false;
    for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
    {
        const int d = ph.modMatrixDestinations[i];
        if (! ParamHelper::isValidDestination (d))
            continue;
        if (! SynthVoice::isVoiceLocalDestination (d))
            return RunKind::frames;
        anyEntry = true;
    }
    return anyEntry ? RunKind::matrix : RunKind::block;
}

void SynthEngine::processBlock (float* left, float* right, int numFrames) noexcept
{
    while (numFrames > 0)
    {
        const int n = numFrames < maxChunk ? numFrames : maxChunk;
        processChunk (left, right, n);
        left += n;
        right += n;
        numFrames -= n;
    }
}

void SynthEngine::takePendingChanges() noexcept
{
    paramHelper.applyPendingDerivations();
    if (voiceCountPending.load (std::memory_order_relaxed) && voiceCountPending.exchange (false, std::memory_order_acquire))
        deriveVoiceCount();
}

void SynthEngine::processChunk (float* left, float* right, int numFrames) noexcept
{
    takePendingChanges();
    RunKind kind = chunkRunKind();
    // A single frame gains nothing from a matrix run: it takes the turns of
    // the voices frame by frame.
    if (kind == RunKind::matrix && numFrames == 1)
        kind = RunKind::frames;
    if (kind != RunKind::frames)
    {
        processRun (left, right, numFrames, kind);
        return;
    }
    // Voices that read each other's values within a frame take turns frame
    // by frame: each frame is a run of its own, and changes made on other
    // threads are taken before every one.
    for (int i = 0; i < numFrames; ++i)
    {
        if (i > 0)
            takePendingChanges();
        processCoupledFrame (left + i, right + i);
    }
}

inline bool SynthEngine::reverbPlays() noexcept
{
    const bool reverbOn = paramHelper.shapedValues[PI::effectreverbon] > 0.5f;
    if (reverbOn != reverbWasOn)
    {
        reverbWasOn = reverbOn;
        if (! reverbOn)
            reverb->clear();
    }
    return reverbOn;
}

inline int SynthEngine::renderVoices (float* left, float* right, const SynthVoice::BlockInput& input) noexcept
{
    ManualVoiceController& vc = *voiceController;
    int rendered = 0;
    const int n = vc.voicesInUse;
    for (int i = 0; i < n && i < ManualVoiceController::numVoices; ++i)
    {
        SynthVoice& voice = *vc.voices[i];
        if (voice.isPlaying() && voice.processBlock (left, right, input))
            ++rendered;
    }
    return rendered;
}

void SynthEngine::processCoupledFrame (float* left, float* right) noexcept
{
    ParamHelper& ph = paramHelper;
    ManualVoiceController& vc = *voiceController;

    // Each smoother takes its step (where the state would stay, the step
    // leaves it as it is).
    float cutoff = ph.parameterSmoothers[0]->onePole (ph.shapedValues[PI::filtercutoff]);
    float volume = ph.parameterSmoothers[1]->linear (ph.shapedValues[PI::volume]);
    ph.smoothedValues[PI::filtercutoff] = cutoff;
    ph.smoothedValues[PI::volume] = volume;
    float layerVolume[SynthVoice::numLayers];
    for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
    {
        const int index = PI::samplevolumea + ParamLayout::layerOffset (layer);
        layerVolume[layer] = ph.parameterSmoothers[2 + layer]->linear (ph.shapedValues[index]);
        ph.smoothedValues[index] = layerVolume[layer];
    }

    if (vc.takeStopAllVoicesRequest())
        vc.stopAllNow();

    SynthVoice::BlockInput input;
    input.numFrames = 1;
    input.coupled = true;
    input.cutoff = &cutoff;
    input.volume = &volume;
    for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
        input.layerVolume[layer] = layerVolume + layer;

    const int rendered = renderVoices (left, right, input);

    vc.playedVoiceCount = rendered;
    voicesPlaying = rendered >= 1 ? 1.0f : 0.0f;

    processOutputFrame (left, right);
}

void SynthEngine::processOutputFrame (float* left, float* right) noexcept
{
    ParamHelper& ph = paramHelper;
    const float R = juce::jlimit (0.0f, 0.999f, 1.0f - 0.0024f * outputDcRatio);
    constexpr float denormalOffset = 2.3283064e-10f; // 2^-32
    *left = outputDcBlockers[0].process (*left, R, denormalOffset);
    *right = outputDcBlockers[1].process (*right, R, denormalOffset);

    if (ph.shapedValues[PI::effecteq1enabled] > 0.5f)
        processEqualiser (*equaliser, highPass, *left, *right, EqualiserSettings::fromParams (ph));

    if (ph.shapedValues[PI::chorusenabled] > 0.5f)
        chorus->process (*left, *right);

    if (ph.shapedValues[PI::effectdelayon] > 0.5f)
        delay->process (*left, *right, DelayEngine::Settings::fromParams (ph));

    const bool reverbOn = reverbPlays();
    if (reverbOn)
        reverb->process (*left, *right, KivReverb::Settings::fromParams (ph));

    for (int c = 0; c < 2; ++c)
    {
        const float a = std::fabs (c == 0 ? *left : *right);
        const float m = a > meterLevel[c] ? a : meterLevel[c] * meterDecay;
        meterLevel[c] = juce::jlimit (0.0f, 1.0f, m);
    }
}

void SynthEngine::processRun (float* left, float* right, int numFrames, RunKind kind) noexcept
{
    ParamHelper& ph = paramHelper;
    ManualVoiceController& vc = *voiceController;

    // The smoothed values of every frame of the chunk, ahead of the voices.
    // A smoother that has arrived stays where it is for the whole chunk;
    // without a voice playing nobody reads the values, only the smoothers
    // that are still moving need to run.
    bool anyPlaying = false;
    {
        const int count = vc.voicesInUse;
        for (int i = 0; i < count && i < ManualVoiceController::numVoices; ++i)
            anyPlaying = anyPlaying || vc.voices[i]->isPlaying();
    }

    float cutoff[maxChunk], volume[maxChunk], layerVolume[SynthVoice::numLayers][maxChunk];
    auto smooth = [&] (Smoother& smoother, float target, bool linear, float* out)
    {
        // A single frame takes its step: where the state would stay, the
        // step leaves it as it is.
        if (numFrames == 1)
        {
            out[0] = linear ? smoother.linear (target) : smoother.onePole (target);
            return out[0];
        }
        // Arrived, or stuck where rounding leaves the state unchanged: one
        // step on a copy tells.
        Smoother probe = smoother;
        const float next = linear ? probe.linear (target) : probe.onePole (target);
        if (sameBits (next, smoother.state))
        {
            if (anyPlaying)
                std::fill (out, out + numFrames, smoother.state);
            return smoother.state;
        }
        if (linear)
            for (int i = 0; i < numFrames; ++i)
                out[i] = smoother.linear (target);
        else
            for (int i = 0; i < numFrames; ++i)
                out[i] = smoother.onePole (target);
        return out[numFrames - 1];
    };

    ph.smoothedValues[PI::filtercutoff] = smooth (*ph.parameterSmoothers[0], ph.shapedValues[PI::filtercutoff], false, cutoff);
    ph.smoothedValues[PI::volume] = smooth (*ph.parameterSmoothers[1], ph.shapedValues[PI::volume], true, volume);
    for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
    {
        const int index = PI::samplevolumea + ParamLayout::layerOffset (layer);
        ph.smoothedValues[index] = smooth (*ph.parameterSmoothers[2 + layer], ph.shapedValues[index], true, layerVolume[layer]);
    }

    if (vc.takeStopAllVoicesRequest())
        vc.stopAllNow();

    SynthVoice::BlockInput input;
    input.numFrames = numFrames;
    input.cutoff = cutoff;
    input.volume = volume;
    for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
        input.layerVolume[layer] = layerVolume[layer];

    int rendered = 0;
    if (kind == RunKind::matrix)
    {
        rendered = renderMatrixVoices (left, right, input);
    }
    else
    {
        rendered = renderVoices (left, right, input);
    }

    vc.playedVoiceCount = rendered;
    voicesPlaying = rendered >= 1 ? 1.0f : 0.0f;

    processOutputBlock (left, right, numFrames);
}

int SynthEngine::renderMatrixVoices (float* left, float* right, const SynthVoice::BlockInput& input) noexcept
{
    ManualVoiceController& vc = *voiceController;
    int rendered = 0;
    // The last evaluation in frame order is the one of the voice that
    // played longest (the later one of equals); the voices ran one after
    // the other, so it may not be the last one made.
    SynthVoice* lastInFrameOrder = nullptr;
    SynthVoice* lastMade = nullptr;
    const int n = vc.voicesInUse;
    for (int i = 0; i < n && i < ManualVoiceController::numVoices; ++i)
    {
        SynthVoice& voice = *vc.voices[i];
        if (! voice.isPlaying())
            continue;
        if (voice.processMatrixBlock (left, right, input))
            ++rendered;
        if (voice.matrixFrames > 0)
        {
            if (lastInFrameOrder == nullptr || voice.matrixFrames >= lastInFrameOrder->matrixFrames)
                lastInFrameOrder = &voice;
            lastMade = &voice;
        }
    }
    if (lastInFrameOrder != lastMade)
        lastInFrameOrder->commitModMatrix();
    return rendered;
}

void SynthEngine::processOutputBlock (float* left, float* right, int numFrames) noexcept
{
    ParamHelper& ph = paramHelper;

    const float R = juce::jlimit (0.0f, 0.999f, 1.0f - 0.0024f * outputDcRatio);
    constexpr float denormalOffset = 2.3283064e-10f; // 2^-32
    for (int c = 0; c < 2; ++c)
    {
        DcBlocker& blocker = outputDcBlockers[c];
        float* x = c == 0 ? left : right;
        // A constant input equal to the last one, into a blocker that has
        // settled (one more step leaves it where it is), gives the settled
        // value on every frame: the usual case with no voice playing.
        const float first = x[0];
        if (first == blocker.x1 && allEqual (x, numFrames, first))
        {
            DcBlocker next = blocker;
            const float y = next.process (first, R, denormalOffset);
            if (sameBits (y, blocker.y1) && sameBits (y, blocker.out))
            {
                std::fill (x, x + numFrames, y);
                continue;
            }
        }
        for (int i = 0; i < numFrames; ++i)
            x[i] = blocker.process (x[i], R, denormalOffset);
    }

    if (ph.shapedValues[PI::effecteq1enabled] > 0.5f)
    {
        const auto settings = EqualiserSettings::fromParams (ph);
        for (int i = 0; i < numFrames; ++i)
            processEqualiser (*equaliser, highPass, left[i], right[i], settings);
    }

    if (ph.shapedValues[PI::chorusenabled] > 0.5f)
        for (int i = 0; i < numFrames; ++i)
            chorus->process (left[i], right[i]);

    if (ph.shapedValues[PI::effectdelayon] > 0.5f)
    {
        const auto settings = DelayEngine::Settings::fromParams (ph);
        for (int i = 0; i < numFrames; ++i)
            delay->process (left[i], right[i], settings);
    }

    const bool reverbOn = reverbPlays();
    if (reverbOn)
    {
        const auto settings = KivReverb::Settings::fromParams (ph);
        for (int i = 0; i < numFrames; ++i)
            reverb->process (left[i], right[i], settings);
    }

    for (int c = 0; c < 2; ++c)
    {
        const float* x = c == 0 ? left : right;
        auto step = [this] (float level, float a)
        {
            const float m = a > level ? a : level * meterDecay;
            return juce::jlimit (0.0f, 1.0f, m);
        };

        // With a constant level the meter settles at it or swings between it
        // and one decay step below; two steps tell which.
        const float a = std::fabs (x[0]);
        const float level = meterLevel[c];
        if (allEqualInSize (x, numFrames, a))
        {
            const float once = step (level, a);
            const float twice = step (once, a);
            if (once == level || twice == level)
            {
                meterLevel[c] = numFrames % 2 == 0 ? twice : once;
                continue;
            }
        }

        float l = level;
        for (int i = 0; i < numFrames; ++i)
            l = step (l, std::fabs (x[i]));
        meterLevel[c] = l;
    }
}

void SynthEngine::parameterChanged (const juce::String& id, float x)
{
    ManualVoiceController& vc = *voiceController;

    // The stop request is raised directly: this can run on the audio thread
    // (a learned controller), where the loader's suspension must not be
    // entered; the next rendered frame cuts every voice either way.
    if (id == "panic")
        vc.requestStopAllVoices();

    if (id == "mtsenabled")
        params.microtuning.mtsEnabled = x > 0.5f;

    if (id == "polymode")
    {
        vc.setVoicesInUse (x > 0.5f ? storedVoiceCount : 1);
        voiceCountPending.store (true, std::memory_order_release);
    }

    if (id == "numvoices")
    {
        storedVoiceCount = juce::jlimit (1, ManualVoiceController::numVoices, (int) (x + 0.5f) + 1);
        vc.setVoicesInUse (polyModeParameter->getValue() > 0.5f ? storedVoiceCount : 1);
        voiceCountPending.store (true, std::memory_order_release);
    }

    if (id == "midilearndelete")
        std::fill (std::begin (params.midiControllerMap), std::end (params.midiControllerMap), 0);

    static const char* const lockIds[Params::numSectionLocks] = { "midilearnlock", "masterlock", "filterlock",
                                                                  "matrixlock",    "daclock",    "eqlock",
                                                                  "delaylock",     "reverblock", "choruslock" };
    for (int i = 0; i < Params::numSectionLocks; ++i)
        if (id == lockIds[i])
            params.sectionLocks[i] = x >= 0.5f;

    if (id == "sampleresamplermode")
        paramHelper.resamplerMode = juce::jlimit (0, 5, (int) (x + 0.5f));

    if (id == "pitchwheel")
        paramHelper.pitchBend = (x - 0.5f) * 2.0f;

    if (id == "globalpitchbendrange")
        paramHelper.pitchBendRange = std::floor (24.0f * x + 0.5f);

    if ((id == "presetup" || id == "presetdown") && x == 1.0f && params.getParameter (ParamIndex::midilearn)->getValue() < 0.5f)
    {
        // Only the direction is left for the message thread: starting a
        // timer takes the timer thread's lock, and this can be the audio thread.
        presetStepDirection.store (id == "presetup" ? 1 : -1);
    }

    paramHelper.setMidiLearnTargetIndex (params.getIndex (id));
}

void SynthEngine::deriveVoiceCount() noexcept
{
    ManualVoiceController& vc = *voiceController;
    const int n = polyModeParameter->getValue() > 0.5f ? storedVoiceCount.load() : 1;
    // Only a count that a racing reaction left wrong is set again (which
    // cuts every voice at this frame, as each reaction does).
    if (n != vc.getVoicesInUse())
        vc.setVoicesInUse (n);
}

void SynthEngine::timerCallback()
{
    const int direction = presetStepDirection.exchange (0);
    if (presetSelector == nullptr || direction == 0)
        return;

    const auto result = PresetSelector::nextPreset (*presetSelector, direction);
    if (result.failed() && onPresetStepFailed)
        onPresetStepFailed (result.getErrorMessage());
}
