// SPDX-License-Identifier: GPL-3.0-or-later
// Shared bits of the interface tests: the program's look-and-feel as the
// default, a theme that is put back afterwards, and image checks.
#pragma once

#include "ui/AppLookAndFeel.h"
#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik::test
{
// Installs an AppLookAndFeel as the default for the scope and leaves theme 0
// current afterwards, so no test sees another's theme.
struct ScopedAppLookAndFeel
{
    ScopedAppLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedAppLookAndFeel()
    {
        lookAndFeel.selectTheme (themeTable().front().id);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    AppLookAndFeel lookAndFeel;
};

// Spread of the pixels' brightness: near 0 for a blank or one-colour image.
inline double brightnessVariance (const juce::Image& image)
{
    double sum = 0.0, sumSquares = 0.0;
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto b = (double) data.getPixelColour (x, y).getPerceivedBrightness();
            sum += b;
            sumSquares += b * b;
            ++n;
        }
    if (n == 0)
        return 0.0;
    const auto mean = sum / n;
    return sumSquares / n - mean * mean;
}

// Pixels whose colour differs clearly from `colour`, in an area.
inline int pixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 24)
{
    int count = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = data.getPixelColour (x, y);
            const auto d = std::abs ((int) c.getRed() - (int) colour.getRed()) + std::abs ((int) c.getGreen() - (int) colour.getGreen())
                         + std::abs ((int) c.getBlue() - (int) colour.getBlue());
            if (d > tolerance)
                ++count;
        }
    return count;
}

// Writes a picture for a person to look at; the folder is under /tmp.
inline juce::File savePicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File ("/tmp/brenvik-ui-screens");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return file;
}
} // namespace brenvik::test
