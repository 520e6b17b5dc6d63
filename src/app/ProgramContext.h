// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/AudioEngine.h"

#include <functional>
#include <memory>

namespace brenvik
{
class RackEngine;
class Show;
class MidiLearn;
class SessionFiles;
class ChainLibrary;
class DeviceRecovery;
class MidiDevices;
class MidiInputWatch;
class HangWatchdog;

// Everything a run of the program is made of, without a window: the settings,
// the audio device, the engines, the setlist, MIDI learn, the chain library
// and the session files. Built in a fixed order, each step relying on the
// earlier ones, and taken down in the reverse order. The main window owns one
// and builds its pages on it; tests, benchmarks, fuzz targets and the
// diagnostic modes build the same object with another settings file and
// device. Every call runs on the message thread.
class ProgramContext : private juce::ChangeListener,
                       private juce::Timer
{
public:
    static constexpr int autosaveIntervalMs = 60000;
    // The stored interval (SettingsKeys::autosaveSeconds), kept between 2 s
    // and an hour; the default when missing or not a number.
    static int autosaveIntervalMsFrom (const juce::PropertySet&);

    struct Options
    {
        // The settings file; the session, the chains and the scan marker live
        // beside it.
        juce::File settingsFile;
        // Opens the audio device; the default opens the stored device state
        // (or the default device; an error is left to the Audio / MIDI page).
        std::function<void (juce::AudioDeviceManager&, juce::PropertiesFile&)> openDevice;
        // The main window opens a plug-in's editor once it has loaded.
        bool openEditorAfterLoad = false;
    };

    // The user's own settings, after moving a legacy settings folder.
    static Options forUser();

    explicit ProgramContext (Options);
    ~ProgramContext() override;

    // The last steps of a start: the session restore, then autosave every
    // minute. Once started, closing saves the session and the device state.
    void start();

    juce::PropertiesFile& getSettings() { return *settings; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    AudioEngine& getAudioEngine() { return audioEngine; }
    RackEngine& getRack() { return *rack; }
    Show& getShow() { return *show; }
    ChainLibrary& getChainLibrary() { return *chainLibrary; }
    MidiLearn& getMidiLearn() { return *midiLearn; }
    SessionFiles& getSessionFiles() { return *sessionFiles; }
    // The folder of the settings file, where the program keeps its files.
    juce::File getDataFolder() const;

    // Messages meant for the Rack page's status line. Each one is also written
    // to the event log and kept, so a status line made later can show it.
    // The session restore's progress comes this way too, without being kept.
    std::function<void (const juce::String&)> onStatusMessage;
    const juce::String& getLastStatusMessage() const noexcept { return lastStatusMessage; }
    void showStatus (const juce::String& text);

    // While the audio device is lost: the warning the main window and the
    // LIVE view show; empty once it plays again.
    std::function<void (const juce::String&)> onDeviceAlert;
    const juce::String& getDeviceAlert() const noexcept { return deviceAlert; }
    DeviceRecovery& getDeviceRecovery() { return *deviceRecovery; }
    MidiInputWatch& getMidiInputWatch() { return *midiInputWatch; }
    // Where a plug-in that stopped answering is recorded for the next start.
    juce::File getHangRecordFile() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void setDeviceAlert (const juce::String&);

    std::unique_ptr<juce::PropertiesFile> settings;
    juce::AudioDeviceManager deviceManager;
    AudioEngine audioEngine;
    std::unique_ptr<RackEngine> rack;
    std::unique_ptr<Show> show;
    std::unique_ptr<ChainLibrary> chainLibrary;
    std::unique_ptr<MidiLearn> midiLearn;
    std::unique_ptr<SessionFiles> sessionFiles;
    std::unique_ptr<DeviceRecovery> deviceRecovery;
    std::unique_ptr<MidiDevices> midiDevices;
    std::unique_ptr<MidiInputWatch> midiInputWatch;
    std::unique_ptr<HangWatchdog> hangWatchdog;
    juce::String deviceAlert;
    bool started = false;
    juce::String lastStatusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramContext)
};
} // namespace brenvik
