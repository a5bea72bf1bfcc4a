#pragma once

#include <juce_core/juce_core.h>

class MappedSample;
class KivMidiKeyboardState;

// The mapping editor view as seen by its key and velocity grid: selection
// and edit reports, and the loads the grid's drops start. Message thread.
class IMappingRowChanged
{
public:
    virtual ~IMappingRowChanged() = default;

    virtual void selectedMapping (MappedSample* mapping) = 0;
    virtual void valueChanged (MappedSample* mapping) = 0;
    virtual KivMidiKeyboardState* getKeyboardState() = 0;
    virtual void loadSampleDirect (MappedSample* mapping) = 0;
    virtual void loadByFile (juce::File& file, MappedSample* mapping) = 0;
    virtual void loadByVstXml (const juce::String& xml, int key, MappedSample* mapping) = 0;
    virtual void loadByMappings (juce::Array<MappedSample*>* mappings) = 0;
};
