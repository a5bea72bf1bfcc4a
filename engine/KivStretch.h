#pragma once

#include <cstdint>
#include <vector>
#include "engine/KivGrainVco.h"
#include "engine/KivSampleProvider.h"
#include "engine/dsp/ZeroPageAllocator.h"

class ParamHelper;
class MappedSample;

// Sits between a layer's converter and its sample reader: hands out one
// stereo source frame per call and decides how fast the reader moves through
// the zone relative to the frames handed out, so that duration and pitch can
// be set apart. The zone's stretch mode picks the method: 0 reads straight
// through, 1 ("CYCLIC") crossfades fixed-length segments while the reader
// advances by the stretch factor per segment, 2 ("INTELL") overlap-adds
// segments at the best-correlated joining point, 3 ("GRAIN") hands every
// frame to the grain engine. Any other stored mode plays as 0.
//
// Threads: everything runs on the audio thread except prepare, which sizes
// the buffers for a sample rate and must be called off the audio thread (the
// constructor, the processor's prepareToPlay or while processing is
// suspended). intitialize, called on the audio thread at a rate change, only
// derives frame counts inside what prepare allocated and never allocates.
class KivStretch
{
public:
    KivStretch (ParamHelper* paramHelper, int layer, int voiceIndex, float sampleRate);

    // Allocates every buffer for sampleRate (off the audio thread only).
    void prepare (float sampleRate);

    // Faults in the pages of the buffers modes 1 and 2 write (off the audio
    // thread; the contents stay as they are).
    void faultInBuffers() noexcept;

    // Frame counts for an integer rate and a search period in ms; clears the
    // buffers and the production state. Never allocates: a rate above the
    // prepared one gets the counts of the prepared rate.
    void intitialize (int rate, int periodMs) noexcept;

    // Restarts for a note; level is the note's decimation level 0..5.
    void setNoteOn (MappedSample* mapping, int level) noexcept;

    // One frame into *left and *right, or nothing when nothing is left.
    // Inline: the converter asks once per source frame, and mode 0 only
    // passes the reader's frame on.
    [[gnu::always_inline]] void resample (float* left, float* right, float stretchFactor, float newGrainSize,
                                          float pitchStep) noexcept
    {
        // Mode 0 first: only modes 1 and 2 ever buffer frames.
        if (mode == 0)
        {
            if (! ended && provider.resample (left, right, pitchStep))
                ended = true;
            return;
        }

        if (outputCount > 0)
        {
            *left = outputBuffer[(size_t) readIndex];
            *right = outputBuffer[(size_t) readIndex + 1];
            readIndex += 2;
            outputCount -= 2;
            return;
        }

        if (ended)
            return;

        // The calls that are not inline get a frame of their own, so that
        // the caller's frame can stay in registers.
        if (mode == 3)
        {
            // Grains: one frame of the grain engine for every source frame.
            float l = *left, r = *right;
            if (grainFrame (&l, &r, stretchFactor, pitchStep * stepMultiplier))
                ended = true;
            *left = l;
            *right = r;
        }
        else
        {
            float l = *left, r = *right;
            resampleStretched (&l, &r, stretchFactor, newGrainSize, pitchStep);
            *left = l;
            *right = r;
        }
    }

    void setSampleRate (float rate) noexcept;

    // One frame of the grain engine, out of line: the converter's kernels
    // take resample in, and the grain engine is compiled once, for the
    // baseline.
    bool grainFrame (float* left, float* right, float stretchFactor, float step) noexcept;

    // At the start of a block run: the reader takes in what was edited in
    // the zone since the last run.
    void beginRun() noexcept
    {
        provider.refreshZoneFlags();
        grainEngine.beginRun();
    }

    bool isDrained() const noexcept { return ended && outputCount <= 0; }

    // The stretch mode a stored value plays as: 0 to 3, anything else 0.
    static int32_t playableMode (int32_t storedMode) noexcept { return storedMode >= 0 && storedMode <= 3 ? storedMode : 0; }

    float sampleRate;
    bool first = false;
    float ratio = 1.0f;
    int32_t searchLength = 0;
    int32_t maxSegment = 0;
    int32_t overlapBase = 0;
    int32_t maxWindow = 0;
    int32_t refreshCounter = 0;
    // The buffers of modes 1 and 2 (several hundred kB per layer): their
    // pages stay untouched, and cost no memory, until a layer plays one of
    // those modes.
    using Buffer = std::vector<float, ZeroPageAllocator<float>>;
    Buffer outputBuffer;
    Buffer reference;
    Buffer fadedReference;
    Buffer candidate;
    Buffer cyclicBuffer;
    int32_t cyclicBase = 0;
    int32_t cyclicCapacity = 0;
    int32_t cyclicWritten = 0;
    int32_t outputCount = 0;
    int32_t readIndex = 0;
    KivSampleProvider provider;
    ParamHelper* paramHelper;
    int32_t layerOffset;
    int32_t segment = 0, window = 0, overlap = 0;
    int32_t mode = 0;
    bool sourceEnded = false;
    bool ended = false;
    float size = 0.0f;
    int32_t cyclicSegment = 0;
    float levelFactor = 1.0f;
    // Element counts of outputBuffer, reference (and fadedReference),
    // candidate and cyclicBuffer for the current rate.
    int32_t outputSize = 0, referenceSize = 0, candidateSize = 0, cyclicSize = 0;
    float grainSize = 0.0f;
    float stepMultiplier = 1.0f;
    int32_t cyclicHop = 0;
    KivGrainVco grainEngine;
    int32_t layer;

private:
    struct Sizes
    {
        int32_t overlapBase, maxSegment, maxWindow, cyclicBase;
        int32_t output, reference, candidate, cyclic;
    };
    static Sizes sizesFor (int rate) noexcept;

    float eff (int layerAIndex) const noexcept;
    float sizeModulation() const noexcept;
    float zoneRateRatio() const noexcept;
    void read (float* frame, int count, float pitchStep) noexcept;
    // A frame of modes 1 and 2 once the buffered frames are used up.
    void resampleStretched (float* left, float* right, float stretchFactor, float newGrainSize, float pitchStep) noexcept;
    void runCyclicCycle (float stretchFactor, float pitchStep) noexcept;
    void runIntelligentCycle (float stretchFactor, float pitchStep) noexcept;
    void refreshIntelligentSizes (float pitchStep) noexcept;
    int32_t findJoin() const noexcept;

    MappedSample* mapping = nullptr;

    int preparedRate = 0;
    // Whether modes 1 or 2 wrote the buffers since they were last cleared.
    bool buffersUsed = false;
};
