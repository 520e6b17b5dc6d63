// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace brenvik
{
// The format name that marks the program's own plug-ins.
inline constexpr const char* internalFormatName = "Interno";
inline constexpr const char* levelPluginIdentifier = "builtin:level";
// What the loader reports when an internal description names nothing we make.
inline constexpr const char* unknownInternalPluginText = "Plugin interno desconocido";

// The description of the "Nivel" node.
juce::PluginDescription levelPluginDescription();

// True exactly when the description's format name is "Interno".
bool isInternalDescription (const juce::PluginDescription&);

// A new built-in plug-in set to the given rate and block size, or nullptr
// when the description names no built-in plug-in.
std::unique_ptr<juce::AudioPluginInstance> createBuiltinPlugin (const juce::PluginDescription&,
                                                                double sampleRate, int blockSize);
} // namespace brenvik
