// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// Painting shared by the pages, always in the current theme.

// The window colour; in the glass theme also the aurora and a film grain,
// placed relative to the top-level window so neighbouring components join up.
void paintAppBackground (juce::Graphics&, const juce::Component&);

// A rounded island card. Flat themes use the theme's panel radius and ignore
// `radius`; `tint` (when not transparent) is laid over the fill.
void paintIsland (juce::Graphics&, juce::Rectangle<float> area, float radius, juce::Colour tint);

// paintIsland with a radius of at least 12 and no tint.
void paintCard (juce::Graphics&, juce::Rectangle<float> area, float radius);

// The thin coloured bar that marks a strip or a group.
void paintColourTag (juce::Graphics&, juce::Rectangle<float> area, juce::Colour, bool vertical);

// A faint 1-pixel horizontal rule.
void paintSeparator (juce::Graphics&, float y, float x1, float x2);

// A small bold caption at half the ink's strength, with ellipsis.
void paintCaption (juce::Graphics&, const juce::String& text, juce::Rectangle<int> area, juce::Justification);

// The grain tile of the glass theme (96 x 96, opaque grey noise, same every run).
const juce::Image& grainTile();
} // namespace brenvik
