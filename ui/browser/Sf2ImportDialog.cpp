/*
 * Collects the options for importing an SF2 bank and hands the bank to the importer. setSound
 * supplies the file and the loaded bank, which the dialog owns until an import takes it. Changes
 * to the sub-sound or the export path all lead to textEditorTextChanged, the one place that
 * enables the import button and picks the status text. Import and export-all both go through
 * runImport, which closes the dialog, gives the bank away and reports the result.
 */
#include "ui/browser/Sf2ImportDialog.h"
#include "core/IPresetSelectorInterface.h"
#include "core/ParamHelper.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/PresetSelector.h"
#include "ui/shell/KivLookAndFeel.h"

const juce::String Sf2ImportDialog::prefixCharacters { "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890 -_" };
const juce::String Sf2ImportDialog::directoryNotExistsText { "Directory not exists." };
const juce::String Sf2ImportDialog::noWriteAccessText {
    "No write accress. Please change permissions or choose another directory."
};

Sf2ImportDialog::Sf2ImportDialog (IPresetSelectorInterface& selector, juce::Component& contentComponent)
    : presetSelector (selector), content (contentComponent)
{
    auto addLabel = [this] (juce::Label& label, const juce::String& text, juce::Rectangle<int> bounds)
    {
        label.setText (text, juce::dontSendNotification);
        label.setBounds (bounds);
        addAndMakeVisible (label);
    };

    addLabel (titleLabel, "Sf2 import options:", { 40, 10, 500, 50 });
    addLabel (subSoundLabel, "Choose sub-sound:", { 40, 60, 150, 23 });
    addLabel (pathLabel, "Sample export path:", { 40, 90, 150, 23 });
    addLabel (prefixLabel, "Sample file prefix:", { 40, 120, 150, 23 });

    subSoundBox.setWantsKeyboardFocus (false);
    subSoundBox.addListener (this);
    subSoundBox.setBounds (190, 60, 350, 23);
    addAndMakeVisible (subSoundBox);

    exportPathEditor.setMultiLine (false);
    exportPathEditor.addListener (this);
    exportPathEditor.setBounds (190, 90, 350, 23);
    addAndMakeVisible (exportPathEditor);

    chooseButton.setWantsKeyboardFocus (false);
    chooseButton.addListener (this);
    chooseButton.setBounds (545, 90, 50, 23);
    addAndMakeVisible (chooseButton);

    prefixEditor.setMultiLine (false);
    prefixEditor.setInputRestrictions (100, prefixCharacters);
    prefixEditor.setBounds (190, 120, 350, 23);
    addAndMakeVisible (prefixEditor);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffff00u));
    statusLabel.setBounds (40, 150, 450, 23);
    addAndMakeVisible (statusLabel);

    setSize (dialogWidth, dialogHeight);

    int i = 1;
    for (auto* button : { &importButton, &exportAllButton, &cancelButton })
    {
        button->setToggleState (false, juce::dontSendNotification);
        button->addListener (this);
        // Centres each 80-pixel button on a quarter of the width, so the dialog's size must be set
        // before. At a width of 600 they start at 110, 260 and 410.
        button->setBounds (i++ * (getWidth() / 4) - 40, getHeight() - 40, 80, 24);
        addAndMakeVisible (*button);
    }

    setCentrePosition (content.getWidth() / 2, content.getHeight() / 2);
}

Sf2ImportDialog::~Sf2ImportDialog()
{
    if (getParentComponent() != nullptr)
        getParentComponent()->removeChildComponent (this);
}

void Sf2ImportDialog::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (10).toFloat();
    g.setColour (findColour (KivColourIds::background));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (juce::Colour (0xff000000u));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

// Takes ownership and frees any earlier bank. While no bank is held, before this call or after an
// import, buttonClicked ignores every button.
void Sf2ImportDialog::setSound (const juce::File& file, std::unique_ptr<sfzero::SF2Sound> sound)
{
    sf2File = file;
    sf2Sound = std::move (sound);
}

