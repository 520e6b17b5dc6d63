// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"

#include <array>

namespace brenvik
{
// The key zone, channel filter, transposer and note gate in front of an
// instrument. It remembers every note it let start, so that the release
// always reaches the note that sounds, whatever changed in between.
class MidiFilterProcessor : public InternalProcessor
{
public:
    static constexpr int outputReserveBytes = 8192;

    MidiFilterProcessor();

    // Written by the engine; channel 0 means every channel.
    std::atomic<int> channel { 0 }, lowNote { 0 }, highNote { 127 }, transpose { 0 };
    std::atomic<bool> open { true }, allNotesOffRequest { false }, enabled { true };
    // Notes let through and not yet released; read by the engine.
    std::atomic<int> heldCount { 0 };

    const juce::String getName() const override { return "MidiFilter"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using InternalProcessor::processBlock;

private:
    // Per incoming channel (1..16 at index 0..15) and note: 0 = not held,
    // else the outgoing note + 1. Audio thread only.
    std::array<std::array<juce::uint8, 128>, 16> heldNotes {};
    // Per incoming channel: a sustain press passed and not yet released.
    std::array<bool, 16> sustainDown {};
    juce::MidiBuffer output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiFilterProcessor)
};
} // namespace brenvik
