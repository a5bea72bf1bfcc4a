#pragma once

#include <juce_core/juce_core.h>

namespace sfzero
{

class Sample;

/** One playable zone of a SoundFont 2 preset: a sample with the key and
    velocity range it answers, its pitch and the points it plays between.

    The fields use the SFZ opcode names and meanings so that an importer can
    treat an SF2 zone like an SFZ region. Frame positions count from the first
    frame of the region's sample object; `end` and `loop_end` are the last
    frame played and the last frame of the loop (inclusive), and all four lie
    inside the sample, with `offset` <= `end` and `loop_start` <= `loop_end`.

    Regions are owned by the SF2Sound that built them and only read afterwards,
    on the thread that owns the sound (the message thread).
*/
struct Region
{
    enum LoopMode
    {
        sample_loop = 0, // use the sample's own loop (never produced for SF2 zones)
        no_loop,
        one_shot,
        loop_continuous,
        loop_sustain
    };

    Sample* sample = nullptr; // never null in a region built from a bank

    int lokey = 0, hikey = 127;
    int lovel = 0, hivel = 127;

    /** The bank's exclusive class: sounds of the same non-zero group cut each other off. */
    int group = 0;

    juce::int64 offset = 0, end = 0;
    juce::int64 loop_start = 0, loop_end = 0;
    LoopMode loop_mode = no_loop;

    int transpose = 0;        // semitones
    int tune = 0;             // cents, -100..100
    int pitch_keycenter = 60; // the key at which the sample plays at its own pitch
    int pitch_keytrack = 100; // cents per key

    /** Where the zone sits in the stereo image, -100 (left) to 100 (right):
        the left sample of a stereo pair is hard left, the right one hard
        right, every other sample centred.
    */
    int pan = 0;
};

} // namespace sfzero
