#pragma once

#include "core/ParamIndex.h"

// Where the per-layer parameters sit among the parameter indices. Each of
// the four layers owns a block of layerStride indices, layer a's starting at
// its "sampleenableda"; the same offset in every block is the same setting
// of another layer, so a layer-a index plus layerOffset (layer) is that
// layer's. Offsets 6 to 9 of each block hold parameters that are not the
// layer's own (crush amounts and "oneshot", LFO polarity, the four filter
// resonances, the four filter modes).
namespace ParamLayout
{
constexpr int numLayers = 4;
constexpr int layerStride = 21;
constexpr int firstLayerIndex = ParamIndex::sampleenableda;
constexpr int lastLayerIndex = firstLayerIndex + numLayers * layerStride - 1;

// The distance of a layer's block from layer a's.
constexpr int layerOffset (int layer) noexcept { return layerStride * layer; }

// The offset of index k within its layer's block, or -1 outside the blocks.
constexpr int offsetInLayer (int k) noexcept
{
    return (k >= firstLayerIndex && k <= lastLayerIndex) ? (k - firstLayerIndex) % layerStride : -1;
}

// Offsets within a layer's block.
constexpr int enabled = ParamIndex::sampleenableda - firstLayerIndex;
constexpr int transpose = ParamIndex::layertransposea - firstLayerIndex;
constexpr int volume = ParamIndex::samplevolumea - firstLayerIndex;
constexpr int tune = ParamIndex::sampletunea - firstLayerIndex;
constexpr int start = ParamIndex::samplestarta - firstLayerIndex;
constexpr int delay = ParamIndex::sampledelaya - firstLayerIndex;

static_assert (lastLayerIndex == ParamIndex::sampledelayd);
static_assert (delay == layerStride - 1);
static_assert (ParamIndex::sampleenabledb == ParamIndex::sampleenableda + layerOffset (1) &&
               ParamIndex::sampleenabledd == ParamIndex::sampleenableda + layerOffset (3));
static_assert (ParamIndex::layertransposed == ParamIndex::layertransposea + layerOffset (3));
static_assert (ParamIndex::samplestartd == ParamIndex::samplestarta + layerOffset (3));
static_assert (ParamIndex::sampletuned == ParamIndex::sampletunea + layerOffset (3));
static_assert (ParamIndex::samplevolumed == ParamIndex::samplevolumea + layerOffset (3));
static_assert (ParamIndex::resonanced == ParamIndex::resonancea + 3);
} // namespace ParamLayout
