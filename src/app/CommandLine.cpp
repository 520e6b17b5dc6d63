// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

namespace brenvik
{
StartMode startModeFor (const juce::StringArray& args)
{
    // Each entry pairs a switch with the smallest size of args, the switch itself included, that
    // selects its mode.
    struct Switch { const char* name; int minimumArgs; StartMode mode; };

    static constexpr Switch switches[] = {
        { "--icon-sheet",      2, StartMode::iconSheet },
        { "--scan-plugin",     4, StartMode::scanPlugin },
        { "--self-test",       3, StartMode::selfTest },
        { "--self-test-rack",  4, StartMode::selfTestRack },
        { "--theme-screens",   2, StartMode::themeScreens },
    };

    if (args.isEmpty())
        return StartMode::normal;

    // The switch must equal args[0] exactly, so "--self-test-rack" given with only three arguments
    // matches neither entry and falls through to a normal start.
    for (const auto& s : switches)
        if (args[0] == s.name && args.size() >= s.minimumArgs)
            return s.mode;

    return StartMode::normal;
}

bool allowsMoreThanOneInstance (StartMode mode)
{
    // Only normal and theme-screens starts go through the single-instance check; every other mode
    // may run beside an instance.
    return mode != StartMode::normal && mode != StartMode::themeScreens;
}
} // namespace brenvik
