/*
 * Produces a stereo reverb from a mono sum of the input. The signal passes through a pre-delay and
 * two tone filters into parallel combs with randomly wandering lengths, then through allpasses in
 * series per channel, and is crossfaded with the dry input. Buffers are reserved once for the
 * highest expected rate; a rate change only shortens or lengthens the part in use. The written
 * flag links process() to setSampleRate(), which skips emptying lines that were never played.
 */
#include "engine/dsp/KivReverb.h"
#include "core/ParamHelper.h"

#include <algorithm>
#include <cstdlib>

namespace
{
float validRate (float sampleRate) noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Factors per comb and channel: the two channels swap 1.008 and 1.0 so that
// no two lines of a comb have the same length.
float combFactor (int k, int channel) noexcept
{
    const bool longer = (k % 2 == 0) == (channel == 0);
    return longer ? 1.008f : 1.0f;
}

int linesLength (float ms, float factor, float sampleRate) noexcept
{
    // Example: 44.282448 ms * 1.008 at 44100 Hz is 1968.5 samples, cut to 1968 and raised to the
    // prime 1973. Prime lengths share no common factor, so the echoes of different lines rarely
    // coincide.
    const int sr = (int) validRate (sampleRate);
    return KivReverb::nextPrime ((int) (ms * factor * (float) sr / 1000.0f));
}

// A written line is emptied over the length that was in force, the only part
// process() writes; one never written holds only zeros.
void resetLine (KivReverb::Line& line, int wantedLength, bool written) noexcept
{
    if (written)
        std::fill (line.buffer.begin(), line.buffer.begin() + std::min (line.length, (int) line.buffer.size()), 0.0f);
    // Limited to the reserved room, so a rate change never allocates or indexes past the buffer;
    // at least 1 keeps the index wrap valid.
    line.length = std::max (1, std::min (wantedLength, (int) line.buffer.size()));
    line.readIndex = line.readIndex2 = line.writeIndex = 0;
    line.apState = 0.0f;
}

void reserve (KivReverb::Line& line, int length)
{
    // Room only grows. A line that is already large enough keeps its buffer and contents.
    if ((int) line.buffer.size() < length)
        freshZeros (line.buffer, (size_t) length);
}

int32_t seedFromRand() noexcept
{
    const int r = std::rand();
    return r == 0 ? 16807 : (int32_t) ((uint32_t) r * 16807u);
}
} // namespace

// Each time is about 1.08 times the one before, which spreads the comb resonances evenly on a
// logarithmic scale.
const float KivReverb::delayTimesMs[9] { 44.282448f, 47.82769f,  51.656765f, 55.79239f, 60.259113f,
                                         65.08344f,  70.294006f, 75.92172f,  82.0f };

int KivReverb::nextPrime (int n) noexcept
{
    // Returns n itself when it is prime, and 2 for anything below 2. Trial division up to the
    // square root is enough, since a larger factor implies a smaller one.
    for (int p = std::max (n, 2);; ++p)
    {
        bool prime = true;
        for (int d = 2; d * d <= p; ++d)
        {
            if (p % d == 0)
            {
                prime = false;
                break;
            }
        }
        if (prime)
            return p;
    }
}

int KivReverb::combLength (int k, int channel, float sampleRate) noexcept
{
    return linesLength (delayTimesMs[k], combFactor (k, channel), sampleRate);
}

int KivReverb::allpassLength (int j, int channel, float sampleRate) noexcept
{
    // j counts from 1, so callers pass their index plus one. The first left allpass uses 60.259 ms
    // * 0.105 = 6.33 ms, which at 44100 Hz is 279 samples, raised to 281.
    return linesLength (delayTimesMs[j + 3], channel == 0 ? 0.105f : 0.1f, sampleRate);
}

// One second, since the rate itself is the sample count.
int KivReverb::preDelayLength (float sampleRate) noexcept { return nextPrime ((int) validRate (sampleRate)); }

//==============================================================================
KivReverb::KivReverb (float sampleRate)
{
    for (auto& channel : modulators)
        for (auto& m : channel)
            m.random = ParkMiller (seedFromRand());

    for (auto& channel : allpasses)
        for (auto& line : channel)
            line.gain = 0.68f;

    prepare (sampleRate);
}

