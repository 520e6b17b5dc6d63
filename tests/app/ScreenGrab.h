// SPDX-License-Identifier: GPL-3.0-or-later
// What an X display shows, read through Xlib, for tests that drive the real
// program through the X server.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brenvik::test
{
// The whole root window of `display` (":N"); invalid when it cannot be read.
juce::Image grabScreen (const juce::String& display);
} // namespace brenvik::test
