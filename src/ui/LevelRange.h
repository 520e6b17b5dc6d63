// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace brenvik
{
// The dB range of the strip controls and meters, kept in one place so that a
// program-wide fader law can replace it without hunting through the rows.
namespace levelRange
{
    // At or below this a level is silence and a meter is empty.
    inline constexpr float floorDb = -60.0f;
    // The top of a volume or send knob.
    inline constexpr float topDb = 6.0f;
    // Where the middle of a knob's travel sits, so the useful range gets most of it.
    inline constexpr float midTravelDb = -12.0f;
} // namespace levelRange
} // namespace brenvik
