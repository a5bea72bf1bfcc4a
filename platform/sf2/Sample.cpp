/*
 * Records a sample header's values without allocating any audio.
 */
#include "platform/sf2/Sample.h"

namespace sfzero
{

// Loop points are kept as given, not clamped to the frame count.
Sample::Sample (const juce::String& sampleName, double rate, juce::int64 frames, juce::int64 loopStartFrame,
                juce::int64 loopEndFrame)
    : name (sampleName), sampleRate (rate), numFrames (frames), loopStart (loopStartFrame), loopEnd (loopEndFrame)
{}

} // namespace sfzero
