/*
 * Wires the parts of one layer's mapping editor together and keeps them all showing the same zone.
 * The constructor hands the parts the provider and the pointers they need to each other. Two paths
 * then lead into refreshParts: a new selection, which also updates the grid and the browser, and
 * an edited value, which leaves both alone. setData ends in the selection path, so reopening or
 * reloading goes through the same steps as a click. Requests to load a sample pass straight to the
 * provider.
 */
#include "ui/mapping/MappingDialogViewComponent.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/ISetMappingDataProvider.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;
}

// The layer index is clamped to 0..3, so 7 becomes 3. The rest of the class, including the grid
// set up below, works with the clamped member and not with the argument.
MappingDialogViewComponent::MappingDialogViewComponent (ISetMappingDataProvider* dataProvider, int layerIndex,
                                                        KivMidiKeyboardState* state, int octave, KivCore* processor,
                                                        IKivSelectFileOrPad& selector)
    : keyboardState (state), provider (dataProvider), browser (selector), layer (juce::jlimit (0, 3, layerIndex)),
      core (processor)
{
    keyGrid.setOpaque (true);
    currentMapping = nullptr;
    detailPanel.initialize (provider, keyboardState, &keyGrid, octave);
    addAndMakeVisible (detailPanel);
    waveEditor.provider = provider;
    waveEditor.midiExportButton.provider = provider;
    // The wave editor keeps no visible range of its own: it reads and changes viewStart and
    // viewEnd through this pointer. Without it no wave is drawn and the zoom buttons do nothing.
    waveEditor.overview = &overview;
    waveEditor.currentMapping = nullptr;
    waveEditor.setWantsKeyboardFocus (true);
    waveEditor.setOpaque (true);
    addAndMakeVisible (waveEditor);
    overview.provider = provider;
    addAndMakeVisible (overview);
    keyGrid.initialize (this, layer, core);
    addAndMakeVisible (keyGrid);
}

MappingDialogViewComponent::~MappingDialogViewComponent() = default;

// The upper parts have fixed heights, so the grid starts at 80 + 2 + 320 + 40 = 442 and takes what
// is left: 158 pixels at a height of 600, and 0 when the view is shorter than 442.
void MappingDialogViewComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    detailPanel.setBounds (0, 0, W, 80);
    waveEditor.setBounds (0, detailPanel.getBottom() + 2, W, 320);
    overview.setBounds (0, waveEditor.getBottom(), W, 40);
    keyGrid.setBounds (0, overview.getBottom(), W, juce::jmax (0, H - overview.getBottom()));

    // The toolbar over the wave editor and the jump buttons of the overview,
    // in their parents' coordinates.
    const int w = waveEditor.getWidth();
    auto& e = waveEditor;
    // The row is chained from the right edge, each button placed from its right-hand neighbour. At
    // a width of 1000 the left edges are 970, 942, 914, 860, 778, 651 and 514, so a changed width
    // moves every button further left in the chain.
    e.zoomOutButton.setBounds (w - 30, 10, 26, 24);
    e.zoomWholeButton.setBounds (e.zoomOutButton.getX() - 28, 10, 26, 24);
    e.zoomInButton.setBounds (e.zoomWholeButton.getX() - 28, 10, 26, 24);
    e.sliceButton.setBounds (e.zoomInButton.getX() - 54, 10, 50, 24);
    e.snapButton.setBounds (e.sliceButton.getX() - 82, 10, 80, 24);
    e.midiMapSelectButton.setBounds (e.snapButton.getX() - 127, 10, 125, 24);
    e.loopLinkButton.setBounds (e.midiMapSelectButton.getX() - 137, 10, 135, 24);
    e.gainDownButton.setBounds (w - 30, 36, 26, 24);
    e.gainResetButton.setBounds (e.gainDownButton.getX() - 28, 36, 26, 24);
    e.gainUpButton.setBounds (e.gainResetButton.getX() - 28, 36, 26, 24);
    e.midiExportButton.setBounds (10, 10, 140, 24);
    const int w2 = overview.getWidth();
    overview.loopEndButton.setBounds (w2 - 28, 3, 26, 24);
    overview.loopStartButton.setBounds (overview.loopEndButton.getX() - 28, 3, 26, 24);
    overview.endButton.setBounds (overview.loopStartButton.getX() - 28, 3, 26, 24);
    overview.startButton.setBounds (overview.endButton.getX() - 28, 3, 26, 24);
    for (juce::Component* button :
         { (juce::Component*) &e.zoomOutButton, (juce::Component*) &e.zoomWholeButton, (juce::Component*) &e.zoomInButton,
           (juce::Component*) &e.sliceButton, (juce::Component*) &e.snapButton, (juce::Component*) &e.midiMapSelectButton,
           (juce::Component*) &e.loopLinkButton, (juce::Component*) &e.gainDownButton, (juce::Component*) &e.gainResetButton,
           (juce::Component*) &e.gainUpButton, (juce::Component*) &e.midiExportButton, (juce::Component*) &overview.loopEndButton,
           (juce::Component*) &overview.loopStartButton, (juce::Component*) &overview.endButton,
           (juce::Component*) &overview.startButton })
        button->setAlpha (0.7f);
}

