// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's SESSION element: writing, reading, node names.
#include "engine/RackEngine.h"

#include "engine/ChainDocument.h"
#include "engine/RememberedLayout.h"

namespace brenvik
{
bool RackEngine::resolveRememberedLayout()
{
    return false;
}
} // namespace brenvik
