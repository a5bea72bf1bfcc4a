/*
 * Measures a stereo echo by sending an impulse through it and finding where the repeats peak, and
 * checks filters, LFO and buffers by reading internal state. The engine is handed its settings
 * with each process() call and runs two delay lines, one per channel, from one smoothed time. That
 * time starts from 0 after construction and after a rate change, so tests of echo position first
 * run silence until it has arrived. Other tests drive a single line without the engine, or change
 * the rate in mid-use and check what is left in the buffers.
 */
#include <gtest/gtest.h>
#include "engine/dsp/DelayEngine.h"
#include "unit/effects/EffectsTestSupport.h"

namespace
{
// Lets the time smoother reach its target: about 15 time constants.
void settle (DelayEngine& delay, const DelayEngine::Settings& s, int frames = 40000)
{
    for (int n = 0; n < frames; ++n)
    {
        float l = 0.0f, r = 0.0f;
        delay.process (l, r, s);
    }
}

// The output of both channels by frame: index 0 is the frame of the impulse, so the index of a
// peak is the echo time in samples.
struct Response
{
    std::vector<float> left, right;
};

Response impulseResponse (DelayEngine& delay, const DelayEngine::Settings& s, int frames, float amplitude = 0.1f)
{
    // Nothing is reset here, so the engine keeps the smoothed time and line contents it arrives
    // with; call settle() first. The default amplitude of 0.1 stays well below the limit of 1 that
    // the lines put on what they store.
    Response out { std::vector<float> ((size_t) frames), std::vector<float> ((size_t) frames) };
    for (int n = 0; n < frames; ++n)
    {
        float l = n == 0 ? amplitude : 0.0f, r = l;
        delay.process (l, r, s);
        out.left[(size_t) n] = l;
        out.right[(size_t) n] = r;
    }
    return out;
}
} // namespace

TEST (Delay, LineLengthIsFourSecondsPlusOne)
{
    // Four seconds are 4 * 44100 = 176400 samples. The extra one makes length - 1 the full four
    // seconds, and time 1 without modulation reaches half of that.
    EXPECT_EQ (DelayFx::lengthForRate (44100.0f), 176401);
    EXPECT_EQ (DelayFx::lengthForRate (96000.0f), 384001);
    DelayEngine delay (96000.0f);
    EXPECT_EQ (delay.leftLine.getLength(), 384001);
    EXPECT_EQ (delay.rightLine.getLength(), 384001);
}

TEST (Delay, DefaultsEchoAfterAQuarterSecondHalvingEachRepeat)
{
    // Defaults: wet 0.5, free time 0.5^3 + 0.005 = 0.13 (0.26 s), feedback 0.5,
    // time spread 0.5, no spread, no depth, Low open, High at its lowest.
    const DelayEngine::Settings s;
    for (float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (rate);
        DelayEngine delay (rate);
        settle (delay, s, (int) (rate * 1.0f));
        // At 44.1 kHz this is 0.13 * 176400 * 0.5 = 11466 frames, at 96 kHz 24960, so the echo
        // time in seconds does not depend on the rate.
        const int period = (int) std::lround (0.13 * (DelayFx::lengthForRate (rate) - 1) * 0.5);
        EXPECT_NEAR (period, 0.26 * rate, 1.0);

        const auto resp = impulseResponse (delay, s, period * 5);
        EXPECT_NEAR (resp.left[0], 0.05f, 1e-6f); // the dry half

        // The time smoother settles within a few 1e-4 of its target (the
        // one-pole's float resolution), and each pass through the feedback
        // low-pass moves the peak by about a sample.
        double previous = 0.0;
        for (int k = 1; k <= 4; ++k)
        {
            SCOPED_TRACE (k);
            // Half a period on either side keeps the windows of neighbouring repeats apart and
            // leaves the dry impulse at frame 0 out of the first one.
            const int from = period * k - period / 2, to = period * k + period / 2;
            const double tolerance = 2.0 * k + 3e-4 * period * k;
            EXPECT_NEAR (EffectsTest::peakIndex (resp.left, from, to), period * k, tolerance);
            EXPECT_NEAR (EffectsTest::peakIndex (resp.right, from, to), period * k, tolerance);

            // The area of the repeat itself; the DC part's slow undershoot
            // that follows it is left out.
            double area = 0.0;
            // The low-pass spreads each repeat over more samples, so the peak height alone would
            // not show the feedback gain. The first sum is the wet half of 0.1; each later one is
            // about half the one before.
            for (int i = from; i < to; ++i)
                area += std::max (0.0f, resp.left[(size_t) i]);
            if (k == 1)
                EXPECT_NEAR (area, 0.05, 0.005);
            else
                EXPECT_NEAR (area / previous, 0.55, 0.08);
            previous = area;
        }
    }
}

