// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace brenvik
{
// What ends a sound: a note-off (or a note-on at velocity 0), sustain up,
// all notes off (or all sound off). Whoever has to drop MIDI keeps these,
// so that no note hangs because its release was dropped with the rest.
struct MidiRelease
{
    enum Kind
    {
        none,
        noteOff,
        sustainOff,
        allNotesOff
    };
    Kind kind = none;
    int channel = 0;   // 0..15
    int note = 0;

    static MidiRelease of (const juce::uint8* data, int size) noexcept
    {
        if (data == nullptr || size < 2)
            return {};
        const int type = data[0] & 0xf0;
        const int channel = data[0] & 0x0f;
        if (type == 0x80 || (type == 0x90 && size >= 3 && data[2] == 0))
            return { noteOff, channel, data[1] & 0x7f };
        if (type == 0xb0 && size >= 3)
        {
            if (data[1] == 64 && data[2] < 64)
                return { sustainOff, channel, 0 };
            if (data[1] == 120 || data[1] == 123)
                return { allNotesOff, channel, 0 };
        }
        return {};
    }
};

// Releases kept as bits by one thread for later delivery on the same
// thread: the audio thread, for a node that sat a block out. Fixed size,
// so keeping and delivering never allocate.
class KeptReleases
{
public:
    void keepFrom (const juce::MidiBuffer& midi) noexcept
    {
        for (const auto m : midi)
        {
            const auto r = MidiRelease::of (m.data, m.numBytes);
            switch (r.kind)
            {
                case MidiRelease::noteOff:     noteOffs[(size_t) (r.channel * 2 + r.note / 64)] |= bit64 (r.note % 64); break;
                case MidiRelease::sustainOff:  sustainOffs |= 1u << r.channel; break;
                case MidiRelease::allNotesOff: allNotesOff |= 1u << r.channel; break;
                case MidiRelease::none:        continue;
            }
            any = true;
        }
    }

    bool isEmpty() const noexcept { return ! any; }

    // For a keeper whose bits are shared between threads (the MIDI
    // hand-over): what it took out of them, and what is left to give back.
    static constexpr size_t noteWords = 16 * 2;
    void add (size_t noteWord, juce::uint64 noteBits, juce::uint32 sustainBits, juce::uint32 allNotesOffBits) noexcept
    {
        noteOffs[noteWord] |= noteBits;
        sustainOffs |= sustainBits;
        allNotesOff |= allNotesOffBits;
        any = any || noteBits != 0 || sustainBits != 0 || allNotesOffBits != 0;
    }
    juce::uint64 noteOffWord (size_t noteWord) const noexcept { return noteOffs[noteWord]; }
    juce::uint32 sustainOffBits() const noexcept { return sustainOffs; }
    juce::uint32 allNotesOffBits() const noexcept { return allNotesOff; }

    // Adds what is kept to `destination` at `position` while the buffer's
    // storage stays within `maxBytes`; what does not fit stays for later.
    void deliverInto (juce::MidiBuffer& destination, int position, int maxBytes) noexcept
    {
        // A MIDI buffer keeps 6 bytes beside each event's own.
        constexpr int cost = 6 + 3;
        auto room = [&] { return (int) destination.data.size() + cost <= maxBytes; };

        for (size_t word = 0; word < noteOffs.size(); ++word)
            for (int bit = 0; bit < 64 && noteOffs[word] != 0; ++bit)
                if ((noteOffs[word] & bit64 (bit)) != 0)
                {
                    if (! room())
                        return;
                    destination.addEvent (juce::MidiMessage::noteOff ((int) word / 2 + 1, (int) (word % 2) * 64 + bit), position);
                    noteOffs[word] &= ~bit64 (bit);
                }

        for (auto* bits : { &sustainOffs, &allNotesOff })
            for (int channel = 0; channel < 16 && *bits != 0; ++channel)
                if ((*bits & (1u << channel)) != 0)
                {
                    if (! room())
                        return;
                    destination.addEvent (juce::MidiMessage::controllerEvent (channel + 1, bits == &sustainOffs ? 64 : 123, 0), position);
                    *bits &= ~(1u << channel);
                }
        any = false;
    }

private:
    static constexpr juce::uint64 bit64 (int n) noexcept { return (juce::uint64) 1 << n; }

    std::array<juce::uint64, noteWords> noteOffs {};   // 128 notes per channel
    juce::uint32 sustainOffs = 0, allNotesOff = 0;  // a bit per channel
    bool any = false;
};
} // namespace brenvik
