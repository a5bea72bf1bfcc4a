#pragma once

#include <juce_core/juce_core.h>
#include "core/ParamIds.h"

// Strings shared by processor and editor: settings keys, colour keys, file
// wildcards, messages, the layer letters and the note-name table.

inline const juce::String LayerNames[4] { "a", "b", "c", "d" };

// Settings keys.
inline const juce::String octaveProperty { "octaveProperty" };
inline const juce::String sampleNotFoundDirectoryProperty { "sampleNotFoundDirectory" };
inline const juce::String presetDirectoryProperty { "presetDirectory" };
inline const juce::String sfzDirectoryProperty { "sfzDirectory" };
inline const juce::String tuningDirectoryProperty { "tuningDirectory" };
inline const juce::String keyboardMidiInputProperty { "keyboardMidiInputProperty" };
inline const juce::String savePresetDirectoryProperty { "savePresetDirectory" };
inline const juce::String loadPresetDirectoryProperty { "loadPresetDirectory" };
inline const juce::String enableSampleNotFoundWarningDialogProperty { "enableSampleNotFoundWarningDialogProperty" };
inline const juce::String showPresetsInMenuProperty { "showpresetsinmenu" };
inline const juce::String kitsPathProperty { "currentkitspath" };
inline const juce::String samplesPathProperty { "currentsamplespath" };
inline const juce::String AuditionEnabledPropertyKey { "auditionenabled" };
inline const juce::String PreviewVolumePropertyKey { "previewvolumeproperty" };

// Colour keys.
inline const juce::String backgroundColourProperty { "backgroundcolour5" };
inline const juce::String textColourProperty { "textcolour5" };
inline const juce::String borderColourProperty { "bordercolour5" };
inline const juce::String sliderArcColourProperty { "sliderarccolour5" };
inline const juce::String background2ColourProperty { "background2colour5" };
inline const juce::String waveformColourProperty { "waveformcolour5" };
inline const juce::String waveformBackgroundColourProperty { "waveformbackgroundcolour5" };
inline const juce::String knobColourProperty { "knobcolour5" };

// Files, messages and fonts.
inline const juce::String sampleFormats { "*.wav;*.aiff;*.aif;*.mp3;*.ogg;*.flac;*.m4a;*.kivwav" };
inline const juce::String sfzFormat { "*.sfz" };
inline const juce::String presetFileNameExtension { "kivsmpl" };
inline const juce::String presetFileNameExtensions { "*.kivsmpl;*.sfz" };
inline const juce::String KivDefaultFont { "default" };

// Note names: entry k is the pitch class k mod 12 followed by the octave
// floor (k / 12) - 5, from "C-5" to "B11". A MIDI note n is looked up as
// entry 12 * octaveOffset + n.
struct MidiNoteMap
{
    static constexpr int size = 204;

    MidiNoteMap()
    {
        static const char* const classes[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        for (int k = 0; k < size; ++k)
            names[k] = juce::String (classes[k % 12]) + juce::String (k / 12 - 5);
    }

    // Out-of-range entries read as an empty name instead of running off the table.
    const juce::String& operator[] (int k) const noexcept
    {
        static const juce::String empty;
        return k >= 0 && k < size ? names[k] : empty;
    }

    // The name of MIDI note n with the octave offset k (3 names note 60 "C3").
    const juce::String& noteName (int note, int octaveOffset = 3) const noexcept { return (*this)[12 * octaveOffset + note]; }

    juce::String names[size];
};

inline const MidiNoteMap midiNoteMap;

// The octave setting is offered as 2 to 5; anything else stored in the
// settings file is brought back into that range.
inline int clampOctaveSetting (int octave) noexcept { return juce::jlimit (2, 5, octave); }
