#pragma once

#include <cstdint>
#include "engine/dsp/kernels/KernelIsa.h"

// The hot loops of the voice and the converter that come in a build for the
// baseline x86-64 and one for AVX2 (engine/dsp/kernels/Kernels.inc, compiled
// once for each). Both builds give the same results bit for bit; a table of
// each is chosen once from the processor's features. What the table passes
// are plain floats and pointers: the two builds share no type of their own.
namespace Kernels
{
inline namespace KIV_KERNEL_ISA
{}

// The reconstruction filter's four sections: each section's state (s1 left,
// s1 right, s2 left, s2 right) as four floats, and the coefficients all
// sections share: b0 in every lane, (b1, b1, b2, b2) and (a1, a1, a2, a2).
struct ReconstructionSections
{
    float* states[4];
    const float* b0;
    const float* b12;
    const float* a12;
};

// The converter's output side over a chunk of converter samples: the
// Lagrange history (five stereo nodes, newest first), the phase and the
// count of floats written so far, all read and written back.
struct LagrangeChunk
{
    float* history;     // twelve floats, node i at 2 i
    const float* input; // the chunk's converter samples, left and right interleaved
    int frames;         // how many
    float* output;      // the output buffer, written from `count`
    int count;
    float phase, step, quality;
};

// The 8-tap windowed sinc of the "S 1000" playback at one phase.
struct SincTaps
{
    const float* history; // eight stereo nodes, newest first, node k at 2 k
    const float* window;  // 320 entries
    float scale, tableSpan;
};

// One grain's frames of a chunk: its window over them, the five-point
// Lagrange interpolation at each frame's phase (the weights in float, as
// the grain computes them) and its pan gains.
struct GrainFrames
{
    const float* phases; // per frame
    // Per frame, the newest tap (left, right): at newest[f], or, where
    // newest is null, at frame positions[f] of audio.
    const float* const* newest;
    const float* audio;
    const int32_t* positions;
    float* out; // left and right of each frame
    int frames;
    int back;    // floats from a tap to the one before it in time
    int counter; // the window's counter at the first frame
    int halfLength, windowLength;
    bool fading, raising;
    float inverseFade, mix, oneMinusMix, phasePerFrame;
    float gainLeft, gainRight;
};

struct Table
{
    // The four reconstruction sections over n frames (left and right
    // interleaved) in place.
    void (*reconstructFrames) (const ReconstructionSections& sections, float* frames, int n) noexcept;
    // The voice's saturation curve norm tanh (2 drive x) over n frames of
    // each channel in place.
    void (*saturateRun) (float* left, float* right, int n, float drive, float norm) noexcept;
    // trunc (x levels) / levels over n frames (left and right interleaved) in place.
    void (*quantiseRun) (float* frames, int n, float levels) noexcept;
    // The output side's Lagrange playback of a chunk, with every phase step
    // the same and room in the output for all it yields.
    void (*playLagrangeChunk) (LagrangeChunk& chunk) noexcept;
    // A voice's layer into its bus: bus += x (max (volume + offset, 0) pan)
    // per channel, over n frames (a NaN volume counts as 0).
    void (*mixLayer) (float* busLeft, float* busRight, const float* left, const float* right, const float* volume, float offset,
                      float panLeft, float panRight, int n) noexcept;
    // A voice's gain per frame: amp (volume + offset) 1.36, times the
    // velocity where it applies to the whole voice.
    void (*voiceGains) (float* gains, const float* amp, const float* volume, float offset, bool withVelocity, float velocity,
                        int n) noexcept;
    // left += pairs[2 i] gains[i] and right += pairs[2 i + 1] gains[i] over n frames.
    void (*addPairsWithGain) (float* left, float* right, const float* pairs, const float* gains, int n) noexcept;
    // The sinc's sum over its taps at the phase (before the gain), left and
    // right into out[0] and out[1].
    void (*sincFrame) (const SincTaps& taps, float phase, float* out) noexcept;
    // A grain's frames into frames.out.
    void (*grainFrames) (const GrainFrames& frames) noexcept;
    // sums[f] = 0 + row r0[f] + row r1[f] ... over the rows whose bits are
    // set in `rows`, in bit order (rows `rowFloats` apart from `first`), for
    // f from floatFrom on (and from the start of a register's group before
    // it: entries below floatFrom may take any value).
    void (*sumRows) (float* sums, const float* first, int rowFloats, uint32_t rows, int floatFrom) noexcept;
    const char* name;
};

namespace baseline
{
extern const Table table;
}
namespace avx2
{
extern const Table table;
}

// Whether this processor runs the AVX2 build.
inline bool avx2Available() noexcept { return __builtin_cpu_supports ("avx2") != 0; }

// The table for this processor, chosen once: the AVX2 build where it has AVX2.
inline const Table& forProcessor() noexcept
{
    static const Table& chosen = avx2Available() ? avx2::table : baseline::table;
    return chosen;
}
} // namespace Kernels
