// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace brenvik
{
// An audio device without hardware for the rehearsal check: two inputs
// (silent), four outputs, and blocks rendered when the check asks, on the
// message thread, as fast as the machine goes. The whole device manager ->
// rack player -> rack graph path runs as it does on stage.
class OfflineDevice : public juce::AudioIODevice
{
public:
    static constexpr const char* typeName = "Ensayo";
    static constexpr const char* deviceName = "Ensayo sin tarjeta";
    static constexpr int numInputs = 2, numOutputs = 4;

    OfflineDevice (double rate, int block);
    ~OfflineDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return { wantedRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { wantedBlock }; }
    int getDefaultBufferSize() override { return wantedBlock; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int block) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return wantedBlock; }
    double getCurrentSampleRate() override { return wantedRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One block through the running callback; the four outputs land in
    // `out` (numOutputs channels, the block size long). Returns the seconds
    // the callback took.
    double renderBlock (juce::AudioBuffer<float>& out);

private:
    double wantedRate;
    int wantedBlock;
    bool opened = false;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> inputs, outputs;
};

// Adds the device's type to a manager and opens it at this rate and block size.
void openOfflineDevice (juce::AudioDeviceManager&, double rate, int block);
} // namespace brenvik
