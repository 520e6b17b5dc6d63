// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugins/ListStyleButton.h"
#include "plugins/PluginFilter.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
// Draws a toggle button whose icon shows the program-wide list style, and flips that shared
// setting on each click. The constructor reads the setting once, without notification; after that
// the owner keeps the toggle state in step. paintButton reads only the toggle state: when on it
// draws two rows, each with a bullet and two lines, and when off it draws three rows with one line
// each.
ListStyleButton::ListStyleButton()
{
    setTooltip (tooltipText);
    setThemeRole (*this, "accentOn");
    setToggleState (PluginFilter::ListStyleSetting::instance().isDetailed(), juce::dontSendNotification);
    // The setting tells every list, this button's owner included.
    onClick = [] { PluginFilter::ListStyleSetting::instance().toggle(); };
}

void ListStyleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    // A list glyph: a bullet and a line per row; detailed rows carry a second, fainter line.
    auto colour = findColour (getToggleState() ? textColourOnId : textColourOffId);
    if (! isEnabled())
        colour = colour.withAlpha (0.3f);

    // The glyph fills 62% of the shorter side, so a 40x30 button gets an 18.6-pixel square centred
    // in it.
    const auto size = 0.62f * (float) juce::jmin (getWidth(), getHeight());
    auto box = juce::Rectangle<float> (size, size).withCentre (getLocalBounds().toFloat().getCentre());
    if (down)
        box.translate (0.0f, 1.0f);

    // The stroke grows with the glyph but never drops below 1.5 pixels: at size 18.6 it is about
    // 1.67, and below a size of about 16.7 it stays at 1.5.
    const auto stroke = juce::jmax (0.09f * size, 1.5f);
    const bool detailed = getToggleState();
    const int rows = detailed ? 2 : 3;
    const auto pitch = box.getHeight() / (float) rows;

    for (int i = 0; i < rows; ++i)
    {
        const auto row = box.withY (box.getY() + pitch * (float) i).withHeight (pitch);
        const auto y = detailed ? row.getY() + pitch * 0.32f : row.getCentreY();
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (stroke * 1.4f, stroke * 1.4f).withCentre ({ box.getX() + stroke, y }));
        g.drawLine (box.getX() + stroke * 3.0f, y, box.getRight(), y, stroke);
        if (detailed)
        {
            g.setColour (colour.withMultipliedAlpha (0.55f));
            const auto y2 = row.getY() + pitch * 0.72f;
            g.drawLine (box.getX() + stroke * 3.0f, y2, box.getX() + box.getWidth() * 0.75f, y2, stroke * 0.8f);
        }
    }
}
} // namespace brenvik
