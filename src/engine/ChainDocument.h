// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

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
};

struct ChainContent
{
    juce::String name;
    std::vector<ChainEntry> entries;
    // Effect positions in `entries`, or -1 (chain source) / -2 (fader).
    std::vector<std::pair<int, int>> links;
};

// Reads the EFFECT and LINK children of an element (FXCHAIN, or a STRIP's
// effect part). An EFFECT without a readable PLUGIN is skipped and the
// following entries move up; links keep pointing at the entries they named,
// and links that touched a skipped entry are dropped.
ChainContent readChainContent (const juce::XmlElement&);

// Writes an EFFECT element's attributes the way sessions and chain files share.
void writeEffectAttributes (juce::XmlElement& effect, bool bypassed, float gainDb);

// Colours are stored as lower-case hexadecimal without prefix.
juce::String colourToText (juce::uint32);
juce::uint32 colourFromText (const juce::String&);
} // namespace brenvik
