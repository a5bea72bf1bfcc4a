// The processor's state operations: host chunks, preset files and the
// default program.
#include "core/KivCore.h"
#include "samples/KivAudioDataLoader.h"

// Both string arguments are ignored. While isLoading() holds, the result is a bare root without
// programs, which setStateInformationFromXml refuses.
std::unique_ptr<juce::XmlElement> KivCore::getCurrentProgramStateInformationAsXml (juce::String, juce::String)
{
    auto root = std::make_unique<juce::XmlElement> ("kiv");
    if (isLoading())
        return root;
    auto* programs = root->createNewChildElement ("programs");
    auto* program = programs->createNewChildElement ("program");
    for (int index = 0; index < params->parameterCount; ++index)
    {
        auto* p = params->getParameter (index);
        // Values are stored in the parameter's own range, not as 0 to 1: on a linear range of 0 to
        // 10, a normalised 0.5 is written as 5, and the restore turns it back into 0.5.
        program->setAttribute (p->paramID, (double) p->convertFrom0to1 (p->getValue()));
    }
    return root;
}

std::unique_ptr<juce::XmlElement> KivCore::getStateInformationAsXml() { return getCurrentProgramStateInformationAsXml ({}, {}); }

// The document's structure is checked before the first change, so a false return leaves the name
// and parameters as they were.
bool KivCore::setStateInformationFromXml (juce::XmlElement* xml, juce::String name, juce::String)
{
    if (xml == nullptr || ! xml->hasTagName ("kiv"))
        return false;
    auto* programs = xml->getChildByName ("programs");
    auto* program = programs != nullptr ? programs->getChildByName ("program") : nullptr;
    if (program == nullptr)
        return false;

    if (name.isNotEmpty())
        changeProgramName (0, name);

    for (int index = 0; index < params->parameterCount; ++index)
    {
        auto* p = params->getParameter (index);
        // A parameter the document doesn't mention keeps its current value rather than going to
        // its default.
        if (! program->hasAttribute (p->paramID))
            continue;
        const double v = program->getDoubleAttribute (p->paramID);
        // A NaN would pass through jlimit unchanged, since its comparisons are all false, and
        // reach the host.
        if (! std::isfinite (v))
            continue;
        const float clamped = juce::jlimit (0.0f, p->getNormalisableRange().end, (float) v);
        p->setValueNotifyingHost (p->convertTo0to1 (clamped));
    }
    return true;
}

void KivCore::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = getStateInformationAsXml())
        copyXmlToBinary (*xml, destData);
}

void KivCore::getCurrentProgramStateInformation (juce::MemoryBlock& destData) { getStateInformation (destData); }

void KivCore::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    auto xml = getXmlFromBinary (data, sizeInBytes);
    // Data that getXmlFromBinary can't read gives null, which is refused there; the empty name
    // leaves the program name alone.
    setStateInformationFromXml (xml.get(), {}, {});
}

void KivCore::setCurrentProgramStateInformation (const void* data, int sizeInBytes) { setStateInformation (data, sizeInBytes); }

void KivCore::savePreset (juce::File) {}
void KivCore::loadPresetByFile (juce::File, bool) {}

void KivCore::loadDefaultPreset()
{
    audioDataLoader->buildDefaultLayers();
    paramHelper->resetModMatrix();
    paramHelper->matrixConfigurationChanged();
    // A locked tuning keeps both its table and its name through the reset.
    if (! params->microtuning.lockTuning)
    {
        params->microtuning.resetTable();
        params->microtuning.tuningName = {};
    }
    params->setDefaultValuesNotifyHost();
    params->programName = "Startup";
    params->programPath = {};
    // The startup program comes from no file, so neither path may keep pointing at the previous
    // preset.
    paramHelper->presetFilePath = {};
}

