// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

#include <algorithm>
#include <vector>

namespace brenvik
{
namespace
{
// Draws nothing for a zero or negative radius or a fully transparent colour. Otherwise the radial
// gradient runs from `alpha` at the centre to nothing at `radius`, and passes 42% of `alpha` at
// 45% of the way out, so the blob has a soft edge and no visible rim.
void paintBlob (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour, float alpha)
{
    if (radius <= 0.0f || colour.isTransparent())
        return;

    juce::ColourGradient gradient (colour.withAlpha (alpha), centre,
                                   colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
    gradient.addColour (0.45, colour.withAlpha (0.42f * alpha));
    g.setGradientFill (gradient);
    g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre));
}
} // namespace

const juce::Image& grainTile()
{
    // A function-local static is built once, on the first call, and the language makes that first
    // build thread-safe. Each later call returns the same image.
    static const juce::Image tile = [] {
        juce::Image image (juce::Image::RGB, 96, 96, false);
        juce::Random random (24301);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
            {
                // The random generator has a fixed seed, so the grey of each pixel is the same
                // every time the tile is built.
                const auto grey = (juce::uint8) random.nextInt (256);
                image.setPixelAt (x, y, juce::Colour (grey, grey, grey));
            }
        return image;
    }();
    return tile;
}

namespace
{
// The aurora and the grain of a whole window, drawn with the window at the origin.
void paintAurora (juce::Graphics& g, const Theme& t, float w, float h)
{
    // Light themes draw the aurora at 85% of the theme's strength, so a white window is not washed
    // over by colour.
    const float s = t.auroraStrength * (t.light ? 0.85f : 1.0f);

    // The two large blobs are centred past the top-left and bottom-right corners, so only part of
    // each falls inside the window. A faint third blob sits near the middle.
    paintBlob (g, { 0.1f * w, -0.05f * h }, 0.48f * w, juce::Colour (t.aurora1), 0.2f * s);
    paintBlob (g, { 0.96f * w, 1.02f * h }, 0.52f * w, juce::Colour (t.aurora2), 0.18f * s);
    paintBlob (g, { 0.58f * w, 0.42f * h }, 0.3f * w, juce::Colour (t.aurora3), 0.06f * s);

    // The grain is tiled from the window origin at a very low opacity. It is a little stronger on
    // dark themes, where it would otherwise be lost.
    g.setTiledImageFill (grainTile(), 0, 0, t.light ? 0.025f : 0.035f);
    g.fillRect (juce::Rectangle<float> (w, h));
}

// Gradients and grain over a whole window cost far more than copying them:
// each window size, theme and pixel scale is drawn once and then copied,
// whether a meter's strip or the whole page is repainted. A few entries
// cover the main window, its zoomed pages and the pictures. Painting only
// happens on the message thread.
const juce::Image& cachedAurora (const Theme& t, int w, int h, float scale)
{
    struct Entry { juce::String theme; int w, h; float scale; juce::Image image; };
    static std::vector<Entry> entries;
    // A hit needs the same size, pixel scale and theme id. Any change to one of these, such as a
    // resize or a theme switch, builds a new image.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].w == w && entries[i].h == h && entries[i].scale == scale && entries[i].theme == t.id)
        {
            // Most recent first, so the least used one goes when the list is full.
            std::rotate (entries.begin(), entries.begin() + (long) i, entries.begin() + (long) i + 1);
            return entries.front().image;
        }

    // Image size in physical pixels, at least 1 each way. For example, an 1200 x 800 window at
    // scale 2 gives a 2400 x 1600 image.
    const int pw = juce::jmax (1, juce::roundToInt ((float) w * scale)), ph = juce::jmax (1, juce::roundToInt ((float) h * scale));
    juce::Image image (juce::Image::RGB, pw, ph, false);
    {
        juce::Graphics ig (image);
        // Scaling by pw/w and ph/h lets paintAurora work in window coordinates and still fill the
        // whole image, even after rounding.
        ig.addTransform (juce::AffineTransform::scale ((float) pw / (float) w, (float) ph / (float) h));
        ig.fillAll (t.schemeColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
        paintAurora (ig, t, (float) w, (float) h);
    }
    // The list holds at most four entries. A new image pushes out the last one, which is the one
    // used longest ago. The returned reference points into the list, so callers use it before the
    // next call reorders or grows the list.
    constexpr size_t keep = 4;
    if (entries.size() >= keep)
        entries.pop_back();
    entries.insert (entries.begin(), { t.id, w, h, scale, image });
    return entries.front().image;
}
} // namespace

void paintAppBackground (juce::Graphics& g, const juce::Component& component)
{
    const auto& t = currentTheme();
    // Flat themes skip the aurora and the cache altogether and fill with the plain window colour.
    if (t.flat)
    {
        g.fillAll (t.schemeColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
        return;
    }

    // The window in this component's coordinates (zoom transforms included).
    const auto* top = component.getTopLevelComponent();
    // The top-level window is either the component itself or is mapped into the component's local
    // coordinates. The mapping can give a rectangle that starts at a negative position or is
    // scaled by zoom.
    const auto window = top == &component ? component.getLocalBounds().toFloat()
                                          : component.getLocalArea (top, top->getLocalBounds().toFloat());
    const int w = top->getWidth(), h = top->getHeight();
    // A window with no size yet, such as one not yet laid out, paints nothing.
    if (w <= 0 || h <= 0 || window.isEmpty())
        return;
    // Drawn at the pixels it lands on: the context's own scale times the zoom.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor() * window.getWidth() / (float) w;
    const auto& image = cachedAurora (t, w, h, juce::jlimit (0.25f, 8.0f, scale));
    // The cached image is stretched back over the whole window rectangle and moved to its origin,
    // so each component draws only its own slice of one shared background.
    g.drawImageTransformed (image, juce::AffineTransform::scale (window.getWidth() / (float) image.getWidth(),
                                                                 window.getHeight() / (float) image.getHeight())
                                       .translated (window.getX(), window.getY()));
}

void paintIsland (juce::Graphics& g, juce::Rectangle<float> area, float radius, juce::Colour tint)
{
    if (area.isEmpty())
        return;

    const auto& t = currentTheme();
    const auto halfW = area.getWidth() * 0.5f, halfH = area.getHeight() * 0.5f;

    if (t.flat)
    {
        // In flat themes the radius comes from the theme's panel radius and is capped at half the
        // shorter side, so the corners never overlap.
        const auto r = juce::jmin (halfW, halfH, t.panelRadius);
        g.setColour (juce::Colour (t.panel));
        g.fillRoundedRectangle (area, r);
        if (! tint.isTransparent())
        {
            g.setColour (tint);
            g.fillRoundedRectangle (area, r);
        }
        g.setColour (juce::Colour (t.hairline));
        g.drawRoundedRectangle (area.reduced (0.5f), r, 1.0f);
        g.setColour (juce::Colour (t.sheen));
        // A 1-pixel sheen line runs along the top edge between the corner curves. Its width is
        // clamped at zero for cards narrower than two radii.
        g.fillRect (juce::Rectangle<float> (area.getX() + r, area.getY() + 1.0f, juce::jmax (0.0f, area.getWidth() - 2.0f * r), 1.0f));
        return;
    }

    // The same cap at half the shorter side applies here: a 20 x 10 card asking for radius 12 gets
    // 5.
    const auto r = juce::jmax (0.0f, juce::jmin (halfW, halfH, radius));

    if (t.light)
        for (int i = 0; i < 4; ++i)
        {
            // Four faint shadow layers, each at alpha 0.018. They grow by 1, 2.5, 4 and 5.5 and
            // move down by 1.2, 3, 4.8 and 6.6. Where they overlap the shadow is darker, which
            // gives a soft drop shadow below the card.
            const auto grow = (float) (3 * i + 2) * 0.5f;
            g.setColour (juce::Colours::black.withAlpha (0.018f));
            g.fillRoundedRectangle (area.expanded (grow).translated (0.0f, 0.6f * (float) (3 * i + 2)), r + grow);
        }

    g.setColour (juce::Colour (t.glass));
    g.fillRoundedRectangle (area, r);
    g.setColour (juce::Colour (t.hairline));
    g.drawRoundedRectangle (area.reduced (0.5f), r, 1.0f);

    // The inset is a quarter of the radius, held between 2 and 4. For example, radius 12 gives an
    // inset of 3 and an inner radius of 9. The glass rim shows in the gap between the outer and
    // inner shapes.
    const auto inset = juce::jmin (juce::jmax (r / 4.0f, 2.0f), 4.0f);
    const auto inner = area.reduced (inset);
    if (inner.isEmpty())
        return;
    const auto innerR = juce::jmax (2.0f, r - inset);

    const juce::Colour panel (t.panel);
    const auto topColour = t.light ? panel : panel.brighter (0.1f);
    const auto bottomColour = t.light ? panel.darker (0.015f) : panel;
    g.setGradientFill (juce::ColourGradient (topColour, inner.getX(), inner.getY(),
                                             bottomColour, inner.getX(), inner.getBottom(), false));
    g.fillRoundedRectangle (inner, innerR);

    // The tint runs diagonally from full strength at the top-left to 35% of its alpha at the
    // bottom-right.
    if (! tint.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient (tint, inner.getX(), inner.getY(),
                                                 tint.withMultipliedAlpha (0.35f), inner.getRight(), inner.getBottom(), false));
        g.fillRoundedRectangle (inner, innerR);
    }

    // The sheen fades out within 18 pixels or half the inner height, whichever is less. So
    // stroking the whole inner outline lights only its top edge and upper corners.
    const auto fade = juce::jmin (inner.getHeight() * 0.5f, 18.0f);
    const juce::Colour sheen (t.sheen);
    g.setGradientFill (juce::ColourGradient (sheen, inner.getX(), inner.getY(),
                                             sheen.withAlpha (0.0f), inner.getX(), inner.getY() + fade, false));
    g.drawRoundedRectangle (inner.reduced (0.5f), innerR, 1.0f);
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    // Cards always get at least a 12-pixel radius in glass themes. Flat themes ignore it, as
    // paintIsland does.
    paintIsland (g, area, juce::jmax (12.0f, radius), juce::Colours::transparentBlack);
}

void paintColourTag (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool vertical)
{
    const auto& t = currentTheme();
    const float thickness = t.flat ? 2.0f : 3.0f;
    const float side = t.flat ? 6.0f : (vertical ? 7.0f : 6.0f);

    // The bar stops 12 pixels short of each end of the area but is never shorter than 4. It sits
    // `side` pixels in from the left or top edge.
    const auto bar = vertical
        ? juce::Rectangle<float> (area.getX() + side, area.getY() + 12.0f, thickness, juce::jmax (area.getHeight() - 24.0f, 4.0f))
        : juce::Rectangle<float> (area.getX() + 12.0f, area.getY() + side, juce::jmax (area.getWidth() - 24.0f, 4.0f), thickness);

    if (t.flat)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 1.0f);
        return;
    }

    // Three halos are painted from the outside in. They are expanded by 4.8, 3.2 and 1.6, with
    // alphas of 0.08, 0.16 and 0.24 times the glow strength, so the glow gets stronger towards the
    // bar.
    for (int n = 3; n >= 1; --n)
    {
        g.setColour (colour.withAlpha ((float) (4 - n) * 0.08f * t.glowStrength));
        g.fillRoundedRectangle (bar.expanded (1.6f * (float) n), (float) n + 3.0f);
    }
    g.setColour (colour.brighter (0.15f));
    g.fillRoundedRectangle (bar, 1.5f);
}

void paintSeparator (juce::Graphics& g, float y, float x1, float x2)
{
    g.setColour (juce::Colour (currentTheme().ink).withAlpha (0.12f));
    // The min and abs let the rule be given with x2 left of x1.
    g.fillRect (juce::Rectangle<float> (juce::jmin (x1, x2), y, std::abs (x2 - x1), 1.0f));
}

void paintCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (juce::Colour (currentTheme().ink).withAlpha (0.5f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    // The last argument turns on ellipsis, so text too long for the area is cut with "...".
    g.drawText (text, area, justification, true);
}
} // namespace brenvik
