// Velocity widening against the rule it counts its way to: a narrow range
// widens one velocity at a time, upward first, while no other zone over one
// of its keys holds the next velocity; zones of the same file range never
// block each other.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include "samples/ZoneLayout.h"

namespace
{
using Range = ZoneLayout::Range;

void widenPairwise (std::vector<Range>& ranges, int minimumWidth)
{
    const auto given = ranges;
    auto held = [&] (size_t self, int velocity)
    {
        const auto& me = given[self];
        for (size_t j = 0; j < ranges.size(); ++j)
        {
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
        while (r.velocityend - r.velocitystart < minimumWidth && r.velocityend < 127 && ! held (i, r.velocityend + 1))
            ++r.velocityend;
        while (r.velocityend - r.velocitystart < minimumWidth && r.velocitystart > 0 && ! held (i, r.velocitystart - 1))
            --r.velocitystart;
    }
}
} // namespace

TEST (ZoneLayout, WideningMatchesTheOneStepRuleOnRandomLayouts)
{
    std::mt19937 random (29);
    auto below = [&random] (int n)
    {
        return (int) (random() % (unsigned) n);
    };

    for (int round = 0; round < 3000; ++round)
    {
        // Crowded key and velocity spans, narrow and wide ranges, and copies
        // of earlier ranges over the same or other keys (stereo halves).
        const int keySpan = 1 + below (128), velocitySpan = 1 + below (128);
        const int width = below (3) == 0 ? below (20) : 10;
        std::vector<Range> ranges;
        for (int n = 1 + below (30); n > 0; --n)
        {
            if (! ranges.empty() && below (8) == 0)
            {
                ranges.push_back (ranges[(size_t) below ((int) ranges.size())]);
                if (below (2) == 0)
                    ranges.back().lowkey = ranges.back().highkey = below (128);
                continue;
            }
            Range r;
            r.lowkey = below (keySpan);
            r.highkey = std::min (127, r.lowkey + (below (4) == 0 ? below (128) : below (8)));
            r.velocitystart = below (velocitySpan);
            r.velocityend = std::min (127, r.velocitystart + (below (3) == 0 ? below (128) : below (12)));
            ranges.push_back (r);
        }

        auto expected = ranges;
        widenPairwise (expected, width);
        ZoneLayout::widenVelocities (ranges, width);
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            ASSERT_EQ (ranges[i].velocitystart, expected[i].velocitystart) << "round " << round << " zone " << i;
            ASSERT_EQ (ranges[i].velocityend, expected[i].velocityend) << "round " << round << " zone " << i;
        }
    }
}
