/*
 * Turns a zone's source frames into a stream whose duration and pitch are set apart, a whole cycle
 * of frames at a time. When the output buffer is empty, a cycle of mode 1 or 2 pulls interleaved
 * stereo frames from the provider, blends them into outputBuffer and leaves outputCount and
 * readIndex for the caller to drain before the next cycle. prepare has to come first, because the
 * later frame counts must fit its buffers, and setNoteOn then arms the first cycle through first
 * and refreshCounter. Rate or mapping values that are zero, negative or NaN fall back to defaults,
 * so that a cycle can still emit frames.
 */
#include "engine/KivStretch.h"
#include "core/ParamLayout.h"

#include <algorithm>
#include <cmath>
#include "core/DspPrimitives.h"
#include <cstring>
#include "core/ParamHelper.h"
#include "samples/MappedSample.h"

KivStretch::KivStretch (ParamHelper* ph, int layerIndex, int voiceIndex, float rate)
    : sampleRate (rate), provider (ph, layerIndex, voiceIndex), paramHelper (ph),
      layerOffset (ParamLayout::layerOffset (layerIndex)),
      // Each layer of each voice draws its own grain sequence.
      grainEngine (ph, layerIndex, (1 + 4 * voiceIndex + layerIndex) * 7919), layer (layerIndex)
{
    prepare (rate);
}

// The first four counts are frames, the last four are floats, two per frame. At 44100: overlapBase
// 661, maxSegment 1543 + 1322 = 2865, maxWindow 661 + 4 * 2204 = 9477, cyclicBase 4000. The
// multipliers leave room for the largest cycles: candidate holds five windows where the ratio cap
// allows four, and cyclic holds 6 * cyclicBase frames for three segments of at most 2 * cyclicBase
// - 2.
KivStretch::Sizes KivStretch::sizesFor (int rate) noexcept
{
    Sizes s {};
    s.overlapBase = rate * 15 / 1000;
    s.maxSegment = rate * 35 / 1000 + 2 * s.overlapBase;
    s.maxWindow = std::max (s.maxSegment, s.overlapBase + (int32_t) (4.0f * (float) (s.maxSegment - s.overlapBase) + 0.5f));
    s.cyclicBase = (int32_t) ((float) rate * 4000.0f / 44100.0f);
    s.output = 20 * s.maxWindow;
    s.reference = 10 * s.overlapBase;
    s.candidate = 10 * s.maxWindow;
    s.cyclic = 12 * s.cyclicBase;
    return s;
}

namespace
{
// Frame counts below this rate would leave the cycles no room to make
// progress; no host runs that slowly.
constexpr int minimumRate = 1000;

// Written as a negated comparison so that a NaN also gets 44100. The upper limit is tested before
// the cast, which keeps an infinite rate away from the int conversion and the products in sizesFor
// inside 32 bits.
int usableRate (float rate) noexcept
{
    if (! (rate > 0.0f))
        return 44100;
    if (rate > 1.0e6f)
        return 1000000;
    return (int) rate > minimumRate ? (int) rate : minimumRate;
}

float clampUnit (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; // also what a NaN becomes
}

// The stretch factor as modes 1 and 2 use it: 0 to 2.
float usableStretch (float s) noexcept { return s > 0.0f ? (s < 2.0f ? s : 2.0f) : 0.0f; }
} // namespace

void KivStretch::prepare (float rate)
{
    const int r = usableRate (rate);
    const Sizes s = sizesFor (r);
    freshZeros (outputBuffer, (size_t) s.output);
    freshZeros (reference, (size_t) s.reference);
    freshZeros (fadedReference, (size_t) s.reference);
    freshZeros (candidate, (size_t) s.candidate);
    freshZeros (cyclicBuffer, (size_t) s.cyclic);
    buffersUsed = false;
    // Must be set before intitialize, which limits its counts to this rate. With buffersUsed
    // already false, that call also skips the clearing and leaves the new buffers untouched.
    preparedRate = r;
    intitialize (r, 17);
}

void KivStretch::faultInBuffers() noexcept
{
    faultInPages (outputBuffer);
    faultInPages (reference);
    faultInPages (fadedReference);
    faultInPages (candidate);
    faultInPages (cyclicBuffer);
}

