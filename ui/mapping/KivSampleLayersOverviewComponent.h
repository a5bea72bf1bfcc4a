#pragma once

#include "ui/mapping/KivSampleLayerOverviewComponent.h"

// The "ALL" tab's container: stacks the four layer tiles from top to bottom.
// The tiles belong to the editor. Message thread.
class KivSampleLayersOverviewComponent : public juce::Component
{
public:
    KivSampleLayersOverviewComponent();
    ~KivSampleLayersOverviewComponent() override;

    // Adds the next tile (layer order) as a visible child.
    void addTile (KivSampleLayerOverviewComponent& tile);

    void paint (juce::Graphics&) override {}
    void resized() override;

    juce::Array<KivSampleLayerOverviewComponent*> tiles;
    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSampleLayersOverviewComponent)
};
