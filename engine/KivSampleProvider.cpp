/*
 * Prepares a reader for a note and works out its loop points; the per-frame reading is inline in
 * the header. setNoteOn bounds the readable length, picks the play mode and places the start and
 * end, then fills the first pair of loops. Two loops are held, the one being played and the next
 * one, and calculateSampleLoopMod moves the second into the first at a wrap or turn. A change of
 * loop also renews the crossfade length and, from it, the zone flags.
 */
#include "engine/KivSampleProvider.h"
#include "core/ParamLayout.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// Stands in for the modulation of a reader that has no parameters.
const RelaxedAtomic<float> noModulation[ParamIndex::count] {};
} // namespace

KivSampleProvider::KivSampleProvider (ParamHelper* ph, int layer, int voice) noexcept
    : layerOffset (ParamLayout::layerOffset (layer)), paramHelper (ph), voiceIndex (voice),
      effective (ph != nullptr ? ph->effectiveValues : noModulation)
{}

float KivSampleProvider::eff (int layerAIndex) const noexcept { return effective[layerAIndex + layerOffset]; }

void KivSampleProvider::updateCrossfadeLength() noexcept
{
    if (mapping->fadeinsamples == 0.0f)
    {
        crossfadeLength = 0.0f;
    }
    else
    {
        // The fade is a share of the shorter loop, so it fits both: 0.25 with loops of 1000 and
        // 400 frames gives 100.
        const float next = std::fabs (std::trunc (nextLoopEnd) - std::trunc (nextLoopStart));
        const float current = std::fabs (std::trunc (loopEnd) - std::trunc (loopStart));
        crossfadeLength = mapping->fadeinsamples * (next < current ? next : current);
    }
    // Must come last, because the crossfade flag depends on the length just set.
    refreshZoneFlags();
}

void KivSampleProvider::refreshZoneFlags() noexcept
{
    if (mapping == nullptr)
    {
        // The slot points into a zone's own playPositions, so it is dropped together with the
        // flags.
        zoneFlags = 0;
        positionSlot = nullptr;
        return;
    }
    const MappedSample& m = *mapping;
    uint32_t flags = 0;
    // A loop of length 0 gives a crossfade length of 0, which must not be divided by.
    if (m.loopenabled && m.fadeinsamples > 0.0f && crossfadeLength > 0.0f)
        flags |= zoneCrossfade;
    if (m.stereoinverse)
        flags |= zoneSwap;
    if (m.phaseinverse)
        flags |= zoneInvert;
    if (m.attack != 0.0f || m.release != 0.0f)
        flags |= zoneRamps;
    zoneFlags = flags;
}

