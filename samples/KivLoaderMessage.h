#pragma once

#include <array>
#include <optional>
#include <juce_core/juce_core.h>

// The messages broadcast on the main loader's channel: the loader's own
// around every load, and the editor's, which it sends through the loader
// so that every view listening there hears them. The texts are what goes
// over the channel.
enum class KivLoaderMessage
{
    sampleLoading,  // a load begins
    sampleLoaded,   // a load has ended
    disablePreview, // the in-place audition ends (a mapping edit, a restore)
    showLayerA,     // the mapping editor switches to a layer: A to D
    showLayerB,
    showLayerC,
    showLayerD,
    tabChanged // the editor's page or layer tab changed
};

namespace KivLoaderMessages
{
inline constexpr std::array<const char*, 8> texts { "SAMPLE LOADING", "SAMPLE LOADED", "DisablePreview", "A", "B", "C", "D",
                                                    "Tab Changed" };

inline juce::String toText (KivLoaderMessage m) { return texts[(size_t) m]; }

inline std::optional<KivLoaderMessage> fromText (const juce::String& text)
{
    for (size_t i = 0; i < texts.size(); ++i)
        if (text == texts[i])
            return (KivLoaderMessage) i;
    return std::nullopt;
}

// showLayerA + layer, for a layer 0 to 3.
inline KivLoaderMessage showLayer (int layer)
{
    jassert (layer >= 0 && layer < 4);
    return (KivLoaderMessage) ((int) KivLoaderMessage::showLayerA + juce::jlimit (0, 3, layer));
}

// The layer a showLayer message names, else none.
inline std::optional<int> layerShown (KivLoaderMessage m)
{
    const int i = (int) m - (int) KivLoaderMessage::showLayerA;
    if (i >= 0 && i < 4)
        return i;
    return std::nullopt;
}
} // namespace KivLoaderMessages
