// A colour theme file's bytes through the theme reader. What it reads must
// write back to a text that reads the same colours.

#include "FuzzSupport.h"
#include "ui/panels/ColourThemeFile.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = kivfuzz::writeInput (data, size, "input.kivsamplercolor");
    const auto colours = ColourThemeFile::read (file);

    if (colours)
    {
        const auto again = ColourThemeFile::fromText (ColourThemeFile::toText (*colours));
        KIV_FUZZ_CHECK (again.has_value() && *again == *colours);
    }
    return 0;
}
