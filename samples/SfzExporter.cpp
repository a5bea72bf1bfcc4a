/*
 * Turns one layer's zones into SFZ text and puts it on disk. exportLayer hands the work to
 * writeLayer, which settles the target name, asks before replacing, has createText build the text
 * and writes it. createText formats one zone at a time through createRegionLine. The `written`
 * file and the result travel back together, and exportLayer reads both to tell a declined
 * replacement from a write or a failure.
 */
#include "samples/SfzExporter.h"

#include <cmath>
#include "core/KivFileWriter.h"
#include "core/KivText.h"
#include "samples/KivAudioDataLoader.h"
#include "state/settings/KivProperties.h"

juce::File SfzExporter::withSfzExtension (const juce::File& chosen)
{
    // Appends rather than replaces, so a dot inside the name survives: "kit.v2" becomes
    // "kit.v2.sfz".
    if (chosen.getFileExtension().equalsIgnoreCase (".sfz"))
        return chosen;
    return juce::File (chosen.getFullPathName() + ".sfz");
}

juce::String SfzExporter::volumeText (float gain)
{
    // NaN, infinity, zero and negative gains have no usable logarithm, so they are written as
    // silence.
    if (! std::isfinite (gain) || gain <= 0.0f)
        return "-144";

    // Scaling by 2000 before rounding keeps two decimals: gain 0.5 gives -602.06, rounded to -602,
    // so -6.02 dB.
    const double db = juce::jlimit (-144.0, 144.0, std::round (2000.0 * std::log10 ((double) gain)) / 100.0);
    // Whole values leave here because stripping zeros below would turn "-20.00" into "-20.".
    if (db == std::floor (db))
        return juce::String ((int) db);

    auto text = juce::String (db, 2);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String SfzExporter::createRegionLine (const MappedSample& m, const juce::File& sfzFolder)
{
    const juce::File sample (m.url);
    auto path = sample.getRelativePathFrom (sfzFolder);

    // Cents, rounded: truncation would turn a value stored as 32.99999 into 32.
    const int tune = juce::roundToInt (m.detune * 200.0f - 100.0f);

    // Whole semitones, as the layer player reads the zone's transpose.
    const int transpose = (int) std::floor (48.0f * m.transpose + 0.5f - 24.0f);

    juce::String line ("<region>");
    // Pan and detune are stored from 0 to 1 with 0.5 as the centre: pan 0.25 is written as -50,
    // detune 0.75 as tune=50.
    line << " sample=" << path << " pitch_keycenter=" << m.rootkey << " tune=" << tune << " transpose=" << transpose
         << " lokey=" << m.lowkey << " hikey=" << m.highkey << " lovel=" << m.velocitystart << " hivel=" << m.velocityend
         << " volume=" << volumeText (m.volume) << " pan=" << juce::roundToInt (m.pan * 200.0f - 100.0f)
         << " pitch_keytrack=" << (m.track ? 100 : 0) << " offset=" << m.startsample << " end=" << m.endsample;

    if (m.loopenabled)
        line << " loop_start=" << m.loopstartsample << " loop_end=" << m.loopendsample;
    else
        line << " loop_mode=no_loop"; // else a file with a loop of its own would loop again on import

    return line;
}

juce::String SfzExporter::createText (KivAudioDataLoader& loader, int layer, const juce::File& sfzFile)
{
    const auto folder = sfzFile.getParentDirectory();
    const int l = juce::jlimit (0, 3, layer);
    auto& store = *loader.sampleDataContainer;

    juce::String text ("<group>\r\n");
    const int count = store.getNumMappings (l);

    for (int i = 0; i < count; ++i)
    {
        // The zone is copied under the lock and formatted after its release, so the lock is held
        // only briefly for each zone. An index that no longer has a zone leaves `found` false and
        // is skipped.
        MappedSample copy;
        bool found = false;
        {
            // Lock order: loader lock, then the store lock (taken inside).
            const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
            if (auto* m = store.getMapping (l, i))
            {
                copy = *m;
                found = true;
            }
        }

        // A relative path is skipped too, since juce::File needs an absolute one.
        if (! found || copy.isromsample || copy.url.isEmpty() || ! juce::File::isAbsolutePath (copy.url))
            continue;

        text << createRegionLine (copy, folder) << "\r\n";
    }

    return text;
}

juce::Result SfzExporter::exportLayer (KivAudioDataLoader& loader, int layer, const juce::File& chosen,
                                       const ConfirmOverwrite& confirmOverwrite, juce::File& written, KivProperties* properties)
{
    const auto result = writeLayer (loader, layer, chosen, confirmOverwrite, written);

    // An ok result with `written` empty means the user declined, so the setting stays as it was.
    if (properties != nullptr && chosen != juce::File() && (written != juce::File() || result.failed()))
        properties->setSfzDirectory (withSfzExtension (chosen).getParentDirectory());

    return result;
}

juce::Result SfzExporter::writeLayer (KivAudioDataLoader& loader, int layer, const juce::File& chosen,
                                      const ConfirmOverwrite& confirmOverwrite, juce::File& written)
{
    // Cleared first, so every early return leaves it empty.
    written = juce::File();

    if (chosen == juce::File())
        return juce::Result::fail ("Cannot write SFZ file: no file chosen");

    // The extension is added before the checks, so choosing "kit" asks about an existing
    // "kit.sfz".
    const auto target = withSfzExtension (chosen);

    if (target.isDirectory())
        return juce::Result::fail ("Cannot write SFZ file: " + target.getFullPathName() + " is a folder");

    // Without a confirmation callback, an existing file counts as declined.
    if (target.exists() && ! (confirmOverwrite && confirmOverwrite (target)))
        return juce::Result::ok();

    if (! target.getParentDirectory().createDirectory().wasOk())
        return juce::Result::fail ("Cannot write SFZ file: " + target.getFullPathName());

    const auto text = createText (loader, layer, target);
    const auto failure = juce::Result::fail ("Cannot write SFZ file: " + target.getFullPathName());

    // Written whole or not at all: a full disk leaves the old file as it was.
    if (KivFileWriter::replaceWithText (target, text).failed())
        return failure;

    written = target;
    return juce::Result::ok();
}
