// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace brenvik
{
// The MIDI input devices as the program sees them: what is plugged in, what
// the musician enabled, opening and closing, and callbacks that hear one
// device (or all) on that device's own thread. The program runs over the
// framework's devices; tests plug and pull devices of their own.
//
// Message thread, except the callbacks.
class MidiDevices
{
public:
    virtual ~MidiDevices() = default;

    // What is plugged in now.
    virtual juce::Array<juce::MidiDeviceInfo> getAvailableDevices() = 0;
    // The inputs the musician enabled: the stored setup, including devices
    // that are not plugged in at the moment.
    virtual juce::Array<juce::MidiDeviceInfo> getEnabledDevices() = 0;
    virtual bool isOpen (const juce::String& identifier) = 0;

    // Opens a plugged-in device and starts it; false when it cannot be opened.
    virtual bool open (const juce::MidiDeviceInfo&) = 0;
    // Stops the device and closes it. A device that went away stays open
    // (and silent) until it is closed.
    virtual void close (const juce::String& identifier) = 0;

    // An empty identifier hears every open device. Removing waits until no
    // message is being delivered to the callback.
    virtual void addCallback (const juce::String& identifier, juce::MidiInputCallback*) = 0;
    virtual void removeCallback (const juce::String& identifier, juce::MidiInputCallback*) = 0;
};

// The framework's devices, opened through the device manager, which keeps
// the musician's choices (the Audio / MIDI page sets them) and stores them.
class FrameworkMidiDevices : public MidiDevices
{
public:
    explicit FrameworkMidiDevices (juce::AudioDeviceManager& m) : manager (m) {}

    juce::Array<juce::MidiDeviceInfo> getAvailableDevices() override;
    juce::Array<juce::MidiDeviceInfo> getEnabledDevices() override;
    bool isOpen (const juce::String& identifier) override;
    bool open (const juce::MidiDeviceInfo&) override;
    void close (const juce::String& identifier) override;
    void addCallback (const juce::String& identifier, juce::MidiInputCallback*) override;
    void removeCallback (const juce::String& identifier, juce::MidiInputCallback*) override;

private:
    juce::AudioDeviceManager& manager;
};
} // namespace brenvik
