// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <juce_core/juce_core.h>

namespace brenvik
{
// Exit code of a diagnostic mode that this build does not offer.
inline constexpr int diagnosticUnavailable = 4;

int runIconSheet (const juce::StringArray& args);
int runSelfTest (const juce::StringArray& args);
void startSelfTestRack (const juce::StringArray& args, std::function<void (int)> done);
} // namespace brenvik
