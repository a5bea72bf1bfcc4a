#pragma once

class MappedSample;

// The processor as the sample loaders see it: a nested suspend of the audio
// callback around every structural change of the mapping model.
class IKivAudioProcessor
{
public:
    virtual void suspendProcessingAndStopAllVoices (bool suspend, bool stopVoices) = 0;
    virtual bool isLoading() = 0;

    // Asked inside a suspension: true when a voice may still play the
    // mapping, so that only a load of a mapping in use has to cut voices.
    // Without an engine to ask, every mapping counts as in use.
    virtual bool isPlayingMapping (const MappedSample*) { return true; }

protected:
    ~IKivAudioProcessor() = default;
};
