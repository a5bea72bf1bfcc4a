// A favourite folder list file through the settings holder: read, saved and
// read again unchanged.

#include "FuzzSupport.h"
#include "state/settings/KivProperties.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static KivProperties properties;
    const juce::String name = properties.kitsFavoritesFileName;
    const auto file = juce::File (properties.getConfigurationDirectory()).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);

    auto entries = properties.getFavorites (name);
    for (auto& entry : entries)
        KIV_FUZZ_CHECK (! entry.containsAnyOf ("\r\n"));

    // The entries the browser uses (the non-empty ones) survive a save and
    // a read as they are. (A first entry starting with U+FEFF is written as
    // a UTF-8 byte-order mark, which the reader then skips.)
    properties.saveKitsFavorites (entries, name);
    auto again = properties.getFavorites (name);
    if (! entries.isEmpty() && entries[0].startsWithChar ((juce::juce_wchar) 0xfeff))
        entries.set (0, entries[0].substring (1));
    entries.removeEmptyStrings (false);
    again.removeEmptyStrings (false);
    KIV_FUZZ_CHECK (again == entries);
    return 0;
}
