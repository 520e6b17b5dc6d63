// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brenvik
{
// A processor of the program's own that the rack's rendering plays without
// taking its callback lock and without looking at its suspended or bypassed
// state: nobody suspends, bypasses or locks it to keep the audio thread
// out, and its prepareToPlay, releaseResources and reset are safe while
// another thread is inside its processBlock. A strip has several such
// stages, and the lock and the flags cost more than the work of one.
class UnlockedStage
{
public:
    virtual ~UnlockedStage() = default;
};
} // namespace brenvik
