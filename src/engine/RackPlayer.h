// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace brenvik
{
// Plays one processor on the audio device, as the framework's processor
// player would, without its lock: that player holds its own lock and the
// processor's callback lock for every block, so a message thread inside
// setProcessor (or a plug-in being suspended) stalls the device.
//
// What it does for the processor: maps the device's packed channels onto the
// processor's (inputs copied into the output channels, zeroed when the device
// has none, extra inputs in channels of its own), prepares it when the device
// starts or the format changes and releases it when the device stops, gives
// it a play head counting samples when it has none, and passes incoming MIDI
// to `midiTarget` (the rack's hand-over, which the graph reads each block).
//
// Hand-over (message thread -> audio thread): what the callback plays is one
// `Slot` (processor, channel counts, scratch buffers) behind an atomic
// pointer. The callback announces the slot it is about to play in `inUse`
// and then checks that it is still the current one; setProcessor swaps the
// current slot and then waits, on the message thread, until `inUse` no
// longer shows the old one. Both sides use sequentially consistent
// operations, so either the callback's check sees the new slot (and plays
// nothing of the old one), or the swap is ordered after the announcement and
// setProcessor's wait sees it. The callback never waits and never allocates;
// the setter's wait lasts at most one block.
class RackPlayer : public juce::AudioIODeviceCallback,
                   public juce::MidiInputCallback
{
public:
    explicit RackPlayer (juce::MidiInputCallback* midiTarget = nullptr);
    ~RackPlayer() override;

    // Message thread. Prepares the new processor when the device runs,
    // returns once the audio thread has let go of the old one, then
    // releases it.
    void setProcessor (juce::AudioProcessor*);
    juce::AudioProcessor* getCurrentProcessor() const noexcept;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override;

    // Any MIDI input thread.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    // Blocks that found no prepared processor and were played as silence.
    int getSilentBlockCount() const noexcept { return silentBlocks.load (std::memory_order_relaxed); }

private:
    struct Slot;

    // Samples played since the device started, and the device's time of the
    // block. Written by the audio thread before the block is rendered, read
    // by the processor's nodes while it renders (on whichever thread renders
    // them, after the block is handed to it).
    class DevicePlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;
        uint64_t samples = 0;
        double sampleRate = 44100.0;
        juce::Optional<uint64_t> hostTimeNs;
    };

    // The device's format; written while no callback runs (the device calls
    // aboutToStart and stopped between its blocks) under setupLock.
    struct Format
    {
        double sampleRate = 0.0;
        int blockSize = 0, ins = 0, outs = 0;
    };

    std::unique_ptr<Slot> makeSlot (juce::AudioProcessor*, const Format&);
    // Publishes `fresh`, waits until the audio thread cannot be inside the
    // old slot, and gives the old one back.
    std::unique_ptr<Slot> exchange (std::unique_ptr<Slot> fresh);

    juce::MidiInputCallback* const midiTarget;

    // Serialises setProcessor, aboutToStart and stopped; the callback never
    // takes it.
    std::mutex setupLock;
    Format format;
    bool running = false;
    std::unique_ptr<Slot> owned;                 // the slot `current` points to
    juce::AudioProcessor* processor = nullptr;   // under setupLock

    DevicePlayHead playHead;

    std::atomic<Slot*> current { nullptr };
    std::atomic<Slot*> inUse { nullptr };
    std::atomic<int> silentBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackPlayer)
};
} // namespace brenvik
