/*
 * Stacks its tiles in the order addTile received them, laying them out again after each addition.
 */
#include "ui/mapping/KivSampleLayersOverviewComponent.h"

KivSampleLayersOverviewComponent::KivSampleLayersOverviewComponent() { setWantsKeyboardFocus (true); }

KivSampleLayersOverviewComponent::~KivSampleLayersOverviewComponent() = default;

void KivSampleLayersOverviewComponent::addTile (KivSampleLayerOverviewComponent& tile)
{
    tiles.add (&tile);
    addAndMakeVisible (tile);
    resized();
}

void KivSampleLayersOverviewComponent::resized()
{
    // Height 400 gives a = 100: tiles 97 high at 0, 101, 202 and 303.
    const int a = getHeight() / 4;
    for (int k = 0; k < tiles.size(); ++k)
        tiles[k]->setBounds (0, k * (a + 1), 400, a - 3);
}
