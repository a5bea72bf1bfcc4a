/*
 * Drives a KivSampleProvider directly, one frame per call, over a zone whose sample values are
 * their own frame numbers, so each value read tells where the reader stood. Each test edits the
 * zone's fields first and then calls setNoteOn, which fixes the play mode and start position; the
 * resample calls after that each read a frame and advance by the step. The position lives in the
 * reader, so successive play calls continue where the last one stopped. The checks cover end and
 * loop points, crossfades, ramps, channel changes and the decimation stride. Where gain is the
 * subject, the audio is overwritten with ones so that the output is the gain itself.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/KivSampleProvider.h"
#include "samples/KivSampleLoader.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// A zone whose left channel holds the frame number and whose right channel
// holds its negative, so every frame read shows where the reader was.
struct RampZone
{
    explicit RampZone (int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            record.audio.push_back ((float) i);
            record.audio.push_back (-(float) i);
        }
        record.overlapSamples = KivSampleLoader::addOverlapSamples (&record.audio);
        record.samplerate = 44100.0f;
        // The zone points at this object's own record, so a copied RampZone would still read the
        // audio of the one it was copied from.
        zone.sampleData = &record;
        zone.length = frames;
        zone.startsample = 0;
        // The end point is a frame index, not a count: 200 frames give 199.
        zone.endsample = frames - 1;
    }

    // A start greater than the end is allowed and makes an inverted loop. Call this before
    // setNoteOn, as the tests do, so that the note starts with the loop in place.
    void loop (int start, int end, bool pingPong = false)
    {
        zone.loopenabled = true;
        zone.loopstartsample = start;
        zone.loopendsample = end;
        zone.pingpongloop = pingPong;
    }

    // Frames read, one per call, at step 1.
    std::vector<float> play (int calls, float step = 1.0f)
    {
        // Collects the left channel only and ignores the return value, so a run that goes past the
        // end of the zone continues with zeros instead of stopping.
        std::vector<float> v;
        for (int i = 0; i < calls; ++i)
        {
            float l = 0.0f, r = 0.0f;
            reader.resample (&l, &r, step);
            v.push_back (l);
        }
        return v;
    }

    SampleData record;
    MappedSample zone;
    KivSampleProvider reader { nullptr, 0, 0 };
};
} // namespace

TEST (SampleProvider, ForwardZoneEndsWhenTheAdvancedPositionReachesTheEnd)
{
    RampZone z (200);
    // The audio goes on past frame 99, so the stop comes from the end point and not from running
    // out of frames.
    z.zone.endsample = 99;
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 0);
    // 98 calls read frames 0 to 97 and leave the position at 98, one step short of the end.
    const auto v = z.play (98);
    EXPECT_EQ (v.front(), 0.0f);
    EXPECT_EQ (v.back(), 97.0f);
    EXPECT_FALSE (z.reader.ended);
    float l, r;
    EXPECT_TRUE (z.reader.resample (&l, &r, 1.0f)) << "the call that reads 98 advances to 99";
    EXPECT_EQ (l, 98.0f);
    EXPECT_TRUE (z.reader.resample (&l, &r, 1.0f));
    EXPECT_EQ (l, 0.0f) << "an ended reader writes silence";
}

TEST (SampleProvider, BackwardZonePlaysFromTheEndToTheStart)
{
    // Frame 60 is read first and frame 11 by the fiftieth call, whose advance reaches the start
    // point 10. As in the forward case, the frame at the final boundary is not itself read.
    RampZone z (100);
    z.zone.reverse = true;
    z.zone.startsample = 10;
    z.zone.endsample = 60;
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 1);
    const auto v = z.play (50);
    EXPECT_EQ (v[0], 60.0f);
    EXPECT_EQ (v[49], 11.0f);
    EXPECT_TRUE (z.reader.ended);
}

TEST (SampleProvider, ForwardLoopWrapsFromItsEndToItsStart)
{
    // Both loop points belong to the loop, so it is 100 frames long and the wrap point is 200, one
    // past the loop end. The first pass reads 0 to 199, and each later pass repeats 100 to 199.
    RampZone z (400);
    z.loop (100, 199);
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 2);
    const auto v = z.play (402);
    EXPECT_EQ (v[199], 199.0f);
    EXPECT_EQ (v[200], 100.0f);
    EXPECT_EQ (v[299], 199.0f);
    EXPECT_EQ (v[300], 100.0f);
    EXPECT_FALSE (z.reader.ended);
}

TEST (SampleProvider, FractionalStepsCarryTheOvershootAcrossTheWrap)
{
    RampZone z (400);
    z.loop (100, 199);
    z.reader.setNoteOn (&z.zone, 0);
    z.play (133, 1.5f); // 0, 1.5, ... 198
    float l, r;
    // At 199.5 the second neighbour is frame 200, not the loop start; mixing 199 with 100 would
    // give 149.5.
    z.reader.resample (&l, &r, 1.5f);
    EXPECT_FLOAT_EQ (l, 199.5f) << "between the last loop frame and the next";
    z.reader.resample (&l, &r, 1.5f);
    EXPECT_FLOAT_EQ (l, 101.0f) << "201 is 1 past the wrap point 200";
}

TEST (SampleProvider, BackwardLoopWrapsFromItsStartToItsEnd)
{
    // The note starts at the zone's last frame, outside the loop, and enters the loop from above.
    // Stepping below 100 lands on 199, so a pass takes 100 calls.
    RampZone z (400);
    z.loop (100, 199);
    z.zone.reverse = true;
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 3);
    const auto v = z.play (600);
    // From 399 down to 100, then 199 again.
    EXPECT_EQ (v[0], 399.0f);
    EXPECT_EQ (v[299], 100.0f);
    EXPECT_EQ (v[300], 199.0f);
    EXPECT_EQ (v[399], 100.0f);
    EXPECT_EQ (v[400], 199.0f);
}

TEST (SampleProvider, InvertedLoopPlaysBackwardsAndJumpsBackToItsStart)
{
    // The reader runs forwards from 0 until it meets the loop start at 300, then turns and stays
    // backwards. A pass from 300 down to 200 reads 101 frames, hence the jump between calls 400
    // and 401.
    RampZone z (400);
    z.loop (300, 200);
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 4);
    const auto v = z.play (600);
    EXPECT_EQ (v[300], 300.0f);
    EXPECT_EQ (v[301], 299.0f);
    EXPECT_EQ (v[400], 200.0f);
    // Stepping from 200 to 199 reaches the jump point with no overshoot:
    // back to 300.
    EXPECT_EQ (v[401], 300.0f);
    EXPECT_EQ (v[402], 299.0f);
}

TEST (SampleProvider, PingPongTurnsAtTheLoopPointsWithoutJumps)
{
    RampZone z (400);
    z.loop (100, 199, true);
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 6);
    const auto v = z.play (800);
    // A difference of exactly one everywhere rules out both a jump and a turning frame read twice.
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_EQ (std::fabs (v[i] - v[i - 1]), 1.0f) << i;
    EXPECT_EQ (v[199], 199.0f);
    EXPECT_EQ (v[200], 198.0f) << "turned at the loop end";
    float lowest = 1e9f, highest = -1e9f;
    // By call 300 the lead-in is over. A full swing takes 198 calls, 99 each way, so the remaining
    // 500 meet both turning points.
    for (size_t i = 300; i < v.size(); ++i)
    {
        lowest = std::min (lowest, v[i]);
        highest = std::max (highest, v[i]);
    }
    EXPECT_EQ (lowest, 100.0f);
    EXPECT_EQ (highest, 199.0f);
}

TEST (SampleProvider, ReversedPingPongStartsAtTheEndMovingBackwards)
{
    RampZone z (400);
    z.loop (100, 199, true);
    z.zone.reverse = true;
    z.reader.setNoteOn (&z.zone, 0);
    EXPECT_EQ (z.reader.playMode, 8);
    const auto v = z.play (700);
    EXPECT_EQ (v[0], 399.0f);
    EXPECT_EQ (v[1], 398.0f);
    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_EQ (std::fabs (v[i] - v[i - 1]), 1.0f) << i;
    float lowest = 1e9f;
    for (size_t i = 300; i < v.size(); ++i)
        lowest = std::min (lowest, v[i]);
    // The bound leaves room for one frame below the loop start at the turn.
    EXPECT_GE (lowest, 99.0f);
}

TEST (SampleProvider, PlayModesCoverEveryLoopCombination)
{
    struct Case
    {
        bool loop, reverse, inverted, pingPong;
        int mode;
    };
    // Without a loop only the direction counts, so the second row gives 1 although its other flags
    // are set. With a loop the mode starts at 2, reverse adds 1 and inversion adds 2. Ping-pong
    // starts at 6 and swaps those weights: inversion adds 1 and reverse adds 2.
    const Case cases[] {
        { false, false, false, false, 0 }, { false, true, true, true, 1 },  { true, false, false, false, 2 },
        { true, true, false, false, 3 },   { true, false, true, false, 4 }, { true, true, true, false, 5 },
        { true, false, false, true, 6 },   { true, false, true, true, 7 },  { true, true, false, true, 8 },
        { true, true, true, true, 9 },
    };
    for (const auto& c : cases)
    {
        RampZone z (400);
        z.zone.loopenabled = c.loop;
        z.zone.reverse = c.reverse;
        z.zone.pingpongloop = c.pingPong;
        z.zone.loopstartsample = c.inverted ? 300 : 100;
        z.zone.loopendsample = c.inverted ? 100 : 300;
        z.reader.setNoteOn (&z.zone, 0);
        EXPECT_EQ (z.reader.playMode, c.mode);
        // Every mode keeps its reads inside the audio for a long run.
        for (float x : z.play (3000, 1.7f))
        {
            // Zero is also what the two unlooped modes deliver once they have ended, which happens
            // long before 3000 calls at this step.
            EXPECT_GE (x, 0.0f);
            EXPECT_LE (x, 400.0f);
        }
    }
}

TEST (SampleProvider, CrossfadeBlendsTowardsTheFramesBeforeTheLoopStart)
{
    RampZone z (400);
    z.loop (100, 199);
    z.zone.fadeinsamples = 0.5f;
    z.reader.setNoteOn (&z.zone, 0);
    // The setting is a fraction of the distance between the loop points: 0.5 * (199 - 100) = 49.5.
    EXPECT_FLOAT_EQ (z.reader.crossfadeLength, 49.5f);
    const auto v = z.play (260);
    // Far from the end: untouched.
    EXPECT_EQ (v[120], 120.0f);
    // At the last loop frame the blend is almost entirely the frame just
    // before the loop start (99), so the wrap to 100 is smooth.
    EXPECT_NEAR (v[199], 99.0f, 2.5f);
    EXPECT_EQ (v[200], 100.0f);
    // Half-way into the crossfade region the weight is about one half.
    // At 174 the next position is 26 frames from the wrap point: blend with
    // frame 74, 26 frames before the loop start.
    const float w = (49.5f - 26.0f) / 49.5f;
    // The weight is 23.5 / 49.5, about 0.475, which puts the expected value near 126.5.
    EXPECT_NEAR (v[174], w * 74.0f + (1.0f - w) * 174.0f, 0.01f);
}

TEST (SampleProvider, ZeroLengthLoopWithCrossfadeStaysFinite)
{
    // Equal loop points make the crossfade length 1.0 * 0 = 0, so a weight formed by dividing by
    // that length would not be finite.
    RampZone z (400);
    z.loop (150, 150);
    z.zone.fadeinsamples = 1.0f;
    z.reader.setNoteOn (&z.zone, 0);
    for (float x : z.play (1000))
        EXPECT_TRUE (std::isfinite (x));
}

TEST (SampleProvider, ChannelSwapAndPolarityTogetherGiveNegatedSwappedFrames)
{
    RampZone z (100);
    z.zone.stereoinverse = true;
    z.zone.phaseinverse = true;
    z.reader.setNoteOn (&z.zone, 0);
    // Ten calls read frames 0 to 9, so the next read is frame 10, which is stored as (10, -10).
    z.play (10);
    float l, r;
    z.reader.resample (&l, &r, 1.0f);
    EXPECT_EQ (l, 10.0f) << "-(right) = -(-10)";
    EXPECT_EQ (r, -10.0f);
}

// The zone can be edited while a note plays. The reader works out what a
// frame needs at the start of every block run, so an edit is heard from the
// next run on, and taking it back is heard too.
TEST (SampleProvider, ZoneEditsDuringANoteAreHeardFromTheNextBlockRun)
{
    struct Case
    {
        const char* name;
        bool swap, invert;
        float expectedLeft, expectedRight;
    };
    const Case cases[] {
        { "channel swap", true, false, -10.0f, 10.0f },
        { "polarity", false, true, -10.0f, 10.0f },
        { "both", true, true, 10.0f, -10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RampZone z (100);
        z.reader.setNoteOn (&z.zone, 0);
        z.play (10);
        z.zone.stereoinverse = c.swap;
        z.zone.phaseinverse = c.invert;
        // Stands for the start of a block run: the reader takes over the edited flags here.
        z.reader.refreshZoneFlags();
        float l, r;
        z.reader.resample (&l, &r, 1.0f);
        EXPECT_EQ (l, c.expectedLeft);
        EXPECT_EQ (r, c.expectedRight);

        // With both flags cleared, the next frame, 11, must come out as stored.
        z.zone.stereoinverse = z.zone.phaseinverse = false;
        z.reader.refreshZoneFlags();
        z.reader.resample (&l, &r, 1.0f);
        EXPECT_EQ (l, 11.0f);
        EXPECT_EQ (r, -11.0f);
    }

    // Ramps set mid-note apply from where the note is.
    RampZone z (1001);
    for (auto& x : z.record.audio)
        x = 1.0f;
    z.zone.endsample = 1000;
    z.reader.setNoteOn (&z.zone, 0);
    z.play (50);
    z.zone.attack = 0.1f;
    z.reader.refreshZoneFlags();
    // The attack lasts 0.1 * 1000 = 100 frames counted from the zone start, so frame 50 is at half
    // gain. A ramp counted from the moment of the edit would give 0 here.
    EXPECT_NEAR (z.play (1)[0], 0.5f, 1e-6f);
}

TEST (SampleProvider, ZoneRampsRiseAndFallLinearly)
{
    RampZone z (1001);
    // Replace the audio by a constant so the ramp shows alone.
    for (size_t i = 0; i < z.record.audio.size(); ++i)
        z.record.audio[i] = 1.0f;
    z.zone.endsample = 1000;
    z.zone.attack = 0.1f;
    z.zone.release = 0.2f;
    z.reader.setNoteOn (&z.zone, 0);
    // The attack covers frames 0 to 100. The release covers the last 200 frames before 1000, so
    // frame 900 gives 100 / 200 and frame 999 gives 1 / 200.
    const auto v = z.play (1000);
    EXPECT_EQ (v[0], 0.0f);
    EXPECT_NEAR (v[50], 0.5f, 1e-6f);
    EXPECT_EQ (v[100], 1.0f);
    EXPECT_EQ (v[800], 1.0f);
    EXPECT_NEAR (v[900], 0.5f, 1e-6f);
    EXPECT_NEAR (v[999], 0.005f, 1e-6f);
}

TEST (SampleProvider, PanGainsScaleTheChannels)
{
    RampZone z (100);
    // A pan of 0.25 leaves the left channel at full gain and halves the right one.
    z.zone.setPan (0.25f);
    z.reader.setNoteOn (&z.zone, 0);
    z.play (10);
    float l, r;
    z.reader.resample (&l, &r, 1.0f);
    EXPECT_EQ (l, 10.0f);
    EXPECT_EQ (r, -5.0f);
}

TEST (SampleProvider, ZoneWithoutAudioEndsAtOnce)
{
    MappedSample empty;
    KivSampleProvider reader (nullptr, 0, 0);
    reader.setNoteOn (&empty, 0);
    // Starting from 1 shows that the zeros are written by the call and are not left over.
    float l = 1.0f, r = 1.0f;
    EXPECT_TRUE (reader.resample (&l, &r, 1.0f));
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
}

TEST (SampleProvider, PlayPositionsAreShownForTheFirstFiveVoicesOnly)
{
    RampZone z (100);
    // The third argument is the voice index. Index 4 is the last of the five that are shown.
    KivSampleProvider shown (nullptr, 0, 4), hidden (nullptr, 0, 7);
    shown.setNoteOn (&z.zone, 0);
    hidden.setNoteOn (&z.zone, 0);
    float l, r;
    for (int i = 0; i < 20; ++i)
    {
        shown.resample (&l, &r, 1.0f);
        hidden.resample (&l, &r, 1.0f);
    }
    // The position shown is the frame that the twentieth call read, not the 20 it advanced to.
    EXPECT_EQ (z.zone.playPositions[4], 19);
}

TEST (SampleProvider, DecimationLevelMultipliesTheStride)
{
    RampZone z (400);
    // Level 2 means a stride of 2 to the power 2, so a step of 1 moves 4 frames and the fifth call
    // reads frame 16.
    z.reader.setNoteOn (&z.zone, 2);
    const auto v = z.play (5);
    EXPECT_EQ (v[4], 16.0f);
}