// The wave editor's handlers mostly just set repaintPending; its 48 ms timer turns that into a
// repaint, so edits stay undrawn while it is stopped.
void MappingDialogViewComponent::startEditorTimers()
{
    waveEditor.startTimer (48);
    detailPanel.startTimer (200);
}

void MappingDialogViewComponent::stopEditorTimers()
{
    waveEditor.stopTimer();
    detailPanel.stopTimer();
}

void MappingDialogViewComponent::resetLearn() { detailPanel.resetLearn(); }

void MappingDialogViewComponent::setData (int octave)
{
    detailPanel.refreshMidiNoteMap (octave);
    auto* loader = core->getAudioDataLoader();
    auto& container = *loader->sampleDataContainer;
    int count = 0;
    {
        // Each lock lives only in its own block, so selectedMapping below runs with neither of
        // them held by this method.
        const Lock storeLock (container.lock);
        count = container.getNumMappings (layer);
    }
    if (count == 0)
    {
        selectedMapping (nullptr);
        return;
    }

    MappedSample* mapping = nullptr;
    {
        // The index and the lookup that uses it share one hold of the lock, so the lock is not
        // given up between the two.
        const Lock loaderLock (loader->sampleLoader->lock);
        const int index = currentMapping != nullptr ? loader->sampleLoader->getMappedSampleIndex (layer, *currentMapping) : 0;
        mapping = loader->findMapping (layer, index);
    }
    currentMapping = mapping;
    selectedMapping (mapping);
}

// Also called by setData with null for an empty layer; the browser is then given index 0 and the
// parts are disabled.
void MappingDialogViewComponent::selectedMapping (MappedSample* mapping)
{
    currentMapping = mapping;
    auto* sampleLoader = core->getAudioDataLoader()->sampleLoader.get();
    if (mapping != nullptr)
    {
        keyGrid.clearSelection();
        keyGrid.addToSelection (*mapping, sampleLoader->getMappedSampleIndex (layer, *mapping));
    }
    keyGrid.repaintPending = true;
    refreshParts (mapping, true);
    browser.setSelectedMappingIndex (layer, mapping != nullptr ? sampleLoader->getMappedSampleIndex (layer, *mapping) : 0);
    provider->refreshMappingView (true);
}

// Passes false for newSelection, and touches neither the grid's selection nor the browser's index,
// because the zone stays the selected one.
void MappingDialogViewComponent::valueChanged (MappedSample* mapping)
{
    currentMapping = mapping;
    refreshParts (mapping, false);
    provider->refreshMappingView (true);
}

void MappingDialogViewComponent::refreshParts (MappedSample* mapping, bool newSelection)
{
    detailPanel.currentMapping = mapping;
    detailPanel.setEnabled (mapping != nullptr);
    detailPanel.refreshData (newSelection);

    // A drag begun on the previous zone must not go on moving markers of the new one, so all six
    // grabs are dropped before the pointer changes.
    waveEditor.startGrabbed = waveEditor.endGrabbed = waveEditor.loopStartGrabbed = waveEditor.loopEndGrabbed = false;
    waveEditor.attackGrabbed = waveEditor.releaseGrabbed = false;
    waveEditor.setEnabled (mapping != nullptr);
    waveEditor.currentMapping = mapping;

    {
        // The overview's zone and view start change together under the provider's lock, and
        // updateSample runs last so that it works from the new values.
        const KivRecursiveMutex::ScopedLockType held (provider->getLock());
        overview.mapping = mapping;
        overview.viewStart = 0;
        overview.setEnabled (mapping != nullptr);
        overview.updateSample();
    }

    waveEditor.midiExportButton.mapping = mapping;
    waveEditor.repaintPending = true;
}

void MappingDialogViewComponent::loadSampleDirect (MappedSample* mapping) { provider->loadSampleDirect (mapping); }

void MappingDialogViewComponent::loadByFile (juce::File& file, MappedSample* mapping)
{
    provider->loadSampleByFile (file, mapping);
}

void MappingDialogViewComponent::loadByVstXml (const juce::String& xml, int key, MappedSample* mapping)
{
    provider->loadSampleByVstXml (xml, key, mapping);
}

void MappingDialogViewComponent::loadByMappings (juce::Array<MappedSample*>* mappings) { provider->loadByMappings (mappings); }
