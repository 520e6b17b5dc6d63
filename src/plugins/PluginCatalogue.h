// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brenvik
{
// The plug-ins the host can create and the list of those it knows: the
// format manager with the default formats, and the known-plugin list, which
// scans through child processes so a crashing plug-in cannot take the host
// down. The rack owns one; the Plugins page, the palette and the settings
// store use it through the rack. Message thread.
class PluginCatalogue
{
public:
    PluginCatalogue();
    ~PluginCatalogue();

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }
    juce::KnownPluginList& getKnownPlugins() noexcept { return knownPlugins; }
    const juce::KnownPluginList& getKnownPlugins() const noexcept { return knownPlugins; }

    // A file that crashed or hung a scan must not be opened inside the host.
    bool isBlacklisted (const juce::PluginDescription&) const;

    // Drops every known plug-in whose file is gone, logging each; returns how
    // many. Built-in plug-ins have no file and are kept, and so is a
    // description no format of ours can judge.
    int removeMissingPlugins();

private:
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogue)
};
} // namespace brenvik
