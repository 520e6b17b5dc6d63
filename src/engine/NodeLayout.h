// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

namespace brenvik
{
// How the node view draws the rack: node positions, node colours and cable
// styles, by node key. Display data only: none of it reaches the graph, so
// it lives apart from the strips; the rack keeps it with the session.
// Message thread.
struct RackEngine::NodeLayout
{
    std::map<juce::uint32, juce::Point<int>> positions;
    std::map<juce::uint32, juce::uint32> colours;
    std::map<CableKey, CableStyle> cableStyles;

    // Colour 0 removes the entry.
    void setColour (juce::uint32 key, juce::uint32 colour);
    // An empty style removes every variant of that pair of ends.
    void setCableStyle (const CableKey&, const CableStyle&);
    // Drops every bend, and entries that keep no label or colour.
    void clearBends();
    void clear();
    // Drops entries for nodes that are gone.
    void prune (const std::function<bool (juce::uint32 key)>& exists);
};
} // namespace brenvik
