#pragma once

#include "ui/shell/KivTextButtonComponent.h"

class ISetMappingDataProvider;
class MappedSample;

// The "DRAG & DROP MIDI" button of the wave editor's toolbar: dragging it out
// of the window drags a freshly written MIDI file of the current zone's
// slices to the host or the desktop. One file per drag gesture. Message
// thread.
class KivMidiExportUi : public KivTextButtonComponent
{
public:
    KivMidiExportUi();
    ~KivMidiExportUi() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    ISetMappingDataProvider* provider = nullptr;
    MappedSample* mapping = nullptr;

    // Where a drag gesture's file goes; the platform's external drag unless
    // replaced (tests).
    std::function<void (const juce::File&)> startExternalDrag;

private:
    bool gestureStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMidiExportUi)
};
