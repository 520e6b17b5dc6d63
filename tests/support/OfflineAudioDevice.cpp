// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/OfflineAudioDevice.h"
#include "support/AudioThreadGuard.h"

namespace brenvik::test
{
// Only stores the setup. Channels, rate and buffers are set by open.
OfflineAudioIODevice::OfflineAudioIODevice (const juce::String& deviceName, Setup s)
    : juce::AudioIODevice (deviceName, OfflineAudioIODeviceType::typeName), setup (s)
{
}

// stop runs first so the callback receives audioDeviceStopped before the device closes. The stop
// inside close then finds no callback and does nothing.
OfflineAudioIODevice::~OfflineAudioIODevice()
{
    stop();
    close();
}

juce::StringArray OfflineAudioIODevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < setup.numOutputs; ++i)
        names.add ("Out " + juce::String (i + 1));
    return names;
}

juce::StringArray OfflineAudioIODevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < setup.numInputs; ++i)
        names.add ("In " + juce::String (i + 1));
    return names;
}

// The setup's rate is added if it is not listed and then sorted in. For example, 32000 would come
// first.
juce::Array<double> OfflineAudioIODevice::getAvailableSampleRates()
{
    juce::Array<double> rates { 44100.0, 48000.0, 88200.0, 96000.0 };
    rates.addIfNotAlreadyThere (setup.sampleRate);
    rates.sort();
    return rates;
}

juce::Array<int> OfflineAudioIODevice::getAvailableBufferSizes()
{
    juce::Array<int> sizes { 32, 64, 128, 256, 512, 1024 };
    sizes.addIfNotAlreadyThere (setup.blockSize);
    sizes.sort();
    return sizes;
}

juce::String OfflineAudioIODevice::open (const juce::BigInteger& inputChannels,
                                         const juce::BigInteger& outputChannels,
                                         double rate, int bufferSizeSamples)
{
    activeInputs = inputChannels;
    // Drops requested channels the setup does not have. With 2 inputs and bits 0 to 3 requested,
    // the highest bit is 3 and setRange(2, 2, false) keeps bits 0 and 1. jmax stops the length
    // going negative when every request is in range.
    activeInputs.setRange (setup.numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - setup.numInputs), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (setup.numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - setup.numOutputs), false);

    // A non-positive rate or buffer size falls back to the setup's value.
    sampleRate = rate > 0 ? rate : setup.sampleRate;
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : setup.blockSize;

    // The buffers keep at least one channel even when the setup has none.
    inputBuffer.setSize (juce::jmax (1, setup.numInputs), blockSize);
    outputBuffer.setSize (juce::jmax (1, setup.numOutputs), blockSize);
    opened = true;
    // An empty string is JUCE's success result for open.
    return {};
}

void OfflineAudioIODevice::close()
{
    stop();
    opened = false;
}

// Ignored until open has run or when no callback is given. Any running callback is stopped first,
// so it gets audioDeviceStopped before the new one gets audioDeviceAboutToStart. The new callback
// is stored only after it has been told to start.
void OfflineAudioIODevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (! opened || newCallback == nullptr)
        return;
    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void OfflineAudioIODevice::stop()
{
    // The callback is cleared before it is notified, so a second stop finds nothing to stop.
    if (auto* old = std::exchange (callback, nullptr))
        old->audioDeviceStopped();
}

