// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/NodeLayout.h"

namespace brenvik
{
// Erasing instead of storing 0 keeps the map holding only real colours; a lookup through
// nodeColour answers 0 for an absent key anyway, so a cleared key and a never-set key read the
// same.
void RackEngine::NodeLayout::setColour (juce::uint32 key, juce::uint32 colour)
{
    if (colour == 0)
        colours.erase (key);
    else
        colours[key] = colour;
}

void RackEngine::NodeLayout::setCableStyle (const CableKey& key, const CableStyle& style)
{
    if (style.isEmpty())
    {
        // Only from and to are compared, so every stored key with those two ends goes, whatever
        // else the key holds; map::erase returns the next iterator, so no entry is skipped.
        for (auto it = cableStyles.begin(); it != cableStyles.end();)
            it = (it->first.from == key.from && it->first.to == key.to) ? cableStyles.erase (it) : std::next (it);
        return;
    }
    cableStyles[key] = style;
}

void RackEngine::NodeLayout::clearBends()
{
    for (auto it = cableStyles.begin(); it != cableStyles.end();)
    {
        // The points go first so that isEmpty judges what is left: a style with only bends is
        // erased, one with a label or colour stays.
        it->second.points.clear();
        it = it->second.isEmpty() ? cableStyles.erase (it) : std::next (it);
    }
}

void RackEngine::NodeLayout::clear()
{
    positions.clear();
    colours.clear();
    cableStyles.clear();
}

void RackEngine::NodeLayout::prune (const std::function<bool (juce::uint32)>& exists)
{
    for (auto it = positions.begin(); it != positions.end();)
        it = exists (it->first) ? std::next (it) : positions.erase (it);
    for (auto it = colours.begin(); it != colours.end();)
        it = exists (it->first) ? std::next (it) : colours.erase (it);
    // A cable style survives only while both of its ends exist; a cable with one live end is
    // dropped.
    for (auto it = cableStyles.begin(); it != cableStyles.end();)
        it = exists (it->first.from) && exists (it->first.to) ? std::next (it) : cableStyles.erase (it);
}
} // namespace brenvik
