// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "graph/MidiInbox.h"

#include <array>
#include <atomic>

namespace brenvik
{
// One queued MIDI message: up to three bytes (missing ones 0) and its length.
struct MidiEntry
{
    juce::uint8 bytes[3] {};
    juce::int32 length = 0;
};

// Input meters, the input monitor and the MIDI monitor queue of the
// Audio / MIDI page. The rack's own audio runs elsewhere (the rack player).
class AudioEngine : public juce::AudioIODeviceCallback,
                    public juce::MidiInputCallback
{
public:
    static constexpr int meteredInputs = 8;
    static constexpr int midiQueueSize = 1024;

    AudioEngine() = default;
    ~AudioEngine() override = default;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    // Peak of input 0..7 since the last call, then reset; 0 for other channels.
    float inputPeak (int channel);
    // Moves up to `maximum` queued messages, oldest first; returns how many.
    int readMidi (MidiEntry* destination, int maximum);
    // Active input channels of the open device (0 when stopped).
    int activeInputs() const noexcept { return activeInputCount.load(); }

    void setMonitorEnabled (bool shouldMonitor) noexcept { monitorEnabled.store (shouldMonitor); }
    void setMonitorGain (float linear) noexcept { monitorGain.store (linear); }
    bool isMonitorEnabled() const noexcept { return monitorEnabled.load(); }
    float getMonitorGain() const noexcept { return monitorGain.load(); }

private:
    std::atomic<bool> monitorEnabled { false };
    std::atomic<float> monitorGain { 1.0f };
    float rampGain = 0.0f; // audio thread only
    std::atomic<int> activeInputCount { 0 };
    std::array<std::atomic<float>, meteredInputs> inputPeaks {};

    // Written on every device's MIDI thread, read on the message thread.
    MidiInbox<MidiEntry> midiInbox { midiQueueSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioEngine)
};
} // namespace brenvik
