#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/mapping/IMappingRowChanged.h"
#include "ui/mapping/MappingDialogDetailComponent.h"
#include "ui/mapping/MappingDialogKeyComponent.h"
#include "ui/mapping/MappingDialogWaveComponent.h"
#include "ui/mapping/MappingDialogWaveOverviewComponent.h"

class ISetMappingDataProvider;
class IKivSelectFileOrPad;
class KivCore;

// The content of a layer's mapping editor overlay: the zone detail panel,
// the wave marker editor with its toolbar, the wave overview and the key and
// velocity grid, stacked from top to bottom. Keeps the current mapping and
// passes a selection made in one part on to the others. The current mapping
// is a plain pointer into the layer's list, resolved again by every setData.
// Message thread.
class MappingDialogViewComponent : public juce::Component, public IMappingRowChanged
{
public:
    MappingDialogViewComponent (ISetMappingDataProvider* provider, int layer, KivMidiKeyboardState* keyboardState, int octave,
                                KivCore* core, IKivSelectFileOrPad& browser);
    ~MappingDialogViewComponent() override;

    void resized() override;

    // Re-resolves the current mapping in the layer (the first mapping when it
    // is gone, none for an empty layer) and selects it alone.
    void setData (int octave);

    // The timers that run only while the overlay is open.
    void startEditorTimers();
    void stopEditorTimers();
    // Turns the detail panel's LEARN toggles off.
    void resetLearn();

    // IMappingRowChanged
    void selectedMapping (MappedSample* mapping) override;
    void valueChanged (MappedSample* mapping) override;
    KivMidiKeyboardState* getKeyboardState() override { return keyboardState; }
    void loadSampleDirect (MappedSample* mapping) override;
    void loadByFile (juce::File& file, MappedSample* mapping) override;
    void loadByVstXml (const juce::String& xml, int key, MappedSample* mapping) override;
    void loadByMappings (juce::Array<MappedSample*>* mappings) override;

    MappingDialogKeyComponent keyGrid;
    KivMidiKeyboardState* keyboardState = nullptr;
    ISetMappingDataProvider* provider = nullptr;
    IKivSelectFileOrPad& browser;
    int layer = 0;
    KivCore* core = nullptr;
    MappingDialogWaveComponent waveEditor;
    MappingDialogDetailComponent detailPanel;
    MappingDialogWaveOverviewComponent overview;
    MappedSample* currentMapping = nullptr;

private:
    void refreshParts (MappedSample* mapping, bool newSelection);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialogViewComponent)
};
