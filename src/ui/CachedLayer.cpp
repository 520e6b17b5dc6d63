// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CachedLayer.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{
// Keeps the layer as an image made at the context's physical pixel scale, clamped to 0.25..8. The
// image is redrawn only when the size, theme index, scale or key differ from those it was made
// with. It is then drawn scaled back onto the area. For example, a 100×40 area at scale 2 gives a
// 200×80 image, painted under a 2× transform and drawn at 0.5× from the area's corner.
void CachedLayer::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::int64 wantedKey,
                        const std::function<void (juce::Graphics&)>& paintLayer)
{
    if (area.isEmpty())
        return;
    const float wantedScale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int wantedTheme = currentThemeIndex();
    if (! image.isValid() || width != area.getWidth() || height != area.getHeight() || theme != wantedTheme
        || ! juce::approximatelyEqual (scale, wantedScale) || key != wantedKey)
    {
        width = area.getWidth();
        height = area.getHeight();
        theme = wantedTheme;
        scale = wantedScale;
        key = wantedKey;
        image = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) width * scale)),
                             juce::jmax (1, (int) std::ceil ((float) height * scale)), true);
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        paintLayer (ig);
        ++renders;
    }
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}
} // namespace brenvik
