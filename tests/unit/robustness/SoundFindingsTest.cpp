// State documents the fuzzers found whose restored sound played NaN and
// infinite samples into the host's mix. Both embed audio; the first holds
// floats up to 1.6e37, which the converter and filter arithmetic overflowed.
// Whatever a document holds, the instrument plays finite sound.

#include <gtest/gtest.h>
#include "core/processor/KivCore.h"
#include "core/KivText.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/KivSampleLoader.h"
#include "core/KivStateXml.h"
#include <cmath>

namespace
{
juce::File finding (const char* name)
{
    return juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings").getChildFile (name);
}

void waitForLoads (KivCore& core)
{
    for (int i = 0; i < 5000; ++i)
    {
        if (! core.stateTracker->isRestoring() && core.audioDataLoader->threadPool->getNumJobs() == 0 && ! core.isLoading())
            return;
        juce::Thread::sleep (2);
    }
    FAIL() << "the restore did not finish";
}

struct Played
{
    int nonFinite = 0;
    float peak = 0.0f;
};

// One second of keys across the keyboard, as the fuzzers and a host played it.
Played playOneSecond (KivCore& core)
{
    Played result;
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    for (int block = 0; block < 44100 / 256; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            for (int note : { 0, 36, 60, 64, 127 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), note);

        core.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = buffer.getSample (ch, i);
                if (std::isfinite (v))
                    result.peak = juce::jmax (result.peak, std::abs (v));
                else
                    ++result.nonFinite;
            }
    }
    return result;
}

struct Instrument
{
    Instrument()
    {
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        core = std::make_unique<KivCore>();
        core->properties->setSampleNotFoundWarningDialogEnabled (false);
        core->setRateAndBufferSizeDetails (44100.0, 256);
        core->prepareToPlay (44100.0, 256);
    }
    ~Instrument()
    {
        core.reset();
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }
    juce::String savedHome;
    juce::File home { juce::File::createTempFile ("kiv-sound-home") };
    std::unique_ptr<KivCore> core;
};
} // namespace

// The file as found holds stray bytes, which leave it no readable XML now.
// The framework's own decoding, which the fuzzer's find went through, read
// them as control characters and the document as a preset; that reading,
// written out again as valid text, loads. Either way it plays finite sound.
TEST (SoundFindings, PresetWithHugeEmbeddedValuesPlaysFinite)
{
    juce::MemoryBlock found;
    ASSERT_TRUE (finding ("preset-nonfinite-output.kivsmpl").loadFileAsData (found));
    juce::MemoryBlock padded (found);
    padded.append ("\0\0\0\0", 4); // the framework's decoder may look a few bytes past a bad one
    const auto asTheFrameworkReadIt = juce::String::createStringFromData (padded.getData(), (int) found.getSize());
    juce::MemoryBlock readable (asTheFrameworkReadIt.toRawUTF8(), asTheFrameworkReadIt.getNumBytesAsUTF8());

    for (const auto* bytes : { &found, &readable })
    {
        SCOPED_TRACE (bytes == &found ? "as found" : "as the framework read it");
        Instrument instrument;
        const auto preset = instrument.home.getChildFile ("found.kivsmpl");
        ASSERT_TRUE (preset.replaceWithData (bytes->getData(), bytes->getSize()));

        instrument.core->loadPresetByFile (preset, true);
        waitForLoads (*instrument.core);
        if (bytes == &readable)
            EXPECT_FALSE (instrument.core->stateTracker->getLastMessage().contains ("not loaded"))
                << instrument.core->stateTracker->getLastMessage();

        const auto played = playOneSecond (*instrument.core);
        EXPECT_EQ (played.nonFinite, 0);
        EXPECT_LT (played.peak, 1000.0f);
    }
}

TEST (SoundFindings, StateDocumentPlaysFinite)
{
    Instrument instrument;
    const auto text = KivText::readFile (finding ("state-document-nonfinite-output.xml"));
    ASSERT_TRUE (text.has_value());
    const auto xml = KivStateXml::parseText (*text);
    ASSERT_NE (xml, nullptr);

    instrument.core->setStateInformationFromXml (xml.get(), "found", instrument.home.getFullPathName());
    waitForLoads (*instrument.core);

    const auto played = playOneSecond (*instrument.core);
    EXPECT_EQ (played.nonFinite, 0);
    EXPECT_LT (played.peak, 1000.0f);
}

// Values a file, an embedded document or a bank may hold: what the store keeps.
TEST (SoundFindings, StoredValuesAreFiniteAndBounded)
{
    const std::pair<float, float> cases[] = {
        { 0.5f, 0.5f },
        { -1.0f, -1.0f },
        { 64.0f, 64.0f },
        { 1.6e37f, SampleData::maxMagnitude },
        { -1.0e10f, -SampleData::maxMagnitude },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ (SampleData::storable (in), expected) << in;
}
