/*
 * Checks the reverb mostly from the inside, by running process frame by frame and reading the
 * lines' indices, lengths and buffers, the modulators and the filters. Together the tests fix the
 * line lengths per rate, the dry and wet balance, how far back each line is read, the decay, and
 * what clear and a change of rate leave behind. Processing advances the write indices and
 * modulators, so tests that compare positions must note them before the call.
 */
#include <gtest/gtest.h>
#include "engine/dsp/KivReverb.h"
#include "unit/effects/EffectsTestSupport.h"

namespace
{
// Trial division up to the square root, kept separate from KivReverb::nextPrime so that the line
// lengths are not checked by the code that made them.
bool isPrime (int n)
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// The shaped defaults: amount 0.5^2, delay 0, size of 0.5, low 1.0, high 0.
KivReverb::Settings defaults()
{
    KivReverb::Settings s;
    s.wet = 0.25f;
    s.delay = 0.0f;
    // The constant is ln 20, so the exponential is the square root of 20, about 4.472, and the
    // size comes to 1 - 3.472 / 19, about 0.817.
    s.size = (std::exp (0.5f * 2.9957323f) - 1.0f) / -19.0f + 1.0f;
    s.low = 1.0f;
    s.high = 0.0f;
    return s;
}

// write - read, wrapped: how far back the line is read.
int distance (const KivReverb::Line& line, int writeBefore)
{
    // The write index must be taken before the frame was processed. With length 100, write 3 and
    // read 10 the difference -7 wraps to 93; equal indices mean a full length, not zero, since
    // that slot holds the oldest sample until it is overwritten.
    int d = writeBefore - line.readIndex;
    return d <= 0 ? d + line.length : d;
}
} // namespace

TEST (Reverb, LineLengthsAt44100)
{
    KivReverb reverb (44100.0f);
    // Only the first comb has the same length left and right. The other combs and all allpasses
    // differ between the channels, which makes the two tails differ.
    const int combL[] { 1973, 2111, 2297, 2467 };
    const int combR[] { 1973, 2129, 2281, 2503 };
    const int apL[] { 281, 307, 331, 353 };
    const int apR[] { 269, 293, 311, 337 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (reverb.combs[0][k].length, combL[k]) << k;
        EXPECT_EQ (reverb.combs[1][k].length, combR[k]) << k;
        EXPECT_EQ (reverb.allpasses[0][k].length, apL[k]) << k;
        EXPECT_EQ (reverb.allpasses[1][k].length, apR[k]) << k;
    }
    EXPECT_EQ (reverb.preDelay.length, 44101);
}

TEST (Reverb, EveryLineIsPrimeAtOtherRates)
{
    for (float rate : { 48000.0f, 96000.0f, 192000.0f })
    {
        SCOPED_TRACE (rate);
        KivReverb reverb (rate);
        EXPECT_TRUE (isPrime (reverb.preDelay.length));
        // The pre-delay line must hold at least one second at any of these rates.
        EXPECT_GE (reverb.preDelay.length, (int) rate);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_TRUE (isPrime (reverb.combs[ch][k].length));
                EXPECT_TRUE (isPrime (reverb.allpasses[ch][k].length));
            }
        // Scaling and rounding up to a prime must not bring the two channels to the same length,
        // as this pair starts out close together: 2111 and 2129 at 44.1 kHz.
        EXPECT_NE (reverb.combs[0][1].length, reverb.combs[1][1].length);
        EXPECT_NEAR (reverb.modulators[0][0].k, 5000.0f * rate / 44100.0f, 0.01f);
    }
}

TEST (Reverb, NextPrime)
{
    EXPECT_EQ (KivReverb::nextPrime (0), 2);
    EXPECT_EQ (KivReverb::nextPrime (1), 2);
    // The search starts at the number itself, so a prime is returned unchanged (1973) and other
    // values move up to the next one (1968 gives 1973).
    EXPECT_EQ (KivReverb::nextPrime (1968), 1973);
    EXPECT_EQ (KivReverb::nextPrime (1973), 1973);
    EXPECT_EQ (KivReverb::nextPrime (44100), 44101);
}

