#pragma once

#include <atomic>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/KivMidiKeyboardState.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivIncDecComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivTextButtonComponent.h"
#include "ui/shell/SimpleSlider.h"

class ISetMappingDataProvider;
class IGetSelectedMappings;
class MappedSample;

// The strip at the top of the mapping editor with the numeric settings of
// the current zone: root, high and low key (each with LEARN from a played
// note), velocity range, volume, fine tune, transpose, pan, fade-in, mute
// group and six switches. Slider and switch edits go to every zone selected
// in the key grid, key and mute-group edits to the current zone only; values
// are written straight into the zones, which the engine reads at its next
// note.
//
// Message thread, except handleNoteOn, which the keyboard state may call on
// the audio thread: it only stores the note in atomics, and the 200 ms timer
// applies it.
class MappingDialogDetailComponent : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::Slider::Listener,
                                     public juce::ComboBox::Listener,
                                     public KivMidiKeyboardState::Listener,
                                     public juce::Timer
{
public:
    MappingDialogDetailComponent();
    ~MappingDialogDetailComponent() override;

    void initialize (ISetMappingDataProvider* provider, KivMidiKeyboardState* keyboardState, IGetSelectedMappings* zoneSelection,
                     int octave);
    void refreshData (bool flag);
    void refreshMidiNoteMap (int octave);

    void sliderValueChanged (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* button) override;
    void handleNoteOn (KivMidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (KivMidiKeyboardState*, int, int, float) override {}
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    // Writes the last played note into the keys whose LEARN is on.
    void handleAsyncUpdate();
    // All three LEARN toggles off, without notification.
    void resetLearn();

    MappedSample* currentMapping = nullptr;
    ISetMappingDataProvider* provider = nullptr;

    juce::Label rootKeyLabel, highKeyLabel, lowKeyLabel, velocityStartLabel, velocityEndLabel, volumeLabel, fineTuneLabel,
        transposeLabel, panLabel, fadeInLabel, muteGroupLabel;
    KivComboBox rootKeyList, highKeyList, lowKeyList, muteGroupList;
    KivTextButtonComponent rootLearnButton { "LEARN" }, highLearnButton { "LEARN" }, lowLearnButton { "LEARN" };
    KivIncDecComponent velocityStartField, velocityEndField;
    SimpleSlider volumeSlider, fineTuneSlider, transposeSlider, panSlider, fadeInSlider;
    KivLedTextButtonComponent loopButton { "LOOP" }, pingPongButton { "PING PONG" }, reverseButton { "REVERSE" },
        trackButton { "TRACK" }, stereoInvButton { "STEREO INV" }, phaseInvButton { "PHASE INV" };

    KivMidiKeyboardState* keyboardState = nullptr;
    IGetSelectedMappings* zoneSelection = nullptr;
    bool changed = false;
    // The last note played (any thread writes, the timer reads).
    std::atomic<int> learnNote { 0 };
    std::atomic<bool> learnPending { false };

private:
    // The key rule of the lists: a low key above the high key raises the high
    // key, a high key below the low key lowers the low key.
    void setKey (juce::ComboBox& list, int key);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingDialogDetailComponent)
};