// Renders synchronously on the calling thread. Each block clears the input and lets
// `inputGenerator` fill it with the absolute sample position. The block then calls back with
// packed channels, appends the output to `capture` and advances `samplesRendered`.
void OfflineAudioIODevice::renderBlocks (int numBlocks, juce::AudioBuffer<float>* capture)
{
    for (int b = 0; b < numBlocks; ++b)
    {
        inputBuffer.clear();
        if (inputGenerator)
            inputGenerator (inputBuffer, samplesRendered);

        // Only active channels reach the callback, packed, as real devices do.
        juce::Array<const float*> ins;
        // With inputs 0 and 2 active, the callback sees two channels, and its second pointer is
        // buffer channel 2.
        for (int ch = 0; ch < setup.numInputs; ++ch)
            if (activeInputs[ch])
                ins.add (inputBuffer.getReadPointer (ch));

        outputBuffer.clear();
        juce::Array<float*> outs;
        for (int ch = 0; ch < setup.numOutputs; ++ch)
            if (activeOutputs[ch])
                outs.add (outputBuffer.getWritePointer (ch));

        // Without a callback the cleared output is still captured and the sample count still
        // advances.
        if (callback != nullptr)
        {
            juce::AudioIODeviceCallbackContext context;
            // This block is the audio thread as far as the guard is concerned.
            const audiothread::ScopedCallback onAudioThread;
            callback->audioDeviceIOCallbackWithContext (ins.getRawDataPointer(), ins.size(),
                                                        outs.getRawDataPointer(), outs.size(),
                                                        blockSize, context);
        }

        if (capture != nullptr)
        {
            const auto start = capture->getNumSamples();
            // Grows the capture and keeps what is already there. All `numOutputs` channels are
            // copied, including inactive ones, which stay silent because the output buffer was
            // cleared.
            capture->setSize (setup.numOutputs, start + blockSize, true, true, false);
            for (int ch = 0; ch < setup.numOutputs; ++ch)
                capture->copyFrom (ch, start, outputBuffer, ch, 0, blockSize);
        }

        samplesRendered += blockSize;
    }
}

juce::AudioBuffer<float> OfflineAudioIODevice::render (int numSamples)
{
    juce::AudioBuffer<float> out (setup.numOutputs, 0);
    // Rounds up to whole blocks. For 1000 samples at a block size of 256 this gives 4 blocks, and
    // the result holds 1024 samples.
    const int blocks = blockSize > 0 ? (numSamples + blockSize - 1) / blockSize : 0;
    renderBlocks (blocks, &out);
    return out;
}

OfflineAudioIODeviceType::OfflineAudioIODeviceType (OfflineAudioIODevice::Setup s)
    : juce::AudioIODeviceType (typeName), setup (s)
{
}

juce::StringArray OfflineAudioIODeviceType::getDeviceNames (bool) const
{
    return { deviceName };
}

// Index 0 for a device with this type's name and -1 for anything else, null included.
int OfflineAudioIODeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    return device != nullptr && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* OfflineAudioIODeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    // A device is created when either the output name or the input name matches.
    if (outputDeviceName != deviceName && inputDeviceName != deviceName)
        return nullptr;

    // `lastDevice` points at the most recently created device.
    lastDevice = new OfflineAudioIODevice (deviceName, setup);
    return lastDevice;
}

// The manager takes the type, makes it current and then initialises with the setup's rate, block
// size and channel counts. The returned pointer refers to the type now held by the manager.
OfflineAudioIODeviceType* installOfflineDevice (juce::AudioDeviceManager& manager, OfflineAudioIODevice::Setup setup)
{
    auto newType = std::make_unique<OfflineAudioIODeviceType> (setup);
    auto* type = newType.get();
    manager.addAudioDeviceType (std::move (newType));
    manager.setCurrentAudioDeviceType (OfflineAudioIODeviceType::typeName, false);

    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    deviceSetup.outputDeviceName = OfflineAudioIODeviceType::deviceName;
    deviceSetup.inputDeviceName = OfflineAudioIODeviceType::deviceName;
    deviceSetup.sampleRate = setup.sampleRate;
    deviceSetup.bufferSize = setup.blockSize;
    deviceSetup.useDefaultInputChannels = true;
    deviceSetup.useDefaultOutputChannels = true;
    manager.initialise (setup.numInputs, setup.numOutputs, nullptr, false, {}, &deviceSetup);
    return type;
}

// The manager's current device must be an offline device; this is only checked by jassert.
OfflineAudioIODevice& offlineDeviceOf (juce::AudioDeviceManager& manager)
{
    auto* d = dynamic_cast<OfflineAudioIODevice*> (manager.getCurrentAudioDevice());
    jassert (d != nullptr);
    return *d;
}

// `manager` is used in `type`'s initialiser, so it must be constructed first. C++ constructs
// members in declaration order.
OfflineDeviceManager::OfflineDeviceManager (OfflineAudioIODevice::Setup setup)
    : type (installOfflineDevice (manager, setup))
{
}

OfflineAudioIODevice& OfflineDeviceManager::device()
{
    // Returns whatever device the manager currently has open, so the result changes if the manager
    // reopens its device.
    return offlineDeviceOf (manager);
}
} // namespace brenvik::test
