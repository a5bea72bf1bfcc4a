/*
 * Abstract access to presets, program state, parameters and file preview, so that callers can work
 * through one pointer without including the concrete processor.
 */
#pragma once

#include <juce_core/juce_core.h>

// Forward declarations are enough because these types appear only as pointers, which keeps their
// headers out of every includer.
class KivAudioDataLoader;
class Params;
class ParamHelper;
class KivProperties;

// The processor as the editor, the preset selector and the importers see it.
class IPresetSelectorInterface
{
public:
    // Virtual, so deleting through this interface runs the implementing class's destructor.
    virtual ~IPresetSelectorInterface() = default;

    virtual void savePreset (juce::File file) = 0;
    virtual KivAudioDataLoader* getAudioDataLoader() = 0;
    virtual Params* getParams() = 0;
    virtual KivProperties* getKivProperties() = 0;
    virtual juce::String getDefaultPresetDirectory() = 0;
    virtual juce::String getProgramFullPath() = 0;
    virtual void loadPresetByFile (juce::File file, bool nameFromFile) = 0;
    virtual bool setStateInformationFromXml (juce::XmlElement* xml, juce::String name, juce::String directory) = 0;
    // The returned unique_ptr makes the caller the owner of the XML tree, while
    // setStateInformationFromXml takes a plain pointer.
    virtual std::unique_ptr<juce::XmlElement> getCurrentProgramStateInformationAsXml (juce::String name,
                                                                                      juce::String directory) = 0;
    virtual std::unique_ptr<juce::XmlElement> getStateInformationAsXml() = 0;
    virtual juce::String getProgramNameInternal() = 0;
    virtual ParamHelper* getParamHelper() = 0;
    virtual void stopPreview() = 0;
    virtual void playPreview (juce::File file, float gain) = 0;
    virtual void changeProgramName (int index, const juce::String& name) = 0;
    virtual void loadDefaultPreset() = 0;
};
