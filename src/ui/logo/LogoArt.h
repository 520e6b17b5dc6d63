// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brenvik
{
// The program's logo, drawn from shapes only (no fonts) so it comes out the
// same on every machine: a ring of light around five rack strips of rising
// level, with a play mark. Transparent outside the ring.
void drawLogo (juce::Graphics&, juce::Rectangle<float> area);

// The logo as a square ARGB image.
juce::Image renderLogo (int size);
} // namespace brenvik
