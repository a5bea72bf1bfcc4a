#pragma once

#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;

// The "Global Settings" page: the octave number of middle C used for note
// names, the preset folder that relative sample paths are formed from, and
// whether the missing-sample warning shows when a host restores a state.
// Each control writes its setting at once; the page caches nothing. Built
// once by the editor; a child of the editor's content only while shown.
// Message thread (the folder chooser calls back there too).
class KivSettingsComponent : public juce::Component
{
public:
    KivSettingsComponent (KivCore& processor, juce::Component& parent);
    ~KivSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Takes the page off its parent and hides it.
    void close();
    // What the folder chooser does with a chosen path: the field shows it
    // and, when it names an existing folder, it becomes the preset folder.
    void folderChosen (const juce::String& path);

    static juce::File getStartFolder();

    KivCore& processor;
    juce::Component& parent;
    KivTextButtonComponent closeButton { "X", true };
    juce::Label middleCLabel;
    KivComboBox octaveCombo;
    juce::Label directoryLabel;
    juce::TextEditor directoryField;
    KivTextButtonComponent chooseButton { "...", true };
    KivLedTextButtonComponent warningToggle { "Show sample not found warning dialog when loading DAW session.", false };
    std::unique_ptr<juce::FileChooser> chooser;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSettingsComponent)
};
