/*
 * Opens the editor at its default size on a flat background.
 */
#include "ui/shell/KivComponent.h"
#include "core/KivCore.h"

namespace
{
// The default of the "backgroundcolour5" user colour.
const juce::Colour defaultBackground { 0xff191919 };
} // namespace

// The core must not be null, because it is dereferenced here.
KivComponent::KivComponent (KivCore* core) : juce::AudioProcessorEditor (core), processor (*core)
{
    setSize (defaultWidth, defaultHeight);
}

KivComponent::~KivComponent() = default;

void KivComponent::paint (juce::Graphics& g)
{
    g.fillAll (defaultBackground);
}
