// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/FxMixerSpecs.h"
#include "app/ThreadChecks.h"
#include "engine/RackEngine.h"
#include "show/MidiLearnTarget.h"
#include "ui/Theme.h"

#include <algorithm>

namespace brenvik
{
VolumeMixer::Spec fxMixerSpecForStrip (RackEngine& rack, int id, bool withActive)
{
    VolumeMixer::Spec channelSpec;
    // Channel ids are "s" followed by the strip id, so strip 7 gives "s7".
    channelSpec.id = "s" + juce::String (id);
    // Every callback looks the strip up when called: the strip may be gone.
    channelSpec.name = [&rack, id]
    {
        auto* s = rack.findStrip (id);
        return s != nullptr ? s->name : juce::String();
    };
    channelSpec.colour = [&rack, id]
    {
        if (auto* s = rack.findStrip (id))
            return juce::Colour (s->colour != 0 ? s->colour : kindColour (s->kind));
        // Once the strip is gone the channel falls back to the theme's knob fill.
        return juce::Colour (currentTheme().knobFill);
    };
    channelSpec.gain = [&rack, id]
    {
        auto* s = rack.findStrip (id);
        return s != nullptr ? s->gainDb : 0.0f;
    };
    channelSpec.setGain = [&rack, id] (float db) { rack.setStripGain (id, db); };
    channelSpec.level = [&rack, id] { return rack.stripLevel (id); };
    // Without `withActive` the spec's activity callback is left as it was default-constructed.
    if (withActive)
        channelSpec.active = [&rack, id]
        {
            auto* s = rack.findStrip (id);
            return s != nullptr && s->active;
        };
    // The MIDI learn target is the gain of this strip, with 0 in its third field.
    channelSpec.learnId = MidiLearnTarget { MidiLearnTarget::Kind::gain, id, 0 }.toText();
    channelSpec.maxDb = faderTopDb;
    return channelSpec;
}

FxMixerSpecs fxMixerSpecsFor (RackEngine& rack, const std::vector<int>& stripIds)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Rack order, each strip once.
    std::vector<std::pair<int, RackEngine::Strip*>> shown;
    for (auto id : stripIds)
    {
        // Ids of strips that are gone give a negative index and are skipped; duplicates are
        // detected by rack index, so an id listed twice yields one channel.
        const auto index = rack.indexOfStrip (id);
        if (index >= 0 && std::none_of (shown.begin(), shown.end(), [index] (auto& p) { return p.first == index; }))
            shown.push_back ({ index, rack.findStrip (id) });
    }
    // Sorting by rack index makes the order independent of the order of `stripIds`.
    std::sort (shown.begin(), shown.end(), [] (auto& a, auto& b) { return a.first < b.first; });

    FxMixerSpecs specs;
    std::vector<VolumeMixer::Spec> masters;
    for (auto& [index, strip] : shown)
    {
        // Strips of any other kind go nowhere in this loop; the master is picked up by the second
        // pass so it lands after every songmaster.
        if (isOrdinaryKind (strip->kind))
            specs.strips.push_back (fxMixerSpecForStrip (rack, strip->id, true));
        else if (strip->kind == StripKind::returnBus)
            specs.buses.push_back (fxMixerSpecForStrip (rack, strip->id, false));
        else if (strip->kind == StripKind::songmaster)
            masters.push_back (fxMixerSpecForStrip (rack, strip->id, false));
    }
    // The main master closes the island, after the Set Up masters.
    for (auto& [index, strip] : shown)
        if (strip->kind == StripKind::master)
            masters.push_back (fxMixerSpecForStrip (rack, strip->id, false));

    // The masters are appended after the returns, so buses read: returns, songmasters, then the
    // master.
    for (auto& m : masters)
        specs.buses.push_back (std::move (m));
    return specs;
}
} // namespace brenvik
