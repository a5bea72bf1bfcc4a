// Code paths where a careless form is undefined behaviour: integer overflow,
// a null data pointer. In a plain build these tests check the results; the
// sanitizer build (scripts/sanitizers.sh) also reports the behaviour itself.

#include "RobustnessSupport.h"
#include "core/processor/KivCore.h"
#include "engine/SynthEngine.h"
#include "samples/SfzImporter.h"
#include <set>

// Each voice's noise seed is computed without signed 32-bit overflow, and
// the seeds differ from voice to voice.
TEST (UndefinedBehaviour, VoicesHaveSeedsOfTheirOwn)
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

// An empty SFZ file is refused without searching a null data pointer for NUL
// bytes.
TEST (UndefinedBehaviour, AnEmptySfzFileIsRefused)
{
    const juce::TemporaryFile temp (".sfz");
    ASSERT_TRUE (temp.getFile().create());

    SfzImporter importer;
    SfzParseResult parsed;
    const auto result = importer.parseFile (temp.getFile(), 0, parsed);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (parsed.regions.isEmpty());
}
