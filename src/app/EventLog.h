// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
// The per-run event log: plug-in loads, load errors, list changes. It exists
// only in the normal windowed mode; logLine is a no-op at any other time.

// The exact size limit above which the last run's log is rotated away.
inline constexpr juce::int64 logRotationThreshold = 1048576;

inline constexpr const char* logEndLine = "Cierre de la aplicacion";

// Starts the log in `folder` (created when missing). The previous run's log is
// kept as "registro-anterior.txt" when it grew past the threshold, or when it
// does not end with the shut-down line (that run crashed: keep its story).
void startLog (const juce::String& version, const juce::File& folder);
void startLog (const juce::String& version);

// One time-stamped line. Continuation lines of a multi-line text carry no stamp.
void logLine (const juce::String& text);

bool isLogOpen();

// Detaches the logger from the framework and closes the file.
void stopLog();

// The stamp every line starts with: "%Y-%m-%d %H:%M:%S  ".
juce::String logLinePrefix (juce::Time time);
} // namespace brenvik