void Sf2ImportDialog::comboBoxChanged (juce::ComboBox*)
{
    // The selected item's own name: unnamed sub-sounds are not listed, so
    // an item's position need not be its sub-sound's index.
    const auto prefix = subSoundBox.getSelectedId() > 0 ? subSoundBox.getItemText (subSoundBox.getSelectedItemIndex())
                                                        : juce::String();
    // A colon is not among prefixCharacters, so it is replaced: "Piano: Soft" becomes "Piano-
    // Soft".
    prefixEditor.setText (prefix.replace (":", "-"), juce::dontSendNotification);
    // The selection also decides whether import is possible, so the check is run again although
    // the path has not changed.
    textEditorTextChanged (exportPathEditor);
}

void Sf2ImportDialog::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &exportPathEditor)
        return;

    const auto text = exportPathEditor.getText();
    // An absolute path is taken as it is, a relative one starts at the working directory. Empty
    // text gives the working directory itself, which exists, so the test below has to refuse empty
    // text separately.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    // For a path that does not exist, JUCE checks the parent instead. A missing folder below a
    // writable one therefore gets the "not exists" text, not the one about access.
    const bool writable = folder.hasWriteAccess();
    const bool exists = text.isNotEmpty() && folder.exists();

    // Import takes one sub-sound: without a selection there is none to take.
    importButton.setEnabled (writable && exists && subSoundBox.getSelectedId() > 0);

    if (! writable)
        statusLabel.setText (noWriteAccessText, juce::dontSendNotification);
    else if (! exists)
        statusLabel.setText (directoryNotExistsText, juce::dontSendNotification);
    else
        statusLabel.setText ({}, juce::dontSendNotification);
}

void Sf2ImportDialog::close()
{
    // Detaches the dialog without deleting it, which lets runImport go on using its fields after
    // closing.
    content.removeChildComponent (this);
    if (auto* helper = presetSelector.getParamHelper())
        helper->overlayDialogOpen = false;
}

// subSound is a zero-based index, or -1 for the whole bank.
void Sf2ImportDialog::runImport (int subSound)
{
    close();
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (exportPathEditor.getText());
    // The importer takes the sound over and deletes it.
    auto result = PresetSelector::loadSf2AllByFileName (presetSelector, sf2File, sf2Sound.release(), subSound, folder,
                                                        prefixEditor.getText());
    // By now release() has left sf2Sound null, so the same bank cannot be handed over twice.
    errorReporter.report (result);
}

void Sf2ImportDialog::buttonClicked (juce::Button* button)
{
    // Momentary buttons report the press and the release; only the press
    // acts, and only while there is a bank to import.
    if (sf2Sound == nullptr || ! button->getToggleState())
        return;

    if (button == &importButton)
    {
        if (subSoundBox.getSelectedId() > 0)
            runImport (subSoundBox.getSelectedId() - 1);
    }
    else if (button == &exportAllButton)
    {
        runImport (-1);
    }
    else if (button == &cancelButton)
    {
        close();
    }
    else if (button == &chooseButton)
    {
        const auto start = juce::File::getCurrentWorkingDirectory().getChildFile (exportPathEditor.getText());
        // The dialog may be deleted while the chooser is open; the SafePointer then turns the
        // answer into nothing.
        fileChooser.launch ({ "Load Preset", start, {}, KivAsyncFileChooser::openFolderFlags },
                            [safe = juce::Component::SafePointer<Sf2ImportDialog> (this)] (const juce::File& result)
                            {
                                if (safe != nullptr)
                                    safe->exportFolderChosen (result);
                            });
    }
}

void Sf2ImportDialog::exportFolderChosen (const juce::File& folder)
{
    // Only the parent has to exist. If the folder itself does not, its path is still entered, and
    // the check below reports it.
    if (folder == juce::File() || ! folder.getParentDirectory().exists())
        return;
    exportPathEditor.setText (folder.getFullPathName(), juce::dontSendNotification);
    // The text was set without a notification, so the check is called by hand.
    textEditorTextChanged (exportPathEditor);
}
