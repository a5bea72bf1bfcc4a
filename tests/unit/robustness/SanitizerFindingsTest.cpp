// Undefined behaviour the sanitizer builds and the fuzzers found in our own
// code. In a plain build these tests only check the results; the sanitizer
// build (scripts/sanitizers.sh) reports the faults themselves.

#include "RobustnessSupport.h"
#include "core/KivCore.h"
#include "engine/SynthEngine.h"
#include "samples/SfzImporter.h"
#include <set>

// Each voice's noise seed was computed in signed 32-bit arithmetic that
// overflows for every voice index (reported by the sanitizer build whenever
// an engine is built). The seeds must still differ from voice to voice.
TEST (SanitizerFindings, VoicesHaveSeedsOfTheirOwn)
{
    KivCore core;
    auto& voices = core.synthEngine->getVoiceController();
    std::set<int32_t> seeds;

    for (int index = 0; index < 8; ++index)
    {
        EXPECT_NE (voices.getVoice (index).random.seed, 0) << index;
        seeds.insert (voices.getVoice (index).random.seed);
    }

    EXPECT_EQ (seeds.size(), 8u);
}

// An empty SFZ file was searched for NUL bytes through a null data pointer.
TEST (SanitizerFindings, AnEmptySfzFileIsRefused)
{
    const juce::TemporaryFile temp (".sfz");
    ASSERT_TRUE (temp.getFile().create());

    SfzImporter importer;
    SfzParseResult parsed;
    const auto result = importer.parseFile (temp.getFile(), 0, parsed);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (parsed.regions.isEmpty());
}