// Ends in mode 0 with first false, so whatever was playing in another mode reads straight through
// until the next setNoteOn. A period of zero or less becomes 27 ms and a longer one than 100 ms is
// cut to 100; at 44100, 17 ms gives a searchLength of 749 frames.
void KivStretch::intitialize (int rate, int periodMs) noexcept
{
    rate = usableRate ((float) rate);
    periodMs = periodMs > 0 ? (periodMs < 100 ? periodMs : 100) : 27;
    // Only derive counts that fit what prepare allocated.
    const int usable = rate > preparedRate ? preparedRate : rate;
    const Sizes s = sizesFor (usable);

    overlapBase = s.overlapBase;
    maxSegment = s.maxSegment;
    maxWindow = s.maxWindow;
    cyclicBase = s.cyclicBase;
    cyclicCapacity = 2 * cyclicBase;
    searchLength = usable * periodMs / 1000;
    outputSize = s.output;
    referenceSize = s.reference;
    candidateSize = s.candidate;
    cyclicSize = s.cyclic;

    // Buffers no cycle wrote still hold their zeros.
    if (buffersUsed)
    {
        std::fill (reference.begin(), reference.end(), 0.0f);
        std::fill (fadedReference.begin(), fadedReference.end(), 0.0f);
        std::fill (candidate.begin(), candidate.end(), 0.0f);
        std::fill (cyclicBuffer.begin(), cyclicBuffer.end(), 0.0f);
        buffersUsed = false;
    }

    outputCount = readIndex = 0;
    first = false;
    mode = 0;
    sourceEnded = false;
    ended = false;
    size = 0.0f;
}

// Changes only the rate used by zoneRateRatio and the grain engine; the buffer frame counts stay
// as they are until intitialize or prepare runs.
void KivStretch::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    grainEngine.setSampleRate (rate);
}

// Leaves the old buffer contents in place: with first set, the first cycle of mode 1 or 2 refills
// what it uses. refreshCounter must be 0 here, because mode 2 looks at first only in a cycle that
// refreshes its sizes. Level 3 gives a levelFactor of 0.25 and a stepMultiplier of about 8.
void KivStretch::setNoteOn (MappedSample* m, int level) noexcept
{
    mapping = m;
    outputCount = readIndex = 0;
    refreshCounter = 0;
    first = true;
    provider.setNoteOn (m, level);
    mode = m != nullptr ? playableMode (m->stretchmode) : 0;
    levelFactor = 1.0f / (float) (level + 1);
    stepMultiplier = level > 0 ? fastPow2 ((float) level) : 1.0f;
    sourceEnded = ended = false;
}

float KivStretch::eff (int layerAIndex) const noexcept
{
    return paramHelper != nullptr ? paramHelper->effectiveValues[layerAIndex + layerOffset] : 0.0f;
}

// These values lie side by side, one per layer, so the index adds layer and not layerOffset as eff
// does.
float KivStretch::sizeModulation() const noexcept
{
    return paramHelper != nullptr ? paramHelper->effectiveValues[ParamIndex::modulationsamplestretchsizea + layer] : 0.0f;
}

// Scales a frame count from the host rate to the zone's decimated data: a 48000 zone at level 1 on
// a 44100 host gives 48000 * 0.5 / 44100, about 0.544.
float KivStretch::zoneRateRatio() const noexcept
{
    const float zoneRate = mapping != nullptr && mapping->sampleRate > 0.0f ? mapping->sampleRate : 44100.0f;
    const float hostRate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    return zoneRate * levelFactor / hostRate;
}

// Delivers count frames even past the end of the source: l and r start at zero for each frame, and
// the end is only noted in sourceEnded for resampleStretched to act on.
void KivStretch::read (float* frames, int count, float pitchStep) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float l = 0.0f, r = 0.0f;
        if (provider.resample (&l, &r, pitchStep))
            sourceEnded = true;
        frames[2 * i] = l;
        frames[2 * i + 1] = r;
    }
}

void KivStretch::resampleStretched (float* left, float* right, float stretchFactor, float newGrainSize, float pitchStep) noexcept
{
    grainSize = newGrainSize;
    outputCount = readIndex = 0;
    buffersUsed = true;
    // Every cycle emits at least one frame, so one is enough.
    if (mode == 1)
        runCyclicCycle (stretchFactor, pitchStep);
    else
        runIntelligentCycle (stretchFactor, pitchStep);
    if (outputCount > 0)
    {
        *left = outputBuffer[0];
        *right = outputBuffer[1];
        readIndex = 2;
        outputCount -= 2;
    }
    // The frames of this last cycle still play, since resample drains outputCount before it looks
    // at ended.
    if (sourceEnded)
        ended = true;
}

