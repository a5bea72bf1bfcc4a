#pragma once

// The voice side of note events, as the MIDI dispatch and the MPE processor
// see it. Every operation runs on the audio thread.
class KivMpeInterface
{
public:
    virtual ~KivMpeInterface() = default;

    virtual void setNoteOn (int channel, int note, float velocity) = 0;
    virtual void setNoteOff (int note) = 0;
    virtual void setMpePressure (int note, float value) = 0;
    virtual void setMpeTimbre (int note, float value) = 0;
    virtual void setMpeMasterPitchbend (int note, float value) = 0;
    virtual void setMpeNotePitchbend (int note, float value) = 0;
    virtual bool isMono() = 0;
};
