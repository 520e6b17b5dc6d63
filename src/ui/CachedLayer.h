// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// The part of a component's drawing that does not move between frames (a
// channel's card, tag and captions under a meter), kept as an image at the
// pixels it lands on. A meter's repaint then copies a few pixels instead of
// drawing the card again, which in the glass themes costs gradients and
// strokes over the whole card for every frame. It is drawn again when the
// size, the theme, the pixel scale or the caller's key changes. Message
// thread only.
class CachedLayer
{
public:
    // Draws the layer over `area`, remade first with `paintLayer` (given a
    // context in the area's own coordinates, from 0,0) when anything changed.
    void draw (juce::Graphics&, juce::Rectangle<int> area, juce::int64 key,
               const std::function<void (juce::Graphics&)>& paintLayer);
    // Forgets the image (the next draw makes it again).
    void clear() { image = {}; }
    bool holdsImage() const noexcept { return image.isValid(); }
    int getRenders() const noexcept { return renders; }

private:
    juce::Image image;
    int width = 0, height = 0, theme = -1, renders = 0;
    float scale = 0.0f;
    juce::int64 key = 0;
};
} // namespace brenvik
