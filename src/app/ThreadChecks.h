// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

namespace brenvik
{
// Models are changed on the message thread only; their public entry points
// say so with BRENVIK_ASSERT_MESSAGE_THREAD. Unlike the framework's assert
// it is active in release builds, which is what the tests run: a call from
// another thread reaches the handler, which by default writes it to the
// event log (a few times, not on every call) and carries on, since a show
// must not stop for it. The tests install a handler that fails the test.
using WrongThreadHandler = void (*) (const char* where);
// Returns the handler it replaces; null restores the default.
WrongThreadHandler setWrongThreadHandler (WrongThreadHandler) noexcept;
void reportWrongThread (const char* where) noexcept;

inline void expectMessageThread (const char* where) noexcept
{
    // Before the message manager exists (or after it is gone) there is no
    // message thread to be on.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && ! messages->isThisTheMessageThread())
        reportWrongThread (where);
}
} // namespace brenvik

#define BRENVIK_ASSERT_MESSAGE_THREAD ::brenvik::expectMessageThread (__func__);
