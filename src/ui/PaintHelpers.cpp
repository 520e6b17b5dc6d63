// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace brenvik
{
namespace
{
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
    static const juce::Image tile = [] {
        juce::Image image (juce::Image::RGB, 96, 96, false);
        juce::Random random (24301);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
            {
                const auto grey = (juce::uint8) random.nextInt (256);
                image.setPixelAt (x, y, juce::Colour (grey, grey, grey));
            }
        return image;
    }();
    return tile;
}

void paintAppBackground (juce::Graphics& g, const juce::Component& component)
{
    const auto& t = currentTheme();
    g.fillAll (t.schemeColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));

    if (t.flat)
        return;

    // The window in this component's coordinates (zoom transforms included).
    const auto* top = component.getTopLevelComponent();
    const auto window = top == &component ? component.getLocalBounds().toFloat()
                                          : component.getLocalArea (top, top->getLocalBounds().toFloat());
    const auto left = window.getX(), topY = window.getY();
    const auto w = window.getWidth(), h = window.getHeight();
    const float s = t.auroraStrength * (t.light ? 0.85f : 1.0f);

    paintBlob (g, { left + 0.1f * w, topY - 0.05f * h }, 0.48f * w, juce::Colour (t.aurora1), 0.2f * s);
    paintBlob (g, { left + 0.96f * w, topY + 1.02f * h }, 0.52f * w, juce::Colour (t.aurora2), 0.18f * s);
    paintBlob (g, { left + 0.58f * w, topY + 0.42f * h }, 0.3f * w, juce::Colour (t.aurora3), 0.06f * s);

    g.setTiledImageFill (grainTile(), juce::roundToInt (left), juce::roundToInt (topY), t.light ? 0.025f : 0.035f);
    g.fillRect (component.getLocalBounds());
}

void paintIsland (juce::Graphics& g, juce::Rectangle<float> area, float radius, juce::Colour tint)
{
    if (area.isEmpty())
        return;

    const auto& t = currentTheme();
    const auto halfW = area.getWidth() * 0.5f, halfH = area.getHeight() * 0.5f;

    if (t.flat)
    {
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
        g.fillRect (juce::Rectangle<float> (area.getX() + r, area.getY() + 1.0f, juce::jmax (0.0f, area.getWidth() - 2.0f * r), 1.0f));
        return;
    }

    const auto r = juce::jmax (0.0f, juce::jmin (halfW, halfH, radius));

    if (t.light)
        for (int i = 0; i < 4; ++i)
        {
            const auto grow = (float) (3 * i + 2) * 0.5f;
            g.setColour (juce::Colours::black.withAlpha (0.018f));
            g.fillRoundedRectangle (area.expanded (grow).translated (0.0f, 0.6f * (float) (3 * i + 2)), r + grow);
        }

    g.setColour (juce::Colour (t.glass));
    g.fillRoundedRectangle (area, r);
    g.setColour (juce::Colour (t.hairline));
    g.drawRoundedRectangle (area.reduced (0.5f), r, 1.0f);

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

    if (! tint.isTransparent())
    {
        g.setGradientFill (juce::ColourGradient (tint, inner.getX(), inner.getY(),
                                                 tint.withMultipliedAlpha (0.35f), inner.getRight(), inner.getBottom(), false));
        g.fillRoundedRectangle (inner, innerR);
    }

    const auto fade = juce::jmin (inner.getHeight() * 0.5f, 18.0f);
    const juce::Colour sheen (t.sheen);
    g.setGradientFill (juce::ColourGradient (sheen, inner.getX(), inner.getY(),
                                             sheen.withAlpha (0.0f), inner.getX(), inner.getY() + fade, false));
    g.drawRoundedRectangle (inner.reduced (0.5f), innerR, 1.0f);
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> area, float radius)
{
    paintIsland (g, area, juce::jmax (12.0f, radius), juce::Colours::transparentBlack);
}

void paintColourTag (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, bool vertical)
{
    const auto& t = currentTheme();
    const float thickness = t.flat ? 2.0f : 3.0f;
    const float side = t.flat ? 6.0f : (vertical ? 7.0f : 6.0f);

    const auto bar = vertical
        ? juce::Rectangle<float> (area.getX() + side, area.getY() + 12.0f, thickness, juce::jmax (area.getHeight() - 24.0f, 4.0f))
        : juce::Rectangle<float> (area.getX() + 12.0f, area.getY() + side, juce::jmax (area.getWidth() - 24.0f, 4.0f), thickness);

    if (t.flat)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 1.0f);
        return;
    }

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
    g.fillRect (juce::Rectangle<float> (juce::jmin (x1, x2), y, std::abs (x2 - x1), 1.0f));
}

void paintCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    g.setColour (juce::Colour (currentTheme().ink).withAlpha (0.5f));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (text, area, justification, true);
}
} // namespace brenvik
