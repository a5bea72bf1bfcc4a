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

    // A zone of `layer` (0..3) now plays with a stretch mode that writes the
    // layer's stretch buffers: the processor may fault their pages in now,
    // so that the first stretched note doesn't on the audio thread. Any
    // thread except the audio thread.
    virtual void prepareStretchBuffers (int /*layer*/) {}

protected:
    ~IKivAudioProcessor() = default;
};
