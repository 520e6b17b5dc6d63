// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
class ProgramContext;

// Before the session is restored: when the last run recorded a plug-in that
// stopped answering, asks whether to load its strip with the plug-in
// bypassed, then runs `start`. Without a record `start` runs at once. The
// answer arrives later (the message thread never waits for it); when the
// window is gone by then, nothing runs and the record stays for next time.
void offerHangRecoveryThenStart (ProgramContext&, juce::Component& window, std::function<void()> start);
} // namespace brenvik
