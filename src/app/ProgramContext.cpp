// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramContext.h"

#include "app/AppPaths.h"
#include "app/EventLog.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "app/ThreadChecks.h"
#include "chains/ChainLibrary.h"
#include "engine/DeviceRecovery.h"
#include "engine/DeviceSetup.h"
#include "engine/HangWatchdog.h"
#include "engine/MidiDevices.h"
#include "engine/MidiInputWatch.h"
#include "engine/RackEngine.h"
#include "plugins/KnownPluginsStore.h"
#include "show/MidiLearn.h"
#include "show/Show.h"

namespace brenvik
{
ProgramContext::Options ProgramContext::forUser()
{
    // Runs before the settings path is taken, so the path points at the moved folder. openDevice
    // stays empty, so the constructor uses the stored device state.
    migrateLegacySettings();
    Options options;
    options.settingsFile = AppPaths::settingsFile();
    options.openEditorAfterLoad = true;
    return options;
}

ProgramContext::ProgramContext (Options options)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Settings first: everything below reads them.
    settings = openSettings (options.settingsFile);

    if (options.openDevice)
        options.openDevice (deviceManager, *settings);
    else
        initialiseDeviceManager (deviceManager, *settings);
    // The empty identifier registers the audio engine for every enabled MIDI input.
    deviceManager.addAudioCallback (&audioEngine);
    deviceManager.addMidiInputDeviceCallback ({}, &audioEngine);
    deviceManager.addChangeListener (this);

    rack = std::make_unique<RackEngine> (deviceManager);
    rack->openEditorAfterLoad = options.openEditorAfterLoad;
    rack->useSettings (settings.get());
    rack->onWarning = [this] (const juce::String& text) { showStatus (text); };
    // The known plug-ins are restored before the listener is attached, so only later changes are
    // written back.
    restoreKnownPlugins (*rack, *settings);
    rack->getKnownPlugins().addChangeListener (this);

    show = std::make_unique<Show> (*rack, deviceManager);
    chainLibrary = std::make_unique<ChainLibrary> (getDataFolder().getChildFile ("Cadenas"));
    midiLearn = std::make_unique<MidiLearn> (*rack, deviceManager);

    // Needs the rack, show and MIDI learn, so it is built after them.
    sessionFiles = std::make_unique<SessionFiles> (*settings, *rack, *show, *midiLearn, getDataFolder());
    sessionFiles->onMessage = [this] (const juce::String& text) { showStatus (text); };
    // Progress is neither logged (each load is) nor kept: once the restore
    // ends, the line goes back to the last real message.
    sessionFiles->onProgress = [this] (const juce::String& text)
    {
        // Empty progress means the restore has ended, and the line returns to the last kept
        // message.
        if (onStatusMessage)
            onStatusMessage (text.isNotEmpty() ? text : lastStatusMessage);
    };

    // Last, so a device coming back finds the rack to silence.
    deviceRecovery = std::make_unique<DeviceRecovery> (deviceManager);
    deviceRecovery->onLost = [this] (const juce::String& name)
    {
        setDeviceAlert ("SIN AUDIO: se perdio " + name + ". Esperando a que vuelva...");
        showStatus ("Dispositivo de audio perdido: " + name + ". El rack sigue intacto; se reabrira solo cuando vuelva.");
    };
    deviceRecovery->onResumed = [this] (const juce::String& name)
    {
        // Notes whose releases fell into the gap would hang for ever.
        rack->panic();
        setDeviceAlert ({});
        showStatus ("Dispositivo de audio recuperado: " + name + ". Notas liberadas.");
    };

    // A MIDI input pulled out: its notes are released into the rack's own
    // MIDI path, and it is opened again when it comes back.
    midiDevices = std::make_unique<FrameworkMidiDevices> (deviceManager);
    // Pulled-out inputs have their notes released into the rack's player.
    midiInputWatch = std::make_unique<MidiInputWatch> (*midiDevices, rack->getPlayer());
    midiInputWatch->onMessage = [this] (const juce::String& text) { showStatus (text); };

