// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/MidiDevices.h"

namespace brenvik
{
juce::Array<juce::MidiDeviceInfo> FrameworkMidiDevices::getAvailableDevices()
{
   #if JUCE_LINUX
    // Without the sequencer there are no devices, and ALSA would complain
    // on the error output at every look.
    if (! juce::File ("/dev/snd/seq").exists())
        return {};
   #endif
    return juce::MidiInput::getAvailableDevices();
}

juce::Array<juce::MidiDeviceInfo> FrameworkMidiDevices::getEnabledDevices()
{
    juce::Array<juce::MidiDeviceInfo> enabled;
    juce::StringArray pluggedIn;
    for (const auto& device : getAvailableDevices())
    {
        pluggedIn.add (device.name);
        if (manager.isMidiInputDeviceEnabled (device.identifier))
            enabled.addIfNotAlreadyThere (device);
    }

    // The manager's stored state also lists what was enabled and is gone now
    // (unplugged, or stored from an earlier run and not plugged in yet). A
    // device that is plugged in is enabled only if the manager has it open:
    // the stored list may still name it from before the musician disabled it.
    if (const auto state = manager.createStateXml())
        for (auto* input : state->getChildWithTagNameIterator ("MIDIINPUT"))
            if (! pluggedIn.contains (input->getStringAttribute ("name")))
                enabled.addIfNotAlreadyThere ({ input->getStringAttribute ("name"), input->getStringAttribute ("identifier") });
    return enabled;
}

bool FrameworkMidiDevices::isOpen (const juce::String& identifier)
{
    return manager.isMidiInputDeviceEnabled (identifier);
}

bool FrameworkMidiDevices::open (const juce::MidiDeviceInfo& device)
{
    // The manager opens and starts the device and delivers its messages on
    // the device's thread to every callback registered with it.
    manager.setMidiInputDeviceEnabled (device.identifier, true);
    return manager.isMidiInputDeviceEnabled (device.identifier);
}

void FrameworkMidiDevices::close (const juce::String& identifier)
{
    manager.setMidiInputDeviceEnabled (identifier, false);
}

void FrameworkMidiDevices::addCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    manager.addMidiInputDeviceCallback (identifier, callback);
}

void FrameworkMidiDevices::removeCallback (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    // The manager takes its callback lock to remove, which it also holds
    // while delivering: once this returns, no delivery to it is under way.
    manager.removeMidiInputDeviceCallback (identifier, callback);
}
} // namespace brenvik