void KivReverb::allocate (float maxSampleRate)
{
    reserve (preDelay, preDelayLength (maxSampleRate));
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < numCombs; ++k)
            reserve (combs[ch][k], combLength (k, ch, maxSampleRate));
        for (int j = 0; j < numAllpasses; ++j)
            reserve (allpasses[ch][j], allpassLength (j + 1, ch, maxSampleRate));
    }
}

void KivReverb::prepare (float sampleRate)
{
    sampleRate = validRate (sampleRate);
    const float room = std::max (sampleRate, maxPreparedRate);
    // Rates up to maxPreparedRate are covered by the first call, so later calls allocate only for
    // a rate beyond all earlier ones.
    if (room > preparedRate)
    {
        allocate (room);
        preparedRate = room;
    }
    setSampleRate (sampleRate);
}

void KivReverb::setSampleRate (float sampleRate) noexcept
{
    sampleRate = validRate (sampleRate);

    resetLine (preDelay, preDelayLength (sampleRate), written);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int k = 0; k < numCombs; ++k)
        {
            resetLine (combs[ch][k], combLength (k, ch, sampleRate), written);

            auto& m = modulators[ch][k];
            // A phase of 0 makes the first processed sample choose a rising ramp, so the zero step
            // is never used.
            m.phase = m.step = m.smoothed = 0.0f;
            // The smoothing time scales with the rate: 5000 samples at 44100 Hz, about 113 ms at
            // any rate. c normalises the weights k and 1 to a sum of 1.
            m.k = 5000.0f * sampleRate / 44100.0f;
            m.c = 1.0f / (m.k + 1.0f);
        }
        for (int j = 0; j < numAllpasses; ++j)
            resetLine (allpasses[ch][j], allpassLength (j + 1, ch, sampleRate), written);
    }
    // Must follow the resets above, which read the flag to decide what to empty.
    written = false;

    const float ratio = std::min (1.0f, 44100.0f / sampleRate);
    for (auto* f : { &lowFilter, &highFilter })
    {
        *f = ToneFilter();
        f->ratio = ratio;
    }
}

void KivReverb::clear() noexcept
{
    // Only the comb and allpass memories are emptied. The pre-delay, tone filters, modulators and
    // write positions carry on as they were.
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& line : combs[ch])
        {
            std::fill (line.buffer.begin(), line.buffer.begin() + line.length, 0.0f);
            // The interpolation state is part of the comb's memory too; left
            // alone it would replay a sample of the old tail.
            line.apState = 0.0f;
        }
        for (auto& line : allpasses[ch])
            std::fill (line.buffer.begin(), line.buffer.begin() + line.length, 0.0f);
    }
}

void KivReverb::seedModulators (int32_t seed) noexcept
{
    for (auto& channel : modulators)
        for (auto& m : channel)
        {
            // The same seed gives the same modulation in every run. The next seed is computed
            // unsigned, so overflow wraps in a defined way.
            m.random = ParkMiller (seed);
            seed = (int32_t) ((uint32_t) seed * 16807u + 12345u);
        }
}

