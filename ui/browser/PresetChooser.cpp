/*
 * Shows the current program name as a clickable field and runs the options menu behind it. A timer
 * polls the selector for the name, so nothing has to announce a program change. A click rebuilds
 * the menu from the present state, shows it asynchronously, and the chosen id comes back through a
 * static callback to performMenuItem. Actions that need a file chooser go to the owned
 * PresetBrowser; the others act directly on the selector, the parameters or the sample loader.
 */
#include "ui/browser/PresetChooser.h"
#include "core/IPresetSelectorInterface.h"
#include "core/KivConstants.h"
#include "core/Params.h"
#include "samples/KivAudioDataLoader.h"

namespace
{
const juce::Colour nameColour { 0xffc8c8c8u };
const juce::Colour fieldColour { 0xff292828u };

juce::Font nameFont() { return juce::Font ("Verdana", 20.0f, juce::Font::bold); }
} // namespace

PresetChooser::PresetChooser (IPresetSelectorInterface& selector, juce::Component* contentComponent,
                              IKivColourComponent* editorComponent)
    : presetSelector (selector), content (contentComponent), editor (editorComponent)
{
    presetBrowser = std::make_unique<PresetBrowser> (presetSelector, content);

    nameText.setText ("Default", nameFont());
    nameText.setColour (nameColour);
    nameText.setJustification (juce::Justification::centred);

    // A changed program name shows up after about 300 ms at most while the message thread is free.
    startTimer (300);
}

PresetChooser::~PresetChooser()
{
    stopTimer();
    presetBrowser.reset();
}

void PresetChooser::paint (juce::Graphics& g)
{
    g.fillAll (fieldColour);
    nameText.draw (g, getLocalBounds().toFloat());
}

void PresetChooser::enablementChanged() { repaint(); }

// The early return spares a repaint on each tick while the name, compared without regard to case,
// stays the same.
void PresetChooser::timerCallback()
{
    const auto name = presetSelector.getProgramNameInternal();
    if (name.equalsIgnoreCase (nameText.getText()))
        return;
    nameText.setText (name, nameFont());
    repaint();
}

// The absolute path test comes before the File is built, because juce::File expects a full path
// and asserts on a relative one in debug builds.
bool PresetChooser::currentPresetFileExists()
{
    const auto path = presetSelector.getProgramFullPath();
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

// The menu is a member that is reused, so it is cleared first or items would pile up with each
// click. Saving in place, copying and converting are offered only when the current preset exists
// on disk.
void PresetChooser::buildOptionsMenu()
{
    optionsMenu.clear();

    const bool hasFile = currentPresetFileExists();
    if (hasFile)
        optionsMenu.addItem (saveId, "Save");
    optionsMenu.addItem (saveAsId, "Save as...");
    optionsMenu.addItem (loadId, "Load...");
    optionsMenu.addItem (reloadSamplesId, "Reload samples...");
    optionsMenu.addItem (importSf2Id, "Import SF2...");
    optionsMenu.addItem (loadDefaultId, "Load Default Preset");
    optionsMenu.addItem (saveWithSamplesId, "Save Preset and Samples to...");
    if (hasFile)
    {
        optionsMenu.addItem (copySamplesId, "Copy Samples to Preset directory");
        optionsMenu.addItem (convertSamplesId, "Convert wav Samples to kivwav");
    }

    juce::PopupMenu tuningMenu;
    // Without parameters the submenu stays empty, and JUCE then shows its entry as disabled.
    if (auto* params = presetSelector.getParams())
    {
        const auto& tuning = params->microtuning;
        // Loading and resetting a table are greyed out while MTS is on; the MTS and lock items
        // stay available and carry a tick for their state.
        tuningMenu.addItem (loadTuningId, "Load *.tun file...", ! tuning.mtsEnabled);
        tuningMenu.addItem (resetTuningId, "Reset tuning", ! tuning.mtsEnabled);
        tuningMenu.addItem (mtsId, "MTS", true, tuning.mtsEnabled);
        tuningMenu.addItem (lockTuningId, "Lock tuning", true, tuning.lockTuning);
        const auto name = tuning.getMicrotuningName();
        if (name.isNotEmpty())
            tuningMenu.addItem (lockTuningId, "Active: " + name, true, false);
    }
    optionsMenu.addSubMenu ("Microtuning", tuningMenu);

    optionsMenu.addSeparator();
    optionsMenu.addItem (changeColourId, "Change colour...");
    optionsMenu.addSeparator();
}

// getWidth() ignores the scaling applied to the content component, so the width is multiplied by
// the mean of the two axis scales. A field 200 wide under a 1.5 transform gives a menu at least
// 300 wide.
int PresetChooser::getMenuMinimumWidth() const
{
    float scale = 1.0f;
    if (content != nullptr && ! content->getTransform().isIdentity())
    {
        const auto& t = content->getTransform();
        scale = (std::abs (t.mat00) + std::abs (t.mat11)) / 2.0f;
    }
    return juce::roundToInt ((float) getWidth() * scale);
}

void PresetChooser::mouseDown (const juce::MouseEvent&)
{
    buildOptionsMenu();
    // forComponent keeps a safe pointer to this chooser, so the callback receives null if the
    // chooser is deleted while the menu is open.
    optionsMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getMenuMinimumWidth()),
                               juce::ModalCallbackFunction::forComponent (optionsMenuStaticCallback, this));
}