TEST (Reverb, DefaultsScaleTheDrySignalByThreeQuarters)
{
    KivReverb reverb (44100.0f);
    const auto s = defaults();
    for (int n = 0; n < 1000; ++n)
    {
        float l = 0.0f, r = 0.0f;
        reverb.process (l, r, s);
    }
    // On this first frame nothing of the impulse has come through the lines yet, so the output is
    // the dry part alone: 1 - 0.25 = 0.75 of the input.
    float l = 1.0f, r = -0.5f;
    reverb.process (l, r, s);
    EXPECT_NEAR (l, 0.75f, 1e-6f);
    EXPECT_NEAR (r, -0.375f, 1e-6f);

    // And the impulse comes back as a tail.
    std::vector<float> tail (44100);
    for (auto& t : tail)
    {
        float a = 0.0f, b = 0.0f;
        reverb.process (a, b, s);
        t = a;
    }
    EXPECT_GT (EffectsTest::absSum (tail, 0, 44100), 1.0);
    // The second half of the window must still hold energy, which shows that the combs feed back
    // rather than echo once.
    EXPECT_GT (EffectsTest::absSum (tail, 22050, 44100), 0.001);
}

TEST (Reverb, PreDelayReadsFromOneSampleToTheWholeLine)
{
    struct Case
    {
        float delay;
        int expected;
    };
    KivReverb reverb (44100.0f);
    const int n = reverb.preDelay.length;
    // With a length of 44101, delay 0 reads one sample back, delay 1 reads 44100 back, and 0.5
    // gives 44099 * 0.5 + 1 = 22050.5, cut to 22050.
    for (const Case c : { Case { 0.0f, 1 }, Case { 1.0f, n - 1 }, Case { 0.5f, (int) ((n - 2) * 0.5f + 1.0f) } })
    {
        SCOPED_TRACE (c.delay);
        auto s = defaults();
        s.delay = c.delay;
        // Over several frames the distance must stay the same, so read and write positions have to
        // advance together.
        for (int i = 0; i < 3; ++i)
        {
            const int write = reverb.preDelay.writeIndex;
            float l = 0.0f, r = 0.0f;
            reverb.process (l, r, s);
            EXPECT_EQ (distance (reverb.preDelay, write), c.expected);
        }
    }
}

TEST (Reverb, SizeZeroOnlyDelaysEachComb)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    s.size = 0.0f;
    // More frames than the longest modulator ramp allowed in the ramp test below, 44956, so the
    // read positions go through a good part of their swing.
    for (int frame = 0; frame < 60000; ++frame)
    {
        int writes[2][4];
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
                writes[ch][k] = reverb.combs[ch][k].writeIndex;
        float l = 0.0f, r = 0.0f;
        reverb.process (l, r, s);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 4; ++k)
            {
                const auto& comb = reverb.combs[ch][k];
                const int d = distance (comb, writes[ch][k]);
                ASSERT_GE (d, 1);
                // The modulation moves the read point by at most 1.4 percent of the line: for the
                // 1973 comb that is 0.014 * 1971 = 27.6, cut to 27, so at most 28 samples back.
                // The factor 1.0001 absorbs rounding.
                ASSERT_LE (d, 1 + (int) (0.014f * (comb.length - 2) * 1.0001f));
            }
    }
    // Without feedback nothing is written back beyond the input.
    for (int ch = 0; ch < 2; ++ch)
        for (auto& comb : reverb.combs[ch])
            for (int i = 0; i < comb.length; ++i)
                ASSERT_EQ (comb.buffer[(size_t) i], 0.0f);
}

TEST (Reverb, ModulatorRampsLastTheirRange)
{
    KivReverb reverb (44100.0f);
    const auto s = defaults();
    auto& m = reverb.modulators[0][0];
    int lastTurn = 0, turns = 0;
    float previousStep = 0.0f;
    for (int n = 1; n <= 400000; ++n)
    {
        float l = 0.0f, r = 0.0f;
        reverb.process (l, r, s);
        ASSERT_GE (m.phase, -1e-4f);
        ASSERT_LE (m.phase, 1.0f + 1e-4f);
        // A ramp ends when its step changes sign. The first change seen is only a starting point,
        // as previousStep began at 0, so intervals are checked from the second one on.
        if ((m.step > 0.0f) != (previousStep > 0.0f))
        {
            if (turns > 0)
            {
                // Each ramp lasts between 22188 and 44956 samples, with two samples allowed for
                // rounding. Even if all were of the longest kind, 400000 samples would hold eight
                // of them, which is where the final count comes from.
                EXPECT_GE (n - lastTurn, 22188 - 2);
                EXPECT_LE (n - lastTurn, 22188 + 22768 + 2);
            }
            lastTurn = n;
            ++turns;
        }
        previousStep = m.step;
    }
    EXPECT_GE (turns, 8);
}

