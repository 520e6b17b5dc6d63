// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainComponent.h"

#include "app/EventLog.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "engine/DeviceSetup.h"
#include "engine/RackEngine.h"
#include "plugins/KnownPluginsStore.h"
#include "show/MidiLearn.h"
#include "show/Show.h"

namespace brenvik
{
MainComponent::MainComponent()
{
    // Settings first: everything below reads them.
    migrateLegacySettings();
    settings = openSettings();

    // (Theme from "uiThemeLinear" goes here.)

    // The device, with the stored state or the default device. An error is
    // left to the Audio / MIDI page, which shows the device state.
    initialiseDeviceManager (deviceManager, *settings);
    deviceManager.addAudioCallback (&audioEngine);
    deviceManager.addMidiInputDeviceCallback ({}, &audioEngine);
    deviceManager.addChangeListener (this);

    rack = std::make_unique<RackEngine> (deviceManager);
    rack->openEditorAfterLoad = true;
    restoreKnownPlugins (*rack, *settings);
    rack->getKnownPlugins().addChangeListener (this);

    show = std::make_unique<Show> (*rack, deviceManager);

    // (The chain library goes here, before MIDI learn.)

    midiLearn = std::make_unique<MidiLearn> (*rack, deviceManager);

    sessionFiles = std::make_unique<SessionFiles> (*settings, *rack, *show, *midiLearn,
                                                   settings->getFile().getParentDirectory());
    sessionFiles->onMessage = [this] (const juce::String& text) { showStatus (text); };

    // (Pages, tabs, header controls, quick guide and LIVE view go here.)

    setSize (1560, 860);

    // Last: the restore needs the rack, the setlist and MIDI learn, and the
    // timer must not save before the restore has started.
    sessionFiles->restoreSession();
    startTimer (autosaveIntervalMs);
}

MainComponent::~MainComponent()
{
    stopTimer();

    sessionFiles->saveAtClose();
    storeDeviceState (deviceManager, *settings);

    rack->getKnownPlugins().removeChangeListener (this);
    deviceManager.removeChangeListener (this);

    // (Pages go here, before the engines they refer to.)

    sessionFiles.reset();
    midiLearn.reset();
    show.reset();
    rack.reset();

    deviceManager.removeMidiInputDeviceCallback ({}, &audioEngine);
    deviceManager.removeAudioCallback (&audioEngine);
    deviceManager.closeAudioDevice();

    settings->saveIfNeeded();
    settings.reset();
}

bool MainComponent::saveSessionOnRequest()
{
    return sessionFiles->saveOnRequest();
}

void MainComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &deviceManager)
        storeDeviceState (deviceManager, *settings);
    else if (rack != nullptr && source == &rack->getKnownPlugins())
        storeKnownPlugins (rack->getKnownPlugins(), *settings);
}

void MainComponent::timerCallback()
{
    sessionFiles->autosave();
}

void MainComponent::showStatus (const juce::String& text)
{
    lastStatusMessage = text;
    logLine (text);
    if (onStatusMessage)
        onStatusMessage (text);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}
} // namespace brenvik