// A result of 0 means the menu was dismissed without a choice, so item ids must not be 0.
void PresetChooser::optionsMenuStaticCallback (int result, PresetChooser* chooser)
{
    if (result != 0 && chooser != nullptr)
        chooser->performMenuItem (result);
}

void PresetChooser::performMenuItem (int result)
{
    auto* params = presetSelector.getParams();
    auto* loader = presetSelector.getAudioDataLoader();

    switch (result)
    {
        case saveId:
            // The file is checked again because it may have been removed between opening the menu
            // and choosing the item.
            if (currentPresetFileExists())
                presetSelector.savePreset (juce::File (presetSelector.getProgramFullPath()));
            break;
        case saveAsId: presetBrowser->presetSave (false); break;
        case saveWithSamplesId: presetBrowser->presetSave (true); break;
        case loadId: presetBrowser->presetLoad(); break;
        case importSf2Id: presetBrowser->sf2Import(); break;
        case loadTuningId: presetBrowser->scalaTuningLoad(); break;
        case copySamplesId: presetBrowser->copySamplesToPresetDirectory (false); break;
        case convertSamplesId: presetBrowser->copySamplesToPresetDirectory (true); break;

        case reloadSamplesId:
            // A new report of missing files may open the missing-sample dialog again.
            if (params != nullptr)
                params->sampleNotFoundDialogDone = false;
            if (loader != nullptr)
                loader->reloadSamples();
            break;

        case loadDefaultId:
            // The default preset is loaded only if the loader exists and reports success in
            // removing its pending jobs; otherwise the choice has no effect.
            if (loader != nullptr && loader->removeAllPendingJobs())
                presetSelector.loadDefaultPreset();
            break;

        case resetTuningId:
            if (params != nullptr)
            {
                // Each entry gets its own index, so entry 69 becomes 69.0. The tuning name is
                // cleared along with the table, while the lock and MTS states are left as they
                // are.
                for (int n = 0; n < 128; ++n)
                    params->microtuning.tuningTable[n] = (float) n;
                params->microtuning.tuningName = {};
            }
            break;

        // The flag itself is not written here: the parameter is set to the opposite of the current
        // state, 0 when MTS is on and 1 when it is off, and the host is notified.
        case mtsId:
            // The engine's parameter reaction switches the service.
            if (params != nullptr)
                if (auto* parameter = params->getParameter (paramMtsEnabled))
                    parameter->setValueNotifyingHost (params->microtuning.mtsEnabled ? 0.0f : 1.0f);
            break;

        case lockTuningId:
            if (params != nullptr)
                params->microtuning.lockTuning = ! params->microtuning.lockTuning;
            break;

        case changeColourId:
            // The dialog is opened by whoever set this callback; while it is unset, the item does
            // nothing.
            if (openColourDialog)
                openColourDialog();
            break;

        default: break;
    }
}
