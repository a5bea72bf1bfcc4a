#pragma once

#include <vector>
#include "core/DspPrimitives.h"
#include "engine/dsp/ZeroPageAllocator.h"

class ParamHelper;

// One line of the global delay: up to four seconds of buffer (times reach two
// seconds, the rest is room for modulation) and a feedback path that is
// low-passed, slightly smoothed, DC-blocked and soft-clipped before it is
// written back. Audio thread only, apart from allocate().
class DelayFx
{
public:
    static int lengthForRate (float sampleRate) noexcept;

    // Reserves room for rates up to maxSampleRate. Allocates: never call it
    // on the audio thread.
    void allocate (float maxSampleRate);

    // Starts the line afresh for a rate: emptied buffer and the feedback
    // filters in their initial state (low-pass open, DC pole for the rate).
    // Never allocates; a rate beyond the reserved room uses the room there is.
    void setUp (float sampleRate) noexcept;

    // low 0..1: 0 closes the feedback low-pass, 1 opens it.
    void setLow (float low) noexcept;
    // high 0..1: the DC part's pole, from nearly 1 down to 0.
    void setHigh (float high) noexcept;

    // One sample. time 1.0 is (length - 1) / 2 samples (two seconds), mod is
    // added to it, scale shortens it; returns the delayed sample read before
    // the write.
    float process (float x, float time, float mod, float scale, float feedback) noexcept
    {
        const float maxD = (float) (length - 1);
        float d = (time + mod) * maxD * scale * 0.5f;
        d = d < 0.0f ? 0.0f : (d > maxD ? maxD : d);
        const int i = (int) d;
        const float f = d - (float) i;

        int r = writePos - i;
        if (r < 0)
            r += length;
        int r2 = r - 1;
        if (r2 < 0)
            r2 += length;
        const float* buf = buffer.data();
        const float v = (1.0f - f) * buf[r] + f * buf[r2];

        const float u = x + feedback * v;

        auto& lp = lowPass;
        const float y = lp.prevY + lp.gainLP * (lp.inputScale * u - lp.lastScaledY);
        const float z = 0.875f * y + 0.125f * lp.prevZ;
        const float t = z > 0.0f ? 0.999f * z : z;
        // Stored through +0.1 - 0.1 so that decaying feedback flushes to zero.
        lp.y = lp.prevY = (y + 0.1f) - 0.1f;
        lp.prevZ = (z + 0.1f) - 0.1f;
        lp.lastScaledY = lp.inputScale * lp.prevY;
        lp.toDc = t;

        auto& dc = dcPart;
        const float w = dc.hpPole * dc.y1 + (t - dc.x1) + dc.offset;
        dc.x1 = t;
        dc.y1 = dc.out = w;

        buffer[(size_t) writePos] = tanhApprox (2.0f * w);
        written = true;
        if (++writePos >= length)
            writePos = 0;
        return v;
    }

    int getLength() const noexcept { return length; }

    // Four seconds at the highest rate (3 MB a line): fresh zero pages, so
    // an instance costs no clearing of them and a line never played costs
    // no memory; the pages are faulted in as the line first writes them.
    std::vector<float, ZeroPageAllocator<float>> buffer;
    int writePos = 0;
    int length = 0;
    // Whether process() has written the buffer since it was last emptied:
    // setUp empties only a line that holds something.
    bool written = false;

    struct LowPass
    {
        float pi = 3.14159265f;
        float two = 2.0f;
        float inputScale = 0.5f;
        float y = 0.0f;
        float toDc = 0.0f;
        float prevY = 0.0f;
        float prevZ = 0.0f;
        float lastScaledY = 0.0f;
        float a = 0.5f;
        float tuning = 0.0f;
        float gainLP = 0.0f;
        float kappa = 0.0f;
        float ratio = 1.0f;

        void setCutoff (float normalised) noexcept;
    } lowPass;

    struct DcPart
    {
        float x1 = 0.0f;
        float y1 = 0.0f;
        float out = 0.0f;
        float offset = 2.3283064e-10f; // 2^-32
        float hpPole = 0.999f;
        float one = 1.0f;
        float ratio = 1.0f;
    } dcPart;

    float sampleRate = 44100.0f;
};

// The global stereo delay: one line per channel (no cross-feed), a triangle
// LFO on the time (the right line's offset by the spread), a time spread that
// shortens the left line, and the feedback path of DelayFx. Audio thread,
// apart from construction and prepare().
class DelayEngine
{
public:
    // The effective values the delay reads each frame (initialised to the
    // parameters' shaped defaults at 44.1 kHz).
    struct Settings
    {
        float wet = 0.5f;        // "effectdelayamount"
        float feedback = 0.5f;   // "effectdelayfeedback"
        float time = 0.13f;      // "effectdelaytime", 1.0 = two seconds (free or synced)
        float timeSpread = 0.5f; // "effectdelaytimespread"
        float spread = 0.0f;     // "effectdelayspread"
        float depth = 0.0f;      // "effectdelaydepth"
        float rate = 0.01f;      // "effectdelayrate", Hz
        float low = 1.0f;        // "effectdelaylow"
        float high = 0.0f;       // "effectdelayhigh"

        static Settings fromParams (const ParamHelper& params) noexcept;
    };

    // Room is reserved for this rate or 192 kHz, whichever is higher.
    explicit DelayEngine (float sampleRate = 44100.0f);

    // Off the audio thread (prepareToPlay, or while processing is suspended):
    // reserves room for the rate if needed, then setSampleRate.
    void prepare (float sampleRate);

    // The rate change itself, safe on the audio thread: both lines emptied,
    // the time smoother restarting from 0, the feedback filters re-derived
    // for the current Low and High at the next frame. Never allocates.
    void setSampleRate (float sampleRate) noexcept;

    // One frame in place; the caller runs it only while "effectdelayon" is
    // on. Nothing moves while the wet amount is 0.
    void process (float& left, float& right, const Settings& s) noexcept;

    static constexpr float maxPreparedRate = 192000.0f;

    DelayFx leftLine, rightLine;
    float lfoPhase = 0.0f;
    float lfoPhase2 = 0.0f;
    float lfoDir = 1.0f;
    float sampleRate = 44100.0f;
    float cachedHigh = -1.0f;
    float cachedLow = -1.0f;
    Smoother timeSmoother { 2000.0f, 44100.0f };

private:
    float preparedRate = 0.0f;
};
