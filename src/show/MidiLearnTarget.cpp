// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/MidiLearnTarget.h"

#include "app/StoredValues.h"

namespace brenvik
{
namespace
{
    using Kind = MidiLearnTarget::Kind;

    struct KindName
    {
        Kind kind;
        const char* name;
    };

    // Each kind paired with its text name; toText and fromText both search this table, so a kind
    // with no entry here gets no name from toText and is never accepted by fromText.
    constexpr KindName kindNames[] = { { Kind::gain, "gain" }, { Kind::pan, "pan" }, { Kind::send, "send" },
                                       { Kind::mute, "mute" }, { Kind::solo, "solo" }, { Kind::active, "active" } };
} // namespace

juce::String MidiLearnTarget::toText() const
{
    juce::String text;
    for (auto& k : kindNames)
        if (k.kind == kind)
            text << k.name;
    // The strip always follows the kind: gain on strip 3 gives "gain:3", and a send from strip 3
    // to bus 7 gives "send:3:7".
    text << ":" << strip;
    if (kind == Kind::send)
        text << ":" << bus;
    return text;
}

std::optional<MidiLearnTarget> MidiLearnTarget::fromText (const juce::String& text)
{
    // Three fields at most: a hostile text must not be split into millions.
    const int first = text.indexOfChar (':');
    if (first < 0)
        return std::nullopt;
    // Searched only after the first colon, so any further colons stay inside the last field's text
    // and take part in its number check.
    const int second = text.indexOfChar (first + 1, ':');
    const auto kindText = text.substring (0, first);

    for (auto& k : kindNames)
    {
        if (kindText != k.name)
            continue;

        MidiLearnTarget target;
        target.kind = k.kind;
        const bool isSend = k.kind == Kind::send;
        // A send needs a second colon and every other kind must have none, so "send:3" and
        // "gain:3:7" both give nothing.
        if (isSend != (second >= 0))
            return std::nullopt;

        target.strip = positionFromText (isSend ? text.substring (first + 1, second) : text.substring (first + 1));
        target.bus = isSend ? positionFromText (text.substring (second + 1)) : 0;
        // A negative result from positionFromText for either field rejects the whole text.
        if (target.strip < 0 || target.bus < 0)
            return std::nullopt;
        return target;
    }
    return std::nullopt;
}
} // namespace brenvik
