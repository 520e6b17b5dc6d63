// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace brenvik::test
{
// Opens its own connection to `display`. A failed open, failed attributes or a failed XGetImage
// each leave the returned Image invalid.
juce::Image grabScreen (const juce::String& display)
{
    auto* connection = XOpenDisplay (display.toRawUTF8());
    if (connection == nullptr)
        return {};

    juce::Image picture;
    const auto root = DefaultRootWindow (connection);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (connection, root, &attributes) != 0)
        if (auto* image = XGetImage (connection, root, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap))
        {
            picture = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto p = XGetPixel (image, x, y);
                    // Reads each pixel as 0xRRGGBB: bits 16 to 23 are red, 8 to 15 green and 0 to
                    // 7 blue.
                    pixels.setPixelColour (x, y, juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff), (juce::uint8) (p & 0xff)));
                }
            XDestroyImage (image);
        }
    // Reached on every path after a successful open, so the connection is closed even when the
    // grab failed.
    XCloseDisplay (connection);
    return picture;
}
} // namespace brenvik::test
