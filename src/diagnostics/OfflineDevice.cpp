// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/OfflineDevice.h"

namespace brenvik
{
namespace
{
    // Offers exactly one device, under one name for both directions; every device it makes gets
    // the rate and block size given here.
    class OfflineDeviceType : public juce::AudioIODeviceType
    {
    public:
        OfflineDeviceType (double r, int b) : juce::AudioIODeviceType (OfflineDevice::typeName), rate (r), block (b) {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { OfflineDevice::deviceName }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
        {
            // Any other device, or none, is not one of this type's.
            return d != nullptr && d->getName() == OfflineDevice::deviceName ? 0 : -1;
        }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String& output, const juce::String& input) override
        {
            // A request naming this device for either direction is enough; any other pair of names
            // gets nothing.
            if (output != OfflineDevice::deviceName && input != OfflineDevice::deviceName)
                return nullptr;
            return new OfflineDevice (rate, block);
        }

    private:
        double rate;
        int block;
    };
} // namespace

// The rate and block size are fixed here; open accepts whatever the manager asks but keeps these.
OfflineDevice::OfflineDevice (double rate, int block)
    : juce::AudioIODevice (deviceName, typeName), wantedRate (rate), wantedBlock (block)
{
}

OfflineDevice::~OfflineDevice()
{
    // stop tells the running callback it has stopped before the device closes.
    stop();
    close();
}

juce::StringArray OfflineDevice::getOutputChannelNames()
{
    return { "Salida 1", "Salida 2", "Salida 3", "Salida 4" };
}

juce::StringArray OfflineDevice::getInputChannelNames()
{
    return { "Entrada 1", "Entrada 2" };
}

juce::String OfflineDevice::open (const juce::BigInteger& ins, const juce::BigInteger& outs, double, int)
{
    activeInputs = ins;
    // Bits past the device's channels are cleared: with input bits 0 to 3 set, the highest bit is
    // 3, so setRange (2, 2, false) clears 2 and 3; jmax keeps the count from going negative when
    // fewer bits are set.
    activeInputs.setRange (numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - numInputs), false);
    activeOutputs = outs;
    activeOutputs.setRange (numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - numOutputs), false);
    inputs.setSize (numInputs, wantedBlock);
    // Both buffers are sized once here, at the fixed block, so renderBlock allocates nothing for
    // them.
    outputs.setSize (numOutputs, wantedBlock);
    opened = true;
    return {};
}

void OfflineDevice::close()
{
    stop();
    opened = false;
}

void OfflineDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    // A start before open, or without a callback, does nothing; stop comes first so an earlier
    // callback hears audioDeviceStopped before the new one hears audioDeviceAboutToStart.
    if (! opened || newCallback == nullptr)
        return;
    stop();
    newCallback->audioDeviceAboutToStart (this);
    callback = newCallback;
}

void OfflineDevice::stop()
{
    // The pointer is cleared before the call, so isPlaying is already false inside
    // audioDeviceStopped and a second stop does nothing.
    if (auto* old = std::exchange (callback, nullptr))
        old->audioDeviceStopped();
}

double OfflineDevice::renderBlock (juce::AudioBuffer<float>& out)
{
    // Inputs are always silent, and outputs start from zero for a callback that writes nothing.
    inputs.clear();
    outputs.clear();
    // Only active channels reach the callback, packed, as real devices do.
    juce::Array<const float*> ins;
    for (int ch = 0; ch < numInputs; ++ch)
        if (activeInputs[ch])
            ins.add (inputs.getReadPointer (ch));
    juce::Array<float*> outs;
    for (int ch = 0; ch < numOutputs; ++ch)
        if (activeOutputs[ch])
            outs.add (outputs.getWritePointer (ch));

    // Only the callback is timed, not the packing before it or the copying after it.
    const auto began = juce::Time::getHighResolutionTicks();
    if (callback != nullptr)
        callback->audioDeviceIOCallbackWithContext (ins.getRawDataPointer(), ins.size(), outs.getRawDataPointer(),
                                                    outs.size(), wantedBlock, {});
    const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - began);

    // Reuses the memory of `out` when it is already big enough.
    out.setSize (numOutputs, wantedBlock, false, false, true);
    for (int ch = 0; ch < numOutputs; ++ch)
    {
        // Inactive outputs come back as silence, not stale samples.
        if (activeOutputs[ch])
            out.copyFrom (ch, 0, outputs, ch, 0, wantedBlock);
        else
            out.clear (ch, 0, wantedBlock);
    }
    return seconds;
}

void openOfflineDevice (juce::AudioDeviceManager& manager, double rate, int block)
{
    manager.addAudioDeviceType (std::make_unique<OfflineDeviceType> (rate, block));
    // Passing false keeps the manager from opening devices for the new type itself; initialise
    // below opens this one.
    manager.setCurrentAudioDeviceType (OfflineDevice::typeName, false);
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = OfflineDevice::deviceName;
    setup.inputDeviceName = OfflineDevice::deviceName;
    setup.sampleRate = rate;
    setup.bufferSize = block;
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    // No saved state and no fallback to a default device: the setup alone picks the device, with
    // every channel on.
    manager.initialise (OfflineDevice::numInputs, OfflineDevice::numOutputs, nullptr, false, {}, &setup);
}
} // namespace brenvik
