// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting on the message thread for what the program reports later: a load's
// or a chain's completion callback, a session restore.
#pragma once

#include "app/SessionFiles.h"
#include "support/TestServers.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace brenvik::test
{
// Long enough for a session of test plug-ins on a loaded machine or under a
// sanitizer; what takes longer passes its own.
inline constexpr int completionTimeoutMs = 60000;

using Completion = std::function<void (const juce::String&)>;

// Starts an operation that reports through a completion callback and runs the
// message loop until it does. Empty after the time-out. The result lives in
// shared memory, so a report after the time-out writes nowhere it should not.
inline std::optional<juce::String> waitForCompletion (const std::function<void (const Completion&)>& start,
                                                      int timeoutMs = completionTimeoutMs)
{
    auto result = std::make_shared<std::optional<juce::String>>();
    start ([result] (const juce::String& e) { *result = e; });
    waitUntil ([&result] { return result->has_value(); }, timeoutMs);
    return *result;
}

// Runs the message loop until a restore started on `files` has finished.
inline bool waitForRestore (SessionFiles& files, int timeoutMs = completionTimeoutMs)
{
    return waitUntil ([&files] { return ! files.isRestoreInProgress(); }, timeoutMs);
}
} // namespace brenvik::test
