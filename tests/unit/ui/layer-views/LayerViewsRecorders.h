#pragma once

#include <vector>
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/IMappingSelected.h"

// Kept apart from the other editor tests' helpers of the same binary.
namespace layerviews
{
// Stand-ins for the layer panel and the browser column that record what the
// wave views tell them.
struct RecordingLayerPanel : IMappingSelected
{
    void setSelectedMappingIndex (int index) override { selections.push_back (index); }
    int last() const { return selections.empty() ? -1 : selections.back(); }
    std::vector<int> selections;
};

struct RecordingBrowser : IKivSelectFileOrPad
{
    void selectFile (juce::File file) override { files.add (file); }
    void setSelectedMappingIndex (int layer, int mapping) override { targets.push_back ({ layer, mapping }); }
    juce::Array<juce::File> files;
    std::vector<std::pair<int, int>> targets;
};
} // namespace layerviews
