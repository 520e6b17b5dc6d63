// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MidiFilterProcessor.h"

namespace brenvik
{
namespace
{
    constexpr juce::uint8 noteOffStatus = 0x80;
    constexpr juce::uint8 noteOnStatus = 0x90;
    constexpr juce::uint8 controllerStatus = 0xb0;
    constexpr juce::uint8 sustainController = 64;
    constexpr juce::uint8 allNotesOffController = 123;

    // Table row of a channel message; channel-less messages never reach the table.
    int rowOf (int midiChannel) noexcept
    {
        return juce::jlimit (0, 15, midiChannel - 1);
    }
} // namespace

MidiFilterProcessor::MidiFilterProcessor()
    : InternalProcessor (BusesProperties()), packedZone (pack (Zone {}))
{
    output.ensureSize (outputReserveBytes);
}

void MidiFilterProcessor::prepareToPlay (double, int)
{
    // The count reads 0 at once for the engine; a block under way may still
    // write its own count back, and the next block forgets it again.
    heldCount.store (0);
    forgetPending.store (true, std::memory_order_release);
}

// Channel 5 bits, low and high notes 7 each, transpose + 48 in 7, enabled 1.
juce::uint32 MidiFilterProcessor::pack (const Zone& z) noexcept
{
    return (juce::uint32) juce::jlimit (0, 16, z.channel)
         | (juce::uint32) juce::jlimit (0, 127, z.lowNote) << 5
         | (juce::uint32) juce::jlimit (0, 127, z.highNote) << 12
         | (juce::uint32) (juce::jlimit (-48, 48, z.transpose) + 48) << 19
         | (z.enabled ? 1u : 0u) << 26;
}

MidiFilterProcessor::Zone MidiFilterProcessor::unpack (juce::uint32 bits) noexcept
{
    Zone z;
    z.channel = (int) (bits & 0x1f);
    z.lowNote = (int) ((bits >> 5) & 0x7f);
    z.highNote = (int) ((bits >> 12) & 0x7f);
    z.transpose = (int) ((bits >> 19) & 0x7f) - 48;
    z.enabled = ((bits >> 26) & 1u) != 0;
    return z;
}

void MidiFilterProcessor::setZone (const Zone& z) noexcept
{
    packedZone.store (pack (z), std::memory_order_release);
}

void MidiFilterProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    if (forgetPending.load (std::memory_order_relaxed) && forgetPending.exchange (false, std::memory_order_acquire))
    {
        for (auto& row : heldNotes)
            row.fill (0);
        sustainDown.fill (false);
        heldCount.store (0);
    }

    // Most blocks carry no MIDI and ask for no release: nothing to filter.
    if (midi.isEmpty() && ! allNotesOffRequest.load (std::memory_order_relaxed))
        return;

    const auto zone = getZone();
    const int filterChannel = zone.channel;
    const int low = zone.lowNote;
    const int high = zone.highNote;
    const int shift = zone.transpose;
    const bool pass = open.load() && zone.enabled;
    int held = heldCount.load();
    output.clear();

    auto add = [this] (juce::uint8 status, int data1, int data2, int position)
    {
        const juce::uint8 bytes[3] { status, (juce::uint8) data1, (juce::uint8) data2 };
        output.addEvent (bytes, 3, position);
    };

    if (allNotesOffRequest.exchange (false))
    {
        for (int ch = 0; ch < 16; ++ch)
        {
            const auto channelBits = (juce::uint8) ch;
            for (int note = 0; note < 128; ++note)
            {
                if (auto& slot = heldNotes[(size_t) ch][(size_t) note]; slot != 0)
                {
                    add (noteOffStatus | channelBits, slot - 1, 0, 0);
                    slot = 0;
                }
            }
            add (controllerStatus | channelBits, sustainController, 0, 0);
            add (controllerStatus | channelBits, allNotesOffController, 0, 0);
        }
        held = 0;
        sustainDown.fill (false);
    }

    for (const auto event : midi)
    {
        const juce::uint8* data = event.data;
        const int size = event.numBytes;
        const int position = event.samplePosition;
        if (size < 1)
            continue;

        const juce::uint8 status = data[0];
        const bool hasChannel = status >= 0x80 && status < 0xf0;
        const int messageChannel = hasChannel ? (status & 0x0f) + 1 : 0;
        const bool onFilterChannel = filterChannel == 0 || messageChannel == 0 || messageChannel == filterChannel;

        const int type = status & 0xf0;
        if (hasChannel && (type == noteOnStatus || type == noteOffStatus))
        {
            if (size < 3)
                continue; // a truncated note would slip past the zone

            const int note = data[1] & 0x7f;
            auto& slot = heldNotes[(size_t) rowOf (messageChannel)][(size_t) note];

            if (type == noteOnStatus && data[2] > 0)
            {
                const int outgoing = note + shift;
                if (! pass || ! onFilterChannel || note < low || note > high || outgoing < 0 || outgoing > 127)
                    continue;

                // A retriggered key releases what it started before, which
                // may be another note if the transpose changed meanwhile.
                if (slot != 0)
                    add (noteOffStatus | (juce::uint8) (status & 0x0f), slot - 1, 0, position);
                else
                    ++held;

                slot = (juce::uint8) (outgoing + 1);
                add (status, outgoing, data[2], position);
            }
            else if (slot != 0)
            {
                // Passes even if the filter channel changed since the start:
                // only notes this filter started are in the table.
                add (status, slot - 1, data[2], position);
                slot = 0;
                --held;
            }
            continue;
        }

        const bool sustain = hasChannel && type == controllerStatus && size >= 3 && data[1] == sustainController;
        const bool sustainRelease = sustain && data[2] < 64;

        if (! onFilterChannel)
        {
            // A pedal pressed through this filter is released through it,
            // even if the channel changed since: else its notes ring on.
            if (sustainRelease && sustainDown[(size_t) rowOf (messageChannel)])
            {
                output.addEvent (data, size, position);
                sustainDown[(size_t) rowOf (messageChannel)] = false;
            }
            continue;
        }

        if (pass || sustainRelease)
        {
            output.addEvent (data, size, position);
            if (sustain)
                sustainDown[(size_t) rowOf (messageChannel)] = ! sustainRelease;
        }
    }

    heldCount.store (juce::jmax (held, 0));

    // Copied back rather than swapped, so the reserved buffer stays ours.
    midi.clear();
    midi.addEvents (output, 0, -1, 0);
}
} // namespace brenvik
