/*
 * Keeps page visibility in step with the selected tab and passes each switch on when a processor
 * is attached.
 */
#include "ui/shell/KivTabbedComponent.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"

KivTabbedComponent::KivTabbedComponent (juce::TabbedButtonBar::Orientation orientation) : juce::TabbedComponent (orientation)
{
    setTabBarDepth (22);
}

KivTabbedComponent::~KivTabbedComponent() = default;

void KivTabbedComponent::currentTabChanged (int newIndex, const juce::String&)
{
    for (int i = 0; i < getNumTabs(); ++i)
        if (auto* page = getTabContentComponent (i))
            page->setVisible (i == newIndex);

    if (processor != nullptr)
    {
        // The message goes out before the index is stored, so currentLayerTab still holds the
        // previous tab during this call.
        processor->getAudioDataLoader()->send (KivLoaderMessage::tabChanged);
        processor->currentLayerTab = newIndex;
    }
}