struct SyncedCase
{
    float bpm;
    float factor;   // row factor of the tempo-synced table
    double seconds; // expected echo time
};

class DelaySynced : public ::testing::TestWithParam<SyncedCase>
{};

TEST_P (DelaySynced, EchoFollowsTheTempo)
{
    const auto c = GetParam();
    DelayEngine::Settings s;
    // Time 1 stands for two seconds, so factor / bpm is half the echo time: 45 / 120 = 0.375 gives
    // 0.75 s. At 60 bpm, 240 / 60 = 4 is cut to 1, hence 2 s.
    s.time = std::min (1.0f, c.factor / c.bpm);
    DelayEngine delay (44100.0f);
    settle (delay, s, 60000);
    const int expected = (int) std::lround (c.seconds * 44100.0);
    const auto resp = impulseResponse (delay, s, expected + expected / 2);
    // The search starts at 1 to skip the dry impulse, and the response ends before the second
    // repeat at twice the expected time.
    EXPECT_NEAR (EffectsTest::peakIndex (resp.left, 1, (int) resp.left.size()), expected, 3 + 3e-4 * expected);
}

INSTANTIATE_TEST_SUITE_P (Tempi, DelaySynced,
                          ::testing::Values (SyncedCase { 120.0f, 45.0f, 0.75 }, // "1/4D" at 120 bpm
                                             SyncedCase { 120.0f, 30.0f, 0.5 },  // "1/4"
                                             SyncedCase { 120.0f, 7.5f, 0.125 }, // "1/16"
                                             SyncedCase { 90.0f, 30.0f, 2.0 / 3.0 }, SyncedCase { 150.0f, 30.0f, 0.4 },
                                             SyncedCase { 60.0f, 240.0f, 2.0 })); // limited to 2 s

TEST (Delay, TimeChangesGlideWithTheSmoother)
{
    DelayEngine::Settings s;
    s.time = 0.25f;
    DelayEngine delay (44100.0f);
    float l = 0.0f, r = 0.0f;
    delay.process (l, r, s);
    // The smoother starts from 0 after construction and moves by 1/2001 of
    // the distance per frame.
    EXPECT_NEAR (delay.timeSmoother.state, 0.25f / 2001.0f, 1e-7f);
    // With the frame above this makes 2001 frames, one time constant, so the state has covered 1 -
    // 1/e of the way: about 0.158 of 0.25.
    settle (delay, s, 2000);
    EXPECT_NEAR (delay.timeSmoother.state, 0.25f * (1.0f - std::exp (-1.0f)), 0.002f);
}

// The expected left echo time as a share of the right one. It falls evenly on both sides of 0.5: a
// spread of 0.25 gives 0.75, and either end gives 0.5.
struct SpreadCase
{
    float timeSpread;
    double leftFactor;
};

class DelayTimeSpread : public ::testing::TestWithParam<SpreadCase>
{};

