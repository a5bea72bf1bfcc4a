#pragma once

#include <functional>
#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file (~/.vemora/<application name>.xml on Linux) and
// the folder rules built on it. Every instance of the plug-in has its own
// holder; the instances meet only through the file, and the last one to save
// wins.
//
// Threads: the message thread and the thread that builds the processor or
// restores state. The framework's settings object guards its values and its
// saving with its own lock; the holder adds none.
class KivPropertiesBase : private juce::ChangeListener
{
public:
    // Opens (or, on first start, creates) the settings file. The embedded
    // preset bank is UTF-8 XML text ("programs" with one preset per child);
    // null when there is none.
    explicit KivPropertiesBase (const juce::String& applicationName, const char* embeddedPresetBank = nullptr,
                                size_t embeddedPresetBankSize = 0);
    virtual ~KivPropertiesBase();

    // The folder where the plug-in's presets are looked for first: next to
    // the plug-in module, else the "specialPresetsDirectory" setting, else the
    // configuration folder's "presets" (created). Ends with a separator.
    virtual juce::String getDefaultPresetDirectory();

    // Unpacks the embedded preset bank into the default preset folder, unless
    // that folder already holds a subfolder. Existing files are never
    // overwritten.
    virtual void createFactoryPresets();

    // Stores the text under the key and saves the file when it has unsaved
    // changes.
    virtual void setProperty (const juce::String& key, const juce::String& value);
    virtual juce::String getProperty (const juce::String& key, const juce::String& defaultValue);

    // folder + subFolderName + separator.
    static juce::String addPresetSubFolder (const juce::String& folder, const juce::String& subFolderName);

    // The settings folder + the application name, created when missing; no
    // trailing separator.
    juce::String getConfigurationDirectory();

    // The folder that holds the settings file (~/.vemora), no trailing separator.
    juce::File getSettingsFolder();

    // The settings file, where every save goes (~/.vemora/KIV-Sampler.xml).
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    juce::PropertiesFile* getUserSettings() { return applicationProperties.getUserSettings(); }
    juce::ApplicationProperties& getApplicationProperties() { return applicationProperties; }

    // Saves the settings file when it has unsaved changes, whole or not at
    // all (KivFileWriter); false when that failed. The framework's own saving
    // is switched off: every change is saved through here, shortly after it
    // was made.
    bool saveIfNeeded();

    // Told (title, text) when a file the holder writes can't be written. For
    // the settings file once, until a save succeeds again, not on every
    // change; the settings stay in memory.
    std::function<void (const juce::String& title, const juce::String& text)> onSaveFailed;

    const juce::String scaleKey { "scale" };
    const juce::String specialPresetsDirectoryKey { "specialPresetsDirectory" };
    juce::PropertiesFile::Options options;
    const float defaultZoomFactor = 1.0f;
    const juce::String applicationName;

    static const juce::String specialPresetsDirectoryDefault;
    static const juce::String specialPresetsDirectoryHint;

protected:
    juce::ApplicationProperties applicationProperties;
    const char* embeddedPresetBank = nullptr;
    size_t embeddedPresetBankSize = 0;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::File settingsFile;

    bool saveFailureReported = false;

    JUCE_DECLARE_NON_COPYABLE (KivPropertiesBase)
};
