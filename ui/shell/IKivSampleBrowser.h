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
    virtual void previewSampleStop() = 0;
    virtual bool previewIsPlaying() = 0;
    virtual void loadSampleOrPreset (juce::File file, int layer, int index, bool freeUnusedAudio) = 0;
    virtual void previewSample (juce::File file, int layer, float volume, int, int) = 0;
    virtual void setThisAsOriginalPreviewSample (int layer, int index) = 0;
    virtual void restoreOriginalPreviewSample (int layer, int index) = 0;

protected:
    ~IKivSampleBrowser() = default;
};