void KivSampleProvider::setNoteOn (MappedSample* m, int level) noexcept
{
    mapping = m;
    // Stays true through the early returns below, so a note that cannot be set up reads as
    // silence.
    ended = true;
    // The slot depends on the zone and the voice alone: set once per note,
    // not at every run.
    positionSlot = m != nullptr && voiceIndex >= 0 && voiceIndex < numPositionSlots ? m->playPositions + voiceIndex : nullptr;
    if (m == nullptr || m->length <= 0 || m->sampleData == nullptr)
        return;

    // Interpolation reads up to frame length + 1: keep two frames of the
    // record's tail (its overlap floats) beyond the last frame played.
    const int64_t safeFrames = (int64_t) m->sampleData->audio.size() / 2 - 2;
    // A record of 2000 floats has 998 usable frames, so a zone length of 1000 is cut to 998. A
    // record too short for the two spare frames gives 0 and the note stays ended.
    length = (int64_t) m->length < safeFrames ? m->length : (int32_t) (safeFrames > 0 ? safeFrames : 0);
    lengthFrames = (double) length;
    if (length <= 0)
        return;

    invertedLoop = m->loopenabled && m->loopendsample < m->loopstartsample;
    reverse = m->reverse;
    reverseSign = reverse ? -1.0f : 1.0f;
    pingPong = m->loopenabled && m->pingpongloop;

    // These numbers are the cases of evaluateIndex and must stay in step with it. A reversed zone
    // with an inverted loop and no ping-pong gets 4 + 1 = 5.
    if (! m->loopenabled)
        playMode = reverse ? 1 : 0;
    else if (! pingPong)
        playMode = (invertedLoop ? 4 : 2) + (reverse ? 1 : 0);
    else if (! reverse)
        playMode = invertedLoop ? 7 : 6;
    else
        playMode = invertedLoop ? 9 : 8;

    audio = m->sampleData->getAudio();
    stepMultiplier = level > 0 ? (float) std::exp2 ((double) level) : 1.0f;

    const float s = (float) m->startsample;
    const float e = (float) m->endsample;
    const float span = e - s;
    const float ms = eff (ParamIndex::samplestarta);
    const float me = eff (ParamIndex::sampleenda);
    const float len = (float) length;

    // With a zone from 100 to 1100 and a modulation of 0.25, forward play starts at 350 and
    // reverse play at 850.
    float p = reverse ? e - span * ms : s + span * ms;
    if (p < 0.0f)
        p = 0.0f;
    else if (p > len)
        p = len;
    position = readPosition = p;

    startPosition = s + span * ms;
    const float end = reverse ? s + span * me : e - span * me;
    endPosition = end < 0.0f ? 0.0f : (end > len ? len : end);

    // The zone's own points go in as the next loop, and the call below makes them the current one.
    // The first pass therefore runs unmodulated, and modulation is heard from the first wrap or
    // turn.
    loopStart = nextLoopStart = (float) m->loopstartsample;
    loopEnd = nextLoopEnd = (float) m->loopendsample;
    calculateSampleLoopMod (false);
    updateCrossfadeLength();

    direction = 1.0f;
    position = (float) position;
    readPosition = (float) readPosition;
    ended = false;
    inLoop = false;
    if (voiceIndex >= 0 && voiceIndex < numPositionSlots)
        m->playPositions[voiceIndex] = (int) position;
}

void KivSampleProvider::calculateSampleLoopMod (bool swapped) noexcept
{
    loopStart = nextLoopStart;
    loopEnd = nextLoopEnd;

    const float ls = eff (ParamIndex::sampleloopstarta);
    const float le = eff (ParamIndex::sampleloopenda);
    const float a = (float) mapping->loopstartsample;
    const float b = (float) mapping->loopendsample;
    const float span = std::fabs (b - a);
    const float first = swapped ? b : a;
    const float second = swapped ? a : b;
    const float len = (float) length;
    const float tail = len - second;

    // Moves both ends alike. For a loop from 1000 to 3000 in 5000 frames, 0.5 shifts it by half
    // the tail, to 2000 and 4000; -0.5 shifts it by half the room before it, to 500 and 2500.
    const float off = std::trunc ((ls > 0.0f ? tail : first) * ls);
    float newFirst = first + off;
    newFirst = newFirst < 0.0f ? 0.0f : newFirst;
    newFirst = newFirst > len ? len : newFirst;

    // Moves the second point alone: up by a share of the tail, down by a share of the loop's span.
    // In the same loop 0.5 gives 4000 and -0.5 gives 2000.
    float newSecond = (le > 0.0f ? tail : span) * le + (second + off);
    newSecond = newSecond < 0.0f ? 0.0f : (newSecond > len ? len : newSecond);

    // A modulation of -1 can shrink the loop to nothing. It is kept one frame long, 999 to 1000
    // for instance, or 0 to 1 at the very start.
    if (newFirst == newSecond)
    {
        newFirst = newSecond - 1.0f;
        if (newFirst < 0.0f)
        {
            newFirst = 0.0f;
            newSecond = 1.0f;
        }
    }

    nextLoopStart = swapped ? newSecond : newFirst;
    nextLoopEnd = swapped ? newFirst : newSecond;
    updateCrossfadeLength();
}
