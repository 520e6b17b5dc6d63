// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LevelMeter.h"
#include "engine/Levels.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{

float levelMeterFraction (float level)
{
    return meterFractionFromGain (level);
}

void paintLevelMeter (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    if (area.isEmpty())
        return;

    const auto& t = currentTheme();
    // A radius of half the height gives the well fully round ends.
    const auto radius = area.getHeight() * 0.5f;
    g.setColour (juce::Colour (t.well));
    g.fillRoundedRectangle (area, radius);

    const auto fraction = levelMeterFraction (level);
    // A fraction of zero leaves only the empty well and its outline.
    if (fraction > 0.0f)
    {
        const auto filled = area.withWidth (area.getWidth() * fraction);
        if (t.flat)
        {
            const auto db = dbFromGain (level);
            // In flat themes the colour is picked by level: full scale or more is hot, above -6 dB
            // is mid, and anything else is low. So 0.7 (about -3.1 dB) is mid and 0.25 (about -12
            // dB) is low.
            g.setColour (juce::Colour (level >= 1.0f ? t.meterHot : db > -6.0f ? t.meterMid : t.meterLow));
        }
        else
        {
            // The gradient spans the whole well, so a colour always means the same level.
            juce::ColourGradient gradient (juce::Colour (t.meterLow), area.getX(), 0.0f,
                                           juce::Colour (t.meterHot), area.getRight(), 0.0f, false);
            // Mid sits at 78% of the well's width, between low at the left and hot at the right.
            gradient.addColour (0.78, juce::Colour (t.meterMid));
            g.setGradientFill (gradient);
        }
        // Clip so a short fill keeps the well's rounded left end.
        juce::Graphics::ScopedSaveState save (g);
        // The whole well shape is filled but clipped to the filled width, so the fill's right edge
        // is cut straight.
        g.reduceClipRegion (filled.toNearestIntEdges());
        g.fillRoundedRectangle (area, radius);
    }

    g.setColour (juce::Colour (t.hairline));
    // Inset by half a pixel, so the 1 px line stays inside the area.
    g.drawRoundedRectangle (area.reduced (0.5f), juce::jmax (0.0f, radius - 0.5f), 1.0f);
}

void paintVerticalMeter (juce::Graphics& g, juce::Rectangle<float> area, float proportion)
{
    if (area.isEmpty())
        return;

    const auto& t = currentTheme();
    // The corner radius is 2 px in flat themes and 4 px otherwise, but never more than half the
    // width.
    const auto radius = juce::jmin (t.flat ? 2.0f : 4.0f, area.getWidth() * 0.5f);
    g.setColour (juce::Colour (t.well));
    g.fillRoundedRectangle (area, radius);

    // Written so that NaN fails the test and counts as empty.
    const auto e = proportion > 0.0f ? juce::jmin (proportion, 1.0f) : 0.0f;
    if (e > 0.0f)
    {
        if (t.flat)
        {
            g.setColour (juce::Colour (e > 0.94f ? t.meterHot : e > 0.8f ? t.meterMid : t.meterLow));
        }
        else
        {
            // Over the whole well, so a colour always stands for one level.
            juce::ColourGradient gradient (juce::Colour (t.meterLow), 0.0f, area.getBottom(),
                                           juce::Colour (t.meterHot), 0.0f, area.getY(), false);
            // This gradient runs from the bottom to the top, with mid at 80% of the height.
            gradient.addColour (0.8, juce::Colour (t.meterMid));
            g.setGradientFill (gradient);
        }
        // Trims the unfilled share off the top: with a proportion of 0.25 and a 200 px well, 150
        // px are trimmed and the bottom 50 px are filled.
        g.fillRoundedRectangle (area.withTrimmedTop ((1.0f - e) * area.getHeight()), radius);
    }

    g.setColour (juce::Colour (t.hairline));
    // Unlike the horizontal meter, the outline is drawn half a pixel outside the area.
    g.drawRoundedRectangle (area.expanded (0.5f), radius + 0.5f, 1.0f);
}
} // namespace brenvik
