#include "ui/browser/PresetBrowser.h"
#include "core/IPresetSelectorInterface.h"
#include "core/KivConstants.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/PresetSelector.h"
#include "samples/SampleFileManager.h"
#include "samples/SfzExporter.h"
#include "state/settings/KivProperties.h"

PresetBrowser::PresetBrowser (IPresetSelectorInterface& selector, juce::Component* contentComponent)
    : presetSelector (selector), content (contentComponent)
{
    // Without a content component (a view that only exports SFZ) the dialog
    // has nowhere to open; it is made on a stand-in that is never shown.
    if (content != nullptr)
        sf2ImportDialog = std::make_unique<Sf2ImportDialog> (presetSelector, *content);
}

PresetBrowser::~PresetBrowser()
{
    // The chooser first: its answer must not arrive at a half-destroyed
    // browser; then the dialog, which detaches itself from the content.
    fileChooser.launcher = nullptr;
    sf2ImportDialog.reset();
}

template <typename Action>
KivAsyncFileChooser::Callback PresetBrowser::whileAlive (Action action)
{
    return [safe = juce::Component::SafePointer<PresetBrowser> (this), action] (const juce::File& result)
    {
        if (safe != nullptr)
            action (*safe, result);
    };
}

juce::File PresetBrowser::getCurrentPresetDirectory()
{
    const auto current = presetSelector.getProgramFullPath();
    if (current.isNotEmpty() && juce::File::isAbsolutePath (current) && juce::File (current).existsAsFile())
        return juce::File (current).getParentDirectory();

    if (auto* properties = presetSelector.getKivProperties())
    {
        // readFileProperty falls back to the default preset folder itself.
        const auto stored = properties->readFileProperty (loadPresetDirectoryProperty);
        if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
            return juce::File (stored);
    }

    return juce::File (presetSelector.getDefaultPresetDirectory());
}

juce::File PresetBrowser::getCurrentSfzDirectory()
{
    if (auto* properties = presetSelector.getKivProperties())
    {
        const auto stored = properties->readFileProperty (sfzDirectoryProperty);
        if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
            return juce::File (stored);
    }
    return juce::File (presetSelector.getDefaultPresetDirectory());
}

//==============================================================================
void PresetBrowser::presetSave (bool withSamples)
{
    const auto folder = juce::File::addTrailingSeparator (getCurrentPresetDirectory().getFullPathName());
    const juce::File proposed (folder + presetSelector.getProgramNameInternal() + "." + presetFileNameExtension);

    fileChooser.launch ({ "Save Preset", proposed, "*." + presetFileNameExtension, KivAsyncFileChooser::saveFileFlags },
                        whileAlive ([withSamples] (PresetBrowser& self, const juce::File& result)
                                    { self.presetSaveChosen (result, withSamples); }));
}

void PresetBrowser::presetSaveChosen (const juce::File& chosen, bool withSamples)
{
    if (chosen == juce::File())
        return;

    auto file = chosen;
    if (! file.getFileExtension().equalsIgnoreCase ("." + presetFileNameExtension))
        file = juce::File (file.getFullPathName() + "." + presetFileNameExtension);

    presetSelector.savePreset (file);

    if (auto* properties = presetSelector.getKivProperties())
    {
        properties->setProperty (savePresetDirectoryProperty,
                                 juce::File::addTrailingSeparator (file.getParentDirectory().getFullPathName()));
        properties->saveIfNeeded();
    }

    // The samples follow a preset that was saved. After a failed save (told
    // by the processor) the current program is still the previous preset:
    // the copy would fill its folder and write this sound over it.
    if (withSamples && juce::File (presetSelector.getProgramFullPath()) == file)
        copySamplesToPresetDirectory (false);
}

void PresetBrowser::presetLoad()
{
    fileChooser.launch (
        { "Load Preset", getCurrentPresetDirectory(), presetFileNameExtensions, KivAsyncFileChooser::openFileFlags },
        whileAlive ([] (PresetBrowser& self, const juce::File& result) { self.presetLoadChosen (result); }));
}

void PresetBrowser::presetLoadChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    errorReporter.report (PresetSelector::loadPresetByFileName (presetSelector, chosen));
}

void PresetBrowser::sf2Import()
{
    fileChooser.launch ({ "Load SF2 file", getCurrentSfzDirectory(), "*.sf2", KivAsyncFileChooser::openFileFlags },
                        whileAlive ([] (PresetBrowser& self, const juce::File& result) { self.sf2ImportChosen (result); }));
}

