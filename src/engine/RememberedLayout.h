// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

namespace brenvik
{
// What a session names by node name until its plug-ins have loaded.
struct RackEngine::RememberedLayout
{
};
} // namespace brenvik
