#pragma once

// The processor as the sample loaders see it: a nested suspend of the audio
// callback around every structural change of the mapping model.
class IKivAudioProcessor
{
public:
    virtual void suspendProcessingAndStopAllVoices (bool suspend, bool stopVoices) = 0;
    virtual bool isLoading() = 0;

protected:
    ~IKivAudioProcessor() = default;
};
