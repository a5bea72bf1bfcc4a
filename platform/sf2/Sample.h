#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace sfzero
{

/** The audio of one sample header of a SoundFont 2 bank.

    A bank's samples have no file of their own, so getFile() is always the
    empty file; getName() is the name stored in the bank, exactly as stored
    (it may hold characters that are not legal in a file name: pass it through
    SF2Sound::safeFileNamePart before using it in one).

    The buffer is empty (no channels, no frames) until SF2Sound::loadSamples
    has read the frames, and stays empty if they could not be read. Used on
    the thread that owns the SF2Sound.
*/
class Sample
{
public:
    Sample (const juce::String& name, double sampleRate, juce::int64 numFrames, juce::int64 loopStart, juce::int64 loopEnd);

    const juce::File& getFile() const noexcept { return file; }
    const juce::String& getName() const noexcept { return name; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Frames declared by the bank; the buffer holds this many once loaded. */
    juce::int64 getSampleLength() const noexcept { return numFrames; }

    /** The loop of the sample header, first and last frame (inclusive). */
    juce::int64 getLoopStart() const noexcept { return loopStart; }
    juce::int64 getLoopEnd() const noexcept { return loopEnd; }

    bool hasAudio() const noexcept { return buffer.getNumChannels() > 0; }
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }

    /** Takes the frames read for this sample (the reader's side of the class). */
    void setAudio (juce::AudioBuffer<float>&& newBuffer) { buffer = std::move (newBuffer); }
    void clearAudio() { buffer = juce::AudioBuffer<float>(); }

private:
    juce::File file;
    juce::String name;
    double sampleRate;
    juce::int64 numFrames, loopStart, loopEnd;
    juce::AudioBuffer<float> buffer;

    JUCE_DECLARE_NON_COPYABLE (Sample)
};

} // namespace sfzero
