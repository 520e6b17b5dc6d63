// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/StripMix.h"

namespace brenvik
{
// Field-by-field equality for the mixes a part stores; StripMix compares its sends and layers
// maps, whose value comparison uses LayerMix equality. Float fields such as gainDb, pan and send
// levels are compared exactly.
bool LayerMix::operator== (const LayerMix& o) const
{
    return midiChannel == o.midiChannel && lowNote == o.lowNote && highNote == o.highNote
        && transpose == o.transpose && enabled == o.enabled;
}

bool StripMix::operator== (const StripMix& o) const
{
    return active == o.active && gainDb == o.gainDb && muted == o.muted && sends == o.sends
        && pan == o.pan && output == o.output && midiChannel == o.midiChannel && lowNote == o.lowNote
        && highNote == o.highNote && transpose == o.transpose && instrumentEnabled == o.instrumentEnabled
        && layers == o.layers;
}
} // namespace brenvik
