#pragma once

#include <juce_core/juce_core.h>
#include "samples/HeldMapping.h"
#include "samples/KivRecursiveMutex.h"

class MappedSample;

// The mapping editor overlay as seen by its parts: every sample load, every
// structural change of the layer's mapping list, slice edits, previews, and
// the lock under which marker edits run (the sample loader's lock). Message
// thread.
class ISetMappingDataProvider
{
public:
    virtual ~ISetMappingDataProvider() = default;

    virtual void loadSample (MappedSample* mapping) = 0;
    virtual void loadSampleDirect (MappedSample* mapping) = 0;
    virtual void loadSampleByFile (juce::File& file, MappedSample* mapping) = 0;
    virtual void loadSampleByVstXml (const juce::String& xml, int key, MappedSample* mapping) = 0;
    virtual void loadByMappings (juce::Array<MappedSample*>* mappings) = 0;
    virtual void loadRomSample (juce::String name, MappedSample* mapping) = 0;
    virtual void deleteMapping (MappedSample* mapping) = 0;
    virtual void loadNextSample (MappedSample* mapping, int direction) = 0;
    virtual void refreshMappingView (bool) = 0;
    virtual void sliceSample (MappedSample* mapping, int frame) = 0;
    virtual void getMappedSamplesOfSliceGroup (MappedSample* mapping, juce::Array<MappedSample*>& result) = 0;
    virtual void setSlicePosition (MappedSample* mapping, int frame, bool isStart, bool snap) = 0;
    virtual void selectSlice (MappedSample* mapping, int frame) = 0;
    virtual juce::File getSliceMidiFile (MappedSample* mapping) = 0;
    virtual void playSample (MappedSample* mapping) = 0;
    virtual void playSample (MappedSample* mapping, int frame) = 0;
    virtual void selectMapByMidi (bool on) = 0;
    virtual KivRecursiveMutex& getLock() = 0;
    virtual bool mappingExists (MappedSample* mapping) = 0;
    virtual bool canEditSample (MappedSample* mapping) = 0;
    virtual bool oneVoicePlaying() = 0;

    // The lock for the caller's scope, then `mapping` while it is still one
    // of the edited layer's zones.
    HeldMapping holdMapping (MappedSample* mapping)
    {
        return { getLock(), [&]
                 {
                     return mapping != nullptr && mappingExists (mapping) ? mapping : nullptr;
                 } };
    }
};