// The buffer holds three segments of N frames. Each cycle shifts it by the previous hop h, fades
// out the segment at N and fades in the one at the new hop. With s = 1 the two are the same frames
// with weights adding up to 1, so the source passes unchanged; with s = 0 nothing new is read and
// the segment repeats.
void KivStretch::runCyclicCycle (float stretchFactor, float pitchStep) noexcept
{
    const float s = usableStretch (stretchFactor);
    float* buf = cyclicBuffer.data();

    if (first)
    {
        first = false;
        // The segment length is settled once per note; later size changes wait for the next one.
        // At 44100 and ratio 1, q = 0 gives 4000 frames, 0.5 gives 2200 and 1 gives 400, which is
        // also the floor.
        const float L = (float) cyclicBase;
        float q = eff (ParamIndex::samplestretchsizea) + sizeModulation() + grainSize;
        q = q == q ? q : 0.0f;
        const float scaled = std::trunc (std::trunc (L - 0.9f * L * q) * zoneRateRatio());
        int32_t N;
        if (! (scaled >= 0.1f * L)) // also a NaN
            N = (int32_t) (0.1f * L);
        else
            N = scaled < (float) (2 * cyclicBase - 2) ? (int32_t) scaled : 2 * cyclicBase - 2;
        cyclicSegment = N > 1 ? N : 1;

        std::fill (cyclicBuffer.begin(), cyclicBuffer.begin() + cyclicSize, 0.0f);
        const int32_t n = cyclicSegment;
        const int32_t h = (int32_t) ((float) n * s + 0.5f);
        // Together with the shift by h below, this puts the first source frame at N, where the
        // fade-out starts. s is at most 2, so h never exceeds 2n and the count can't turn
        // negative.
        read (buf + 2 * (n + h), 2 * n - h, pitchStep);
        cyclicWritten = n;
        cyclicHop = h;
    }

    const int32_t N = cyclicSegment;
    int32_t h = cyclicHop;
    if (3 * N - h > 0)
    {
        std::memmove (buf, buf + 2 * h, sizeof (float) * (size_t) (2 * (3 * N - h)));
        read (buf + 2 * (3 * N - h), h, pitchStep);
    }

    h = (int32_t) (s * (float) N + 0.5f);
    cyclicHop = h;
    // Only min (N, written - N) is used: stop counting at 2N.
    cyclicWritten = cyclicWritten + h < 2 * N ? cyclicWritten + h : 2 * N;
    // Limits the fade-in to frames that have been filled. With N = 1000 and s = 0.5, the first
    // cycle has 1500 written and fades in over the last 500 frames, the next over all 1000. At x =
    // 0 the test in the loop fails for every j, so the division by x is never reached.
    const int32_t x = N < cyclicWritten - N ? N : cyclicWritten - N;

    float* out = outputBuffer.data();
    const float invN = 1.0f / (float) N;
    for (int32_t j = 0; j < N; ++j)
    {
        const float fadeOut = 1.0f - (float) j * invN;
        float l = fadeOut * buf[2 * (N + j)];
        float r = fadeOut * buf[2 * (N + j) + 1];
        if (j > N - x)
        {
            const float fadeIn = (float) (j - (N - x)) / (float) x;
            l += fadeIn * buf[2 * (h + j)];
            r += fadeIn * buf[2 * (h + j) + 1];
        }
        out[2 * j] = l;
        out[2 * j + 1] = r;
    }
    outputCount = 2 * N;
    readIndex = 0;
}

// At 44100, level 0 and ratio 1, size 0 gives a segment of 2754 and a window of 9033 frames, size
// 1 gives 1322 and 3305. Limits are applied before the scaling by ratio, so the cap of 4 on ratio
// is what keeps the results inside the buffers. A segment stays at least twice the overlap, which
// lets the two crossfades of a segment fit without meeting.
void KivStretch::refreshIntelligentSizes (float pitchStep) noexcept
{
    size = clampUnit (2.0f * (eff (ParamIndex::samplestretchsizea) - 0.5f) + sizeModulation() + grainSize);

    const float step = pitchStep > 0.0f ? pitchStep : 1.0f;
    ratio = zoneRateRatio() / step;
    if (! (ratio > 0.0f))
        ratio = 1.0f; // a broken zone rate
    ratio = ratio < 4.0f ? ratio : 4.0f;

    overlap = (int32_t) (levelFactor * (float) overlapBase);
    segment = (int32_t) ((float) maxSegment * 0.5f * (1.0f - size) + (float) (2 * overlapBase));
    window = (int32_t) ((float) (segment - overlapBase) * 4.0f + 0.5f) + overlapBase;
    window = window > segment ? window : segment;
    window = window < maxWindow ? window : maxWindow;
    segment = segment < maxSegment ? segment : maxSegment;
    overlap = overlap < overlapBase ? overlap : overlapBase;

    window = (int32_t) ((float) window * ratio);
    segment = (int32_t) ((float) segment * ratio);
    overlap = (int32_t) ((float) overlap * ratio);
    // A tiny ratio (a very high pitch step) would leave a cycle with no
    // frames to emit and the caller waiting for one forever.
    if (segment < 1)
        segment = 1;
    if (window < segment)
        window = segment;
}

