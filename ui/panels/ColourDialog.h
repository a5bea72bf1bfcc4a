#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/shell/KivTextButtonComponent.h"

class IPresetSelectorInterface;
class IKivColourComponent;

// The overlay in which the user changes the eight user colours: one colour
// selector per colour, six built-in themes, and loading and saving of colour
// theme files. Every change is stored at once in the user settings and
// handed to the editor, which recolours itself. Built once with the editor's
// content as its parent; a child of it only while open. Message thread (the
// file choosers call back there too).
class ColourDialog : public juce::Component, public juce::Button::Listener, public juce::ChangeListener
{
public:
    static constexpr int numColours = 8;
    static constexpr int numThemes = 6;

    ColourDialog (IPresetSelectorInterface& selector, juce::Component* parent, IKivColourComponent* colourListener);
    ~ColourDialog() override;

    // Loads the selectors, puts the dialog on top of the parent and counts
    // it as an open overlay.
    void open();

    // Loads the selectors from the current look-and-feel colours.
    void setData();
    // Stores the selectors' colours (always opaque) and recolours the editor.
    void updateColours();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // What "Save" and "Load" do with the file the chooser returned. Loading a
    // file that can't be read or holds fewer than seven colours changes
    // nothing and returns false, without a message; a failed write returns
    // false and is told through `errorReporter`.
    bool saveToFile (const juce::File& file);
    bool loadFromFile (const juce::File& file);

    // What "Save" does with the chooser's answer: the theme extension is
    // added when missing, and an existing file is replaced only after the
    // user agrees (asked through `confirmReplace` when set, else in a
    // message box).
    void saveChosenFile (const juce::File& chosen);
    static juce::File withThemeExtension (const juce::File& file);
    std::function<void (const juce::File& existing, std::function<void (bool replace)> answer)> confirmReplace;

    static inline const juce::String themeExtension { ".kivsamplercolor" };
    // The file name a save proposes.
    static inline const juce::String defaultThemeName { "My colors" };

    KivBrowserErrorReporter errorReporter;

    // The folder the choosers start in.
    static juce::File getStartFolder();

    juce::ColourSelector selectors[numColours];
    juce::Label label;
    KivTextButtonComponent themeButtons[numThemes];
    KivTextButtonComponent loadButton { "Load", true };
    KivTextButtonComponent saveButton { "Save", true };
    KivTextButtonComponent okButton { "OK", true };
    juce::Component* parent;
    IKivColourComponent* colourListener;
    IPresetSelectorInterface& presetSelector;
    std::unique_ptr<juce::FileChooser> fileChooser;
    int margin = 10;

private:
    void chooseFile (bool save);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourDialog)
};
