// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"

namespace brenvik
{
// Fader, send, bus sum and every other level in the graph: gain, balance,
// mute and gate, with ramps so that no change clicks, plus two peak meters.
class GainProcessor : public InternalProcessor
{
public:
    static constexpr double rampSeconds = 0.015;

    GainProcessor();

    // Written by the engine.
    std::atomic<float> gain { 1.0f }, pan { 0.0f };
    std::atomic<bool> muted { false }, open { true };
    // Raised by the audio thread (output and input peaks), cleared by readers.
    std::atomic<float> meterPeak { 0.0f }, activityPeak { 0.0f };

    float takeMeterPeak() noexcept { return meterPeak.exchange (0.0f); }
    float takeActivityPeak() noexcept { return activityPeak.exchange (0.0f); }

    const juce::String getName() const override { return "Gain"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using InternalProcessor::processBlock;

protected:
    bool isBusesLayoutSupported (const BusesLayout&) const override;

private:
    float gainTarget() const noexcept;

    LinearRamp gainRamp, panRamp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
} // namespace brenvik
