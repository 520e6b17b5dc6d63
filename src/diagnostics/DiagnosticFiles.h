// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brenvik
{
// Reports of the diagnostic modes are written beside their target and moved
// in, so a failure leaves an older report whole.
bool writeFileSafely (const juce::File& target, const void* data, size_t size);
bool writeTextSafely (const juce::File& target, const juce::String& text);
bool writePngSafely (const juce::File& target, const juce::Image&);
} // namespace brenvik
