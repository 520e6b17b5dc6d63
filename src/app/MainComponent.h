// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/AudioEngine.h"
#include "show/InfoPanel.h"
#include "show/IslandTabs.h"

#include <functional>
#include <memory>

namespace brenvik
{
class RackEngine;
class Show;
class MidiLearn;
class SessionFiles;
class ChainLibrary;
class LiveView;
class AudioSettingsPage;
class PlaceholderPage;
class PluginBrowserPage;

// The content of the main window. It owns the settings, the audio device, the
// engines and the session files for the life of the window, builds them in a
// fixed order (each step relies on the earlier ones) and takes them down in
// the reverse order, saving the session on the way.
class MainComponent : public juce::Component,
                      private juce::ChangeListener,
                      private juce::Timer
{
public:
    static constexpr int autosaveIntervalMs = 60000;

    MainComponent();
    ~MainComponent() override;

    juce::PropertiesFile& getSettings() { return *settings; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    AudioEngine& getAudioEngine() { return audioEngine; }
    RackEngine& getRack() { return *rack; }
    Show& getShow() { return *show; }
    MidiLearn& getMidiLearn() { return *midiLearn; }
    PluginBrowserPage& getPluginsPage() { return *pluginsPage; }
    SessionFiles& getSessionFiles() { return *sessionFiles; }

    ChainLibrary& getChainLibrary() { return *chainLibrary; }
    IslandTabs& getTabs() { return tabs; }
    LiveView& getLiveView() { return *liveView; }
    InfoPanel& getQuickGuide() { return quickGuide; }
    float getZoom() const noexcept { return zoom; }

    // The Rack page's save command; the outcome goes to the status line.
    bool saveSessionOnRequest();

    // Makes a theme current (the first one for an unknown id); stores it when `save`.
    void applyTheme (const juce::String& themeId, bool save);
    // Snaps to the nearest zoom step, shows it, stores it when `save`, lays out again.
    void setZoom (float factor, bool save);

    // The "--theme-screens" mode: one picture per theme and page, then `done`.
    void captureThemeScreens (const juce::File& folder, std::function<void()> done);

    // Messages meant for the Rack page's status line. Each one is also written
    // to the event log and kept, so a status line made later can show it.
    std::function<void (const juce::String&)> onStatusMessage;
    const juce::String& getLastStatusMessage() const noexcept { return lastStatusMessage; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void showStatus (const juce::String& text);

    juce::Array<juce::Component*> pages() const;
    juce::Array<juce::File> capturePluginPageScreens (const juce::File& folder);

    std::unique_ptr<juce::PropertiesFile> settings;
    juce::AudioDeviceManager deviceManager;
    AudioEngine audioEngine;
    IslandTabs tabs;
    juce::TooltipWindow tooltips { this, 450 };
    juce::ComboBox themeSelector, zoomSelector;
    float zoom = 1.0f;
    juce::TextButton infoButton { "i" }, liveButton { "LIVE" };
    InfoPanel quickGuide;
    std::unique_ptr<RackEngine> rack;
    std::unique_ptr<Show> show;
    std::unique_ptr<ChainLibrary> chainLibrary;
    std::unique_ptr<MidiLearn> midiLearn;
    std::unique_ptr<SessionFiles> sessionFiles;
    // Until the Rack, node and chain pages exist their tabs hold a plain page.
    std::unique_ptr<PlaceholderPage> rackPage, nodePage, chainPage;
    std::unique_ptr<PluginBrowserPage> pluginsPage;
    std::unique_ptr<AudioSettingsPage> audioPage;
    std::unique_ptr<LiveView> liveView;

    juce::String lastStatusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace brenvik