TEST (Reverb, LowAtZeroHoldsTheFilterAndHighAtZeroPassesIt)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    s.low = 0.5f;
    EffectsTest::Noise noise;
    for (int n = 0; n < 1000; ++n)
    {
        float l = noise.next(), r = noise.next();
        reverb.process (l, r, s);
    }
    // High at 0 from the start: the high filter never leaves 0.
    EXPECT_EQ (reverb.highFilter.y2, 0.0f);

    s.low = 0.0f;
    float l = 0.0f, r = 0.0f;
    // One frame is needed for the new low value to reach the filter's gain. The held value is read
    // after it, since that frame is the one that switches the gain to 0.
    reverb.process (l, r, s);
    EXPECT_EQ (reverb.lowFilter.gain, 0.0f);
    const float held = reverb.lowFilter.y2;
    for (int n = 0; n < 1000; ++n)
    {
        float a = noise.next(), b = noise.next();
        reverb.process (a, b, s);
        // With a gain of 0 the filter state must not move at all, whatever the input, hence the
        // exact comparison.
        ASSERT_EQ (reverb.lowFilter.y2, held);
    }
}

TEST (Reverb, ClearEmptiesCombsAndAllpassesButNotThePreDelay)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    // The largest size gives the most feedback, so the combs are well filled before the clear.
    s.size = 1.0f;
    EffectsTest::Noise noise;
    for (int n = 0; n < 20000; ++n)
    {
        float l = noise.next(), r = noise.next();
        reverb.process (l, r, s);
    }
    reverb.clear();
    for (int ch = 0; ch < 2; ++ch)
    {
        for (auto& line : reverb.combs[ch])
        {
            EXPECT_EQ (line.apState, 0.0f);
            for (int i = 0; i < line.length; ++i)
                ASSERT_EQ (line.buffer[(size_t) i], 0.0f);
        }
        for (auto& line : reverb.allpasses[ch])
            for (int i = 0; i < line.length; ++i)
                ASSERT_EQ (line.buffer[(size_t) i], 0.0f);
    }
    double preDelayContent = 0.0;
    for (int i = 0; i < reverb.preDelay.length; ++i)
        preDelayContent += std::fabs (reverb.preDelay.buffer[(size_t) i]);
    // The pre-delay line keeps its recent input through a clear, so sound still queued there can
    // be read afterwards. Code that needs complete silence has to change the rate as well or let
    // the line run empty.
    EXPECT_GT (preDelayContent, 100.0);
}

TEST (Reverb, WetZeroStandsStill)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    s.wet = 0.0f;
    for (int n = 0; n < 100; ++n)
    {
        float l = 0.3f, r = 0.1f;
        reverb.process (l, r, s);
        ASSERT_EQ (l, 0.3f);
        ASSERT_EQ (r, 0.1f);
    }
    // With no wet part the whole reverb is skipped: neither the modulators nor the write positions
    // advance, and the input comes back bit for bit.
    EXPECT_EQ (reverb.modulators[0][0].phase, 0.0f);
    EXPECT_EQ (reverb.preDelay.writeIndex, 0);
}

TEST (Reverb, LargestSizeStaysBounded)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    s.size = 1.0f;
    s.wet = 1.0f;
    EffectsTest::Noise noise;
    float peak = 0.0f;
    for (int n = 0; n < 441000; ++n)
    {
        float l = noise.next(), r = noise.next();
        reverb.process (l, r, s);
        peak = std::max (peak, std::max (std::fabs (l), std::fabs (r)));
    }
    EXPECT_LT (peak, 50.0f);

    // After the input stops the tail dies away (slowly: the feedback is 0.98).
    auto windowPeak = [&] (int frames)
    {
        float p = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            float l = 0.0f, r = 0.0f;
            reverb.process (l, r, s);
            p = std::max (p, std::max (std::fabs (l), std::fabs (r)));
        }
        return p;
    };
    const float first = windowPeak (44100);
    // The result is dropped on purpose: this call only lets ten seconds pass.
    windowPeak (441000);
    const float later = windowPeak (44100);
    // Even the longest comb, 2503 samples, goes round about 194 times in 11 seconds, and 0.98 to
    // that power is about 0.02, well under the limit of a tenth.
    EXPECT_LT (later, first * 0.1f);
}

