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
    const auto radius = area.getHeight() * 0.5f;
    g.setColour (juce::Colour (t.well));
    g.fillRoundedRectangle (area, radius);

    const auto fraction = levelMeterFraction (level);
    if (fraction > 0.0f)
    {
        const auto filled = area.withWidth (area.getWidth() * fraction);
        if (t.flat)
        {
            const auto db = dbFromGain (level);
            g.setColour (juce::Colour (level >= 1.0f ? t.meterHot : db > -6.0f ? t.meterMid : t.meterLow));
        }
        else
        {
            // The gradient spans the whole well, so a colour always means the same level.
            juce::ColourGradient gradient (juce::Colour (t.meterLow), area.getX(), 0.0f,
                                           juce::Colour (t.meterHot), area.getRight(), 0.0f, false);
            gradient.addColour (0.78, juce::Colour (t.meterMid));
            g.setGradientFill (gradient);
        }
        // Clip so a short fill keeps the well's rounded left end.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (filled.toNearestIntEdges());
        g.fillRoundedRectangle (area, radius);
    }

    g.setColour (juce::Colour (t.hairline));
    g.drawRoundedRectangle (area.reduced (0.5f), juce::jmax (0.0f, radius - 0.5f), 1.0f);
}
} // namespace brenvik
