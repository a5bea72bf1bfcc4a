#include "engine/KivGrainDistributor.h"

#include <cmath>
#include "samples/MappedSample.h"

namespace
{
// Bounds of a grain's pitch step. Far outside what any note asks for; they
// keep a broken spread or pitch from stalling a grain (step 0 or NaN) or
// from reading without end for one output frame.
constexpr float minStep = 1.0f / 65536.0f;
constexpr float maxStep = 4096.0f;

float orZero (float x) noexcept { return x == x ? x : 0.0f; }
} // namespace

KivGrainDistributor::KivGrainDistributor (int32_t seed) noexcept : random (seed)
{
    for (int i = 0; i < numGrains; ++i)
        grains[i].index = i;
}

void KivGrainDistributor::setNoteOn (MappedSample* m) noexcept
{
    mapping = m;
    startPending = burstPending = true;
    sampleCounter = 0;
    panSign = 1.0f;
    grainCount = 0;
    running = fresh = 0;
    offset = chunkFrames; // the first frame starts a chunk

    for (uint32_t& e : ends)
        e = 0;
    endFrames[0] = endFrames[1] = 0;
    for (auto& g : grains)
        g.reset();
    for (int32_t& b : buffered)
        b = 0;
}

bool KivGrainDistributor::startGrain (int index, float step, int32_t length, int32_t position, float pitchSpread,
                                      float positionSpread, float stereoSpread, float windowType, float direction,
                                      float randomOctave, int32_t windowStart) noexcept
{
    KivGrain& grain = grains[index];
    if (! grain.window.done)
        return false;

    grain.setSource (mapping);
    const int32_t R = grain.frames;

    if (randomOctave > 0.0f)
    {
        const float u = random.nextUnipolar();
        if (u > 1.0f - 0.8f * randomOctave)
            step *= 2.0f;
        if (u > 1.0f - 0.1f * randomOctave)
            step *= 2.0f;
    }

    // Four draws in this order, whatever the settings.
    const float rho1 = random.nextBipolar();
    const float rho2 = random.nextBipolar();
    const float u3 = random.nextUnipolar();
    const float u4 = random.nextUnipolar();

    float offset = orZero (rho1 * (positionSpread * positionSpread) * 88200.0f);
    offset = offset > -1.0e9f ? (offset < 1.0e9f ? offset : 1.0e9f) : -1.0e9f;
    int64_t p = (int64_t) offset + position;
    p = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
    p = p > 0 ? p : 0;

    float e = orZero (rho2 * (pitchSpread * pitchSpread)) + 1.0f;
    e = e > -126.0f ? (e < 126.0f ? e : 126.0f) : -126.0f;
    float pitched = step + step * 0.5f * (fastPow2 (e) - 2.0f);
    pitched = pitched >= minStep ? (pitched <= maxStep ? pitched : maxStep) : minStep;

    float sigma = u3 * stereoSpread * panSign + 0.5f;
    sigma = sigma > 0.0f ? (sigma < 1.0f ? sigma : 1.0f) : (sigma == sigma ? 0.0f : 0.5f);

    int32_t sourceFrames = length < R - 2 ? length : R - 2;
    sourceFrames = sourceFrames > 0 ? sourceFrames : 0;
    const double fit = std::trunc ((double) sourceFrames / (double) pitched);
    const int32_t n = fit < (double) (R - 2) ? (int32_t) fit : (R - 2 > 0 ? R - 2 : 0);

    grain.window.start (n, windowType, windowStart);

    const bool forward = ! (orZero (direction) > u4);
    int32_t start;
    if (forward)
    {
        const int64_t last = (int64_t) R - 1 - sourceFrames;
        start = (int32_t) (p < last ? p : last);
        start = start > 0 ? start : 0;
    }
    else
    {
        const int64_t latest = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
        start = (int32_t) (latest > sourceFrames + 1 ? latest : sourceFrames + 1);
    }

    grain.position = start;
    grain.step = pitched;
    grain.backward = ! forward;
    grain.index = index;
    grain.direction = forward ? 1 : -1;
    grain.gainLeft = 1.0f - sigma * sigma;
    grain.gainRight = 1.0f - (1.0f - sigma) * (1.0f - sigma);

    const KivGrainWindowMulti& w = grain.window;
    const uint32_t bit = 1u << index;
    Slot& slot = slots[index];
    slot.life = w.end - 1 - w.counter > 0 ? w.end - 1 - w.counter : 0;
    slot.counter = w.counter;
    slot.ownReads = 0;
    slot.failed = false;
    slot.fading = w.fadeLength != 0;
    slot.raising = w.mix < 1.0f && w.period > 0;
    slot.halfLength = w.halfLength;
    slot.windowLength = w.length;
    slot.inverseFade = w.inverseFade;
    slot.mix = w.mix;
    slot.oneMinusMix = 1.0f - w.mix;
    slot.phasePerFrame = w.phasePerFrame;
    slot.gainLeft = grain.gainLeft;
    slot.gainRight = grain.gainRight;
    // The slot's history, oldest first in the grain's direction.
    for (int k = 0; k < 5; ++k)
    {
        slot.line[2 * (4 - k * grain.direction)] = grain.history[2 * k];
        slot.line[2 * (4 - k * grain.direction) + 1] = grain.history[2 * k + 1];
    }
    slot.tap = slot.line + 8;
    fresh |= bit;

    running |= bit;
    sampleCounter = 0;
    startPending = false;
    ++grainCount;
    panSign = -panSign;
    return true;
}

