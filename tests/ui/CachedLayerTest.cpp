// SPDX-License-Identifier: GPL-3.0-or-later
// A component's unchanging drawing kept as an image: it must look as drawn
// directly, and be made again exactly when what it shows could differ.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/CachedLayer.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

using namespace brenvik;

namespace
{
// A channel card as the Set Up mix draws it: a glass island with a tag, over a coloured ground.
void paintCard (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    paintIsland (g, area, 12.0f, colour.withAlpha (0.06f));
    paintColourTag (g, area, colour, false);
}

juce::Image render (float scale, const std::function<void (juce::Graphics&)>& painter)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil (100 * scale), (int) std::ceil (160 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (juce::Colour (0xff203040));
    painter (g);
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}
} // namespace

TEST (CachedLayer, LooksAsDrawnDirectlyInEveryThemeAndScale)
{
    test::ScopedAppLookAndFeel laf;
    const juce::Rectangle<int> area (10, 20, 84, 130);
    for (const auto& theme : themeTable())
        for (float scale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (theme.id + " at " + juce::String (scale));
            laf.lookAndFeel.selectTheme (theme.id);
            // A component draws inside its own bounds only (light themes' shadows reach further).
            const auto direct = render (scale, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion (area);
                paintCard (g, area.toFloat(), juce::Colours::orange);
            });
            CachedLayer layer;
            const auto cached = render (scale, [&] (juce::Graphics& g)
            {
                layer.draw (g, area, 1, [&] (juce::Graphics& lg) { paintCard (lg, area.withZeroOrigin().toFloat(), juce::Colours::orange); });
            });
            // Translucent glass layers composited in two steps round a little differently.
            EXPECT_LE (largestDifference (direct, cached), 8);
            EXPECT_GT (test::brightnessVariance (cached), 0.0) << "something was drawn";
        }
}

TEST (CachedLayer, IsMadeAgainOnlyWhenSizeThemeScaleOrKeyChange)
{
    test::ScopedAppLookAndFeel laf;
    laf.lookAndFeel.selectTheme ("vanguard-aurora");
    CachedLayer layer;
    juce::Image target (juce::Image::ARGB, 300, 300, true);
    int painted = 0;
    auto draw = [&] (juce::Rectangle<int> area, juce::int64 key, float scale)
    {
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        // A meter's repaint: only a few pixels are to be drawn.
        g.reduceClipRegion (area.getX(), area.getY(), 6, 6);
        layer.draw (g, area, key, [&] (juce::Graphics& lg) { ++painted; lg.fillAll (juce::Colours::red); });
    };

    struct Step { const char* what; std::function<void()> act; int renders; };
    const Step steps[] = {
        { "first frame", [&] { draw ({ 0, 0, 80, 120 }, 7, 1.0f); }, 1 },
        { "the same again", [&] { draw ({ 0, 0, 80, 120 }, 7, 1.0f); }, 1 },
        { "moved, same size", [&] { draw ({ 30, 10, 80, 120 }, 7, 1.0f); }, 1 },
        { "taller", [&] { draw ({ 30, 10, 80, 140 }, 7, 1.0f); }, 2 },
        { "another key (colour, outline)", [&] { draw ({ 30, 10, 80, 140 }, 8, 1.0f); }, 3 },
        { "zoomed", [&] { draw ({ 30, 10, 80, 140 }, 8, 1.25f); }, 4 },
        { "zoomed again", [&] { draw ({ 30, 10, 80, 140 }, 8, 1.25f); }, 4 },
        { "another theme", [&] { laf.lookAndFeel.selectTheme ("linear"); draw ({ 30, 10, 80, 140 }, 8, 1.25f); }, 5 },
        { "forgotten", [&] { layer.clear(); draw ({ 30, 10, 80, 140 }, 8, 1.25f); }, 6 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        EXPECT_EQ (layer.getRenders(), step.renders);
        EXPECT_EQ (painted, step.renders);
        EXPECT_TRUE (layer.holdsImage());
    }
    EXPECT_EQ (target.getPixelAt (32, 12), juce::Colours::red) << "drawn where asked";
}
