// The sample browser's favourite folder lists. The holder does not look into
// the entries; the browser builds and parses them.
#include "state/settings/KivProperties.h"
#include "core/KivText.h"

juce::StringArray KivProperties::getFavorites (const juce::String& fileName)
{
    const auto file = juce::File (getConfigurationDirectory()).getChildFile (fileName);
    juce::StringArray entries;

    if (! file.existsAsFile())
        return entries;

    // Every CR and every LF ends an entry, so a CR LF pair yields an empty
    // entry between two others; the browser skips empty entries.
    const auto text = KivText::readFile (file).value_or (juce::String());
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

void KivProperties::saveKitsFavorites (juce::StringArray& list, const juce::String& fileName)
{
    const auto file = juce::File (getConfigurationDirectory()).getChildFile (fileName);

    // The temporary file only replaces the list after a complete write, so a
    // failed save leaves the previous list in place.
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return;
        out.writeText (list.joinIntoString ("\r\n"), false, false, nullptr);
        out.flush();
        if (out.getStatus().failed())
            return;
    }
    temp.overwriteTargetFileWithTemporary();
}
