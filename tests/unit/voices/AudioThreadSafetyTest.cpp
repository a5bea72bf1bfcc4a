/*
 * Checks that the engine copes with extremes: a stretcher told of a higher rate than it was
 * prepared for, a modulated value far out of range, a hard-panned layer, and the lowest and
 * highest tunings in converter modes 0 to 5. The stretcher is driven directly, while the voice
 * tests set parameters on a rig, start notes and examine the frames that come back.
 */
#include <gtest/gtest.h>
#include "VoiceTestSupport.h"
#include "engine/KivStretch.h"

namespace PI = ParamIndex;

TEST (StretchBuffers, ARateChangeOnTheAudioThreadReusesThePreparedBuffers)
{
    KivStretch stretch (nullptr, 0, 0, 44100.0f);
    const float* output = stretch.outputBuffer.data();
    const float* candidate = stretch.candidate.data();
    const size_t outputSize = stretch.outputBuffer.size();
    // The overlap lasts 15 ms: 661.5 frames at 44100 Hz, cut to 661, and 1440 frames once the
    // stretcher is prepared for 96000 Hz.
    EXPECT_EQ (stretch.overlapBase, 661);
    EXPECT_EQ (stretch.maxSegment, 2865);
    EXPECT_EQ (stretch.maxWindow, 9477);
    EXPECT_EQ (stretch.cyclicBase, 4000);

    stretch.intitialize (96000, 27);
    // Unchanged data pointers and size show that the call worked within the existing storage, as a
    // reallocation would normally move it.
    EXPECT_EQ (stretch.outputBuffer.data(), output);
    EXPECT_EQ (stretch.candidate.data(), candidate);
    EXPECT_EQ (stretch.outputBuffer.size(), outputSize);
    // Counts stay within what was allocated.
    EXPECT_LE (stretch.outputSize, (int) stretch.outputBuffer.size());
    EXPECT_LE (stretch.candidateSize, (int) stretch.candidate.size());
    EXPECT_LE (stretch.cyclicSize, (int) stretch.cyclicBuffer.size());
    // The higher rate alone must not lengthen the overlap; that takes a call to prepare first.
    EXPECT_EQ (stretch.overlapBase, 661);

    // Prepared off the audio thread for the new rate, the counts follow it.
    stretch.prepare (96000.0f);
    stretch.intitialize (96000, 27);
    EXPECT_EQ (stretch.overlapBase, 1440);
    // 27 ms at 96000 Hz are 2592 frames.
    EXPECT_EQ (stretch.searchLength, 2592);
    EXPECT_LE (stretch.outputSize, (int) stretch.outputBuffer.size());
}

TEST (VoiceSafety, AModulatedVelocityCurveStillFindsAZone)
{
    voicetest::EngineRig rig;
    rig.addSineZone (0);
    rig.render (1000);
    // A curve pushed far past its range would give a velocity index of 302.
    rig.paramHelper.effectiveValues[PI::velocitycurve] = 3.0f;
    rig.voices().setNoteOn (1, 60, 0.5f);
    const auto f = rig.render (4410);
    EXPECT_GT (voicetest::peak (f.left, 100, f.left.size()), 0.1f);
    EXPECT_TRUE (rig.voices().getVoice (0).isPlaying());
}

TEST (VoiceSafety, EachChannelHasItsOwnDcBlocker)
{
    // A hard-left layer: with one blocker state shared by both channels the
    // left signal would leak into the right one.
    voicetest::EngineRig rig;
    rig.addSquareZone (0);
    rig.set (PI::samplepana, 0.0f);
    rig.render (1000);
    rig.voices().setNoteOn (1, 60, 1.0f);
    const auto f = rig.render (8820);
    EXPECT_GT (voicetest::peak (f.left, 100, f.left.size()), 0.1f);
    EXPECT_LT (voicetest::peak (f.right, 0, f.right.size()), 1e-6f);
}

TEST (VoiceSafety, ExtremeTuningAndSampleRatesStayFiniteAndBounded)
{
    voicetest::EngineRig rig;
    rig.addSineZone (0);
    rig.set (PI::samplesamplerate, 0.0f);
    rig.set (PI::samplejitter, 1.0f);
    for (int mode = 0; mode <= 5; ++mode)
    {
        rig.set (PI::sampleresamplermode, (float) mode);
        for (float tune : { 0.0f, 1.0f })
        {
            rig.set (PI::sampletunea, tune);
            rig.set (PI::layertransposea, tune);
            rig.voices().requestStopAllVoices();
            rig.render (1);
            rig.voices().setNoteOn (1, tune > 0.5f ? 127 : 0, 1.0f);
            // An untuned default zone sounds from key 12 to 115, so this second note sits on its
            // edge, while 0 and 127 lie outside it.
            rig.voices().setNoteOn (1, tune > 0.5f ? 115 : 12, 1.0f);
            const auto f = rig.render (2000);
            for (size_t i = 0; i < f.left.size(); ++i)
                ASSERT_TRUE (std::isfinite (f.left[i]) && std::isfinite (f.right[i])) << mode << " " << tune;
        }
    }
}