TEST (Reverb, SeededRendersRepeat)
{
    KivReverb a (44100.0f), b (44100.0f);
    // The modulators' ramp lengths vary, so two reverbs give identical samples only from the same
    // seed.
    a.seedModulators (777);
    b.seedModulators (777);
    const auto s = defaults();
    EffectsTest::Noise noise;
    for (int n = 0; n < 50000; ++n)
    {
        float x = noise.next();
        float la = x, ra = -x, lb = x, rb = -x;
        a.process (la, ra, s);
        b.process (lb, rb, s);
        ASSERT_EQ (la, lb);
        ASSERT_EQ (ra, rb);
    }
}

TEST (Reverb, RateChangeEmptiesEveryLine)
{
    KivReverb reverb (44100.0f);
    auto s = defaults();
    EffectsTest::Noise noise;
    for (int n = 0; n < 20000; ++n)
    {
        float l = noise.next(), r = noise.next();
        reverb.process (l, r, s);
    }
    reverb.setSampleRate (96000.0f);
    EXPECT_EQ (reverb.preDelay.length, KivReverb::preDelayLength (96000.0f));
    for (int i = 0; i < reverb.preDelay.length; ++i)
        ASSERT_EQ (reverb.preDelay.buffer[(size_t) i], 0.0f);
    // The filter's cached parameter goes back to -1, which matches none of the settings used here,
    // so the next frame has to compute the coefficient again for the new rate.
    EXPECT_EQ (reverb.lowFilter.cachedParam, -1.0f);
    EXPECT_FLOAT_EQ (reverb.lowFilter.ratio, 44100.0f / 96000.0f);
}

TEST (Reverb, RateBeyondTheReservedRoomStaysInsideTheBuffers)
{
    KivReverb reverb (44100.0f);
    const auto room = reverb.preDelay.buffer.size();
    reverb.setSampleRate (500000.0f); // the audio-thread fallback
    // setSampleRate must not reallocate, as it may run on the audio thread. Lines too long for the
    // reserved room therefore have to make do with what the buffer holds.
    EXPECT_EQ (reverb.preDelay.buffer.size(), room);
    auto s = defaults();
    s.delay = 1.0f;
    s.size = 1.0f;
    EffectsTest::Noise noise;
    for (int n = 0; n < 100000; ++n)
    {
        float l = noise.next(), r = noise.next();
        reverb.process (l, r, s);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
        ASSERT_LT (reverb.preDelay.readIndex, reverb.preDelay.length);
    }
    // prepare is the call that may grow the buffers, so after it the line has its full length for
    // this rate.
    reverb.prepare (500000.0f);
    EXPECT_EQ (reverb.preDelay.length, KivReverb::preDelayLength (500000.0f));
}

TEST (Reverb, EveryRateChangeLeavesEveryLineEmpty)
{
    // The lines are emptied only when written since the last change: a tail
    // written at a high rate must not stay beyond a later, shorter length.
    KivReverb reverb (44100.0f);
    auto s = defaults();
    EffectsTest::Noise noise;
    // The rates go up, down, up and then repeat, with noise written after each change, so old
    // tails lie at different depths in the buffers.
    for (const float rate : { 192000.0f, 44100.0f, 96000.0f, 96000.0f })
    {
        reverb.setSampleRate (rate);
        for (int n = 0; n < 30000; ++n)
        {
            float l = noise.next(), r = noise.next();
            reverb.process (l, r, s);
        }
    }
    // No frames run between these two changes, so the second one meets lines that have not been
    // written since the first.
    for (const float rate : { 48000.0f, 192000.0f })
    {
        reverb.setSampleRate (rate);
        std::vector<const KivReverb::Line*> lines { &reverb.preDelay };
        for (int ch = 0; ch < 2; ++ch)
        {
            for (auto& comb : reverb.combs[ch])
                lines.push_back (&comb);
            for (auto& ap : reverb.allpasses[ch])
                lines.push_back (&ap);
        }
        // Scans the whole allocated buffer, not just the length in use: a remainder beyond a short
        // length would be heard once a higher rate lengthens the line again.
        for (const auto* line : lines)
            for (size_t i = 0; i < line->buffer.size(); ++i)
                ASSERT_EQ (line->buffer[i], 0.0f) << rate << " " << i;
    }
}
