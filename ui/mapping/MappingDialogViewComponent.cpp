#include "ui/mapping/MappingDialogViewComponent.h"
#include "core/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/ISetMappingDataProvider.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;
}

MappingDialogViewComponent::MappingDialogViewComponent (ISetMappingDataProvider* dataProvider, int layerIndex, KivMidiKeyboardState* state,
                                                        int octave, KivCore* processor, IKivSelectFileOrPad& selector)
    : keyboardState (state), provider (dataProvider), browser (selector), layer (juce::jlimit (0, 3, layerIndex)), core (processor)
{
    keyGrid.setOpaque (true);
    currentMapping = nullptr;
    detailPanel.initialize (provider, keyboardState, &keyGrid, octave);
    addAndMakeVisible (detailPanel);
    keyGrid.initialize (this, layer, core);
    addAndMakeVisible (keyGrid);
}

MappingDialogViewComponent::~MappingDialogViewComponent() = default;

void MappingDialogViewComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    detailPanel.setBounds (0, 0, W, 80);
    const int overviewBottom = 82 + 320 + 40;
    keyGrid.setBounds (0, overviewBottom, W, juce::jmax (0, H - overviewBottom));
}

void MappingDialogViewComponent::startEditorTimers() { detailPanel.startTimer (200); }

void MappingDialogViewComponent::stopEditorTimers() { detailPanel.stopTimer(); }

void MappingDialogViewComponent::resetLearn() { detailPanel.resetLearn(); }

void MappingDialogViewComponent::setData (int octave)
{
    detailPanel.refreshMidiNoteMap (octave);
    auto* loader = core->getAudioDataLoader();
    auto& container = *loader->sampleDataContainer;
    int count = 0;
    {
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
        const Lock loaderLock (loader->sampleLoader->lock);
        const int index = currentMapping != nullptr ? loader->sampleLoader->getMappedSampleIndex (layer, *currentMapping) : 0;
        const Lock storeLock (container.lock);
        if (index < container.getNumMappings (layer))
            mapping = container.getMapping (layer, index);
    }
    currentMapping = mapping;
    selectedMapping (mapping);
}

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
}

void MappingDialogViewComponent::loadSampleDirect (MappedSample* mapping) { provider->loadSampleDirect (mapping); }

void MappingDialogViewComponent::loadByFile (juce::File& file, MappedSample* mapping) { provider->loadSampleByFile (file, mapping); }

void MappingDialogViewComponent::loadByVstXml (const juce::String& xml, int key, MappedSample* mapping)
{
    provider->loadSampleByVstXml (xml, key, mapping);
}

void MappingDialogViewComponent::loadByMappings (juce::Array<MappedSample*>* mappings) { provider->loadByMappings (mappings); }
