// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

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

    // Adds `strips` strips to `rack` and loads their plug-ins through the
    // real VST3 path; waits on the message thread for every load.
    BigRack (RackEngine& rack, int strips, float load);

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
