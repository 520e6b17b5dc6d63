// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

#include <array>
#include <vector>

namespace brenvik
{
class Show;
}

namespace brenvik::test
{
// The large rack the performance figures are measured on: instrument strips,
// each with the test synth and three test echoes that burn a fixed, known
// amount of work per sample ("Load"), sending to both returns of the default
// rack (which also has the master).
struct BigRack
{
    static constexpr int effectsPerStrip = 3;

    // Which bundles fill each strip: an instrument and three effects per
    // strip, taken in turn from these lists by strip number; `loadParameter`
    // names the parameter that sets the per-sample work (none: left alone).
    struct Kit
    {
        std::vector<juce::String> instruments;
        std::vector<std::array<juce::String, effectsPerStrip>> effects;
        juce::String loadParameter;
    };
    // The program's own test synth and echo, with their fixed "Load".
    static Kit ownKit();
    // Plug-ins made with other frameworks (DPF and JUCE's own VST3 wrapper),
    // as users have them: a DPF or a JUCE synth in turn, then a DPF gain, a
    // JUCE echo and a DPF gain. They do their usual work, nothing added.
    // Empty lists when they were not built.
    static Kit frameworkKit();

    // Adds `strips` strips to `rack` and loads their plug-ins through the
    // real VST3 path; waits on the message thread for every load.
    BigRack (RackEngine& rack, int strips, float load);
    BigRack (RackEngine& rack, int strips, float load, const Kit&);

    // Two parts on the show's first Set Up that differ in level, mute, pan,
    // sends, zones and activity of every strip, and in no output route.
    void addContrastingParts (Show&);

    RackEngine& rack;
    std::vector<int> ids;
    std::vector<juce::AudioPluginInstance*> plugins;
    bool complete = false;   // every plug-in loaded
};

juce::String loadAndWait (RackEngine&, int stripId, bool asInstrument, const juce::PluginDescription&);
} // namespace brenvik::test
