// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <map>
#include <optional>
#include <vector>

namespace brenvik
{
// Plug-in descriptions and states as stored in sessions and chain files:
// a PLUGIN child (the framework's description) and a STATE child (the
// framework's base-64 text: byte count, ".", 6-bit characters).
juce::String encodeState (const juce::MemoryBlock&);

// Decodes a STATE text. A byte count that does not fit the text (negative,
// huge, or more than its characters can hold) is refused: the framework
// would trust it and allocate or write out of bounds.
bool decodeState (const juce::String& text, juce::MemoryBlock& result);

// Adds PLUGIN and STATE children for a slot.
void writePluginChildren (juce::XmlElement& parent, const juce::PluginDescription&, const juce::MemoryBlock& state);

struct StoredPlugin
{
    juce::PluginDescription description;
    juce::MemoryBlock state;
    bool stateDamaged = false;
};

// Reads the PLUGIN and STATE children; false when there is no readable PLUGIN.
bool readPluginChildren (const juce::XmlElement& parent, StoredPlugin& result);

// One EFFECT of a chain element.
struct ChainEntry
{
    StoredPlugin plugin;
    bool bypassed = false;
    bool hasPosition = false;
    juce::Point<int> position;
    juce::uint32 colour = 0;
    float gainDb = 0.0f;
    // Sessions only: rack position of the side-chain source, -1 for none.
    int sidechainFrom = -1;
};

struct ChainContent
{
    juce::String name;
    std::vector<ChainEntry> entries;
    // Effect positions in `entries`, or -1 (chain source) / -2 (fader).
    std::vector<std::pair<int, int>> links;

    // Position among the document's EFFECT elements -> position in `entries`.
    std::map<int, int> entryOfDocumentPosition;

    // A document position as a position in `entries` (-1 and -2 kept);
    // nothing when it named a skipped or missing entry.
    std::optional<int> translate (int documentPosition) const;
};

// Reads the EFFECT and LINK children of an element (FXCHAIN, or a STRIP's
// effect part). An EFFECT without a readable PLUGIN is skipped and the
// following entries move up; links keep pointing at the entries they named,
// and links that touched a skipped entry are dropped.
ChainContent readChainContent (const juce::XmlElement&);

// Entries and links read at most: each entry is a plug-in and a graph node,
// and a hostile document must not make the rack load them without end.
inline constexpr int maxChainEntries = 256;
inline constexpr int maxChainLinks = 4096;

// Writes an EFFECT element's attributes the way sessions and chain files
// share; sessions also give the side-chain source's rack position.
void writeEffectAttributes (juce::XmlElement& effect, bool bypassed, float gainDb,
                            std::optional<int> sidechainFromPosition = std::nullopt);

// Far beyond any screen, small enough that arithmetic on it cannot overflow:
// the bound on node positions and bend points in every document.
inline constexpr int canvasLimit = 1000000;

// A cable's bend points as sessions and chain files store them: "x,y;x,y".
// Reading skips pieces without a comma, keeps coordinates on the canvas and
// stops at maxBendPoints, so a hostile value stays small.
inline constexpr int maxBendPoints = 256;
juce::String bendPointsToText (const juce::Array<juce::Point<int>>&);
juce::Array<juce::Point<int>> bendPointsFromText (const juce::String&);

// Colours are stored as lower-case hexadecimal without prefix.
juce::String colourToText (juce::uint32);
juce::uint32 colourFromText (const juce::String&);
} // namespace brenvik
