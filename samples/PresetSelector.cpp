#include "samples/PresetSelector.h"

#include <algorithm>
#include "core/IPresetSelectorInterface.h"
#include "core/KivConstants.h"
#include "core/KivFileReader.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/SfzImporter.h"
#include "samples/Sf2Importer.h"
#include "state/settings/KivProperties.h"

juce::Array<juce::File> PresetSelector::getSteppableFiles (const juce::File& folder)
{
    juce::StringArray patterns;
    patterns.addTokens (presetFileNameExtensions, ";", {});

    juce::Array<juce::File> list;

    // Hidden files are left out: the "._name" companions that other systems
    // leave beside copied files carry a matching extension but no instrument.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileName();

        if (entry.isHidden() || name.startsWithChar ('.'))
            continue;

        // A FIFO, device or socket with a preset's name is passed over.
        if (! KivFileReader::isRegularFile (file))
            continue;

        for (auto& pattern : patterns)
        {
            // Extensions match in any case, as preset dispatch reads them.
            if (name.matchesWildcard (pattern, true))
            {
                list.add (file);
                break;
            }
        }
    }

    // Natural order: runs of digits compare by value ("2" before "10").
    std::sort (list.begin(), list.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareNatural (b.getFullPathName()) < 0; });

    return list;
}

juce::Result PresetSelector::nextPreset (IPresetSelectorInterface& processor, int step)
{
    const auto current = processor.getProgramFullPath();

    if (! (current.startsWithChar ('~') || current.startsWithChar ('/')))
        return juce::Result::ok();

    const juce::File currentFile (current);
    if (! currentFile.existsAsFile())
        return juce::Result::ok();

    const auto list = getSteppableFiles (currentFile.getParentDirectory());

    int index = -1;
    for (int i = 0; i < list.size(); ++i)
    {
        if (list.getReference (i).getFullPathName().equalsIgnoreCase (currentFile.getFullPathName()))
        {
            index = i;
            break;
        }
    }

    // A file that fails to load is passed over, so that repeated steps do not
    // retry it; what went wrong is still reported.
    juce::StringArray failures;

    for (int target = index + step; target >= 0 && target < list.size(); target += step)
    {
        const auto& file = list.getReference (target);
        const auto result = loadPresetByFileName (processor, file);

        if (result.failed())
            failures.add (result.getErrorMessage());

        // An SFZ file imported with regions left out is loaded all the same:
        // the steps stop there, and its warning is reported.
        if (processor.getProgramFullPath().equalsIgnoreCase (file.getFullPathName()))
            break;
    }

    return failures.isEmpty() ? juce::Result::ok() : juce::Result::fail (failures.joinIntoString ("\n"));
}

juce::Result PresetSelector::loadPresetByFileName (IPresetSelectorInterface& processor, juce::File file)
{
    if (file.getFileExtension().endsWithIgnoreCase ("sfz"))
        return loadSfzAllByFileName (processor, file);

    processor.loadPresetByFile (file, true);
    return juce::Result::ok();
}

namespace
{
// The import's failure, or its warning about what it left out.
juce::Result withWarnings (const juce::Result& result, const juce::StringArray& warnings)
{
    if (result.failed() || warnings.isEmpty())
        return result;

    // One line a preset; a whole bank's list stays short enough for a box.
    constexpr int shown = 8;
    juce::StringArray lines;
    for (int i = 0; i < juce::jmin (shown, warnings.size()); ++i)
        lines.add (warnings[i]);
    if (warnings.size() > shown)
        lines.add ("... and " + juce::String (warnings.size() - shown) + " more presets");
    return juce::Result::fail (lines.joinIntoString ("\n"));
}

juce::Result importSfz (IPresetSelectorInterface& processor, const juce::File& file, int layer)
{
    SfzImporter importer;
    const auto result = importer.importAll (file, processor, layer);
    return withWarnings (result, importer.warning.isEmpty() ? juce::StringArray() : juce::StringArray (importer.warning));
}
} // namespace

juce::Result PresetSelector::loadSfzAllByFileName (IPresetSelectorInterface& processor, juce::File file)
{
    return importSfz (processor, file, -1);
}

juce::Result PresetSelector::loadSfzAllByFileName (IPresetSelectorInterface& processor, juce::File file, int layer)
{
    return importSfz (processor, file, juce::jlimit (0, 3, layer));
}

juce::Result PresetSelector::loadSf2AllByFileName (IPresetSelectorInterface& processor, juce::File, sfzero::SF2Sound* sound,
                                                   int subSound, juce::File exportFolder, juce::String prefix, int octaveOffset)
{
    std::unique_ptr<sfzero::SF2Sound> owned (sound);

    if (octaveOffset < 0)
    {
        auto* properties = processor.getKivProperties();
        octaveOffset = properties != nullptr ? (int) properties->getOctave() : 3;
    }

    juce::StringArray warnings;
    const auto result = LoadSf2AllByFileName::importAll (processor, owned.get(), subSound, exportFolder, prefix, octaveOffset,
                                                         &warnings);
    return withWarnings (result, warnings);
}
