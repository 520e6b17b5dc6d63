// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace brenvik
{
// Turns SIGTERM and SIGINT into a call of `onQuitRequest` on the message
// thread, so the system asking us to stop saves everything like the close
// button does. Only the normal windowed mode installs it.
void installQuitSignalHandlers (std::function<void()> onQuitRequest);
void removeQuitSignalHandlers();
} // namespace brenvik