TEST_P (DelayTimeSpread, ShortensOnlyTheLeftLine)
{
    const auto c = GetParam();
    DelayEngine::Settings s;
    s.time = 0.2f;
    s.timeSpread = c.timeSpread;
    DelayEngine delay (44100.0f);
    settle (delay, s);
    const int full = (int) std::lround (0.2 * 176400 * 0.5);
    const auto resp = impulseResponse (delay, s, full + 1000);
    // At a factor of 0.5 the second left repeat also falls inside this window, but feedback has
    // weakened it, so the first one remains the peak.
    EXPECT_NEAR (EffectsTest::peakIndex (resp.left, 1, full + 1000), full * c.leftFactor, 3 + 3e-4 * full);
    EXPECT_NEAR (EffectsTest::peakIndex (resp.right, 1, full + 1000), full, 3 + 3e-4 * full);
}

INSTANTIATE_TEST_SUITE_P (Spreads, DelayTimeSpread,
                          ::testing::Values (SpreadCase { 0.5f, 1.0 }, SpreadCase { 0.0f, 0.5 }, SpreadCase { 1.0f, 0.5 },
                                             SpreadCase { 0.25f, 0.75 }));

TEST (DelayFx, ReadsTheInputOfDFramesAgoInterpolated)
{
    DelayFx line;
    line.allocate (44100.0f);
    line.setUp (44100.0f);
    const float maxD = (float) (line.getLength() - 1);
    // Inverts D = time * (length - 1) / 2 to get a delay of 100.25 samples, which lies between two
    // stored frames.
    const float time = 100.25f * 2.0f / maxD;

    // The line is filled by hand so the read position shows directly.
    for (int n = 0; n < 300; ++n)
        line.buffer[(size_t) n] = (float) n;
    // The read position counts back from here: 300 - 100 = 200 and 300 - 101 = 199. As each cell
    // holds its own index, the result is 199.75.
    line.writePos = 300;
    const float v = line.process (0.0f, time, 0.0f, 1.0f, 0.0f);
    // D = 100.25: 0.75 of the frame 100 back and 0.25 of the one before it.
    EXPECT_NEAR (v, 0.75f * 200.0f + 0.25f * 199.0f, 0.01f);

    // Time 1 with no modulation reaches (length - 1) / 2 samples: two seconds.
    line.writePos = 100000;
    line.buffer[(size_t) (100000 - 88200)] = 1.0f;
    EXPECT_NEAR (line.process (0.0f, 1.0f, 0.0f, 1.0f, 0.0f), 1.0f, 1e-3f);
}

TEST (DelayFx, SoftClipperBoundsWhatIsWritten)
{
    // At a gain of 2 in either sign the loop would grow without end if nothing limited the stored
    // samples.
    for (float feedback : { 1.0f, 2.0f, -2.0f })
    {
        SCOPED_TRACE (feedback);
        DelayFx line;
        line.allocate (44100.0f);
        line.setUp (44100.0f);
        EffectsTest::Noise noise (20.0f);
        for (int n = 0; n < 100000; ++n)
        {
            line.process (noise.next(), 0.01f, 0.0f, 1.0f, feedback);
            // writePos already points at the next cell, so the sample just stored is one behind
            // it, or in the last cell when the position has wrapped to 0.
            ASSERT_LE (std::fabs (line.buffer[(size_t) (line.writePos == 0 ? line.getLength() - 1 : line.writePos - 1)]), 1.0f);
        }
    }
}

TEST (Delay, LowAtZeroSilencesTheRepeats)
{
    DelayEngine::Settings s;
    s.low = 0.0f;
    DelayEngine delay (44100.0f);
    settle (delay, s);
    const auto resp = impulseResponse (delay, s, 30000, 1.0f);
    EXPECT_EQ (delay.leftLine.lowPass.gainLP, 0.0f);
    // Only the DC part's denormal offset (about 2e-7) remains.
    for (int n = 1; n < 30000; ++n)
        ASSERT_LT (std::fabs (resp.left[(size_t) n]), 1e-6f) << n;
}

