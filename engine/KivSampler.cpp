/*
 * Plays one layer of a voice: it finds the zone for a note, turns pitch into a playback ratio and
 * delivers frames with volume and filter applied. Audio is pulled through a chain, from the
 * stretch engine's readers through the resampler to the render methods here. setNoteOn must come
 * before rendering, as it chooses the zone and resets the delay, pitch and filter state.
 * renderBlock and renderFrame carry on from that same state, and their return values tell the
 * caller when the layer has finished.
 */
#include "engine/KivSampler.h"
#include "core/ParamLayout.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/MappedSample.h"

// Before C++17, a static constexpr array that is indexed at run time needs a definition outside
// its class.
constexpr int32_t KivSampler::highPassIndex[4];
constexpr int32_t KivSampler::lowPassIndex[4];
constexpr int32_t KivSampler::resonanceIndex[4];

namespace
{
float clamp01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
} // namespace

KivSampler::KivSampler (KivAudioDataLoader& l, int layerIndex, ParamHelper& ph, float sr, int voice)
    : sampleRate (sr), paramHelper (&ph), layerOffset (ParamLayout::layerOffset (layerIndex)), loader (l),
      delayValue (ph.effectiveValues + ParamIndex::sampledelaya + ParamLayout::layerOffset (layerIndex)),
      saturationDrive (ph.shapedValues + ParamIndex::samplesaturation), voiceIndex (voice), layer (layerIndex)
{
    stretch = std::make_unique<KivStretch> (&ph, layerIndex, voice, sr);
    stretch->intitialize ((int) sr, 17);
    // The resampler keeps a plain pointer to the stretch engine, so the engine is built first.
    // With four layers the last argument differs for every voice and layer: voice 2, layer 3 gives
    // 12.
    resampler = std::make_unique<KivDacResampler> (stretch.get(), ph, 1 + voice * 4 + layerIndex);
    resampler->setSampleRate (sr);
    svf = std::make_unique<KivSvfStereo>();
    highPass = std::make_unique<HighPass>();
    lowPass = std::make_unique<LowPass>();
}

KivSampler::~KivSampler()
{
    // Released in reverse order of construction, so the resampler is gone before the stretch
    // engine it points to.
    lowPass.reset();
    highPass.reset();
    svf.reset();
    resampler.reset();
    stretch.reset();
}

void KivSampler::prepare (float sr) { stretch->prepare (sr); }

void KivSampler::setSampleRate (float sr) noexcept
{
    sampleRate = sr;
    // No pitch at or above 0 equals this, so the next such frame works out its ratio afresh.
    lastNote = -1.0f;
    stretch->setSampleRate (sr);
    stretch->intitialize ((int) sr, 27);
    resampler->setSampleRate (sr);
    // Above 44100 Hz the filter coefficients are scaled down to hold their cutoff: 88200 gives
    // 0.5. Lower rates keep 1, and so does a rate of 0, which must not be divided by.
    const float ratio = sr > 0.0f ? (44100.0f / sr < 1.0f ? 44100.0f / sr : 1.0f) : 1.0f;
    svf->rateRatio = ratio;
    svf->invalidate();
    highPass->scale = ratio;
    lowPass->scale = ratio;
}

float KivSampler::eff (int layerAIndex) const noexcept { return paramHelper->effectiveValues[layerAIndex + layerOffset]; }

float KivSampler::pitchOffset() const noexcept
{
    // A sum in semitones, added to note numbers. The render methods read it once per call, so a
    // tuning change is heard from the next call.
    return eff (ParamIndex::samplefinetunea) + eff (ParamIndex::sampletunea) +
           paramHelper->effectiveValues[ParamIndex::mastertune];
}

float KivSampler::ratioFor (float n) const noexcept
{
    // rootFrequency is built on the same 440 at note 57, so only the distance from the root
    // counts: 12 semitones above it gives about 2. The ratio is capped at 127.
    const float r = 440.0f * fastPow2 ((n - 57.0f) / 12.0f) / rootFrequency;
    return r < 127.0f ? r : 127.0f;
}

