// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace brenvik
{
// Notices that the audio device went away under the program (a JACK server
// killed, an interface unplugged) and opens the same setup again when it
// comes back. The rack and the show stay as they are meanwhile; only the
// device is gone.
//
// A device counts as lost when the manager still holds the setup that was
// running but nothing plays any more. Any other change (another device, or
// none, chosen on the Audio / MIDI page) is the musician's: it becomes the
// setup to keep, and a recovery in progress stops instead of overriding it.
//
// Message thread only. It hears about the device through the manager's
// change messages (the manager sends one when a device stops, from whatever
// thread stopped it, and delivers it here), and polls the device type's list
// only while a device is lost.
class DeviceRecovery : private juce::ChangeListener,
                       private juce::Timer
{
public:
    // Fast enough that the rack plays again well inside two seconds of the
    // device's return; a failed scan is a refused socket connection or a
    // short device query.
    static constexpr int pollIntervalMs = 250;

    explicit DeviceRecovery (juce::AudioDeviceManager&);
    ~DeviceRecovery() override;

    bool isLost() const noexcept { return lost; }
    // The name of the device that is lost (or was last running).
    juce::String getDeviceName() const;

    // Called on the message thread when the running device is lost, and when
    // the same setup plays again.
    std::function<void (const juce::String& deviceName)> onLost, onResumed;

    // Looks at the manager at once; the change messages call it too.
    void check();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { check(); }
    void timerCallback() override;
    bool isWanted (const juce::String& type, const juce::AudioDeviceManager::AudioDeviceSetup&) const;
    bool tryReopen();

    juce::AudioDeviceManager& manager;
    juce::String wantedType;
    juce::AudioDeviceManager::AudioDeviceSetup wantedSetup;
    bool haveWanted = false;
    bool lost = false;
    bool reopening = false;

    JUCE_DECLARE_NON_COPYABLE (DeviceRecovery)
};
} // namespace brenvik
