#include "state/settings/KivPropertiesBase.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"
#include "core/KivStateXml.h"
#include "core/KivText.h"
#include <cstdio>
#include <utility>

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
    // The framework's own save misses a short write: it never writes, not
    // even at closing after a save of ours failed (it would cut the old file
    // short). Ours (saveIfNeeded) runs on every change instead.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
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
        // A FIFO, a device or a folder in its place (which the framework's
        // reader would wait on or fail at) is moved aside as well.
        const auto text = KivText::readFile (file, maxSettingsFileBytes, KivText::Invalid::refuse);
        const bool notAFile = file.exists() && ! KivFileReader::isRegularFile (file);
        if (notAFile ||
            (file.existsAsFile() && file.getSize() > 0 && (! text.has_value() || KivStateXml::parseText (*text) == nullptr)))
        {
            // A folder set aside before can't be replaced; the new one goes
            // beside it, so that the framework never reads what is there.
            auto aside = file.getSiblingFile (file.getFileName() + ".broken");
            if (! aside.deleteFile())
                aside = aside.getNonexistentSibling (false);
            // Renamed only: the framework's move falls back to copying, and a
            // copy of a FIFO or a device would wait or never end.
            std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8());
        }
    }

    // The framework reads its file itself. One still there that is no
    // regular file (its folder can't be written, so it couldn't be set
    // aside) would block or fail that read: the framework is pointed at a
    // name that doesn't exist instead, and reads nothing; the defaults are
    // used, and saving (to the real name) says it can't.
    settingsFile = options.getDefaultFile();
    auto frameworkOptions = options;
    if (settingsFile.exists() && ! KivFileReader::isRegularFile (settingsFile))
        frameworkOptions.filenameSuffix = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unread")
                                              .getNonexistentSibling (false)
                                              .getFileName()
                                              .fromFirstOccurrenceOf (".", false, false);
    applicationProperties.setStorageParameters (frameworkOptions);
    if (auto* settings = getUserSettings())
        settings->addChangeListener (this);

    // On the very first start this creates the settings file.
    const auto special = getProperty (specialPresetsDirectoryKey, specialPresetsDirectoryDefault);
    if (! startsLikeAnAbsolutePath (special))
        setProperty (specialPresetsDirectoryKey, specialPresetsDirectoryHint);

    createFactoryPresets();
}

KivPropertiesBase::~KivPropertiesBase()
{
    if (auto* settings = getUserSettings())
        settings->removeChangeListener (this);
    // Whoever would be told may already be gone at closing.
    onSaveFailed = nullptr;
    saveIfNeeded();
}

void KivPropertiesBase::changeListenerCallback (juce::ChangeBroadcaster*) { saveIfNeeded(); }

bool KivPropertiesBase::saveIfNeeded()
{
    auto* settings = getUserSettings();
    if (settings == nullptr)
        return false;

    const juce::ScopedLock sl (settings->getLock());
    if (! settings->needsToBeSaved())
        return true;

    // The framework's settings layout: one VALUE per key, a value that is
    // XML itself kept as a child element.
    juce::XmlElement document ("PROPERTIES");
    const auto& values = settings->getAllProperties();
    for (int i = 0; i < values.size(); ++i)
    {
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", values.getAllKeys()[i]);
        // A value is a path or a list as often as XML: parsed with the guards.
        if (auto child = KivStateXml::parseText (values.getAllValues()[i]))
            entry->addChildElement (child.release());
        else
            entry->setAttribute ("val", values.getAllValues()[i]);
    }

    juce::MemoryOutputStream image;
    document.writeTo (image, {});

    const auto& file = settingsFile;
    const bool saved = file.getParentDirectory().createDirectory().wasOk() &&
                       KivFileWriter::replace (file, image.getData(), image.getDataSize()).wasOk();

    if (saved)
    {
        settings->setNeedsToBeSaved (false);
        saveFailureReported = false;
        return true;
    }

    // Counted as said only once somebody was told: a failure while nobody
    // listens yet (the first save, at start-up) is said with the next one.
    if (! saveFailureReported && onSaveFailed)
    {
        saveFailureReported = true;
        onSaveFailed ("KIV-Sampler: Settings not saved", "The settings could not be written to \"" + file.getFullPathName() +
                                                             "\". Changes are kept until the instrument is closed.");
    }
    return false;
}

void KivPropertiesBase::setProperty (const juce::String& key, const juce::String& value)
{
    if (auto* settings = getUserSettings())
    {
        settings->setValue (key, value);
        saveIfNeeded();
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

juce::File KivPropertiesBase::getSettingsFolder() { return settingsFile.getParentDirectory(); }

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
        {
            // A bank preset that can't be written is left out, not cut short.
            juce::MemoryOutputStream image;
            preset->writeTo (image, {});
            KivFileWriter::replace (target, image.getData(), image.getDataSize());
        }
    }
}
