// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ChainDocument.h"

#include "app/StoredValues.h"
#include "engine/Levels.h"

#include <array>
#include <cmath>
#include <limits>

namespace brenvik
{
juce::String encodeState (const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

bool decodeState (const juce::String& text, juce::MemoryBlock& result)
{
    result.reset();
    const auto trimmed = text.trim();
    // Empty or blank text is valid and gives an empty state.
    if (trimmed.isEmpty())
        return true;

    const int dot = trimmed.indexOfChar ('.');
    if (dot <= 0)
        return false;

    const auto countText = trimmed.substring (0, dot);
    // At most ten digits always fits a 64-bit value.
    if (! countText.containsOnly ("0123456789") || countText.length() > 10)
        return false;

    const auto count = countText.getLargeIntValue();
    const auto characters = (juce::int64) (trimmed.length() - dot - 1);
    // Each character carries six bits.
    if (count < 0 || count > (characters * 6 + 7) / 8)
        return false;

    // The framework's own reader sets six bits at a time through a masked
    // bit-range write; a session of a few hundred plug-ins spends a
    // noticeable part of its reading there. Same text format, same bytes:
    // characters below '+' (white space, line breaks) and above 'z' are
    // skipped, any other character carries six bits, least significant
    // first, and bits past the stated size are dropped.
    static const auto values = []
    {
        std::array<juce::uint8, 128> v {};
        const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        for (int i = 0; alphabet[i] != 0; ++i)
            v[(size_t) alphabet[i]] = (juce::uint8) i;
        return v;
    }();

    // The block is zero-filled, so bytes that no character reaches stay 0.
    result.setSize ((size_t) count, true);
    auto* out = static_cast<juce::uint8*> (result.getData());
    const size_t size = (size_t) count;
    size_t written = 0;
    juce::uint32 bits = 0;
    int held = 0;
    for (auto p = trimmed.getCharPointer() + (dot + 1); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < '+' || c > 'z')
            continue;
        // New bits go above the ones still held. For "2.xyz": after 12 bits one byte is written
        // and 4 bits remain; after 10 the second byte is written and 2 remain.
        bits |= (juce::uint32) values[(size_t) c] << held;
        held += 6;
        if (held >= 8)
        {
            if (written < size)
                out[written++] = (juce::uint8) bits;
            bits >>= 8;
            held -= 8;
        }
    }
    // Leftover bits under eight fill one last byte, masked, only while the stated size has room;
    // in the "2.xyz" case both bytes are already written, so the last 2 bits are dropped.
    if (held > 0 && written < size)
        out[written] = (juce::uint8) (bits & ((1u << held) - 1u));
    return true;
}

void writePluginChildren (juce::XmlElement& parent, const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    parent.addChildElement (description.createXml().release());
    if (state.getSize() > 0)
        parent.createNewChildElement ("STATE")->addTextElement (encodeState (state));
}

bool readPluginChildren (const juce::XmlElement& parent, StoredPlugin& result)
{
    auto* plugin = parent.getChildByName ("PLUGIN");
    if (plugin == nullptr || ! result.description.loadFromXml (*plugin))
        return false;

    // Clears anything a reused result held before.
    result.state.reset();
    result.stateDamaged = false;
    if (auto* state = parent.getChildByName ("STATE"))
        if (! decodeState (state->getAllSubText(), result.state))
        {
            result.state.reset();
            result.stateDamaged = true;
        }
    return true;
}

std::optional<int> ChainContent::translate (int documentPosition) const
{
    // -1 and -2 name the chain source and the fader, not effects, so they pass through untouched.
    if (documentPosition == -1 || documentPosition == -2)
        return documentPosition;
    if (auto found = entryOfDocumentPosition.find (documentPosition); found != entryOfDocumentPosition.end())
        return found->second;
    return std::nullopt;
}

ChainContent readChainContent (const juce::XmlElement& element)
{
    ChainContent content;
    content.name = element.getStringAttribute ("name");

    // Counts every EFFECT, skipped ones included. With A, an unreadable B and C, the map is {0→0,
    // 2→1}: a link to 2 becomes 1, and a link to 1 is dropped.
    int documentIndex = 0;
    for (auto* effect : element.getChildWithTagNameIterator ("EFFECT"))
    {
        // After the cap, later EFFECTs are not read, and links naming them find no mapping.
        if ((int) content.entries.size() >= maxChainEntries)
            break;
        ChainEntry entry;
        if (readPluginChildren (*effect, entry.plugin))
        {
            entry.bypassed = effect->getBoolAttribute ("bypassed", false);
            // Records whether x was given, since a missing position reads as 0,0 like a real one.
            entry.hasPosition = effect->hasAttribute ("x");
            entry.position = { readBoundedInt (*effect, "x", 0, -canvasLimit, canvasLimit),
                               readBoundedInt (*effect, "y", 0, -canvasLimit, canvasLimit) };
            entry.colour = colourFromText (effect->getStringAttribute ("colour"));
            entry.gainDb = readBoundedFloat (*effect, "gainDb", 0.0f, silenceDb, highestLevelDb);
            entry.sidechainFrom = readBoundedInt (*effect, "sidechainFrom", -1, -1, std::numeric_limits<int>::max());
            content.entryOfDocumentPosition[documentIndex] = (int) content.entries.size();
            content.entries.push_back (std::move (entry));
        }
        ++documentIndex;
    }


    for (auto* link : element.getChildWithTagNameIterator ("LINK"))
    {
        if ((int) content.links.size() >= maxChainLinks)
            break;
        constexpr int any = std::numeric_limits<int>::max();
        auto from = content.translate (readBoundedInt (*link, "from", 0, -any, any));
        auto to = content.translate (readBoundedInt (*link, "to", 0, -any, any));
        // A link is kept only when both ends resolve.
        if (from.has_value() && to.has_value())
            content.links.emplace_back (*from, *to);
    }

    return content;
}

void writeEffectAttributes (juce::XmlElement& effect, bool bypassed, float gainDb,
                            std::optional<int> sidechainFromPosition)
{
    // bypassed is written every time. The side-chain source is written only when one is given, and
    // the gain only when it differs from 0 dB by more than 0.01, so reading falls back to its 0
    // default.
    effect.setAttribute ("bypassed", bypassed ? 1 : 0);
    if (sidechainFromPosition.has_value())
        effect.setAttribute ("sidechainFrom", *sidechainFromPosition);
    if (std::abs (gainDb) > 0.01f)
        effect.setAttribute ("gainDb", (double) gainDb);
}

// Example: (10,20) and (-5,3) give "10,20;-5,3"; an empty array gives an empty string.
juce::String bendPointsToText (const juce::Array<juce::Point<int>>& points)
{
    juce::StringArray pieces;
    for (auto p : points)
        pieces.add (juce::String (p.x) + "," + juce::String (p.y));
    return pieces.joinIntoString (";");
}

juce::Array<juce::Point<int>> bendPointsFromText (const juce::String& text)
{
    // Piece by piece: splitting a hostile value whole would make millions of strings.
    juce::Array<juce::Point<int>> points;
    auto p = text.getCharPointer();
    // Once maxBendPoints points are read, the rest of the text is not scanned.
    while (! p.isEmpty() && points.size() < maxBendPoints)
    {
        const auto start = p;
        while (! p.isEmpty() && *p != ';')
            ++p;
        const juce::String piece (start, p);
        // Steps past the ';' so the next piece starts after it.
        if (! p.isEmpty())
            ++p;

        const int comma = piece.indexOfChar (',');
        // Pieces without a comma, empty ones from ";;" included, are skipped and do not count
        // toward the limit.
        if (comma < 0)
            continue;
        // The text before the first comma gives x, the rest gives y.
        points.add ({ boundedIntFromText (piece.substring (0, comma), 0, -canvasLimit, canvasLimit),
                      boundedIntFromText (piece.substring (comma + 1), 0, -canvasLimit, canvasLimit) });
    }
    return points;
}

juce::String colourToText (juce::uint32 colour)
{
    // Example: 0xff336699 is written as "ff336699".
    return juce::String::toHexString ((juce::int64) colour);
}

juce::uint32 colourFromText (const juce::String& text)
{
    // The 64-bit result is cut to its low 32 bits.
    return (juce::uint32) text.getHexValue64();
}
} // namespace brenvik