int32_t KivSampler::setNoteOn (int note, int velocity, int mode) noexcept
{
    // Whole semitones only: -1.7 becomes -1. The transposition picks the zone here and is taken
    // off the root below. Note 60 moved up by 12 finds the zone for key 72, and a root of 72 then
    // counts as 60, for a ratio of about 1.
    const float t = std::trunc (eff (ParamIndex::layertransposea));
    int key = (int) ((float) note + t);
    key = key < 0 ? 0 : (key > 127 ? 127 : key);

    MappedSample* m = loader.sampleLoader->getPlayingMappingByMidiNote (layer, key, velocity);
    if (m == nullptr || m->length <= 0 || m->loading || m->sampleData == nullptr)
    {
        // Without a zone the render methods return 0 and write silence. The resampler keeps its
        // earlier state, which is not read while mapping is null.
        mapping = nullptr;
        return 0;
    }

    mapping = m;
    if (voiceIndex >= 0 && voiceIndex < MappedSample::numTrackedVoices)
        m->playingVoices[voiceIndex] = true;

    // Both zone settings rest at 0.5. A transpose of 0.75 lowers the root by 12 semitones, which
    // raises the sound by an octave; a detune of 1 lowers it by one semitone.
    float r = (float) m->rootkey - std::floor (48.0f * m->transpose + 0.5f - 24.0f) - (2.0f * m->detune - 1.0f) - t;
    r = r < 0.0f ? 0.0f : (r > 127.0f ? 127.0f : r);
    rootFrequency = 440.0f * fastPow2 ((r - 57.0f) / 12.0f);

    const float p = pitchOffset();
    float n = (float) note + p;
    // Holds the played pitch even for a zone that does not track, because the render methods
    // compare against pitch plus offset. An unchanged pitch then keeps the ratio set here.
    lastNote = n;
    if (! m->track)
        n = (float) m->rootkey + p;
    pitchRatio = ratioFor (n);

    // Clamped before the cast, so that a mode outside 0 to 5 cannot reach the resampler.
    const int sane = mode < 0 ? 0 : (mode > 5 ? 5 : mode);
    resampler->setNoteOn (m, pitchRatio, (ResamplerMode) sane);

    delayCounter = 0;
    volume = m->volume;
    started = false;
    stretchActive = m->stretchmode != 0;

    // Cutoff and resonance reach the filter within 0 to 1, so -1 cannot match them and the last
    // note's cached values do not count.
    svf->cachedCutoff = svf->cachedResonance = -1.0f;
    for (int c = 0; c < 2; ++c)
    {
        // Filter memory left from the last note would sound at the start of this one.
        svf->lastInput[c] = svf->ic1[c] = svf->ic2[c] = 0.0f;
        highPass->x1[c] = highPass->y1[c] = highPass->out[c] = 0.0f;
        lowPass->y1[c] = 0.0f;
    }
    return m->mutegroup;
}

void KivSampler::leaveLoops() noexcept
{
    // Both readers are switched, since either may be supplying the sound. Modes 0 and 1 have no
    // wrap or turn, and the position stays where it is, so leaving the loop causes no jump.
    for (KivSampleProvider* p : { &stretch->provider, &stretch->grainEngine.mainReader })
    {
        p->playMode = p->reverse ? 1 : 0;
        p->invertedLoop = false;
    }
}

// The stretch engine's step for a burst at the current pitch ratio: the
// layer's stretch, the zone's and the matrix's, over the ratio (1 without
// stretch).
inline float KivSampler::stretchFactor() const noexcept
{
    // Callers check mapping first, as the sum below reads it.
    if (! stretchActive)
        return 1.0f;
    // With the layer at 0.5, a zone value of 0.5 and no modulation, the sum is 1; a pitch ratio of
    // 2 then gives a step of 0.5. A negative sum is held at 0.
    const float s = (2.0f * (eff (ParamIndex::samplestretcha) - 0.5f) + 2.0f * mapping->stretchvalue +
                     2.0f * paramHelper->effectiveValues[ParamIndex::modulationsamplestretcha + layer]) /
                    pitchRatio;
    return s > 0.0f ? s : 0.0f;
}

