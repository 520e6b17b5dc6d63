// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RackPlayer.h"

#include <cstring>
#include <thread>
#include <vector>

namespace brenvik
{
namespace
{
// Scratch room for inputs without an output channel; blocks longer than this
// (no device asks for them) are played as silence rather than allocated for.
constexpr int minimumScratchSamples = 8192;
} // namespace

// Everything one block needs, made and sized off the audio thread.
struct RackPlayer::Slot
{
    juce::AudioProcessor* processor = nullptr;
    bool prepared = false;
    int ins = 0, outs = 0;              // the processor's channels
    int capacity = 0;                   // longest block the scratch holds
    std::vector<float*> channels;
    juce::AudioBuffer<float> scratch;   // inputs beyond the processor's outputs
    juce::MidiBuffer midi;
};

juce::Optional<juce::AudioPlayHead::PositionInfo> RackPlayer::DevicePlayHead::getPosition() const
{
    PositionInfo info;
    info.setHostTimeNs (hostTimeNs);
    info.setTimeInSamples ((int64_t) samples);
    info.setTimeInSeconds ((double) samples / sampleRate);
    return info;
}

RackPlayer::RackPlayer (juce::MidiInputCallback* target) : midiTarget (target) {}

RackPlayer::~RackPlayer()
{
    setProcessor (nullptr);
}

juce::AudioProcessor* RackPlayer::getCurrentProcessor() const noexcept
{
    auto* slot = current.load();
    return slot != nullptr ? slot->processor : nullptr;
}

std::unique_ptr<RackPlayer::Slot> RackPlayer::makeSlot (juce::AudioProcessor* p, const Format& f)
{
    if (p == nullptr)
        return nullptr;
    auto slot = std::make_unique<Slot>();
    slot->processor = p;
    if (f.sampleRate > 0.0 && f.blockSize > 0)
    {
        // The rack's graph takes whatever the device has; a processor that
        // only plays MIDI keeps its own buses.
        slot->ins = p->isMidiEffect() ? 0 : f.ins;
        slot->outs = p->isMidiEffect() ? 0 : f.outs;
        if (p->isMidiEffect())
            p->setRateAndBufferSizeDetails (f.sampleRate, f.blockSize);
        else
            p->setPlayConfigDetails (slot->ins, slot->outs, f.sampleRate, f.blockSize);
        p->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        p->prepareToPlay (f.sampleRate, f.blockSize);
        slot->prepared = true;
    }
    slot->capacity = juce::jmax (minimumScratchSamples, f.blockSize);
    const int widest = juce::jmax (juce::jmax (1, slot->ins, slot->outs), f.ins, f.outs);
    slot->channels.assign ((size_t) widest, nullptr);
    slot->scratch.setSize (widest, slot->capacity);
    slot->midi.ensureSize (8192);
    return slot;
}

std::unique_ptr<RackPlayer::Slot> RackPlayer::exchange (std::unique_ptr<Slot> fresh)
{
    auto old = std::move (owned);
    owned = std::move (fresh);
    current.store (owned.get());
    // See the class comment: after the store, a callback either finds the
    // new slot or has already announced the old one where we can see it.
    if (old != nullptr)
        while (inUse.load() == old.get())
            std::this_thread::yield();
    return old;
}

void RackPlayer::setProcessor (juce::AudioProcessor* p)
{
    const std::lock_guard<std::mutex> lock (setupLock);
    if (p == processor)
        return;

    // The new processor is prepared before the audio thread can see it.
    if (p != nullptr && p->getPlayHead() == nullptr)
        p->setPlayHead (&playHead);
    auto old = exchange (makeSlot (p, running ? format : Format {}));
    processor = p;

    if (old != nullptr)
    {
        if (old->prepared)
            old->processor->releaseResources();
        if (old->processor->getPlayHead() == &playHead)
            old->processor->setPlayHead (nullptr);
    }
}

void RackPlayer::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const std::lock_guard<std::mutex> lock (setupLock);
    format.sampleRate = device->getCurrentSampleRate();
    format.blockSize = device->getCurrentBufferSizeSamples();
    format.ins = device->getActiveInputChannels().countNumberOfSetBits();
    format.outs = device->getActiveOutputChannels().countNumberOfSetBits();
    running = true;
    playHead.samples = 0;
    playHead.sampleRate = format.sampleRate > 0.0 ? format.sampleRate : 44100.0;

    // No block runs while the device starts: the exchanges do not wait.
    if (auto old = exchange (nullptr); old != nullptr && old->prepared)
        old->processor->releaseResources();
    exchange (makeSlot (processor, format));
}

void RackPlayer::audioDeviceStopped()
{
    const std::lock_guard<std::mutex> lock (setupLock);
    running = false;
    format = {};
    if (auto old = exchange (makeSlot (processor, format)); old != nullptr && old->prepared)
        old->processor->releaseResources();
}

void RackPlayer::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (midiTarget != nullptr)
        midiTarget->handleIncomingMidiMessage (source, message);
}

void RackPlayer::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                   float* const* outputs, int numOutputs,
                                                   int numSamples,
                                                   const juce::AudioIODeviceCallbackContext& context)
{
    // Announce, then confirm (see the class comment). A slot swapped in
    // between is looked at once more; a second miss plays silence.
    Slot* slot = nullptr;
    for (int attempt = 0; attempt < 2 && slot == nullptr; ++attempt)
    {
        auto* seen = current.load();
        inUse.store (seen);
        if (current.load() == seen)
            slot = seen;
    }

    const bool playable = slot != nullptr && slot->prepared && numSamples <= slot->capacity
                          && ! slot->processor->isSuspended();
    if (! playable)
    {
        inUse.store (nullptr, std::memory_order_release);
        for (int i = 0; i < numOutputs; ++i)
            juce::FloatVectorOperations::clear (outputs[i], numSamples);
        silentBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // The processor's inputs ride in the output channels, as the framework's
    // player lays them out: copied (a single device input feeds them all),
    // or zeroed when the device has none; inputs beyond the outputs get
    // scratch channels; outputs beyond the inputs start silent.
    const auto bytes = (size_t) numSamples * sizeof (float);
    const auto fillInput = [&] (float* destination, int index)
    {
        if (numInputs == 0)
            std::memset (destination, 0, bytes);
        else
            std::memcpy (destination, inputs[index % numInputs], bytes);
    };
    const int width = juce::jmax (slot->ins, slot->outs);
    for (int i = 0; i < width; ++i)
    {
        float* channel = i < numOutputs && i < slot->outs ? outputs[i] : slot->scratch.getWritePointer (i);
        if (i < slot->ins)
            fillInput (channel, i);
        else
            std::memset (channel, 0, bytes);
        slot->channels[(size_t) i] = channel;
    }

    if (context.hostTimeNs != nullptr)
        playHead.hostTimeNs = *context.hostTimeNs;
    else
        playHead.hostTimeNs = juce::nullopt;
    juce::AudioBuffer<float> buffer (slot->channels.data(), width, numSamples);
    slot->midi.clear();
    slot->processor->processBlock (buffer, slot->midi);
    playHead.samples += (uint64_t) numSamples;

    // Device channels the processor does not fill are silent.
    for (int i = slot->outs; i < numOutputs; ++i)
        juce::FloatVectorOperations::clear (outputs[i], numSamples);

    inUse.store (nullptr, std::memory_order_release);
}
} // namespace brenvik
