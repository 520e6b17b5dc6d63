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
