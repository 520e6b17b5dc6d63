// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

namespace brenvik
{
// What a session names by node name until its plug-ins have loaded.
struct RackEngine::RememberedLayout
{
    struct Cable
    {
        juce::String from, to;
        bool sidechain = false;
        int outputFirstChannel = -1;
    };

    struct Position
    {
        juce::String node;
        juce::Point<int> position;
    };

    struct Colour
    {
        juce::String node;
        juce::uint32 colour = 0;
    };

    struct Style
    {
        juce::String from, to;
        int variant = 0;
        CableStyle style;
    };

    std::vector<Cable> cables;
    std::vector<Position> positions;
    std::vector<Colour> colours;
    std::vector<Style> styles;

    // Names carry the strip's position in the document; the strip that
    // position created is found by id, so strips placed elsewhere in the
    // rack (older slots, section order) still resolve.
    std::map<int, int> stripOfPosition;

    bool isEmpty() const noexcept
    {
        return cables.empty() && positions.empty() && colours.empty() && styles.empty();
    }

    void clear()
    {
        cables.clear();
        positions.clear();
        colours.clear();
        styles.clear();
        stripOfPosition.clear();
    }
};
} // namespace brenvik
