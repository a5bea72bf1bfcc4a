#include "samples/ZoneLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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
    // Zones of the same velocities (a stereo pair's halves, layered zones)
    // widen together rather than block each other: a velocity is held for a
    // zone when, on one of its keys, more zones hold it than zones of the
    // zone's own file range do. Zones already widened count with their new
    // range, the others with the file's. Counting per key and velocity keeps
    // this linear in the zones, however many a document holds.
    using Counts = std::vector<std::uint32_t>;
    constexpr int keys = 128, velocities = 128;
    const int reach = std::max (0, minimumWidth);

    auto valid = [] (const Range& r)
    {
        return r.velocitystart <= r.velocityend;
    };
    auto narrow = [minimumWidth] (const Range& r)
    {
        return r.velocityend - r.velocitystart < minimumWidth;
    };
    auto fileRange = [] (const Range& r)
    {
        return r.velocitystart * velocities + r.velocityend;
    };

    // The keys as far as they are keys; the caller's stay as they are.
    std::vector<std::pair<int, int>> keyRange;
    keyRange.reserve (ranges.size());
    for (auto& r : ranges)
    {
        r.velocitystart = clampMidi (r.velocitystart);
        r.velocityend = clampMidi (r.velocityend);
        keyRange.emplace_back (clampMidi (r.lowkey), clampMidi (r.highkey));
    }

    // Every zone's cells, and per narrow file range the cells of its zones
    // within the velocities they can widen into.
    Counts all ((size_t) (keys * velocities), 0);
    std::vector<int> groupOf (ranges.size(), -1);
    std::vector<int> groupBase;
    std::vector<Counts> groups;
    std::vector<int> groupIndex ((size_t) (velocities * velocities), -1);
    // A narrow zone ends within `reach` velocities of its file range.
    const int window = 2 * reach + std::max (1, minimumWidth);

    auto add = [&] (size_t i, int key, int velocity)
    {
        ++all[(size_t) (key * velocities + velocity)];
        if (groupOf[i] >= 0)
            ++groups[(size_t) groupOf[i]][(size_t) (key * window + velocity - groupBase[(size_t) groupOf[i]])];
    };

    // Each key's counts as steps at the ranges' ends, summed up afterwards.
    std::vector<std::int64_t> steps ((size_t) (keys * (velocities + 1)), 0);
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const auto& r = ranges[i];
        if (! valid (r))
            continue;
        for (int k = keyRange[i].first; k <= keyRange[i].second; ++k)
        {
            ++steps[(size_t) (k * (velocities + 1) + r.velocitystart)];
            --steps[(size_t) (k * (velocities + 1) + r.velocityend + 1)];
        }
        if (! narrow (r))
            continue;

        auto& g = groupIndex[(size_t) fileRange (r)];
        if (g < 0)
        {
            g = (int) groups.size();
            groups.emplace_back ((size_t) (keys * window), 0);
            groupBase.push_back (r.velocitystart - reach);
        }
        groupOf[i] = g;
        auto& own = groups[(size_t) g];
        for (int k = keyRange[i].first; k <= keyRange[i].second; ++k)
            for (int v = r.velocitystart; v <= r.velocityend; ++v)
                ++own[(size_t) (k * window + v - groupBase[(size_t) g])];
    }
    for (int k = 0; k < keys; ++k)
    {
        std::int64_t sum = 0;
        for (int v = 0; v < velocities; ++v)
        {
            sum += steps[(size_t) (k * (velocities + 1) + v)];
            all[(size_t) (k * velocities + v)] = (std::uint32_t) sum;
        }
    }

    auto held = [&] (size_t i, int velocity)
    {
        const auto& own = groups[(size_t) groupOf[i]];
        const int column = velocity - groupBase[(size_t) groupOf[i]];
        for (int k = keyRange[i].first; k <= keyRange[i].second; ++k)
            if (all[(size_t) (k * velocities + velocity)] > own[(size_t) (k * window + column)])
                return true;
        return false;
    };

    for (size_t i = 0; i < ranges.size(); ++i)
    {
        auto& r = ranges[i];
        if (! valid (r) || ! narrow (r))
            continue;

        // Upward first, as the editor widens; then downward.
        while (narrow (r) && r.velocityend < 127 && ! held (i, r.velocityend + 1))
        {
            ++r.velocityend;
            for (int k = keyRange[i].first; k <= keyRange[i].second; ++k)
                add (i, k, r.velocityend);
        }
        while (narrow (r) && r.velocitystart > 0 && ! held (i, r.velocitystart - 1))
        {
            --r.velocitystart;
            for (int k = keyRange[i].first; k <= keyRange[i].second; ++k)
                add (i, k, r.velocitystart);
        }
    }
}

ZonePitch ZonePitch::split (int rootkey, int semitones, double cents) noexcept
{
    // Whole semitones of the cents go to the transpose; the rest stays within
    // a semitone either way, as the zone's detune holds it.
    // A file may ask for any amount: beyond a few thousand octaves the root
    // key is pinned to an end anyway, and the sums below must not overflow.
    const double c = std::isfinite (cents) ? std::clamp (cents, -1.0e6, 1.0e6) : 0.0;
    const long whole = std::lround (std::trunc (c / 100.0));
    const double rest = c - 100.0 * (double) whole;
    const long total = std::clamp ((long) semitones, -1000000L, 1000000L) + whole;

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
