// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

namespace brenvik
{
class RackEngine;

// Rebuilds the engine's known-plugin list from the settings, drops plug-ins
// whose files are gone and logs the list's size. Returns how many were dropped.
int restoreKnownPlugins (RackEngine&, juce::PropertiesFile& settings);

// Stored entries (plug-ins and blacklisted files) read at most.
inline constexpr int maxStoredPluginEntries = 10000;

// Writes the list under "knownPlugins" and saves the settings file.
void storeKnownPlugins (const juce::KnownPluginList&, juce::PropertiesFile& settings);
} // namespace brenvik
