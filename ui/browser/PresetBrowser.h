#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/KivAsyncFileChooser.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/browser/Sf2ImportDialog.h"

class IPresetSelectorInterface;

// The file actions behind the options menu and the editor's save icon:
// saving the program under a new name (optionally with its samples),
// loading a preset or SFZ file, starting a SoundFont 2 import, loading a
// tuning file, copying the samples next to the preset, and the SFZ export of
// one layer. Each action opens an asynchronous chooser and finishes in the
// chooser's callback (the ...Chosen operations, which take the chosen file
// directly). It owns the SoundFont 2 import dialog. A component only so that
// it can hand out safe pointers to the callbacks; never shown. Message
// thread only.
class PresetBrowser : public juce::Component
{
public:
    PresetBrowser (IPresetSelectorInterface& presetSelector, juce::Component* content);
    ~PresetBrowser() override;

    // The folder preset choosers start in: the current preset's folder, else
    // the "loadPresetDirectory" setting, else the default preset folder.
    juce::File getCurrentPresetDirectory();
    // The "sfzDirectory" setting, else the default preset folder.
    juce::File getCurrentSfzDirectory();

    void presetSave (bool withSamples);
    void presetLoad();
    void sf2Import();
    void scalaTuningLoad();
    void copySamplesToPresetDirectory (bool convert);
    // The SFZ export of one layer ("mapping.sfz" in the SFZ folder).
    void sfzExport (int layer);

    void presetSaveChosen (const juce::File& chosen, bool withSamples);
    void presetLoadChosen (const juce::File& chosen);
    void sf2ImportChosen (const juce::File& chosen);
    void scalaTuningChosen (const juce::File& chosen);
    void sfzSave (int layer, const juce::File& chosen);

    IPresetSelectorInterface& presetSelector;
    juce::Component* content;
    std::unique_ptr<Sf2ImportDialog> sf2ImportDialog;
    KivAsyncFileChooser fileChooser;
    KivBrowserErrorReporter errorReporter;

private:
    // A callback that reaches this object only while it lives.
    template <typename Action>
    KivAsyncFileChooser::Callback whileAlive (Action action);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};
