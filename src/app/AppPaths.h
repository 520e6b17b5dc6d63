// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
// Where the program keeps its own files. Every subsystem asks here, so the
// log, the settings, the sessions and the chain library always sit together.
namespace AppPaths
{
    inline constexpr const char* appName = "Brenvik";

    // The user's application-data folder (~/.config on Linux).
    juce::File userDataRoot();

    // userDataRoot() + "Brenvik".
    juce::File appFolder();

    // appFolder() + "Brenvik.settings".
    juce::File settingsFile();

    juce::File logFile();
    juce::File previousLogFile();

    // Held by the running normal instance.
    juce::File instanceLockFile();

    // Deletes the temporary files that saves killed before their rename left
    // in the program's folder (those of `ownFiles`, which live there, and the
    // XML writer's) and in its chain folder (the XML writer's); returns how
    // many. Only the instance holding the lock may call it, before anything saves.
    int removeLeftoverTemporaries (const juce::Array<juce::File>& ownFiles);
} // namespace AppPaths
} // namespace brenvik
