#include "state/settings/KivPropertiesBase.h"
#include "core/KivStateXml.h"
#include "core/KivText.h"

const juce::String KivPropertiesBase::specialPresetsDirectoryDefault { "enter presets directory path here!" };
const juce::String KivPropertiesBase::specialPresetsDirectoryHint {
    "enter presets directory path here (needs write permissions)!"
};

namespace
{
// Settings hold a few dozen short values.
constexpr juce::int64 maxSettingsFileBytes = 16 * 1024 * 1024;

bool startsLikeAnAbsolutePath (const juce::String& path) { return path.startsWithChar ('~') || path.startsWithChar ('/'); }
} // namespace

KivPropertiesBase::KivPropertiesBase (const juce::String& name, const char* bank, size_t bankSize)
    : applicationName (name), embeddedPresetBank (bank), embeddedPresetBankSize (bank != nullptr ? bankSize : 0)
{
    options.applicationName = applicationName;
    options.filenameSuffix = "xml";
    options.folderName = ".vemora";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // A settings file the framework's parser can't read safely (too deeply
    // nested, cut short, or larger than any settings file of ours, which
    // would be read whole) would hang or crash the host at start-up: it is
    // moved aside (kept for the user) and the defaults are used.
    {
        const auto file = options.getDefaultFile();
        // The framework reads the file itself, so one that isn't valid UTF-8
        // is moved aside too; one over the bound is not read at all.
        const auto text = KivText::readFile (file, maxSettingsFileBytes, KivText::Invalid::refuse);
        if (file.existsAsFile() && file.getSize() > 0 && (! text.has_value() || KivStateXml::parseText (*text) == nullptr))
        {
            const auto aside = file.getSiblingFile (file.getFileName() + ".broken");
            aside.deleteFile();
            file.moveFileTo (aside);
        }
    }
    applicationProperties.setStorageParameters (options);

    // On the very first start this creates the settings file.
    const auto special = getProperty (specialPresetsDirectoryKey, specialPresetsDirectoryDefault);
    if (! startsLikeAnAbsolutePath (special))
        setProperty (specialPresetsDirectoryKey, specialPresetsDirectoryHint);

    createFactoryPresets();
}

KivPropertiesBase::~KivPropertiesBase()
{
    // The framework writes pending changes when it lets go of the file.
    saveIfNeeded();
}

void KivPropertiesBase::saveIfNeeded()
{
    if (auto* settings = getUserSettings())
        settings->saveIfNeeded();
}

void KivPropertiesBase::setProperty (const juce::String& key, const juce::String& value)
{
    if (auto* settings = getUserSettings())
    {
        settings->setValue (key, value);
        settings->saveIfNeeded();
    }
}

juce::String KivPropertiesBase::getProperty (const juce::String& key, const juce::String& defaultValue)
{
    if (auto* settings = getUserSettings())
        return settings->getValue (key, defaultValue);
    return defaultValue;
}

juce::String KivPropertiesBase::addPresetSubFolder (const juce::String& folder, const juce::String& subFolderName)
{
    return folder + subFolderName + juce::File::getSeparatorString();
}

juce::File KivPropertiesBase::getSettingsFolder()
{
    if (auto* settings = getUserSettings())
        return settings->getFile().getParentDirectory();
    return options.getDefaultFile().getParentDirectory();
}

juce::String KivPropertiesBase::getConfigurationDirectory()
{
    const auto folder = getSettingsFolder().getChildFile (applicationName);
    // A failed creation is not reported; the path is what callers need.
    folder.createDirectory();
    return folder.getFullPathName();
}

juce::String KivPropertiesBase::getDefaultPresetDirectory()
{
    const auto separator = juce::File::getSeparatorString();
    const auto moduleFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto besideModule = addPresetSubFolder (moduleFolder.getFullPathName() + separator + applicationName + separator,
                                                  "presets");

    if (juce::File (besideModule).isDirectory())
        return besideModule;

    const auto special = getProperty (specialPresetsDirectoryKey, {});
    if (startsLikeAnAbsolutePath (special))
    {
        const juce::File folder (special);
        if (folder.exists() && folder.hasWriteAccess())
            return juce::File::addTrailingSeparator (folder.getFullPathName());
    }

    const auto fallback = getSettingsFolder().getChildFile (applicationName).getChildFile ("presets");
    fallback.createDirectory();
    return juce::File::addTrailingSeparator (fallback.getFullPathName());
}

void KivPropertiesBase::createFactoryPresets()
{
    if (embeddedPresetBank == nullptr || embeddedPresetBankSize == 0)
        return;

    const juce::File folder (getDefaultPresetDirectory());

    if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findDirectories) > 0)
        return;

    const auto text = KivText::fromBytes (embeddedPresetBank, embeddedPresetBankSize);
    const auto bank = juce::parseXML (text);

    if (bank == nullptr || ! bank->getTagName().equalsIgnoreCase ("programs"))
        return;

    for (auto* preset : bank->getChildIterator())
    {
        const auto relative = preset->getStringAttribute ("path", "Not Saved");
        const auto target = folder.getChildFile (relative);

        // A bank entry never writes outside the preset folder.
        if (relative.isEmpty() || juce::File::isAbsolutePath (relative) || ! target.isAChildOf (folder))
            continue;

        target.getParentDirectory().createDirectory();

        if (! target.exists())
            preset->writeTo (target, {});
    }
}
