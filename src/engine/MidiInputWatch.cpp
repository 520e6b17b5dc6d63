// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MidiInputWatch.h"

#include "app/ThreadChecks.h"
#include "graph/MidiReleases.h"

#include <algorithm>
#include <climits>

namespace brenvik
{
void HeldNotes::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size < 2)
        return;

    const int type = data[0] & 0xf0;
    const int channel = data[0] & 0x0f;
    const auto word = [&] (int note) -> std::atomic<juce::uint64>& { return notes[(size_t) (channel * 2 + (note & 0x7f) / 64)]; };
    const auto bit = [] (int note) { return (juce::uint64) 1 << ((note & 0x7f) % 64); };

    if (type == 0x90 && size >= 3 && data[2] > 0)
        word (data[1]).fetch_or (bit (data[1]));
    else if (type == 0x80 || type == 0x90)
        word (data[1]).fetch_and (~bit (data[1]));
    else if (type == 0xb0 && size >= 3)
    {
        if (data[1] == 64)
        {
            if (data[2] >= 64)
                sustain.fetch_or (1u << channel);
            else
                sustain.fetch_and (~(1u << channel));
        }
        else if (data[1] == 120 || data[1] == 123)
        {
            notes[(size_t) channel * 2].store (0);
            notes[(size_t) channel * 2 + 1].store (0);
        }
    }
}

juce::MidiBuffer HeldNotes::takeReleases()
{
    KeptReleases kept;
    for (size_t w = 0; w < words; ++w)
        kept.add (w, notes[w].exchange (0), 0, 0);
    kept.add (0, 0, sustain.exchange (0), 0);

    juce::MidiBuffer releases;
    kept.deliverInto (releases, 0, INT_MAX);
    return releases;
}

//==============================================================================
MidiInputWatch::MidiInputWatch (MidiDevices& d, juce::MidiInputCallback& r)
    : devices (d), releases (r)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    check();
    startTimer (pollIntervalMs);
}

MidiInputWatch::~MidiInputWatch()
{
    stopTimer();
    for (auto& w : watched)
        untrack (w);
}

void MidiInputWatch::track (Watched& w)
{
    if (w.held == nullptr)
        w.held = std::make_unique<HeldNotes>();
    devices.addCallback (w.device.identifier, w.held.get());
}

void MidiInputWatch::untrack (Watched& w)
{
    if (w.held != nullptr)
        devices.removeCallback (w.device.identifier, w.held.get());
}

int MidiInputWatch::release (Watched& w)
{
    if (w.held == nullptr)
        return 0;
    int notesReleased = 0;
    // The rack's hand-over takes MIDI from any thread but the audio thread,
    // exactly as if the device itself had sent these.
    for (const auto m : w.held->takeReleases())
    {
        const auto message = m.getMessage().withTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        notesReleased += message.isNoteOff() ? 1 : 0;
        releases.handleIncomingMidiMessage (nullptr, message);
    }
    return notesReleased;
}

void MidiInputWatch::say (const juce::String& text)
{
    if (onMessage)
        onMessage (text);
}

juce::StringArray MidiInputWatch::getMissingInputs() const
{
    juce::StringArray missing;
    for (const auto& w : watched)
        if (w.seen && ! w.present)
            missing.add (w.device.name);
    return missing;
}

void MidiInputWatch::check()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto available = devices.getAvailableDevices();
    const auto enabled = devices.getEnabledDevices();

    // A device keeps its name when plugged in again; its identifier may change.
    auto findAvailable = [&] (const juce::MidiDeviceInfo& device) -> const juce::MidiDeviceInfo*
    {
        for (const auto& a : available)
            if (a.identifier == device.identifier)
                return &a;
        for (const auto& a : available)
            if (a.name == device.name)
                return &a;
        return nullptr;
    };
    auto isEnabled = [&] (const juce::String& name)
    {
        for (const auto& e : enabled)
            if (e.name == name)
                return true;
        return false;
    };

    for (const auto& e : enabled)
        if (std::none_of (watched.begin(), watched.end(), [&] (const Watched& w) { return w.device.name == e.name; }))
            watched.push_back ({ e });

    // An input that is plugged in and no longer enabled was disabled by the
    // musician: forget it, so it is never opened behind their back.
    for (auto it = watched.begin(); it != watched.end();)
    {
        const auto* now = findAvailable (it->device);
        if (it->present && now != nullptr && now->identifier == it->device.identifier && ! isEnabled (it->device.name))
        {
            untrack (*it);
            it = watched.erase (it);
        }
        else
        {
            ++it;
        }
    }

    for (auto& w : watched)
    {
        const auto* now = findAvailable (w.device);
        if (! w.seen)
        {
            w.seen = true;
            if (now != nullptr && devices.isOpen (now->identifier))
            {
                w.device = *now;
                w.present = true;
                track (w);
                continue;
            }
        }

        if (w.present)
        {
            if (now != nullptr && now->identifier == w.device.identifier)
                continue;

            // Gone (or gone and back under another identifier since the last
            // look): whatever it held would never get its release. It stays
            // heard while it is away, so that a message that was already on
            // its way is released at the next look.
            const int released = release (w);
            w.present = false;
            say ("Entrada MIDI perdida: " + w.device.name + ". Notas liberadas: " + juce::String (released)
                 + ". Se abrira de nuevo cuando vuelva.");
        }

        if (! w.present)
            release (w);

        if (! w.present && now != nullptr)
        {
            // The old device object is dead (it may still count as open):
            // only a new one hears the device again.
            const auto target = *now;
            untrack (w);
            release (w);
            if (devices.isOpen (w.device.identifier))
                devices.close (w.device.identifier);
            if (devices.isOpen (target.identifier) || devices.open (target))
            {
                w.device = target;
                w.present = true;
                track (w);
                say ("Entrada MIDI de nuevo disponible: " + w.device.name + ".");
            }
        }
    }
}
} // namespace brenvik
