// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace brenvik
{
// "--icon-sheet FILE": a PNG of every icon with its number, in the colours of
// the theme the user last chose. 0 when written, 1 when it could not be.
int runIconSheet (const juce::StringArray& args);
// "--self-test PLUGIN_FILE REPORT": see PluginSelfTest for the checks and codes.
int runSelfTest (const juce::StringArray& args);
// The icon sheet's picture in the current theme.
juce::Image iconSheetImage();

// "--self-test-rack SESSION_FILE REPORT_FOLDER SETTINGS_FILE": see RackRehearsal.
void startSelfTestRack (const juce::StringArray& args, std::function<void (int)> done);
} // namespace brenvik