void KivReverb::process (float& left, float& right, const Settings& s) noexcept
{
    const float wet = clampf (s.wet, 0.0f, 1.0f);
    // Nothing advances at zero wet, so a tail is frozen and resumes when the amount rises again.
    if (wet == 0.0f)
        return;
    written = true;

    const float delay = clampf (s.delay, 0.0f, 1.0f);
    const float low = clampf (s.low, 0.0f, 0.99f);
    const float high = clampf (s.high, 0.0f, 0.99f);
    const float size = clampf (s.size, 0.0f, 1.0f);

    // Pre-delay.
    float v;
    {
        auto& line = preDelay;
        const int n = line.length;
        // The distance runs from 1 to n - 1. It may not be 0, because the slot at writeIndex is
        // overwritten only after the read and still holds the oldest sample. With n = 101 and
        // delay 0.5 it is 50.
        int read = line.writeIndex - (int) ((float) (n - 2) * delay + 1.0f);
        if (read < 0)
            read += n;
        line.readIndex = read;
        v = line.buffer[(size_t) read];
        line.buffer[(size_t) line.writeIndex] = (left + right) * 0.25f;
        if (++line.writeIndex >= n)
            line.writeIndex = 0;
    }

    // Tone: the comb input is the low-passed signal minus its high-passed part.
    const float y2 = lowFilter.process (v, low);
    const float z2 = highFilter.process (y2, high);
    const float h = y2 - z2;

    // Combs.
    const float fb = 0.98f * size;
    float sums[2] { 0.0f, 0.0f };
    for (int k = 0; k < numCombs; ++k)
    {
        // Every second comb is subtracted, so the combs' common low-frequency build-up partly
        // cancels in the sum.
        const float sign = (k % 2 == 0) ? 1.0f : -1.0f;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Random triangle: each ramp between 0 and 1 lasts 22188 to
            // 44955 samples, whatever the rate.
            auto& m = modulators[ch][k];
            if (m.phase >= 1.0f)
                m.step = -1.0f / (float) ((int) (m.random.nextUnipolar() * 22768.0f) + 22188);
            if (m.phase <= 0.0f)
                m.step = 1.0f / (float) ((int) (m.random.nextUnipolar() * 22768.0f) + 22188);
            m.phase += m.step;
            m.smoothed = (m.smoothed * m.k + m.phase) * m.c;

            auto& comb = combs[ch][k];
            const int cn = comb.length;
            // Drawn every sample, this adds fine noise to the slow ramp in the delay length.
            const float r = m.random.nextUnipolar();
            // The size sets both the comb's length and, through fb, its decay. With cn = 1973,
            // size 0.5 and a modulation sum of 0.5, d is 1971 * 0.497 + 1 = 980.59. The bracket
            // must stay within 0..1 so that the single wrap below is enough.
            const float d = (float) (cn - 2) * ((r * m.depth + m.smoothed) * 0.014f + fb) + 1.0f;
            const int i = (int) d;
            int read1 = comb.writeIndex - i;
            if (read1 < 0)
                read1 += cn;
            comb.readIndex = read1;
            comb.readIndex2 = read1 == 0 ? cn - 1 : read1 - 1;
            // For d = 980.59 the weight is 0.41.
            const float eta = 1.0f - (d - (float) i);

            // First-order allpass interpolation between two neighbouring samples. It leaves the
            // level of all frequencies alone, where linear interpolation would dull the highs a
            // little more on each trip round the loop.
            const float y = comb.buffer[(size_t) comb.readIndex] * eta + comb.buffer[(size_t) comb.readIndex2] -
                            eta * comb.apState;
            comb.apState = y;

            // fb is at most 0.98, so the recirculating signal decays even at full size.
            comb.buffer[(size_t) comb.writeIndex] = y * fb + h;
            if (++comb.writeIndex >= cn)
                comb.writeIndex = 0;

            sums[ch] += sign * y;
        }
    }

    // Allpasses.
    for (int ch = 0; ch < 2; ++ch)
    {
        float sum = sums[ch];
        for (auto& ap : allpasses[ch])
        {
            // The slot about to be overwritten is the oldest, so reading it first gives a delay of
            // the full line length.
            const float delayed = ap.buffer[(size_t) ap.writeIndex];
            const float w = sum + ap.gain * delayed;
            ap.buffer[(size_t) ap.writeIndex] = w;
            // Subtracting gain times the value just stored makes the response flat in level: the
            // stage smears echoes in time without colouring them.
            sum = delayed - ap.gain * w;
            if (++ap.writeIndex >= ap.length)
                ap.writeIndex = 0;
        }
        sums[ch] = sum;
    }

    left = sums[0] * wet + left * (1.0f - wet);
    right = sums[1] * wet + right * (1.0f - wet);
}

KivReverb::Settings KivReverb::Settings::fromParams (const ParamHelper& p) noexcept
{
    // Values are taken as they are; process() does the clamping.
    Settings s;
    s.wet = p.effectiveValues[ParamIndex::effectreverbamount];
    s.delay = p.effectiveValues[ParamIndex::effectreverbdelay];
    s.size = p.effectiveValues[ParamIndex::effectreverbsize];
    s.low = p.effectiveValues[ParamIndex::effectreverblow];
    s.high = p.effectiveValues[ParamIndex::effectreverbhigh];
    return s;
}
