#pragma once

#include <functional>
#include <juce_core/juce_core.h>

class KivAudioDataLoader;
class KivProperties;
class MappedSample;

// Writes the zones of one layer as an SFZ file in the dialect that
// SfzImporter reads: a "<group>" line, then one "<region>" line per zone with
// its sample path relative to the SFZ file, keys, velocities, tuning, volume
// in decibels, start and end, and the loop. Zones that play a built-in wave
// or no sample at all have no file to name and are left out.
//
// An existing file is replaced only when the caller's confirmation says so;
// the text goes to a temporary file that is checked and then renamed, so a
// failed write leaves the old file as it was.
//
// Message thread; the layer is read under the loader's lock order, audio
// keeps running.
class SfzExporter
{
public:
    // Asked with the target when a file of that name exists; true replaces it.
    using ConfirmOverwrite = std::function<bool (const juce::File&)>;

    // The chosen file with ".sfz" appended unless its extension already is
    // ".sfz" in any case.
    static juce::File withSfzExtension (const juce::File& chosen);

    // One region line, without the line end.
    static juce::String createRegionLine (const MappedSample& mapping, const juce::File& sfzFolder);

    // The whole file text for a layer (every line ended by CR LF).
    static juce::String createText (KivAudioDataLoader& loader, int layer, const juce::File& sfzFile);

    // Writes the layer's file. `written` is set to the file written, or left
    // empty when the user declined to replace an existing one (which is not
    // a failure). A failure text says why nothing was written. Unless the
    // user declined, the file's folder becomes the "sfzDirectory" setting
    // (when settings are given), also after a failed write.
    static juce::Result exportLayer (KivAudioDataLoader& loader, int layer, const juce::File& chosen,
                                     const ConfirmOverwrite& confirmOverwrite, juce::File& written,
                                     KivProperties* properties = nullptr);

    // Decibels written for a linear gain: 20 log10 (gain), to 0.01 dB;
    // silence is -144.
    static juce::String volumeText (float gain);

private:
    static juce::Result writeLayer (KivAudioDataLoader& loader, int layer, const juce::File& chosen,
                                    const ConfirmOverwrite& confirmOverwrite, juce::File& written);
};
