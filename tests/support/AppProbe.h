// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/TestServers.h"

namespace brenvik::test
{
// Names of the top-level windows on an X display (via xwininfo).
juce::StringArray windowNames (const juce::String& display);

// Number of windows named exactly `name` with a size on `display`.
int countWindowsNamed (const juce::String& display, const juce::String& name);

// Waits until the program's main window is on screen (and its start-up done).
bool waitForMainWindow (const juce::String& display, int timeoutMs = 20000);
} // namespace brenvik::test
