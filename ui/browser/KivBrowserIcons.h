#pragma once

#include <juce_core/juce_core.h>

// The browser's icons as 24 x 24 SVG documents drawn in black, which the icon
// buttons paint over with their colours.
namespace KivBrowserIcons
{
juce::String arrow_upward_black_24dp_svg();
juce::String refresh_black_24dp_svg();
juce::String star_filled_24dp_svg();
juce::String folder_black_24dp_svg();
juce::String insert_drive_file24px_svg();
juce::String volume_up_black_24dp_svg();
} // namespace KivBrowserIcons
