// An SFZ instrument file: parsed and checked as the importer does before it
// changes anything, then every region written into a zone whose sample was
// read, as the import's load step does.

#include "FuzzSupport.h"
#include "samples/KivSampleLoader.h"
#include "samples/SfzImporter.h"

namespace
{
// Sample files the input's regions can name: "s.wav" (stereo, looped) and
// "m.wav" (mono) next to the file, "sub/t.wav" in a folder below it.
void writeSamples()
{
    const auto folder = kivfuzz::scratch();
    kivfuzz::writeSample (folder.getChildFile ("s.wav"), 2, 200, true);
    kivfuzz::writeSample (folder.getChildFile ("m.wav"), 1, 200, false);
    kivfuzz::writeSample (folder.getChildFile ("sub/t.wav"), 2, 200, false);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    writeSamples();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static kivfuzz::ParameterRig rig;
    static const SfzImporter importer;

    const auto file = kivfuzz::writeInput (data, size, "input.sfz");
    SfzParseResult parsed;
    const auto result = importer.parseFile (file, 0, parsed);

    if (result.failed())
    {
        KIV_FUZZ_CHECK (result.getErrorMessage().isNotEmpty());
        return 0;
    }

    KIV_FUZZ_CHECK (parsed.regions.size() > 0 && parsed.regions.size() <= SfzImporter::maxRegions);

    SampleDataContainer store;
    KivSampleLoader loader (store, &rig.paramHelper);

    for (auto& region : parsed.regions)
    {
        KIV_FUZZ_CHECK (region.layer >= 0 && region.layer < SampleDataContainer::numLayers);

        auto* zone = store.addNewMapping (region.layer);
        SfzImporter::applyRegion (region, *zone);
        loader.loadSample (region.url, zone, false, true);
        SfzImporter::applyLoop (region, *zone);

        for (int key : { zone->lowkey, zone->highkey, zone->rootkey })
            KIV_FUZZ_CHECK (0 <= key && key <= 127);
        KIV_FUZZ_CHECK (zone->lowkey <= zone->highkey);

        if (zone->length > 0)
            for (int point : { zone->startsample, zone->endsample, zone->loopstartsample, zone->loopendsample })
                KIV_FUZZ_CHECK (0 <= point && point < zone->length);
    }

    return 0;
}
