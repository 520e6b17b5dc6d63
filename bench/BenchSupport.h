// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace brenvik::bench
{
// Objects kept across benchmark runs must go before the framework shuts down.
void atShutdown (std::function<void()>);
void runShutdownHooks();
} // namespace brenvik::bench
