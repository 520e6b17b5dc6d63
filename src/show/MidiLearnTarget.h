// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace brenvik
{
// A strip control that a MIDI controller can drive. In memory it is typed;
// as text ("gain:3", "send:3:7") it is what learnable controls carry in
// their component property "midiLearn" and what documents store, there with
// rack positions in place of ids.
struct MidiLearnTarget
{
    enum class Kind
    {
        gain,    // the strip's fader
        pan,
        send,    // the send level to `bus`
        mute,
        solo,
        active
    };

    Kind kind = Kind::gain;
    int strip = 0;
    int bus = 0;   // sends only; 0 for every other kind

    // True for the kinds that toggle on a rising press instead of following the controller.
    bool isButton() const noexcept { return kind == Kind::mute || kind == Kind::solo || kind == Kind::active; }

    juce::String toText() const;
    // Nothing for an unknown kind, a missing or extra field, or a field that
    // is not a number from 0 (the policy of app/StoredValues.h).
    static std::optional<MidiLearnTarget> fromText (const juce::String&);

    bool operator== (const MidiLearnTarget& other) const noexcept
    {
        return kind == other.kind && strip == other.strip && bus == other.bus;
    }
    bool operator!= (const MidiLearnTarget& other) const noexcept { return ! operator== (other); }
};
} // namespace brenvik