TEST (Delay, FeedbackFilterCoefficients)
{
    DelayFx line;
    line.allocate (44100.0f);
    line.setUp (44100.0f);
    // Open at construction: a = 0.5.
    EXPECT_FLOAT_EQ (line.lowPass.a, 0.5f);
    EXPECT_NEAR (line.lowPass.tuning, 1.0323f, 1e-6f);
    EXPECT_FLOAT_EQ (line.dcPart.hpPole, 0.999f);
    line.setLow (0.5f);
    // The coefficient follows Low in proportion: 0.5 * 0.5 = 0.25 at 44.1 kHz.
    EXPECT_FLOAT_EQ (line.lowPass.a, 0.25f);
    line.setHigh (1.0f);
    // The pole is 1 minus High, scaled by 44100 / rate, but High at 0 gives 0.999 and not 1.
    EXPECT_EQ (line.dcPart.hpPole, 0.0f);
    line.setHigh (0.0f);
    EXPECT_FLOAT_EQ (line.dcPart.hpPole, 0.999f);

    // At 96 kHz the ratio keeps the cutoffs in Hz.
    DelayFx fast;
    fast.allocate (96000.0f);
    fast.setUp (96000.0f);
    EXPECT_FLOAT_EQ (fast.lowPass.a, 0.5f * 44100.0f / 96000.0f);
}

TEST (Delay, RateChangeReappliesLowAndHigh)
{
    DelayEngine::Settings s;
    s.low = 0.0f;
    s.high = 0.5f;
    DelayEngine delay (44100.0f);
    settle (delay, s, 10);
    delay.setSampleRate (48000.0f);
    // The settings are the same as before the change, so the engine must apply them to the lines
    // again even though neither value moved. They reach it only through process(), hence the one
    // frame.
    settle (delay, s, 1);
    EXPECT_EQ (delay.leftLine.lowPass.gainLP, 0.0f);
    EXPECT_EQ (delay.rightLine.lowPass.gainLP, 0.0f);
    // 1 - 0.5 * 0.91875 = 0.540625.
    EXPECT_FLOAT_EQ (delay.leftLine.dcPart.hpPole, 1.0f - 0.5f * 44100.0f / 48000.0f);
}

TEST (Delay, RateChangeEmptiesTheLinesAndRestartsTheTime)
{
    DelayEngine::Settings s;
    DelayEngine delay (44100.0f);
    EffectsTest::Noise noise;
    for (int n = 0; n < 50000; ++n)
    {
        float l = noise.next(), r = noise.next();
        delay.process (l, r, s);
    }
    delay.setSampleRate (96000.0f);
    EXPECT_EQ (delay.timeSmoother.state, 0.0f);
    EXPECT_EQ (delay.leftLine.getLength(), 384001);
    for (int i = 0; i < delay.leftLine.getLength(); ++i)
        ASSERT_EQ (delay.leftLine.buffer[(size_t) i], 0.0f);
}

TEST (Delay, EveryRateChangeLeavesTheWholeBufferEmpty)
{
    // The lines empty only what was written since the last change: a line
    // filled at a high rate must not keep its tail for a later, longer length.
    DelayEngine::Settings s;
    s.time = 1.0f;
    s.feedback = 0.9f;
    DelayEngine delay (44100.0f);
    EffectsTest::Noise noise;
    for (const float rate : { 192000.0f, 44100.0f, 96000.0f, 96000.0f, 192000.0f })
    {
        delay.setSampleRate (rate);
        // Running past the length wraps the write position, so each cell in use has held noise
        // before the next rate change.
        for (int n = 0; n < delay.leftLine.getLength() + 1000; ++n)
        {
            float l = noise.next(), r = noise.next();
            delay.process (l, r, s);
        }
    }
    for (const float rate : { 48000.0f, 192000.0f })
    {
        delay.setSampleRate (rate);
        // The whole buffer is searched, not just getLength() cells: what lies beyond a short
        // length comes back into use at a higher rate.
        for (auto* line : { &delay.leftLine, &delay.rightLine })
            for (size_t i = 0; i < line->buffer.size(); ++i)
                ASSERT_EQ (line->buffer[i], 0.0f) << rate << " " << i;
    }
}

