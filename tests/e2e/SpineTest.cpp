/*
 * Checks the plug-in's basic contract with a host: identity, parameter list and texts, audio
 * pass-through, saved state, and stable output over block sizes and rates. Some tests read the
 * text report of a --list run through run.value, run.params and run.records; others render audio
 * and inspect the samples. What passes from one host run to the next goes through files in dir.
 */
#include "e2e/KivPluginTest.h"

using SpineTest = KivPluginTest;

TEST_F (SpineTest, IdentityAndParameters)
{
    const auto run = host ({ "--list" });
    ASSERT_TRUE (run.succeeded()) << run.output;
    EXPECT_EQ (run.value ("name"), "KIV Sampler");
    EXPECT_EQ (run.value ("vendor"), "KIV-Vemora");
    EXPECT_TRUE (run.value ("uniqueId").startsWith ("1749380145"));
    EXPECT_EQ (run.value ("pluginVersion"), "263428");
    EXPECT_EQ (run.value ("vstVersion"), "2400");
    EXPECT_EQ (run.value ("isSynth"), "1");
    EXPECT_EQ (run.value ("numInputs"), "2");
    EXPECT_EQ (run.value ("numOutputs"), "2");
    EXPECT_EQ (run.value ("acceptsMidi"), "1");
    EXPECT_EQ (run.value ("producesMidi"), "0");

    const auto params = run.params();
    // Fatal, because the fixed indexes below would otherwise read past the end of a shorter list.
    ASSERT_EQ (params.size(), 246u);
    EXPECT_EQ (params[0].name, "modulation");
    EXPECT_EQ (params[1].name, "Main Volume");
    EXPECT_FLOAT_EQ (params[1].value, 0.5f);
    EXPECT_EQ (params[1].text, "+0.00 dB");
    // Step 4 on a scale of 0 to 11, which is why the text reads 4.00.
    EXPECT_NEAR (params[4].value, 4.0f / 11.0f, 1e-6f);
    EXPECT_EQ (params[4].text, "4.00");
    // The top of the cutoff scale: 83 semitones above 880 Hz is about 106.3 kHz.
    EXPECT_EQ (params[7].text, "106.3 kHz");
    EXPECT_EQ (params[25].text, "5.40 Hz");
    EXPECT_TRUE (params[69].automatable);
    EXPECT_FALSE (params[107].automatable);
    EXPECT_FALSE (params[237].automatable);
    int automatable = 0;
    for (const auto& p : params)
        automatable += p.automatable ? 1 : 0;
    EXPECT_EQ (automatable, 198);

    const auto programs = run.records ("program");
    ASSERT_EQ (programs.size(), 1u);
    EXPECT_TRUE (programs[0].contains ("default"));
}

TEST_F (SpineTest, ParameterSetThroughTheHostReadsBack)
{
    const auto run = host ({ "--set", "7=0.5", "--set", "1=0.25", "--list" });
    ASSERT_TRUE (run.succeeded()) << run.output;
    const auto params = run.params();
    ASSERT_EQ (params.size(), 246u);
    EXPECT_FLOAT_EQ (params[7].value, 0.5f);
    // Half of 140 semitones is 70, 13 above the 880 Hz step at 57: 880 * 2^(13/12) is about 1865
    // Hz.
    EXPECT_EQ (params[7].text, "1.9 kHz");
    // The volume text fits a square law around the default of 0.5: (0.25 / 0.5)^2 is a gain of
    // 0.25, or -12.04 dB.
    EXPECT_EQ (run.params()[1].text, "-12.04 dB");
}

TEST_F (SpineTest, SilenceWithoutInputAndInputPassedThrough)
{
    const auto silent = renderAudio ({ "--seconds", "0.5" }, "silent.wav");
    ASSERT_EQ (silent.getNumChannels(), 2);
    EXPECT_LT (silent.getMagnitude (0, silent.getNumSamples()), 1e-4f);

    // One second of 440 Hz at amplitude 0.5, with the channels one radian apart in phase but equal
    // in level.
    juce::AudioBuffer<float> tone (2, 44100);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i,
                            0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f + (float) ch));
    const auto in = dir.getChildFile ("in.wav");
    ASSERT_TRUE (KivhostRunner::writeWav (in, tone, 44100.0));
    const auto out = renderAudio ({ "--in", in.getFullPathName() }, "through.wav");
    // No --seconds is given here, so the render must take its length from the input file.
    ASSERT_EQ (out.getNumSamples(), tone.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (KivhostRunner::rms (out, 22050, 22050) / KivhostRunner::rms (tone, 22050, 22050), 1.0, 0.01);
}

TEST_F (SpineTest, StateSavesAndRestores)
{
    const auto chunk = dir.getChildFile ("state.bin");
    // 0.25 differs from the default of 1.0, so reading it back in the second run proves that it
    // came from the file.
    ASSERT_TRUE (host ({ "--set", "7=0.25", "--save-state", chunk.getFullPathName() }).succeeded());
    const auto run = host ({ "--load-state", chunk.getFullPathName(), "--list" });
    ASSERT_TRUE (run.succeeded()) << run.output;
    EXPECT_FLOAT_EQ (run.params()[7].value, 0.25f);

    const auto junk = dir.getChildFile ("junk.bin");
    junk.replaceWithText ("definitely not a chunk");
    // An unreadable chunk must neither fail the run nor disturb the parameters: number 7 keeps its
    // default of 1.0.
    const auto bad = host ({ "--load-state", junk.getFullPathName(), "--list" });
    ASSERT_TRUE (bad.succeeded()) << bad.output;
    EXPECT_FLOAT_EQ (bad.params()[7].value, 1.0f);
}

TEST_F (SpineTest, BlockSizesAndRates)
{
    // A block of 1 puts each event on a block boundary. With 4096 at 44100 Hz the release, at
    // sample 4410, falls inside the second block.
    for (const char* block : { "1", "64", "4096" })
        for (const char* rate : { "44100", "96000" })
        {
            const auto audio = renderAudio ({ "--rate", rate, "--block", block, "--seconds", "0.2", "--note", "60:100:0:0.1" },
                                            juce::String ("b") + block + "r" + rate + ".wav");
            ASSERT_GT (audio.getNumSamples(), 0);
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
        }
}
