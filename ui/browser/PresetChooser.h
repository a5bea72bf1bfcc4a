#pragma once

#include <functional>
#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/PresetBrowser.h"
#include "ui/shell/KivAttributedString.h"

class IPresetSelectorInterface;
class IKivColourComponent;

// The name field of the preset bar: shows the program name (refreshed every
// 300 ms), and a press opens the plug-in's options menu, rebuilt from the
// state of that moment, whose chosen item it carries out. Owns the preset
// browser that performs the file actions. Message thread only.
class PresetChooser : public juce::Component, public juce::Timer
{
public:
    enum MenuItemIds
    {
        saveAsId = 1,
        loadId = 2,
        copySamplesId = 3,
        convertSamplesId = 4,
        saveWithSamplesId = 6,
        saveId = 9,
        loadDefaultId = 11,
        changeColourId = 12,
        loadTuningId = 13,
        resetTuningId = 14,
        mtsId = 15,
        lockTuningId = 20,
        importSf2Id = 22,
        reloadSamplesId = 24
    };

    PresetChooser (IPresetSelectorInterface& presetSelector, juce::Component* content, IKivColourComponent* editor);
    ~PresetChooser() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // Rebuilds optionsMenu from the current state.
    void buildOptionsMenu();
    // The minimum width of the shown menu: the field's width as drawn.
    int getMenuMinimumWidth() const;
    static void optionsMenuStaticCallback (int result, PresetChooser* chooser);
    void performMenuItem (int result);

    // Whether the current program has a preset file on disk.
    bool currentPresetFileExists();

    IPresetSelectorInterface& presetSelector;
    juce::Component* content;
    IKivColourComponent* editor;
    std::unique_ptr<PresetBrowser> presetBrowser;
    KivAttributedString nameText;
    juce::PopupMenu optionsMenu;

    // Opens the colour dialog ("Change colour..."); set by the editor. Without
    // it the item does nothing.
    std::function<void()> openColourDialog;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetChooser)
};