TEST (Delay, RateBeyondTheReservedRoomStaysInsideTheBuffers)
{
    DelayEngine delay (44100.0f);
    const auto room = delay.leftLine.buffer.size();
    delay.setSampleRate (400000.0f); // the audio-thread fallback
    EXPECT_EQ (delay.leftLine.buffer.size(), room);
    // 400 kHz would need 1600001 samples; the length is cut to the room there is instead.
    EXPECT_EQ (delay.leftLine.getLength(), (int) room);

    DelayEngine::Settings s;
    // The longest time with full, fast modulation swings the read position widely, which puts the
    // wrap at the buffer ends to the test.
    s.time = 1.0f;
    s.depth = 1.0f;
    s.rate = 25.0f;
    EffectsTest::Noise noise;
    for (int n = 0; n < 100000; ++n)
    {
        float l = noise.next(), r = noise.next();
        delay.process (l, r, s);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
    }

    delay.prepare (400000.0f);
    EXPECT_EQ (delay.leftLine.getLength(), DelayFx::lengthForRate (400000.0f));
}

TEST (Delay, WetZeroStandsStill)
{
    DelayEngine::Settings s;
    s.rate = 10.0f;
    DelayEngine delay (44100.0f);
    // Moves the phase and the write position off their starting values, so that standing still can
    // be told from a reset.
    settle (delay, s, 100);
    const float phase = delay.lfoPhase;
    const int writePos = delay.leftLine.writePos;
    s.wet = 0.0f;
    for (int n = 0; n < 100; ++n)
    {
        float l = 0.3f, r = 0.4f;
        delay.process (l, r, s);
        ASSERT_EQ (l, 0.3f);
        ASSERT_EQ (r, 0.4f);
    }
    // With Wet at 0 the engine passes the input through exactly and advances neither the LFO nor
    // the lines.
    EXPECT_EQ (delay.lfoPhase, phase);
    EXPECT_EQ (delay.leftLine.writePos, writePos);
}

TEST (Delay, LfoIsATriangleAndTheSpreadOffsetsTheRightLine)
{
    DelayEngine::Settings s;
    s.rate = 4.41f; // full cycle: 4 * 44100 / 4.41 = 40000 frames
    s.spread = 0.25f;
    DelayEngine delay (44100.0f);
    float lo = 0.0f, hi = 0.0f;
    // The phase moves by rate / sampleRate = 0.0001 per frame. One cycle covers a path of 4, so
    // 40000 frames touch both ends from any starting point.
    for (int n = 0; n < 40000; ++n)
    {
        float l = 0.0f, r = 0.0f;
        delay.process (l, r, s);
        lo = std::min (lo, delay.lfoPhase);
        hi = std::max (hi, delay.lfoPhase);
        ASSERT_LE (std::fabs (delay.lfoPhase2), 1.0f + 1e-3f);
        // A spread of 0.25 shifts the second phase by twice that, 0.5. The plain sum holds only
        // while rising and below 0.5, since past that the second phase has turned back at 1.
        if (delay.lfoDir > 0.0f && delay.lfoPhase < 0.4f)
            ASSERT_NEAR (delay.lfoPhase2, delay.lfoPhase + 0.5f, 1e-5f);
    }
    EXPECT_NEAR (lo, -1.0f, 1e-3f);
    EXPECT_NEAR (hi, 1.0f, 1e-3f);

    // A rate pushed below zero by modulation leaves the phase where it is.
    s.rate = -0.5f;
    const float phase = delay.lfoPhase;
    settle (delay, s, 1000);
    EXPECT_EQ (delay.lfoPhase, phase);
}
