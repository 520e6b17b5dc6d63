// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "support/OfflineAudioDevice.h"

namespace brenvik::test
{
// A rack on the offline device, with helpers to load the test plug-ins
// through the real VST3 path, play MIDI into it and render it.
struct RackFixture
{
    explicit RackFixture (OfflineAudioIODevice::Setup setup = { 2, 4, 48000.0, 64 });

    OfflineDeviceManager devices;
    RackEngine rack;

    // The description of the index-th type in a plug-in file (scanned in-process).
    static juce::PluginDescription describe (const juce::String& path, int index = 0);

    // Loads and waits; returns the load's error text.
    juce::String load (int stripId, bool asInstrument, const juce::PluginDescription&);
    juce::String loadLayer (int stripId, int layerId, const juce::PluginDescription&);

    RackEngine::Strip& strip (int id) { return *rack.findStrip (id); }
    juce::AudioPluginInstance* instance (const RackEngine::PluginSlot&);

    // MIDI as it would arrive from a device.
    void midi (const juce::MidiMessage&);
    void noteOn (int note, int channel = 1) { midi (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)); }
    void noteOff (int note, int channel = 1) { midi (juce::MidiMessage::noteOff (channel, note)); }

    juce::AudioBuffer<float> renderMs (double ms) { return devices.device().render ((int) (ms * 0.001 * devices.device().getCurrentSampleRate())); }

    // Sets a plug-in parameter by name (normalised value).
    static bool setParameter (juce::AudioPluginInstance&, const juce::String& name, float normalised);
};

// Peak of all channels in a range of samples.
float peakOf (const juce::AudioBuffer<float>&, int start = 0, int length = -1);
} // namespace brenvik::test
