// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// Painting shared by the vertical mixer channels (the Set Up mix and the
// mixing desk), always in the current theme.

// How far a vertical meter fills (0..1) for a linear peak: -60 dB to +6 dB
// even in dB, so full scale lights 60/66 of it and a hot mix still shows.
float verticalMeterFraction (float level) noexcept;

// A vertical meter filled from the bottom to `fraction` of its height: a
// rounded well, the lit part in the meter colours (one band colour in flat
// themes, the low-mid-hot gradient in the glass theme), a hairline outline.
void paintVerticalMeter (juce::Graphics&, juce::Rectangle<float> area, float fraction);

// The outline of a channel whose strip plays in the current part: one line
// in flat themes, a soft glow of four in the glass theme.
void paintActiveOutline (juce::Graphics&, juce::Rectangle<float> card, juce::Colour, float glassRadius);
} // namespace brenvik
