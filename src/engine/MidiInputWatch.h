// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "engine/MidiDevices.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
// The notes and the sustain pedal one device holds down right now, kept as
// bits by that device's own thread, so that they can be released when the
// device goes away in the middle of a note.
//
// Hand-over: the device's thread sets and clears bits with atomic or/and;
// the message thread takes them with one exchange per word once the device
// has left the device list. Each bit is either taken by that exchange or
// stays for the next one, so a message that was still on its way when the
// device went is not lost: the callback stays registered while the device
// is away and is taken from again at every look. The rack hears a device's
// message before this callback does (it registered first), so a note-off
// sent here always follows the note-on it ends; the worst a race can do is
// send a note-off twice, which ends nothing that should sound.
class HeldNotes : public juce::MidiInputCallback
{
public:
    // The device's thread: never locks, never allocates.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    // Message thread: the releases for everything held, as note-offs and
    // sustain-up messages; the held bits are cleared.
    juce::MidiBuffer takeReleases();

private:
    static constexpr size_t words = 16 * 2;   // 128 notes per channel
    std::array<std::atomic<juce::uint64>, words> notes {};
    std::atomic<juce::uint32> sustain { 0 };  // a bit per channel
};

// Watches the MIDI inputs the musician enabled. When one goes away (a cable
// pulled, a keyboard switched off), the notes it held are released through
// `releases` (the rack's own MIDI path) so that none hangs, and it is said;
// when it comes back (perhaps under another identifier), it is opened again.
// An input the musician disabled is never opened again.
//
// Message thread only. The framework has no device-change notification in
// this version, so a modest timer compares the device lists; a list query
// is short and never waits on the audio or MIDI threads.
class MidiInputWatch : private juce::Timer
{
public:
    static constexpr int pollIntervalMs = 500;

    MidiInputWatch (MidiDevices&, juce::MidiInputCallback& releases);
    ~MidiInputWatch() override;

    // Said on the message thread (the status line and the event log).
    std::function<void (const juce::String&)> onMessage;

    // Compares the lists at once; the timer calls it too.
    void check();

    // Names of enabled inputs that are not plugged in at the moment.
    juce::StringArray getMissingInputs() const;

private:
    struct Watched
    {
        juce::MidiDeviceInfo device;
        bool present = false;
        bool seen = false;   // false until the first check has looked
        std::unique_ptr<HeldNotes> held;
    };

    void timerCallback() override { check(); }
    void track (Watched&);
    void untrack (Watched&);
    int release (Watched&);
    void say (const juce::String&);

    MidiDevices& devices;
    juce::MidiInputCallback& releases;
    std::vector<Watched> watched;

    JUCE_DECLARE_NON_COPYABLE (MidiInputWatch)
};
} // namespace brenvik
