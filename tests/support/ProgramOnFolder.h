// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/ProgramContext.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"

namespace brenvik::test
{
// The program's context on a settings folder, with a scratch audio device:
// what a start builds there, without a window, to read back what a run left.
struct ProgramOnFolder
{
    static ProgramContext::Options optionsFor (const juce::File& folder, OfflineAudioIODevice::Setup setup = { 2, 4, 48000.0, 64 })
    {
        ProgramContext::Options options;
        options.settingsFile = folder.getChildFile ("Brenvik.settings");
        options.openDevice = [setup] (juce::AudioDeviceManager& m, juce::PropertiesFile&) { installOfflineDevice (m, setup); };
        return options;
    }

    explicit ProgramOnFolder (const juce::File& f) : folder (f), program (optionsFor (f)) {}

    struct Devices
    {
        juce::AudioDeviceManager& manager;
        OfflineAudioIODevice& device() { return offlineDeviceOf (manager); }
    };

    const juce::File folder;
    ProgramContext program;
    juce::PropertiesFile* const settings { &program.getSettings() };
    Devices devices { program.getDeviceManager() };
    RackEngine& rack { program.getRack() };
    Show& show { program.getShow() };
    MidiLearn& midiLearn { program.getMidiLearn() };
    SessionFiles& files { program.getSessionFiles() };
};
} // namespace brenvik::test
