#include "ui/mapping/KivMidiExportUi.h"
#include "ui/mapping/ISetMappingDataProvider.h"

KivMidiExportUi::KivMidiExportUi() : KivTextButtonComponent ("DRAG & DROP MIDI", true)
{
    startExternalDrag = [] (const juce::File& file)
    {
        juce::DragAndDropContainer::performExternalDragDropOfFiles (juce::StringArray (file.getFullPathName()), false, nullptr,
                                                                    nullptr);
    };
}

KivMidiExportUi::~KivMidiExportUi() { deleteAllChildren(); }

void KivMidiExportUi::mouseDown (const juce::MouseEvent& e)
{
    gestureStarted = false;
    KivTextButtonComponent::mouseDown (e);
}

void KivMidiExportUi::mouseDrag (const juce::MouseEvent&)
{
    // The platform's drag runs on its own once started; a new file for every
    // mouse move of the same gesture would only pile up files. A file that
    // could not be written is asked for once a gesture too, so the user is
    // told once, not on every move.
    if (gestureStarted || provider == nullptr || mapping == nullptr)
        return;
    gestureStarted = true;
    const auto file = provider->getSliceMidiFile (mapping);
    if (file.getFullPathName().isNotEmpty() && startExternalDrag)
        startExternalDrag (file);
}
