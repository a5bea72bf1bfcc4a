// Faults the fuzzers found in the sample file reader, held by tests.

#include "RobustnessSupport.h"
#include "unit/samples/SampleTestSupport.h"

using namespace robustness;

namespace
{
struct Reader
{
    sampletest::Engine engine;
    SampleDataContainer store;
    KivSampleLoader loader { store, &engine.paramHelper };

    MappedSample* load (const juce::File& file)
    {
        auto* m = store.addNewMapping (0);
        loader.loadSample (file.getFullPathName(), m, false, true);
        return m;
    }
};
} // namespace

// A "smpl" chunk of a few bytes that claims to be 150 MB long and to hold
// 2^32 - 1 loops made the framework's reader build millions of loop entries
// (minutes and gigabytes for a file of 300 bytes). Metadata chunks that run
// past the end of the file are refused; audio data cut short is still read
// as far as it goes, and honest loops still load.
TEST (SampleReaderFindings, MetadataChunksLongerThanTheFileAreRefused)
{
    sampletest::TempFolder tmp;

    struct Case
    {
        const char* name;
        juce::MemoryBlock image;
        bool loads;
        int frames, loopStart, loopEnd;
    };

    auto truncatedData = wavImage ({}, 64);
    truncatedData.setSize (truncatedData.getSize() - 40);

    std::vector<Case> cases;
    cases.push_back ({ "forged smpl length", wavImage ({ { "smpl", smplBody (0xffffffffu, 8, 40), 0x0900003cu } }, 64, true), false, 0, 0, 0 });
    cases.push_back ({ "forged LIST before data", wavImage ({ { "LIST", juce::MemoryBlock ("INFO", 4), 0x7ffffff0u } }), false, 0, 0, 0 });
    cases.push_back ({ "honest smpl", wavImage ({ { "smpl", smplBody (1, 8, 40) } }), true, 64, 8, 40 });
    cases.push_back ({ "honest smpl claiming more loops than it holds", wavImage ({ { "smpl", smplBody (1000, 8, 40) } }), true, 64, 8, 40 });
    cases.push_back ({ "audio data cut short", truncatedData, true, 54, 0, 53 });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = tmp.file ("case.wav");
        sampletest::writeBytes (file, c.image.getData(), c.image.getSize());

        const auto outcome = runInChild ([&]
        {
            Reader reader;
            auto* m = reader.load (file);

            if (! c.loads)
                return m->length == 0 && m->statusText == KivSampleLoader::invalidFormatText;

            return m->length == c.frames && m->loopstartsample == c.loopStart && m->loopendsample == c.loopEnd;
        });

        EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
    }
}
