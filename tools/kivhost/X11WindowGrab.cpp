/*
 * Copies a window's area out of the root window's image and turns it into rows of opaque
 * 0xAARRGGBB pixels. The window's origin is first translated to screen coordinates and its
 * rectangle cut to the screen, then that rectangle is fetched as one image and each pixel split by
 * the root visual's channel masks. Each failure returns early with the error text set and no
 * pixels. The display is held by an owner declared before the image's, so the image is freed
 * before the connection closes.
 */
#include "X11WindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>

namespace
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

// XDestroyImage is a macro in Xutil.h, so it needs a functor around it to serve as a deleter.
struct ImageDestroyer
{
    void operator() (XImage* i) const { XDestroyImage (i); }
};

/** Scales the bits of a channel mask to 0..255. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    // A mask without bits would keep the loop below from ever finding its lowest one.
    if (mask == 0)
        return 0;

    int shift = 0;

    while (((mask >> shift) & 1) == 0)
        ++shift;

    const auto bits = mask >> shift;
    const auto value = (pixel & mask) >> shift;
    // Adding half the divisor rounds to nearest: 16 in a five-bit channel gives (16 * 255 + 15) /
    // 31 = 132.
    return (std::uint32_t) ((value * 255 + bits / 2) / bits);
}
} // namespace

X11WindowPixels grabX11Window (unsigned long windowId)
{
    X11WindowPixels result;

    // A connection of our own: window ids are the server's, so the host's
    // window can be read from here without touching JUCE's connection.
    std::unique_ptr<Display, DisplayCloser> display (XOpenDisplay (nullptr));

    if (display == nullptr)
    {
        result.error = "cannot connect to the X display";
        return result;
    }

    const auto window = (Window) windowId;
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        result.error = "the editor's window is not on screen";
        return result;
    }

    const auto root = attributes.root;
    XWindowAttributes rootAttributes {};
    XGetWindowAttributes (display.get(), root, &rootAttributes);

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display.get(), window, root, 0, 0, &x, &y, &child);

    // Read the screen's area, not the window: the plug-in may draw into a
    // child window of another depth (an OpenGL one, say), which a read of
    // the host's window would leave out.
    const int left = std::max (0, x), top = std::max (0, y);
    const int right = std::min (rootAttributes.width, x + attributes.width);
    const int bottom = std::min (rootAttributes.height, y + attributes.height);

    // This also keeps a negative width or height from becoming a huge unsigned one in XGetImage.
    if (right <= left || bottom <= top)
    {
        result.error = "the editor's window lies off screen";
        return result;
    }

    result.clipped = left != x || top != y || right != x + attributes.width || bottom != y + attributes.height;

    XSync (display.get(), False);
    std::unique_ptr<XImage, ImageDestroyer> image (XGetImage (display.get(), root, left, top, (unsigned int) (right - left),
                                                              (unsigned int) (bottom - top), AllPlanes, ZPixmap));

    if (image == nullptr)
    {
        result.error = "cannot read the editor's pixels from the X server";
        return result;
    }

    auto* visual = rootAttributes.visual;

    // Only these classes keep the channels in bit fields of the pixel; elsewhere it is a palette
    // index and the masks mean nothing.
    if (visual == nullptr || (visual->c_class != TrueColor && visual->c_class != DirectColor))
    {
        result.error = "the X screen is not a true-colour one (run Xvfb with -screen 0 1920x1080x24)";
        return result;
    }

    result.width = right - left;
    result.height = bottom - top;
    result.argb.resize ((size_t) result.width * (size_t) result.height);

    for (int py = 0; py < result.height; ++py)
    {
        for (int px = 0; px < result.width; ++px)
        {
            const auto pixel = XGetPixel (image.get(), px, py);
            result.argb[(size_t) py * (size_t) result.width + (size_t) px] = 0xff000000u |
                                                                             (channel (pixel, visual->red_mask) << 16) |
                                                                             (channel (pixel, visual->green_mask) << 8) |
                                                                             channel (pixel, visual->blue_mask);
        }
    }

    return result;
}
