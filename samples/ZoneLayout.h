#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Where imported zones go among the four layers. A layer plays, for a key and
// velocity, the first of its zones that answers them, so a zone placed behind
// another that covers its whole range never sounds. The layout keeps, per
// layer, which key and velocity cells its zones already answer, and places a
// zone where it overlaps nothing, else where some of its cells are still free;
// a zone covered everywhere is not placed (the importers count and report it).
class ZoneLayout
{
public:
    struct Range
    {
        int lowkey = 0, highkey = 127, velocitystart = 0, velocityend = 127;
    };

    // Marks the cells of a zone that is already in the layer (and stays).
    void occupy (int layer, const Range& range) noexcept;

    bool overlapsAnything (int layer, const Range& range) const noexcept;
    bool overlapsAnyLayer (const Range& range) const noexcept;
    bool fullyCovered (int layer, const Range& range) const noexcept;

    // The first layer, from `preferred` upward and then from `firstLayer`,
    // within firstLayer..3, that holds nothing the zone overlaps; else the
    // first in the same order where part of it still sounds; -1 when it is
    // covered in every layer. The chosen layer takes the zone's cells.
    int place (const Range& range, int preferred, int firstLayer) noexcept;

    // Velocity ranges as the file gives them, widened towards the editor's
    // minimum width of `minimumWidth` steps only into velocities that no
    // other zone over any of the same keys holds, so that a velocity selects
    // the zones the file selects. Changes the ranges in place; zones earlier
    // in the list widen first.
    static void widenVelocities (std::vector<Range>& ranges, int minimumWidth = 10);

private:
    // Bit v of cells[layer][key][v / 64] is set when velocity v is taken.
    using Velocities = std::array<std::uint64_t, 2>;
    static Velocities mask (int from, int to) noexcept;
    std::array<std::array<Velocities, 128>, 4> cells {};
};

// A pitch offset split into what a zone holds: whole semitones of transpose
// (two octaves either way, the rest moving the root key) and a detune within
// a semitone either way (0..1, 0.5 = none).
struct ZonePitch
{
    int rootkey = 60;
    float transpose = 0.5f;
    float detune = 0.5f;

    static ZonePitch split (int rootkey, int semitones, double cents) noexcept;
};

// Key tracking as the format's scale (cents a key, 100 the default) mapped on
// a zone, that either follows the keys a semitone a key or plays every key at
// one pitch: the nearer of the two, and the cents to add so the pitch is right
// at the centre of the zone's keys (every key of a one-key zone).
struct ZoneKeyTracking
{
    bool track = true;
    double correctionCents = 0.0;

    static ZoneKeyTracking fromScale (int centsPerKey, int rootkey, int lowkey, int highkey) noexcept;
};
