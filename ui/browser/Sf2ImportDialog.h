#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/KivAsyncFileChooser.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivTextButtonComponent.h"

class IPresetSelectorInterface;

namespace sfzero
{
class SF2Sound;
}

// The overlay that follows "Import SF2...": the user picks one sub-sound of
// the bank, the folder the bank's samples are written into as WAV files and
// the prefix of their names, then imports that sub-sound ("Import"), every
// sub-sound as one preset each ("Export All"), or closes it ("Cancel").
// The preset browser owns it, hands it each bank and adds it to the editor's
// content; it removes itself. Message thread only; the import runs on it.
class Sf2ImportDialog : public juce::Component,
                        public juce::Button::Listener,
                        public juce::TextEditor::Listener,
                        public juce::ComboBox::Listener
{
public:
    static constexpr int dialogWidth = 650;
    static constexpr int dialogHeight = 250;

    static const juce::String prefixCharacters;
    static const juce::String directoryNotExistsText;
    static const juce::String noWriteAccessText;

    Sf2ImportDialog (IPresetSelectorInterface& presetSelector, juce::Component& content);
    ~Sf2ImportDialog() override;

    void paint (juce::Graphics& g) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;

    // Takes over the bank to import, replacing one left by a cancelled import.
    void setSound (const juce::File& file, std::unique_ptr<sfzero::SF2Sound> sound);
    bool hasSound() const noexcept { return sf2Sound != nullptr; }

    // Removes the dialog from the content and clears the overlay flag.
    void close();

    // The "Choose" callback: takes the folder when the folder above it exists.
    void exportFolderChosen (const juce::File& folder);

    IPresetSelectorInterface& presetSelector;
    juce::Component& content;
    juce::File sf2File;
    std::unique_ptr<sfzero::SF2Sound> sf2Sound;
    KivAsyncFileChooser fileChooser;
    KivBrowserErrorReporter errorReporter;

    juce::Label titleLabel;
    juce::Label subSoundLabel;
    KivComboBox subSoundBox;
    juce::Label pathLabel;
    juce::TextEditor exportPathEditor;
    KivTextButtonComponent chooseButton { "Choose", true };
    juce::Label prefixLabel;
    juce::TextEditor prefixEditor;
    juce::Label statusLabel;
    KivTextButtonComponent importButton { "Import", true };
    KivTextButtonComponent exportAllButton { "Export All", true };
    KivTextButtonComponent cancelButton { "Cancel", true };

private:
    void runImport (int subSound);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sf2ImportDialog)
};
