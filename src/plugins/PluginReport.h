// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brenvik
{
// The event-log text about one plug-in and the state of its file: two or
// three lines joined by "\n", continuation lines indented by six spaces.
juce::String pluginReport (const juce::PluginDescription&);
} // namespace brenvik
