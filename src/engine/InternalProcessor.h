// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Levels.h"

#include <atomic>

namespace brenvik
{
// Raises an atomic peak that readers clear by exchanging it with 0. The
// compare-exchange keeps a reader's reset from being overwritten by a stale
// value; it never waits on anyone.
inline void raisePeak (std::atomic<float>& peak, float value) noexcept
{
    auto old = peak.load (std::memory_order_relaxed);
    while (value > old && ! peak.compare_exchange_weak (old, value, std::memory_order_relaxed))
    {
    }
}

// A linear ramp that the audio thread advances block by block.
struct LinearRamp
{
    float current = 0.0f;
    float target = 0.0f;
    int remaining = 0;
    float step = 0.0f;
    int length = 0;

    void prepare (int lengthInSamples, float value) noexcept;
    void jumpTo (float value) noexcept;
    // A new target restarts the ramp from the current value.
    void setTarget (float newTarget) noexcept;
    // Moves n samples on (or to the target when fewer remain); returns the new value.
    float advance (int numSamples) noexcept;
};

// The common base of the program's own processors: fixed answers to the
// framework's questions; the name and the processing belong to subclasses.
class InternalProcessor : public juce::AudioProcessor
{
public:
    explicit InternalProcessor (const BusesProperties& buses = BusesProperties());
    ~InternalProcessor() override = default;

    void releaseResources() override {}

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return nullptr; }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

protected:
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalProcessor)
};
} // namespace brenvik
