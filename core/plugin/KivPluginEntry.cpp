// The plug-in's wiring: the framework's entry point creates the processor,
// and the processor's editor is the editor root. This is the one place that
// sees both, so the processor library never depends on the editor's.
#include "core/processor/KivCore.h"
#include "ui/editor/KivComponent.h"

juce::AudioProcessorEditor* KivCore::createEditor() { return new KivComponent (this); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KivCore(); }
