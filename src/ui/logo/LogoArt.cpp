// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogoArt.h"

namespace brenvik
{
// The artwork is a 480-unit square fitted into the largest square centred in `area`, and every
// coordinate below is in those units; at (240, 240) is the centre.
void drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto size = juce::jmin (area.getWidth(), area.getHeight());
    const auto box = area.withSizeKeepingCentre (size, size);
    // For example, a 48-pixel area gives u = 0.1.
    const auto u = size / 480.0f; // artwork units
    auto at = [&] (float x, float y) { return juce::Point<float> (box.getX() + x * u, box.getY() + y * u); };

    const juce::Colour violet (0xff7357e8), cyan (0xff02b8cc), lime (0xffe4f222), amber (0xfff2c94c);

    // Soft halo behind the ring.
    {
        // The gradient is radial and reaches zero alpha 236 units out, the radius of the 472-unit
        // ellipse, so the halo fades out at its edge.
        juce::ColourGradient halo (violet.withAlpha (0.35f), at (240, 240), violet.withAlpha (0.0f), at (240 + 236, 240), true);
        halo.addColour (0.78, violet.withAlpha (0.18f));
        g.setGradientFill (halo);
        g.fillEllipse (juce::Rectangle<float> (472 * u, 472 * u).withCentre (at (240, 240)));
    }

    // The ring, open at the lower right where the play mark sits.
    {
        juce::Path ring;
        // JUCE measures angles clockwise from twelve o'clock. The 150° to 480° sweep covers 330°,
        // which leaves a 30° gap at the lower right.
        ring.addCentredArc (at (240, 240).x, at (240, 240).y, 186 * u, 186 * u, 0.0f,
                            juce::degreesToRadians (150.0f), juce::degreesToRadians (480.0f), true);
        g.setGradientFill (juce::ColourGradient (violet, at (60, 60), cyan, at (420, 420), false));
        g.strokePath (ring, juce::PathStrokeType (30 * u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Five strips of rising level, like faders caught mid-song.
    const float heights[] = { 110, 170, 230, 190, 130 };
    for (int i = 0; i < 5; ++i)
    {
        // Each strip is 32 units wide on a 48-unit pitch, and all strips end at y 320. The middle
        // strip, 230 units tall, is the highest.
        const auto x = 126.0f + (float) i * 48.0f;
        const auto top = 320.0f - heights[i];
        const auto strip = juce::Rectangle<float> (at (x, top), at (x + 32, 320));
        g.setGradientFill (juce::ColourGradient (lime, strip.getTopLeft(), amber, strip.getBottomLeft(), false));
        g.fillRoundedRectangle (strip, 12 * u);

        // A fader cap on each strip.
        const auto cap = juce::Rectangle<float> (at (x - 6, top + heights[i] * 0.35f), at (x + 38, top + heights[i] * 0.35f + 14));
        // The cap sits 35% down its strip, is 14 units tall and overhangs 6 units on each side: a
        // dark body with a lighter inset line.
        g.setColour (juce::Colour (0xff141517));
        g.fillRoundedRectangle (cap, 5 * u);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillRoundedRectangle (cap.reduced (4 * u, 5 * u), 2 * u);
    }

    // A floor line under the strips.
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.fillRoundedRectangle (juce::Rectangle<float> (at (112, 340), at (368, 352)), 6 * u);

    // The play mark in the ring's gap.
    juce::Path play;
    // The triangle points right, with its tip at (434, 392) inside the ring's gap.
    play.addTriangle (at (366, 352), at (366, 432), at (434, 392));
    g.setColour (cyan);
    g.fillPath (play);
}

juce::Image renderLogo (int size)
{
    // The image is cleared, so everything outside the drawn shapes stays transparent.
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    drawLogo (g, image.getBounds().toFloat());
    return image;
}
} // namespace brenvik