// Finds the start in candidate that correlates best with the faded reference, first in coarse
// steps, then one by one around the coarse winner. k and j count interleaved floats, hence the
// halving to frames at the end. At ratio 1 the coarse step is 13.
int32_t KivStretch::findJoin() const noexcept
{
    if (overlap < 1)
        return 0;

    const int32_t R = (int32_t) ((float) searchLength * ratio);
    const int32_t c = std::max (1, (int32_t) (ratio * 13.0f));
    const float* ref = fadedReference.data();
    const float* cand = candidate.data();

    int32_t best = 0;
    float bestScore = 0.0f;
    for (int32_t k = 0; k < 2 * R; k += c)
    {
        float score = 0.0f;
        for (int32_t j = 0; j < overlap; j += c)
            score += ref[j] * cand[k + j];
        if (k == 0 || score > bestScore)
        {
            best = k;
            bestScore = score;
        }
    }

    const int32_t from = std::max (0, best - c);
    const int32_t to = std::min (2 * R, best + c);
    int32_t fine = best;
    // The fine pass sums with another stride, so its scores can't be compared with the coarse one;
    // any makes its first score replace bestScore.
    bool any = false;
    for (int32_t k = from; k < to; ++k)
    {
        float score = 0.0f;
        for (int32_t j = 0; j < overlap; j += 3)
            score += ref[j] * cand[k + j];
        if (! any || score > bestScore)
        {
            fine = k;
            bestScore = score;
            any = true;
        }
    }
    return fine / 2;
}

void KivStretch::runIntelligentCycle (float stretchFactor, float pitchStep) noexcept
{
    if (refreshCounter % 32 == 0)
    {
        refreshIntelligentSizes (pitchStep);
        if (first)
        {
            first = false;
            const double remembered = provider.readPosition;
            read (reference.data(), overlap, pitchStep);
            // Rewinds the reader so that candidate starts at the same source frame as reference;
            // otherwise the first search would begin an overlap too late.
            provider.position = provider.readPosition = (double) (float) remembered;
            read (candidate.data(), window, pitchStep);
        }
    }
    ++refreshCounter;
    if (refreshCounter >= 1 << 30)
        refreshCounter -= 1 << 30; // a multiple of 32: the refresh rhythm is kept

    const float s = usableStretch (stretchFactor);
    const int32_t ov = overlap;

    for (int32_t j = 0; j < ov; ++j)
    {
        const float f = 1.0f - (float) j / (float) ov;
        fadedReference[(size_t) (2 * j)] = reference[(size_t) (2 * j)] * f;
        fadedReference[(size_t) (2 * j + 1)] = reference[(size_t) (2 * j + 1)] * f;
    }

    int32_t offset = findJoin();
    // Keeps the whole segment, read from offset on, inside the window.
    offset = offset < window - segment ? offset : window - segment;
    offset = offset > 0 ? offset : 0;

    float* out = outputBuffer.data();
    const float* cand = candidate.data() + 2 * offset;
    for (int32_t j = 0; j < ov; ++j)
    {
        const float f = (float) j / (float) ov;
        out[2 * j] = reference[(size_t) (2 * j)] * (1.0f - f) + cand[2 * j] * f;
        out[2 * j + 1] = reference[(size_t) (2 * j + 1)] * (1.0f - f) + cand[2 * j + 1] * f;
    }
    const int32_t straight = segment - 2 * ov;
    if (straight > 0)
        std::memcpy (out + 2 * ov, cand + 2 * ov, sizeof (float) * (size_t) (2 * straight));
    // The last ov frames are held back as the reference the next cycle fades out of. With segment
    // 2754 and overlap 661, 661 blended and 1432 straight frames make 2093.
    const int32_t emitted = segment - ov;

    // Has to happen before candidate is shifted below, because cand points into it.
    std::memcpy (reference.data(), cand + 2 * (segment - ov), sizeof (float) * (size_t) (2 * ov));

    // How far the source moves on for the frames emitted: 2093 frames at s = 0.5 advance it by
    // 1047. At 0 the window stays put and the sound is held.
    int32_t a = stretchFactor > 0.0f ? (int32_t) ((float) (segment - ov) * s + 0.5f) : 0;
    a = a < window ? a : window;
    float* c = candidate.data();
    std::memmove (c, c + 2 * a, sizeof (float) * (size_t) (2 * (window - a)));
    read (c + 2 * (window - a), a, pitchStep);

    outputCount = 2 * emitted;
    readIndex = 0;
}

// Passes the stretch factor on without the 0 to 2 limit of modes 1 and 2; a true result makes
// resample set ended.
bool KivStretch::grainFrame (float* left, float* right, float stretchFactor, float step) noexcept
{
    return grainEngine.runFrame (left, right, stretchFactor, step);
}
