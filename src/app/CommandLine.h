// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
enum class StartMode
{
    normal,
    iconSheet,
    scanPlugin,
    selfTest,
    selfTestRack,
    themeScreens
};

// The switch must be the first argument and the argument count must reach
// the switch's minimum; anything else is a normal start.
StartMode startModeFor (const juce::StringArray& args);

// Child and diagnostic modes run beside a running instance; a second normal
// start (theme screens included) is handed to the first one and ends.
bool allowsMoreThanOneInstance (StartMode mode);
} // namespace brenvik