void KivGrainDistributor::prepareFrame() noexcept
{
    // Every slot's buffer holds the frames of one chunk of the distributor's
    // clock: running grains render the next chunk at its first frame, a
    // grain started within a chunk renders the rest of it at once. Either
    // way the sums of the frames from here to the chunk's end are due again.
    bool due = false;
    if (offset == chunkFrames)
    {
        offset = 0;
        for (uint32_t r = running & ~fresh; r != 0; r &= r - 1)
            render (__builtin_ctz (r), 0);
        due = true;
    }
    if (fresh != 0)
    {
        for (uint32_t r = fresh; r != 0; r &= r - 1)
            render (__builtin_ctz (r), offset);
        fresh = 0;
        due = true;
    }

    // Windows that end now play nothing and free their slot.
    const uint32_t ending = ends[offset];
    if (ending != 0)
    {
        for (uint32_t e = ending; e != 0; e &= e - 1)
            grains[__builtin_ctz (e)].window.done = true;
        running &= ~ending;
        ends[offset] = 0;
        endFrames[offset >> 6] &= ~(uint64_t { 1 } << (offset & 63));
    }

    if (due)
        sumRunning (offset);
}

void KivGrainDistributor::render (int i, int from) noexcept
{
    Slot& slot = slots[i];
    const int32_t n = slot.life < chunkFrames - from ? slot.life : chunkFrames - from;
    slot.life -= n;
    if (slot.life == 0 && from + n < chunkFrames)
    {
        // From the frame the window ends in the slot adds nothing to the
        // chunk's sums.
        ends[from + n] |= 1u << i;
        endFrames[(from + n) >> 6] |= uint64_t { 1 } << ((from + n) & 63);
        for (int f = 2 * (from + n); f < rowFloats; ++f)
            rendered[i][f] = 0.0f;
    }
    if (n == 0)
        return;

    // The phase and the newest tap of every frame, refilling as the scalar
    // grain does; the grain's state is taken into locals for the loop.
    // Frames before `bufferedFrames` take their newest tap from `newest`, the
    // rest (all in the zone) from `positions`.
    alignas (32) float phases[chunkFrames];
    const float* newest[chunkFrames];
    alignas (32) int32_t positions[chunkFrames];
    int32_t played = 0, bufferedFrames = 0;
    KivGrain& g = grains[i];
    const float* const audio = g.audio;
    const float* tap = slot.tap;
    const int32_t startPosition = g.position;
    if (! slot.failed)
    {
        const int32_t frames = g.frames; // 0 without audio
        const int32_t direction = g.direction;
        const float step = g.step;
        int32_t position = g.position;
        float phase = g.phase;
        bool pending = g.sourcePending;
        int32_t count = buffered[i];
        float x = bufferPhase[i];
        float xStep = bufferStep[i];
        int32_t own = slot.ownReads;
        // Once the taps lie in the zone and a source frame can't give a full
        // buffer, the frames run in the tight loop below.
        const bool steady = step >= 1.0f / 128.0f;
        for (; played < n; ++played)
        {
            if (own == 5 && steady)
                break;
            if (count < 1)
            {
                // A refill: the output frames of the next source frame that
                // has any, at most bufferFrames of them (a step far below 1
                // finishes a source frame in the next refills, from the same
                // phase).
                bool filled = true;
                count = 0;
                for (;;)
                {
                    if (! pending)
                    {
                        if ((uint32_t) position >= (uint32_t) frames) // before the start or past the end
                        {
                            filled = false;
                            break;
                        }
                        if (own >= 4)
                        {
                            own = 5;
                            tap = audio + 2 * position;
                        }
                        else
                        {
                            ++own;
                            float* const to = slot.line + 2 * (4 + own * direction);
                            to[0] = audio[2 * position];
                            to[1] = audio[2 * position + 1];
                            tap = to;
                        }
                        pending = true;
                    }
                    if (phase <= 1.0f)
                    {
                        x = phase;
                        xStep = step;
                        do
                        {
                            ++count;
                            phase += step;
                        } while (phase <= 1.0f && count < KivGrain::bufferFrames);
                        if (phase <= 1.0f)
                            break;
                    }
                    phase -= 1.0f;
                    position += direction;
                    pending = false;
                    if (count > 0)
                        break;
                }
                if (! filled)
                {
                    slot.failed = true;
                    break;
                }
            }
            phases[played] = x;
            newest[played] = tap;
            x += xStep;
            --count;
        }

        bufferedFrames = played;
        if (played < n && ! slot.failed)
        {
            // The same frames without the buffer: a buffer is the frames of
            // one source frame, and its phases are the grain's own, so the
            // phase is stepped once per frame and the source frame finished
            // after its last one instead of at its refill. A buffer in play
            // has finished its source frame already: taken back.
            if (count > 0)
            {
                phase = x;
                position -= direction;
                pending = true;
            }
            // Where the zone's edge lies beyond the reach of the rest of the
            // chunk, no read needs its check: before a frame the phase
            // comes down to 1 at most, and a frame moves it on by step.
            const int32_t ahead = direction > 0 ? frames - 1 - position : position;
            if ((uint32_t) position < (uint32_t) frames && (! pending || phase <= 1.0f) &&
                (double) phase + (double) (n - played) * ((double) step + 1.0) + 2.0 < (double) ahead)
            {
                for (; played < n; ++played)
                {
                    while (! (phase <= 1.0f))
                    {
                        phase -= 1.0f;
                        position += direction;
                    }
                    phases[played] = phase;
                    positions[played] = position;
                    phase += step;
                }
                pending = phase <= 1.0f;
                if (! pending)
                {
                    phase -= 1.0f;
                    position += direction;
                }
            }
            for (; played < n; ++played)
            {
                if (! pending)
                {
                    bool filled = true;
                    for (;;)
                    {
                        if ((uint32_t) position >= (uint32_t) frames) // before the start or past the end
                        {
                            filled = false;
                            break;
                        }
                        if (phase <= 1.0f)
                            break;
                        phase -= 1.0f;
                        position += direction;
                    }
                    if (! filled)
                    {
                        slot.failed = true;
                        break;
                    }
                    pending = true;
                }
                phases[played] = phase;
                positions[played] = position;
                phase += step;
                if (! (phase <= 1.0f))
                {
                    phase -= 1.0f;
                    position += direction;
                    pending = false;
                }
            }
            tap = audio + 2 * (pending ? position : position - direction);
            count = 0;
            if (pending)
            {
                // Back to a buffer: the frames left of this source frame,
                // and the source frame finished.
                x = phase;
                xStep = step;
                do
                {
                    ++count;
                    phase += step;
                } while (phase <= 1.0f);
                phase -= 1.0f;
                position += direction;
                pending = false;
            }
        }
        g.position = position;
        g.phase = phase;
        g.sourcePending = pending;
        buffered[i] = count > 0 ? count : 0;
        bufferPhase[i] = x;
        bufferStep[i] = xStep;
        slot.ownReads = own;
        slot.tap = tap;
    }

    // The frames themselves: the window, the Lagrange weights, the taps.
    const std::ptrdiff_t back = 2 * g.direction;
    float* const out = rendered[i] + 2 * from;
    for (int part = 0; part < 2; ++part)
    {
        const int first = part == 0 ? 0 : bufferedFrames;
        const int count = part == 0 ? bufferedFrames : played - bufferedFrames;
        if (count <= 0)
            continue;
        Kernels::GrainFrames frames;
        frames.phases = phases + first;
        frames.newest = part == 0 ? newest : nullptr;
        frames.audio = audio;
        frames.positions = positions + first;
        frames.out = out + 2 * first;
        frames.frames = count;
        frames.back = (int) back;
        frames.counter = slot.counter + first;
        frames.halfLength = slot.halfLength;
        frames.windowLength = slot.windowLength;
        frames.fading = slot.fading;
        frames.raising = slot.raising;
        frames.inverseFade = slot.inverseFade;
        frames.mix = slot.mix;
        frames.oneMinusMix = slot.oneMinusMix;
        frames.phasePerFrame = slot.phasePerFrame;
        frames.gainLeft = slot.gainLeft;
        frames.gainRight = slot.gainRight;
        kernels->grainFrames (frames);
    }
    // Past the zone a grain plays nothing; adding 0 leaves every sum as it
    // is, since a sum started from 0 is never -0.
    for (int f = played; f < n; ++f)
        out[2 * f] = out[2 * f + 1] = 0.0f;
    slot.counter += n;

    if (g.position != startPosition && (uint32_t) g.index < (uint32_t) MappedSample::numTrackedVoices)
        g.mapping->playPositions[g.index] = g.position - g.direction;
    // The history the next grain in this slot starts from.
    for (int k = 0; k < 5; ++k)
    {
        g.history[2 * k] = tap[-k * back];
        g.history[2 * k + 1] = tap[-k * back + 1];
    }
}
