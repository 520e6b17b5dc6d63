// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChannelPaint.h"
#include "engine/Levels.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{
float verticalMeterFraction (float level) noexcept
{
    if (! std::isfinite (level))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (dbFromGain (level) - silenceDb) / (faderTopDb - silenceDb));
}

void paintVerticalMeter (juce::Graphics& g, juce::Rectangle<float> area, float fraction)
{
    const auto& t = currentTheme();
    const auto r = juce::jmin (t.flat ? 2.0f : 4.0f, area.getWidth() * 0.5f);
    g.setColour (juce::Colour (t.well));
    g.fillRoundedRectangle (area, r);

    const auto e = std::isfinite (fraction) ? juce::jlimit (0.0f, 1.0f, fraction) : 0.0f;
    if (e > 0.0f)
    {
        if (t.flat)
        {
            g.setColour (juce::Colour (e > 0.94f ? t.meterHot : e > 0.8f ? t.meterMid : t.meterLow));
        }
        else
        {
            juce::ColourGradient gradient (juce::Colour (t.meterLow), area.getX(), area.getBottom(),
                                           juce::Colour (t.meterHot), area.getX(), area.getY(), false);
            gradient.addColour (0.8, juce::Colour (t.meterMid));
            g.setGradientFill (gradient);
        }
        g.fillRoundedRectangle (area.withTrimmedTop ((1.0f - e) * area.getHeight()), r);
    }

    g.setColour (juce::Colour (t.hairline));
    g.drawRoundedRectangle (area.expanded (0.5f), r + 0.5f, 1.0f);
}

void paintActiveOutline (juce::Graphics& g, juce::Rectangle<float> card, juce::Colour colour, float glassRadius)
{
    const auto& t = currentTheme();
    if (t.flat)
    {
        g.setColour (colour.withAlpha (0.85f));
        g.drawRoundedRectangle (card.reduced (0.5f), t.panelRadius, 1.0f);
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (colour.withAlpha ((1.0f - 0.25f * (float) i) * 0.42f));
        g.drawRoundedRectangle (card.reduced (0.75f + 1.3f * (float) i), juce::jmax (1.0f, glassRadius - (float) i), 1.4f);
    }
}
} // namespace brenvik
