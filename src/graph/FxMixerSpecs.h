// SPDX-License-Identifier: GPL-3.0-or-later
// The Fx mixer's channels for strips of the rack, as the node page shows
// them: ordinary strips in one row, returns, Set Up masters and the master in
// the buses' island. Message thread only.
#pragma once

#include "graph/VolumeMixer.h"

#include <vector>

namespace brenvik
{
class RackEngine;

struct FxMixerSpecs
{
    std::vector<VolumeMixer::Spec> strips;
    std::vector<VolumeMixer::Spec> buses;
};

// The channels for the given strips, taken in rack order and each once (ids
// of strips that are gone are left out): instrument, audio and backing strips
// as strip channels; returns in rack order, then the Set Up masters with the
// master last, as bus channels. The callbacks hold the rack and a strip id
// only, so a channel that outlives its strip reads an empty name, 0 dB and
// no activity; the panel's owner must not outlive the rack.
FxMixerSpecs fxMixerSpecsFor (RackEngine&, const std::vector<int>& stripIds);

// The channel of one strip ("s" + id), whatever its kind; `withActive`
// gives it the activity callback (ordinary strips only dim when off).
VolumeMixer::Spec fxMixerSpecForStrip (RackEngine&, int stripId, bool withActive);
} // namespace brenvik
