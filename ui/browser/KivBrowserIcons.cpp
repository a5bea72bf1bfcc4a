/*
 * Builds each icon by placing its path data in one shared SVG frame, returned as a new string on
 * every call.
 */
#include "ui/browser/KivBrowserIcons.h"

namespace
{
// The path data is inserted unescaped, so it must not contain a double quote, and its coordinates
// must fit the 24 x 24 view box.
juce::String icon (const char* pathData)
{
    return juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                         "<path fill=\"#000000\" d=\"") +
           pathData + "\"/></svg>";
}
} // namespace

namespace KivBrowserIcons
{
juce::String arrow_upward_black_24dp_svg() { return icon ("M11 20V7.8L5.4 13.4 4 12l8-8 8 8-1.4 1.4L13 7.8V20z"); }

juce::String refresh_black_24dp_svg()
{
    return icon (
        "M12 4a8 8 0 1 0 7.75 10h-2.1A6 6 0 1 1 12 6c1.66 0 3.14.69 4.22 1.78L13 11h7V4l-2.35 2.35A7.96 7.96 0 0 0 12 4z");
}

juce::String star_filled_24dp_svg()
{
    return icon ("M12 2.5l2.9 6.3 6.9.7-5.2 4.6 1.5 6.8L12 17.4l-6.1 3.5 1.5-6.8-5.2-4.6 6.9-.7z");
}

juce::String folder_black_24dp_svg() { return icon ("M3 5h7l2 2h9v12H3z"); }

juce::String insert_drive_file24px_svg() { return icon ("M6 2h8l6 6v14H6zM13 3.5V9h5.5z"); }

juce::String volume_up_black_24dp_svg()
{
    // The space ending the first literal separates two arc numbers, 0 and 13.42.
    return icon ("M3 9v6h4l5 5V4L7 9zM16.5 12A4.5 4.5 0 0 0 14 7.97v8.05A4.48 4.48 0 0 0 16.5 12zM14 3.23v2.06a7 7 0 0 1 0 "
                 "13.42v2.06a9 9 0 0 0 0-17.54z");
}
} // namespace KivBrowserIcons
