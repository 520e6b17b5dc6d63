// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// Painting shared by the vertical mixer channels (the Set Up mix and the
// mixing desk), always in the current theme. The meter itself is
// paintVerticalMeter (LevelMeter.h), shared with the Fx mixer.

// How far a vertical meter fills (0..1) for a linear peak: -60 dB to +6 dB
// even in dB, so full scale lights 60/66 of it and a hot mix still shows.
float verticalMeterFraction (float level) noexcept;

// The outline of a channel whose strip plays in the current part: one line
// in flat themes, a soft glow of four in the glass theme.
void paintActiveOutline (juce::Graphics&, juce::Rectangle<float> card, juce::Colour, float glassRadius);
} // namespace brenvik
