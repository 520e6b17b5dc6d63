// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AudioEngine.h"
#include "engine/InternalProcessor.h"

#include <cmath>

namespace brenvik
{
// A new device starts the monitor from silence and clears peaks left from the previous device, so
// the first meter reading belongs to this device.
void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    activeInputCount.store (device != nullptr ? device->getActiveInputChannels().countNumberOfSetBits() : 0);
    rampGain = 0.0f;
    for (auto& peak : inputPeaks)
        peak.store (0.0f);
}

void AudioEngine::audioDeviceStopped()
{
    // Lets activeInputs report 0 while no device runs.
    activeInputCount.store (0);
}

void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                    float* const* outputs, int numOutputs,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    juce::ScopedNoDenormals noDenormals;
    // A negative sample count is treated as an empty block.
    const int samples = juce::jmax (0, numSamples);

    // Only the first meteredInputs channels are metered; a null channel keeps its stored peak.
    for (int ch = 0; ch < juce::jmin (numInputs, meteredInputs); ++ch)
    {
        if (inputs[ch] == nullptr)
            continue;
        const auto range = juce::FloatVectorOperations::findMinAndMax (inputs[ch], samples);
        // The peak is the larger magnitude of the block's extremes: a minimum of -0.8 and a
        // maximum of 0.5 give 0.8.
        const float peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        auto& stored = inputPeaks[(size_t) ch];
        // Keeps the highest peak since the last inputPeak call, which swaps it back to 0.
        if (peak > stored.load (std::memory_order_relaxed))
            stored.store (peak, std::memory_order_relaxed);
    }

    // Outputs are cleared first, so with the monitor off they carry silence and the monitor mix
    // below adds into zeros.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], samples);

    const float target = monitorEnabled.load() ? monitorGain.load() : 0.0f;
    const float start = rampGain;
    rampGain = target;
    // Silent at both ends: nothing is mixed and the cleared outputs stand.
    if (start == 0.0f && target == 0.0f)
        return;

    // Glides over the block so that a level change does not click.
    const float step = (target - start) / (float) juce::jmax (samples, 1);
    // Only the first two outputs get the monitor, each the sum of every input. From 0 to 1 over 4
    // samples the step is 0.25, giving gains 0, 0.25, 0.5 and 0.75, and the next block starts at
    // 1.
    for (int out = 0; out < juce::jmin (numOutputs, 2); ++out)
    {
        float* destination = outputs[out];
        if (destination == nullptr)
            continue;
        for (int in = 0; in < numInputs; ++in)
        {
            const float* source = inputs[in];
            if (source == nullptr)
                continue;
            for (int i = 0; i < samples; ++i)
                destination[i] += source[i] * (start + step * (float) i);
        }
    }
}

void AudioEngine::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    // Empty messages, messages longer than three bytes, and the status bytes for system exclusive,
    // timing clock and active sensing are not queued.
    if (size < 1 || size > 3 || data[0] == 0xf0 || data[0] == 0xf8 || data[0] == 0xfe)
        return;

    MidiEntry entry;
    for (int i = 0; i < size; ++i)
        entry.bytes[i] = data[i];
    entry.length = size;

    // The monitor shows what arrives; when its reader falls behind the
    // newest messages are the ones it does without.
    midiInbox.push (entry);
}

float AudioEngine::inputPeak (int channel)
{
    if (channel < 0 || channel >= meteredInputs)
        return 0.0f;
    return inputPeaks[(size_t) channel].exchange (0.0f);
}

int AudioEngine::readMidi (MidiEntry* destination, int maximum)
{
    if (destination == nullptr || maximum <= 0)
        return 0;

    int count = 0;
    // Stops at maximum or when the inbox is empty. A null destination or a non-positive maximum
    // returns 0 and leaves the queue alone.
    while (count < maximum && midiInbox.pop (destination[count]))
        ++count;
    return count;
}
} // namespace brenvik
