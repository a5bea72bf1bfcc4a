// The sample browser's favourite folder lists. The holder does not look into
// the entries; the browser builds and parses them.
#include "state/settings/KivProperties.h"
#include "core/KivFileWriter.h"
#include "core/KivText.h"

juce::StringArray KivProperties::getFavorites (const juce::String& fileName)
{
    const auto file = juce::File (getConfigurationDirectory()).getChildFile (fileName);
    juce::StringArray entries;

    if (! file.existsAsFile())
        return entries;

    // Every CR and every LF ends an entry, so a CR LF pair yields an empty
    // entry between two others; the browser skips empty entries.
    // A list is a few lines; anything larger is not one of ours.
    const auto text = KivText::readFile (file, 16 * 1024 * 1024).value_or (juce::String());
    if (text.isEmpty())
        return entries;

    int start = 0;
    for (int i = 0; i < text.length(); ++i)
    {
        const auto c = text[i];
        if (c == '\r' || c == '\n')
        {
            entries.add (text.substring (start, i));
            start = i + 1;
        }
    }
    entries.add (text.substring (start));
    return entries;
}

bool KivProperties::saveKitsFavorites (juce::StringArray& list, const juce::String& fileName)
{
    const auto file = juce::File (getConfigurationDirectory()).getChildFile (fileName);

    // Written whole or not at all: a failed save leaves the previous list.
    if (KivFileWriter::replaceWithText (file, list.joinIntoString ("\r\n")).wasOk())
        return true;

    if (onSaveFailed)
        onSaveFailed ("KIV-Sampler: Favorites not saved",
                      "The favorites could not be written to \"" + file.getFullPathName() + "\".");
    return false;
}
