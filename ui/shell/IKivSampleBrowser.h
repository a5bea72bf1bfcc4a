#pragma once

#include <juce_core/juce_core.h>

// What the sample browser asks of the editor: user settings, the two
// favourite-folder lists, the files of mappings, audition, loading into the
// instrument, and the snapshot of a mapping that in-place audition restores.
// Message thread.
class IKivSampleBrowser
{
public:
    virtual void setProperty (juce::String key, juce::String value) = 0;
    virtual juce::String getProperty (juce::String key) = 0;
    virtual void saveKitsFavorites (juce::StringArray& list) = 0;
    virtual juce::StringArray getKitsFavorites() = 0;
    virtual void saveSamplesFavorites (juce::StringArray& list) = 0;
    virtual juce::StringArray getSamplesFavorites() = 0;
    virtual juce::File getSamplePath (int layer, int index) = 0;
    // Where presets are saved unless the user chooses another folder.
    virtual juce::File getDefaultPresetDirectory() = 0;
    virtual void previewSampleStop() = 0;
    virtual bool previewIsPlaying() = 0;
    // Loads a preset, an SFZ file, or a sample into the mapping at (layer,
    // index). A sample file the reader can't open changes nothing and fails
    // with the reason.
    virtual juce::Result loadSampleOrPreset (juce::File file, int layer, int index, bool freeUnusedAudio) = 0;
    virtual void previewSample (juce::File file, int layer, float volume, int, int) = 0;
    // The snapshot belongs to the very mapping it was taken from: it is only
    // written back into that mapping, and dropped once the mapping is gone
    // (deleted, or replaced by a restore, a preset load or a layer clear).
    virtual void setThisAsOriginalPreviewSample (int layer, int index) = 0;
    // Writes the snapshot back when the mapping at (layer, index) is the one
    // it was taken from and drops it either way; true when it was written.
    virtual bool restoreOriginalPreviewSample (int layer, int index) = 0;
    // Whether a snapshot is kept and the mapping at (layer, index) is the one
    // it was taken from; a snapshot whose mapping is gone is dropped.
    virtual bool hasOriginalPreviewSample (int layer, int index) = 0;

protected:
    ~IKivSampleBrowser() = default;
};
