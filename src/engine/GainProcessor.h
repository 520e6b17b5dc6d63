// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"
#include "graph/UnlockedStage.h"

namespace brenvik
{
// Fader, send, bus sum and every other level in the graph: gain, balance,
// mute and gate, with ramps so that no change clicks, plus two peak meters.
// The rendering plays it unlocked (see UnlockedStage): everything the
// message thread writes reaches the audio thread through atomics, the
// preparation included. It sets no denormal guard of its own: the
// rendering flushes denormals once for the whole block, on every thread.
class GainProcessor : public InternalProcessor,
                      public UnlockedStage
{
public:
    static constexpr double rampSeconds = 0.015;

    // A stage nobody meters (an effect's post-gain, a send, a sum) skips
    // both peak scans; its peaks then stay at 0.
    enum class Metering { on, off };
    explicit GainProcessor (Metering = Metering::on);
    bool isMetered() const noexcept { return metered; }

    // Gain, balance and mute, written by the engine as one published value:
    // a block never sees a new gain beside an old mute. One writer (the
    // message thread); the single setters change one field of it.
    struct Mix
    {
        float gain = 1.0f, pan = 0.0f;
        bool muted = false;
    };
    void setMix (Mix) noexcept;
    Mix getMix() const noexcept { return unpack (packedMix.load (std::memory_order_acquire)); }
    void setGain (float g) noexcept { auto m = getMix(); m.gain = g; setMix (m); }
    void setPan (float p) noexcept { auto m = getMix(); m.pan = p; setMix (m); }
    void setMuted (bool on) noexcept { auto m = getMix(); m.muted = on; setMix (m); }
    float getGain() const noexcept { return getMix().gain; }
    float getPan() const noexcept { return getMix().pan; }
    bool isMuted() const noexcept { return getMix().muted; }

    // The activity gate, apart from the mix.
    std::atomic<bool> open { true };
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
    static juce::uint64 pack (Mix) noexcept;
    static Mix unpack (juce::uint64) noexcept;
    float gainTarget (const Mix&) const noexcept;

    std::atomic<juce::uint64> packedMix;
    static_assert (std::atomic<juce::uint64>::is_always_lock_free);

    // Audio thread only, once it plays: prepareToPlay only leaves the ramps'
    // new length and starting values here, and the next block sets them.
    LinearRamp gainRamp, panRamp;
    std::atomic<int> preparedLength { 0 };
    std::atomic<float> preparedGain { 1.0f }, preparedPan { 0.0f };
    std::atomic<bool> preparePending { false };
    const bool metered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainProcessor)
};
} // namespace brenvik
