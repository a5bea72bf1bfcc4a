#pragma once

#include <juce_graphics/juce_graphics.h>
#include "state/settings/KivPropertiesBase.h"

// The instrument's settings holder: the user's colours, folders, switches and
// favourite folder lists, on top of the settings file of KivPropertiesBase.
// Every setter saves the file at once.
class KivProperties : public KivPropertiesBase
{
public:
    static constexpr int numColours = 8;

    KivProperties();
    ~KivProperties() override;

    // The "presetDirectory" setting when it names an existing folder, else
    // the configuration folder (not created). Ends with a separator.
    juce::String getDefaultPresetDirectory() override;

    // Reloads the whole settings file from disk, then the eight colours.
    void loadAllColours();
    // The key's value as an unsigned decimal ARGB number; the default when
    // the key is absent or holds no number.
    juce::uint32 loadColour (const juce::String& key, juce::uint32 defaultColour);
    // Stores the colour's premultiplied ARGB value, then reloads the colours.
    void setColour (const juce::String& key, juce::Colour colour);
    // The colour of one of the eight keys (index 0..7 in key order).
    juce::Colour getColour (int index) const;

    void setSampleNotFoundWarningDialogEnabled (bool on);
    bool isSampleNotFoundWarningDialogEnabled();

    // Ignores a folder that does not exist.
    void setPresetDirectory (const juce::File& folder);
    void setOctave (float octave);
    float getOctave();
    void setSfzDirectory (const juce::File& folder);

    // The folder stored under the key when it still exists (with a trailing
    // separator), else the default preset folder.
    juce::String readFileProperty (const juce::String& key);

    // The favourite folder lists, one file per list in the configuration
    // folder; entries are joined with CR LF.
    juce::StringArray getFavorites (const juce::String& fileName);
    // False (and told through onSaveFailed) when the list could not be written.
    bool saveKitsFavorites (juce::StringArray& list, const juce::String& fileName);

    // The key of the enciphered sample format: the stored one, else the
    // program's own. Never written to the file by this holder.
    juce::MemoryBlock getKivWavKey();

    // Where the MTS-ESP library is looked for.
    juce::String getMtsLibraryPath();

    // The eight colour keys in field order, their look-and-feel colour ids
    // and defaults.
    static const juce::String* const colourKeys[numColours];
    static const int colourIds[numColours];
    static const juce::uint32 defaultColours[numColours];

    static const juce::String mtsLibraryPathProperty;
    static const juce::String hideBrowserProperty;

    juce::uint32 colours[numColours] {};
    const juce::String kitsFavoritesFileName { "kits_favorites.txt" };
    const juce::String samplesFavoritesFileName { "samples_favorites.txt" };
    bool presetDirectoryIsCustom = false;

private:
    JUCE_DECLARE_NON_COPYABLE (KivProperties)
};
