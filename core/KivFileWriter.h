#pragma once

// Writes every file the instrument saves: presets, the settings file, colour
// themes, favourites, exports, copied and converted samples.
//
// The bytes go to a temporary file in the target's folder; every write, the
// flush, the fsync and the close are checked, and only then does an atomic
// rename put the new file in the target's place. On any failure (a full disk,
// no permission, a target that is a folder) the old file is untouched, the
// temporary file is removed and the result says why. Only a regular file (or
// none) is replaced: a folder, device, FIFO or socket at the target, also
// behind a link, is refused.

#include <functional>
#include <juce_core/juce_core.h>

struct KivFileWriter
{
    // Replaces the target's contents with these bytes.
    static juce::Result replace (const juce::File& target, const void* data, size_t numBytes);
    static juce::Result replace (const juce::File& target, const juce::MemoryBlock& data);

    // The text as UTF-8 without a byte-order mark.
    static juce::Result replaceWithText (const juce::File& target, const juce::String& text);

    // For writers that produce their bytes piece by piece: `write` writes to
    // the stream and returns false when it fails itself; a failed write to the
    // stream fails the whole file as well.
    static juce::Result replace (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write);
};