// The frames the resampler holds for the next `wanted`; when it holds none,
// it makes a burst at the current ratio first.
inline int KivSampler::playableFrames (bool linear, int wanted) noexcept
{
    // outputCount counts both channels, so 8 means four frames.
    int playable = resampler->outputCount / 2;
    if (playable <= 0)
    {
        const float s = stretchFactor();
        if (linear)
        {
            // One frame is reported whatever the burst holds; the rest shows up in outputCount at
            // the next call.
            resampler->produceBurst (pitchRatio, s);
            playable = 1;
        }
        else
        {
            // A burst that drains the stretch engine plays only its first
            // frame: the layer has finished by the next one.
            playable = resampler->produceFrames (pitchRatio, s, wanted);
        }
    }
    return playable;
}

// Fills both buffers completely and returns the number of frames before the layer ended, or
// numFrames while it still plays. samePitch is the caller's promise that the whole block has one
// pitch, which saves the scan for changes.
int KivSampler::renderBlock (float* left, float* right, const float* pitch, int numFrames, bool samePitch) noexcept
{
    int frame = 0;
    auto silenceFrom = [&] (int from)
    {
        for (int f = from; f < numFrames; ++f)
            left[f] = right[f] = 0.0f;
        return from;
    };

    if (! started && mapping != nullptr)
    {
        // The delay is in seconds: 0.01 at 44100 Hz is 441 frames. delayCounter carries over
        // between blocks, so a delay may span several of them.
        const float delayFrames = *delayValue * sampleRate;
        for (; frame < numFrames; ++frame)
        {
            if (stretch->isDrained() || mapping->length <= 0 || mapping->loading)
                return silenceFrom (frame);
            if (! ((float) delayCounter < delayFrames))
                break;
            ++delayCounter;
            left[frame] = right[frame] = 0.0f;
        }
        // If the delay used up the block, started stays false and the next block takes up the
        // wait.
        if (frame < numFrames)
            started = true;
    }

    const float p = pitchOffset();
    const bool filtered = mapping != nullptr && mapping->filtermode >= 1 && mapping->filtermode <= 5;
    const bool linear = resampler->mode == resamplerLinear;
    while (frame < numFrames)
    {
        // Tested on every pass, because making a burst can drain the stretch engine in the middle
        // of a block.
        if (mapping == nullptr || stretch->isDrained() || mapping->length <= 0 || mapping->loading)
            return silenceFrom (frame);

        const float n = pitch[frame] + p;
        if (n != lastNote)
        {
            lastNote = n;
            pitchRatio = ratioFor (mapping->track ? n : (float) mapping->rootkey + p);
        }

        // The frames from here on that play at this pitch: the converter's
        // bursts for them all come at this ratio.
        int end = samePitch ? numFrames : frame + 1;
        // Pitches of 60, 60, 60 and 61 give a stretch of three frames; the fourth gets its own
        // ratio on the next pass.
        while (end < numFrames && pitch[end] + p == lastNote)
            ++end;

        int playable = playableFrames (linear, end - frame);

        // The smaller of what is held and what shares the pitch. With 3 frames held and 5 wanted,
        // 3 are played and the outer loop comes back for the other 2.
        const int last = frame + playable < end ? frame + playable : end;
        if (! filtered)
        {
            // A single frame (a pitch that moves every frame, a burst of
            // one) takes the copy as a loop of one, without the set-up of
            // its vectorised build.
            if (last - frame == 1)
                resampler->takeFrames (left + frame, right + frame, 1, volume);
            else
                resampler->takeFrames (left + frame, right + frame, last - frame, volume);
            frame = last;
        }
        for (; frame < last; ++frame)
        {
            float l = 0.0f, r = 0.0f;
            // Taken one by one, since the filter's output depends on the frame before.
            resampler->addNextFrame (&l, &r);
            l *= volume;
            r *= volume;
            if (filtered)
                applyFilter (&l, &r);
            left[frame] = l;
            right[frame] = r;
        }
    }
    return numFrames;
}