void PresetBrowser::sf2ImportChosen (const juce::File& chosen)
{
    if (chosen == juce::File() || sf2ImportDialog == nullptr || content == nullptr)
        return;

    auto file = chosen;
    if (! file.getFileExtension().equalsIgnoreCase (".sf2"))
        file = juce::File (file.getFullPathName() + ".sf2");

    auto sound = std::make_unique<sfzero::SF2Sound> (file);

    // A bank that cannot be read opens no dialog and changes nothing.
    if (! sound->loadRegions())
    {
        errorReporter.report (sound->getError().isNotEmpty() ? sound->getError() : juce::String ("Cannot open SF2 file"));
        return;
    }

    auto& dialog = *sf2ImportDialog;
    const int numSubsounds = sound->numSubsounds();
    juce::StringArray names;
    for (int i = 0; i < numSubsounds; ++i)
        names.add (sound->subsoundName (i));

    dialog.toFront (false);
    dialog.setVisible (true);
    content->addAndMakeVisible (dialog);
    dialog.toFront (false);
    if (auto* helper = presetSelector.getParamHelper())
        helper->overlayDialogOpen = true;

    dialog.setSound (file, std::move (sound));

    dialog.subSoundBox.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            dialog.subSoundBox.addItem (names[i], i + 1);
    // The two notifications are delivered at once rather than posted: the
    // framework sends them only on a change, and the prefix and the folder
    // check are due for every bank.
    dialog.subSoundBox.setSelectedItemIndex (0, juce::dontSendNotification);
    dialog.comboBoxChanged (&dialog.subSoundBox);

    // The SoundFont's own folder is often one the user can't write to (a
    // system sound folder, a read-only medium): then the samples go to the
    // user's sample folder.
    auto exportFolder = file.getParentDirectory();
    if (! exportFolder.hasWriteAccess())
    {
        juce::File samples;
        if (auto* properties = presetSelector.getKivProperties())
            samples = juce::File (properties->getProperty (samplesPathProperty, {}));
        exportFolder = samples != juce::File() && samples.isDirectory()
                           ? samples
                           : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }
    dialog.exportPathEditor.setText (exportFolder.getFullPathName(), juce::dontSendNotification);
    dialog.textEditorTextChanged (dialog.exportPathEditor);

    if (auto* properties = presetSelector.getKivProperties())
        properties->setSfzDirectory (file.getParentDirectory());
}

void PresetBrowser::scalaTuningLoad()
{
    juce::File start (presetSelector.getDefaultPresetDirectory());
    if (auto* properties = presetSelector.getKivProperties())
    {
        const auto stored = properties->readFileProperty (tuningDirectoryProperty);
        if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
            start = juce::File (stored);
    }

    fileChooser.launch ({ "Load Tuning File", start, "*.tun", KivAsyncFileChooser::openFileFlags },
                        whileAlive ([] (PresetBrowser& self, const juce::File& result) { self.scalaTuningChosen (result); }));
}

void PresetBrowser::scalaTuningChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    auto* params = presetSelector.getParams();
    auto* properties = presetSelector.getKivProperties();
    if (params == nullptr)
        return;
    // The folder is kept through the holder, which saves the settings whole.
    const bool loaded = params->microtuning.loadTuningFile (chosen,
                                                            [properties] (const juce::String& folder)
                                                            {
                                                                if (properties != nullptr)
                                                                    properties->setProperty (tuningDirectoryProperty, folder);
                                                            });
    if (! loaded)
        errorReporter.report ("Cannot open tuning file: " + chosen.getFullPathName());
}

void PresetBrowser::copySamplesToPresetDirectory (bool convert)
{
    const auto result = SampleFileManager::copySamplesToPresetDirectory (presetSelector, convert);
    if (! result.succeeded())
        errorReporter.report (result.getErrorText());
}

void PresetBrowser::sfzExport (int layer)
{
    const juce::File proposed (juce::File::addTrailingSeparator (getCurrentSfzDirectory().getFullPathName()) + "mapping.sfz");
    fileChooser.launch ({ "Save SF2 file", proposed, sfzFormat, KivAsyncFileChooser::saveFileFlags },
                        whileAlive ([layer] (PresetBrowser& self, const juce::File& result) { self.sfzSave (layer, result); }));
}

void PresetBrowser::sfzSave (int layer, const juce::File& chosen)
{
    auto* loader = presetSelector.getAudioDataLoader();
    if (chosen == juce::File() || loader == nullptr)
        return;

    // The user picked the name in a save chooser: replacing it is what was asked for.
    juce::File written;
    errorReporter.report (SfzExporter::exportLayer (
        *loader, layer, chosen, [] (const juce::File&) { return true; }, written, presetSelector.getKivProperties()));
}