    // A plug-in that stops answering inside its processing: the watchdog has
    // logged it and written the record already; here it is said on screen.
    hangWatchdog = std::make_unique<HangWatchdog> (*rack, getHangRecordFile());
    // Sets the kept message and notifies directly rather than through showStatus, because the
    // watchdog has already logged the hang; showStatus would log it again.
    hangWatchdog->onHang = [this] (const HangRecord& record)
    {
        const auto text = HangWatchdog::hangText (record);
        setDeviceAlert ("PLUGIN SIN RESPUESTA: " + record.pluginName + " (" + record.stripName + ")");
        lastStatusMessage = text;
        if (onStatusMessage)
            onStatusMessage (text);
    };
    hangWatchdog->onAnsweringAgain = [this] (double seconds)
    {
        setDeviceAlert ({});
        showStatus ("El audio volvio a responder tras " + juce::String (seconds, 1) + " s.");
    };
}

void ProgramContext::setDeviceAlert (const juce::String& text)
{
    // An empty text clears the alert for the main window and the LIVE view.
    deviceAlert = text;
    if (onDeviceAlert)
        onDeviceAlert (text);
}

ProgramContext::~ProgramContext()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    stopTimer();
    hangWatchdog.reset();
    midiInputWatch.reset();
    midiDevices.reset();
    deviceRecovery.reset();

    // A context that was never started saves nothing, so a run that stops early does not overwrite
    // the stored session.
    if (started)
    {
        sessionFiles->saveAtClose();
        storeDeviceState (deviceManager, *settings);
    }

    // Listeners are detached while the rack still exists. The members are then destroyed in
    // reverse order of construction.
    rack->getKnownPlugins().removeChangeListener (this);
    deviceManager.removeChangeListener (this);

    sessionFiles.reset();
    midiLearn.reset();
    chainLibrary.reset();
    show.reset();
    rack.reset();

    // The audio callbacks are removed only after the engines are gone, then the device is closed.
    deviceManager.removeMidiInputDeviceCallback ({}, &audioEngine);
    deviceManager.removeAudioCallback (&audioEngine);
    deviceManager.closeAudioDevice();

    // Saved last, because storeDeviceState above still writes into these settings.
    settings->saveIfNeeded();
    settings.reset();
}

void ProgramContext::start()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (started)
        return;
    started = true;
    // The timer must not save before the restore has started.
    sessionFiles->restoreSession();
    startTimer (autosaveIntervalMsFrom (*settings));
}

int ProgramContext::autosaveIntervalMsFrom (const juce::PropertySet& stored)
{
    const auto text = stored.getValue (SettingsKeys::autosaveSeconds).trim();
    // Signs, decimals and spaces inside fall back to 60000. Six digits at most avoid overflow:
    // "30" gives 30000, "1" gives 2000, and "99999999" becomes "999999", clamped to 3600000.
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return autosaveIntervalMs;
    return 1000 * juce::jlimit (2, 3600, text.substring (0, 6).getIntValue());
}

juce::File ProgramContext::getHangRecordFile() const
{
    return getDataFolder().getChildFile (HangRecord::fileName);
}

juce::File ProgramContext::getDataFolder() const
{
    return settings->getFile().getParentDirectory();
}

void ProgramContext::showStatus (const juce::String& text)
{
    lastStatusMessage = text;
    logLine (text);
    if (onStatusMessage)
        onStatusMessage (text);
}

void ProgramContext::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Device changes store the device state. Changes to the known plug-ins store the plug-in list,
    // and only while the rack exists.
    if (source == &deviceManager)
        storeDeviceState (deviceManager, *settings);
    else if (rack != nullptr && source == &rack->getKnownPlugins())
        storeKnownPlugins (rack->getKnownPlugins(), *settings);
}

void ProgramContext::timerCallback()
{
    // Fires at the interval chosen in start, never before the restore has begun.
    sessionFiles->autosave();
}
} // namespace brenvik