// The single-frame form of renderBlock, on the same counters and ratio. Returns 1 while the layer
// lives, its silent delay included, and 0 once it has finished.
int KivSampler::renderFrame (float* left, float* right, float pitch) noexcept
{
    if (! started && mapping != nullptr)
    {
        if (stretch->isDrained() || mapping->length <= 0 || mapping->loading)
        {
            *left = *right = 0.0f;
            return 0;
        }
        if ((float) delayCounter < *delayValue * sampleRate)
        {
            ++delayCounter;
            *left = *right = 0.0f;
            return 1;
        }
        started = true;
    }

    const float p = pitchOffset();
    const bool filtered = mapping != nullptr && mapping->filtermode >= 1 && mapping->filtermode <= 5;
    const bool linear = resampler->mode == resamplerLinear;
    for (;;)
    {
        // This is also the way out when bursts keep coming back empty: the loop goes on until a
        // frame is ready or the stretch engine has drained.
        if (mapping == nullptr || stretch->isDrained() || mapping->length <= 0 || mapping->loading)
        {
            *left = *right = 0.0f;
            return 0;
        }

        const float n = pitch + p;
        if (n != lastNote)
        {
            lastNote = n;
            pitchRatio = ratioFor (mapping->track ? n : (float) mapping->rootkey + p);
        }

        int playable = playableFrames (linear, 1);

        // A burst that gave nothing leaves the frame to the next one, as in
        // renderBlock (whose copy of no frames moves the burst by as many).
        if (playable <= 0)
        {
            if (! filtered)
                resampler->takeFrames (left, right, playable, volume);
            continue;
        }
        if (! filtered)
        {
            resampler->takeFrames (left, right, 1, volume);
            return 1;
        }
        float l = 0.0f, r = 0.0f;
        resampler->addNextFrame (&l, &r);
        l *= volume;
        r *= volume;
        applyFilter (&l, &r);
        *left = l;
        *right = r;
        return 1;
    }
}

void KivSampler::applyFilter (float* left, float* right) noexcept
{
    const int fm = mapping->filtermode;
    if (fm < 1 || fm > 5)
        return;

    // The layer's and the zone's cutoff add up, and the clamp keeps the powers taken below within
    // 0 to 1.
    const float c = clamp01 (eff (ParamIndex::lowPassa) + mapping->filtercutoff);
    float* x[2] = { left, right };

    if (fm == 1)
    {
        // Mode 1 runs a one-pole high-pass into a one-pole low-pass. The other modes share the
        // state-variable filter below.
        const float h = eff (ParamIndex::highPassa) + mapping->filterhighpass;
        const float h2 = h * h;
        // A higher setting means less feedback and so a higher cutoff: 0.5 at scale 1 gives 0.749,
        // and 0 gives 0.999, which removes little more than a constant offset.
        const float g = 0.999f - (h2 < 1.0f ? h2 : 1.0f) * highPass->scale;
        const float c2 = c * c;
        // At full cutoff and scale 1, a is 1 and b is 0, so the low-pass lets everything through.
        // A cutoff of 0.5 gives 0.25 and 0.75.
        lowPass->a = (c2 < 1.0f ? c2 : 1.0f) * lowPass->scale;
        lowPass->b = 1.0f - lowPass->a;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float in = *x[ch];
            // The high-pass passes on the change between inputs, so a constant input fades away by
            // the factor g per frame.
            const float y = g * highPass->y1[ch] + (in - highPass->x1[ch]);
            highPass->x1[ch] = in;
            highPass->y1[ch] = highPass->out[ch] = y;
            const float z = lowPass->a * y + lowPass->b * lowPass->y1[ch];
            lowPass->y1[ch] = z;
            *x[ch] = z;
        }
        return;
    }

    // resonanceIndex already has an entry per layer, so no layerOffset is added as eff does.
    const float q = clamp01 (paramHelper->effectiveValues[resonanceIndex[layer]] + mapping->filterresonance);
    const float c2 = c * c;
    // The fourth power gives finer control at low cutoffs: 0.5 becomes 0.0625.
    svf->setParams (c2 * c2, q);
    for (int ch = 0; ch < 2; ++ch)
    {
        // Copied before process can change it, as mode 5 adds it to the high-pass output.
        const float previousInput = svf->lastInput[ch];
        const auto o = svf->process (ch, *x[ch]);
        switch (fm)
        {
            case 2: *x[ch] = o.lp; break;
            case 3: *x[ch] = o.hp; break;
            case 4: *x[ch] = o.bp; break;
            // Reached by mode 5 alone, since 1 has returned above and values outside 1 to 5 were
            // turned away at the top.
            default: *x[ch] = o.hp + previousInput; break;
        }
    }
}
