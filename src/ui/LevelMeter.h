// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The fill fraction of a horizontal meter for a linear peak: dB over the
// program's level range, 0 for silence, 1 at full scale and above.
float levelMeterFraction (float level);

// A horizontal level meter in the current theme: a rounded well with the
// filled part in the meter colours (one band colour in flat themes, the
// low-mid-hot gradient in the glass theme). Used by rows, mixes and desks.
void paintLevelMeter (juce::Graphics&, juce::Rectangle<float> area, float level);

// A vertical level meter in the current theme, filled from the bottom to
// `proportion` (0..1; negatives count as 0): the flat themes' fill changes
// colour above 0.8 and 0.94, the glass theme's runs low to hot up the well.
// Shared by the Fx mixer and the mixing desk.
void paintVerticalMeter (juce::Graphics&, juce::Rectangle<float> area, float proportion);
} // namespace brenvik
