#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/shell/KivTextButtonComponent.h"

class ISetMappingDataProvider;
class MappedSample;

// The 40-pixel strip under the wave marker editor: the whole sample of the
// current zone as a peak outline, the zone's start-end range and loop, and a
// frame around the view window that the wave editor shows. Dragging moves the
// window, the "JUMP TO" buttons centre it on a marker. The window lives here
// and in the zone (`viewStart`/`viewEnd`), so every zone keeps its own. The
// outline is built once per sample file. Message thread.
class MappingDialogWaveOverviewComponent : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int minimumWindow = 50;
    static const juce::String noSampleLoaded;

    MappingDialogWaveOverviewComponent();
    ~MappingDialogWaveOverviewComponent() override;

    void updateSample();
    void zoom (double factor, int x);
    void moveDeltaPixels (double dx, bool scaled);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

    // Limits the window to at least 50 frames inside the sample and stores it
    // in the zone too.
    void clampWindow();
    int getLength() const;

    MappedSample* mapping = nullptr;
    KivTextButtonComponent startButton { "S", true }, endButton { "E", true }, loopStartButton { "LS", true },
        loopEndButton { "LE", true };
    int viewStart = 0;
    int viewEnd = 0;
    juce::Path upperOutline, lowerOutline;
    juce::String outlinePath { noSampleLoaded };
    ISetMappingDataProvider* provider = nullptr;
    bool overviewChanged = false;
    int dragOffset = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialogWaveOverviewComponent)
};
