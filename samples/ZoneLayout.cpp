#include "samples/ZoneLayout.h"

#include <algorithm>
#include <cmath>

namespace
{
int clampMidi (int v) noexcept { return std::clamp (v, 0, 127); }
} // namespace

ZoneLayout::Velocities ZoneLayout::mask (int from, int to) noexcept
{
    Velocities m {};
    from = clampMidi (from);
    to = clampMidi (to);
    for (int v = from; v <= to; ++v)
        m[(size_t) (v / 64)] |= std::uint64_t (1) << (v % 64);
    return m;
}

void ZoneLayout::occupy (int layer, const Range& r) noexcept
{
    if (layer < 0 || layer > 3)
        return;
    const auto m = mask (r.velocitystart, r.velocityend);
    for (int k = clampMidi (r.lowkey); k <= clampMidi (r.highkey); ++k)
        for (size_t w = 0; w < 2; ++w)
            cells[(size_t) layer][(size_t) k][w] |= m[w];
}

bool ZoneLayout::overlapsAnything (int layer, const Range& r) const noexcept
{
    if (layer < 0 || layer > 3)
        return false;
    const auto m = mask (r.velocitystart, r.velocityend);
    for (int k = clampMidi (r.lowkey); k <= clampMidi (r.highkey); ++k)
        for (size_t w = 0; w < 2; ++w)
            if ((cells[(size_t) layer][(size_t) k][w] & m[w]) != 0)
                return true;
    return false;
}

bool ZoneLayout::overlapsAnyLayer (const Range& r) const noexcept
{
    for (int l = 0; l < 4; ++l)
        if (overlapsAnything (l, r))
            return true;
    return false;
}

bool ZoneLayout::fullyCovered (int layer, const Range& r) const noexcept
{
    if (layer < 0 || layer > 3)
        return true;
    const auto m = mask (r.velocitystart, r.velocityend);
    for (int k = clampMidi (r.lowkey); k <= clampMidi (r.highkey); ++k)
        for (size_t w = 0; w < 2; ++w)
            if ((cells[(size_t) layer][(size_t) k][w] & m[w]) != m[w])
                return false;
    return true;
}

int ZoneLayout::place (const Range& r, int preferred, int firstLayer) noexcept
{
    firstLayer = std::clamp (firstLayer, 0, 3);
    preferred = std::clamp (preferred, firstLayer, 3);

    int order[4] {};
    int n = 0;
    for (int l = preferred; l <= 3; ++l)
        order[n++] = l;
    for (int l = firstLayer; l < preferred; ++l)
        order[n++] = l;

    int chosen = -1;
    for (int i = 0; i < n && chosen < 0; ++i)
        if (! overlapsAnything (order[i], r))
            chosen = order[i];
    for (int i = 0; i < n && chosen < 0; ++i)
        if (! fullyCovered (order[i], r))
            chosen = order[i];

    if (chosen >= 0)
        occupy (chosen, r);
    return chosen;
}

void ZoneLayout::widenVelocities (std::vector<Range>& ranges, int minimumWidth)
{
    const std::vector<Range> given = ranges;

    // Held by another zone over any of these keys: zones already widened
    // count with their new range, the others with the file's.
    auto held = [&ranges, &given] (size_t self, int velocity)
    {
        const auto& me = given[self];
        for (size_t j = 0; j < ranges.size(); ++j)
        {
            // Zones of the same velocities (a stereo pair's halves, layered
            // zones) widen together rather than block each other.
            if (j == self || (given[j].velocitystart == me.velocitystart && given[j].velocityend == me.velocityend))
                continue;
            const auto& other = ranges[j];
            if (other.lowkey <= me.highkey && me.lowkey <= other.highkey && other.velocitystart <= velocity &&
                velocity <= other.velocityend)
                return true;
        }
        return false;
    };

    for (size_t i = 0; i < ranges.size(); ++i)
    {
        auto& r = ranges[i];
        r.velocitystart = clampMidi (r.velocitystart);
        r.velocityend = clampMidi (r.velocityend);
        if (r.velocityend < r.velocitystart)
            continue;

        // Upward first, as the editor widens; then downward.
        while (r.velocityend - r.velocitystart < minimumWidth && r.velocityend < 127 && ! held (i, r.velocityend + 1))
            ++r.velocityend;
        while (r.velocityend - r.velocitystart < minimumWidth && r.velocitystart > 0 && ! held (i, r.velocitystart - 1))
            --r.velocitystart;
    }
}

ZonePitch ZonePitch::split (int rootkey, int semitones, double cents) noexcept
{
    // Whole semitones of the cents go to the transpose; the rest stays within
    // a semitone either way, as the zone's detune holds it.
    const long whole = std::lround (std::trunc (cents / 100.0));
    const double rest = cents - 100.0 * (double) whole;
    const long total = (long) semitones + whole;

    // The zone transposes by up to two octaves either way; what lies beyond
    // moves the root key instead, so the pitch stays right.
    const int transpose = (int) std::clamp (total, -24L, 24L);
    ZonePitch p;
    p.rootkey = (int) std::clamp ((long) rootkey - (total - transpose), 0L, 127L);
    p.transpose = (float) (transpose + 24) / 48.0f;
    p.detune = (float) ((rest / 100.0 + 1.0) * 0.5);
    return p;
}

ZoneKeyTracking ZoneKeyTracking::fromScale (int centsPerKey, int rootkey, int lowkey, int highkey) noexcept
{
    ZoneKeyTracking t;
    t.track = centsPerKey >= 50;
    const int centre = (lowkey + highkey) / 2;
    t.correctionCents = (double) (centre - rootkey) * ((double) centsPerKey - (t.track ? 100.0 : 0.0));
    return t;
}
