/*
 * Copies the pixels grabbed from an X window into a JUCE image and writes it as a PNG, creating
 * the target folder if needed. A failed grab returns before the file system is touched, while a
 * clipped grab warns on stderr and still saves.
 */
#include "EditorCapture.h"

#include "X11WindowGrab.h"

#include <juce_graphics/juce_graphics.h>

juce::Result saveWindowAsPng (unsigned long window, const juce::File& pngFile)
{
    const auto pixels = grabX11Window (window);

    if (! pixels.error.empty())
        return juce::Result::fail (juce::String (pixels.error));

    if (pixels.clipped)
        std::fputs ("kivhost: warning: the editor is larger than the screen; the picture is cut off\n", stderr);

    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);

    {
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                bitmap.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));
    }

    pngFile.getParentDirectory().createDirectory();
    // FileOutputStream opens an existing file at its end, so without this the new PNG would be
    // appended to the old one.
    pngFile.deleteFile();
    juce::FileOutputStream stream (pngFile);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot write the PNG file: " + pngFile.getFullPathName());

    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
        return juce::Result::fail ("cannot write the PNG file: " + pngFile.getFullPathName());

    return juce::Result::ok();
}
