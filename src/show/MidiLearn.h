// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include "graph/MidiInbox.h"
#include "show/MidiLearnTarget.h"

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace brenvik
{
class RackEngine;

// Binds MIDI controllers to strip controls (MidiLearnTarget). The user arms
// a target and moves a controller; from then on that controller drives the
// control.
class MidiLearn : public juce::MidiInputCallback,
                  public juce::ChangeBroadcaster,
                  public juce::AsyncUpdater
{
public:
    struct Binding
    {
        int channel = 1;   // 1..16
        int cc = 0;        // 0..127
        MidiLearnTarget target;
    };

    // Registers itself for every enabled MIDI input at once.
    MidiLearn (RackEngine&, juce::AudioDeviceManager&);
    ~MidiLearn() override;

    // Message thread. Arming first delivers what already arrived, so a
    // controller moved just before the click is not learned.
    void armLearning (const MidiLearnTarget&);
    void cancelLearning();
    std::optional<MidiLearnTarget> armedTarget() const;
    std::vector<Binding> bindings() const;
    void removeBindingsFor (const MidiLearnTarget&);
    void clearAll();
    // "CC 7 - canal 1" for the first binding of the target; empty when none.
    juce::String describeBinding (const MidiLearnTarget&) const;

    // The MIDILEARN element; strip ids are stored as rack positions.
    std::unique_ptr<juce::XmlElement> toXml() const;
    void loadFromXml (const juce::XmlElement&);

    // Fader level for a controller value: the controller's travel is the
    // fader's (FaderLaw).
    static float dbFromControllerValue (int value) noexcept;

    // MIDI threads: queue controller changes without allocating or waiting.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;

    static constexpr int queueSize = 1024;
    // Bindings read from a document at most (each written element is
    // appended after all before it).
    static constexpr int maxBindings = 4096;

private:
    void handleAsyncUpdate() override;
    void act (const MidiLearnTarget&, int value, int lastValue);

    struct Incoming
    {
        int channel = 0, cc = 0, value = 0;
    };

    RackEngine& rack;
    juce::AudioDeviceManager& deviceManager;

    // Message thread only: the MIDI threads touch nothing but the inbox.
    std::vector<Binding> bindingList;
    std::vector<int> lastValues;
    std::optional<MidiLearnTarget> armed;

    // Controller moves from every device thread, read on the message thread.
    MidiInbox<Incoming> inbox { queueSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLearn)
};
} // namespace brenvik
