// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"
#include "graph/UnlockedStage.h"

#include <array>

namespace brenvik
{
// The key zone, channel filter, transposer and note gate in front of an
// instrument. It remembers every note it let start, so that the release
// always reaches the note that sounds, whatever changed in between.
// The rendering plays it unlocked (see UnlockedStage): the zone and gates
// are atomics, and a preparation only asks the next block to forget the
// held notes.
class MidiFilterProcessor : public InternalProcessor,
                            public UnlockedStage
{
public:
    static constexpr int outputReserveBytes = 8192;

    MidiFilterProcessor();

    // The zone, written by the engine; channel 0 means every channel.
    struct Zone
    {
        int channel = 0, lowNote = 0, highNote = 127, transpose = 0;
        bool enabled = true;
        bool operator== (const Zone& o) const noexcept
        {
            return channel == o.channel && lowNote == o.lowNote && highNote == o.highNote
                && transpose == o.transpose && enabled == o.enabled;
        }
    };
    // The zone is published as one value: a block reads one moment's zone,
    // never a new low note beside the old high note. Values outside the
    // zone's ranges are clamped. One writer (the message thread).
    void setZone (const Zone&) noexcept;
    Zone getZone() const noexcept { return unpack (packedZone.load (std::memory_order_acquire)); }
    template <class Change>
    void changeZone (Change&& change) noexcept
    {
        auto z = getZone();
        change (z);
        setZone (z);
    }

    std::atomic<bool> open { true }, allNotesOffRequest { false };
    // Notes let through and not yet released; read by the engine.
    std::atomic<int> heldCount { 0 };

    const juce::String getName() const override { return "MidiFilter"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using InternalProcessor::processBlock;

private:
    static juce::uint32 pack (const Zone&) noexcept;
    static Zone unpack (juce::uint32) noexcept;

    std::atomic<juce::uint32> packedZone;
    static_assert (std::atomic<juce::uint32>::is_always_lock_free);
    // Raised by prepareToPlay (release), taken by the next block (acquire),
    // which then clears the tables below: only the audio thread touches them
    // once the filter plays, so a preparation while a block runs is safe.
    // Beside the gates: a block without MIDI reads only these.
    std::atomic<bool> forgetPending { false };

    // Per incoming channel (1..16 at index 0..15) and note: 0 = not held,
    // else the outgoing note + 1. Audio thread only.
    std::array<std::array<juce::uint8, 128>, 16> heldNotes {};
    // Per incoming channel: a sustain press passed and not yet released.
    std::array<bool, 16> sustainDown {};
    juce::MidiBuffer output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFilterProcessor)
};
} // namespace brenvik
