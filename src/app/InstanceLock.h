// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
// Keeps a second normal start of the same user's program from opening a
// second window. The framework's own lock on Linux lives in /var/tmp and is
// shared by every user and every home folder, so we lock a file in our own
// folder instead.
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();

    // True when this process now holds the lock on `file`.
    bool acquire (const juce::File& file);

private:
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};

// The framework's own single-instance handling is right where its lock is
// per user; elsewhere InstanceLock takes over.
constexpr bool usesOwnInstanceLock()
{
   #if JUCE_LINUX || JUCE_BSD
    return true;
   #else
    return false;
   #endif
}
} // namespace brenvik
