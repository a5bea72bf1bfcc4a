// A settings file's bytes as the file the settings holder finds when it
// starts: read, or moved aside when it isn't a settings document. Either way
// a value set then is kept and read back by the next holder.

#include "FuzzSupport.h"
#include "state/settings/KivProperties.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vemora/KIV-Sampler.xml");
    settings.getParentDirectory().createDirectory();
    settings.getSiblingFile (settings.getFileName() + ".broken").deleteFile();
    settings.deleteFile();
    if (size > 0)
        settings.replaceWithData (data, size);

    {
        KivProperties properties;
        properties.getOctave();
        properties.getFavorites (properties.kitsFavoritesFileName);
        properties.setProperty ("fuzzcheck", "kept");
    }

    {
        KivProperties again;
        KIV_FUZZ_CHECK (again.getProperty ("fuzzcheck", {}) == "kept");
    }

    // Each holder's settings object posts a change message when a value is
    // set, as the host's message loop would deliver it. Left in the queue,
    // one message an input would pile up (more allocations than frees in
    // every input), and libFuzzer would stop looking for leaks.
    kivfuzz::pumpMessages();
    return 0;
}
