// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"

namespace brenvik::test
{
// The objects a start of the program builds on its settings folder, with a
// scratch audio device: what reads back what a run left there.
struct ProgramOnFolder
{
    explicit ProgramOnFolder (const juce::File& f)
        : folder (f), settings (openSettings (f.getChildFile ("Brenvik.settings"))) {}

    const juce::File folder;
    std::unique_ptr<juce::PropertiesFile> settings;
    OfflineDeviceManager devices { { 2, 4, 48000.0, 64 } };
    RackEngine rack { devices.manager };
    Show show { rack, devices.manager };
    MidiLearn midiLearn { rack, devices.manager };
    SessionFiles files { *settings, rack, show, midiLearn, folder };
};
} // namespace brenvik::test
