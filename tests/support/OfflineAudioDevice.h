// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace brenvik::test
{
// An audio device that a test drives block by block, on the test's own
// thread, so the whole device manager -> player -> graph path runs
// sample-exact without hardware.
class OfflineAudioIODevice : public juce::AudioIODevice
{
public:
    struct Setup
    {
        int numInputs = 2;
        int numOutputs = 4;
        double sampleRate = 48000.0;
        int blockSize = 64;
    };

    OfflineAudioIODevice (const juce::String& name, Setup setup);
    ~OfflineAudioIODevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override { return setup.blockSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override;
    void stop() override;
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Fills the device's inputs for the block that starts at `firstSample`.
    // Channels are the device's channel numbers (all of them, active or not).
    using InputGenerator = std::function<void (juce::AudioBuffer<float>& inputs, juce::int64 firstSample)>;
    void setInputGenerator (InputGenerator generator) { inputGenerator = std::move (generator); }

    // Renders `numBlocks` blocks through the running callback. When
    // `capture` is given, the device's output channels are appended to it.
    void renderBlocks (int numBlocks, juce::AudioBuffer<float>* capture = nullptr);

    // Renders at least `numSamples` samples and returns what came out
    // (device channel count by samples rendered, a whole number of blocks).
    juce::AudioBuffer<float> render (int numSamples);

    juce::int64 getSamplesRendered() const noexcept { return samplesRendered; }
    int getTotalOutputChannels() const noexcept { return setup.numOutputs; }

private:
    Setup setup;
    bool opened = false;
    double sampleRate = 0;
    int blockSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
    juce::AudioIODeviceCallback* callback = nullptr;
    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    InputGenerator inputGenerator;
    juce::int64 samplesRendered = 0;
};

// The matching device type, to add to a real AudioDeviceManager.
class OfflineAudioIODeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Offline";
    static constexpr const char* deviceName = "Offline device";

    explicit OfflineAudioIODeviceType (OfflineAudioIODevice::Setup setup = {});

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    // The most recently created device (owned by the device manager).
    OfflineAudioIODevice* getLastDevice() const noexcept { return lastDevice; }

private:
    OfflineAudioIODevice::Setup setup;
    OfflineAudioIODevice* lastDevice = nullptr;
};

// A device manager opened on the offline device, ready to render.
// Adds the offline device type to a manager and opens its device.
OfflineAudioIODeviceType* installOfflineDevice (juce::AudioDeviceManager&, OfflineAudioIODevice::Setup);

// The offline device of a manager it was installed in.
OfflineAudioIODevice& offlineDeviceOf (juce::AudioDeviceManager&);

struct OfflineDeviceManager
{
    explicit OfflineDeviceManager (OfflineAudioIODevice::Setup setup = {});

    OfflineAudioIODevice& device();

    juce::AudioDeviceManager manager;
    OfflineAudioIODeviceType* type = nullptr;
};
} // namespace brenvik::test
