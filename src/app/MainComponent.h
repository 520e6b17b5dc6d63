// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ProgramContext.h"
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
class ChainPage;
class LiveView;
class NodeGraphPage;
class AudioSettingsPage;
class PluginBrowserPage;
class RackPage;
class RehearsalCommand;
class OutsideControl;
class MessageThreadWatch;
class HiddenWhileCovered;
class ThemeCatchUp;
class TurnClock;

// The content of the main window. It owns the program's context (settings,
// device, engines, session files) for the life of the window, builds the
// pages on it, and takes the pages down before the context.
class MainComponent : public juce::Component,
                      private juce::ChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    ProgramContext& getProgram() { return *program; }
    juce::PropertiesFile& getSettings() { return program->getSettings(); }
    juce::AudioDeviceManager& getDeviceManager() { return program->getDeviceManager(); }
    AudioEngine& getAudioEngine() { return program->getAudioEngine(); }
    RackEngine& getRack() { return program->getRack(); }
    Show& getShow() { return program->getShow(); }
    MidiLearn& getMidiLearn() { return program->getMidiLearn(); }
    PluginBrowserPage& getPluginsPage() { return *pluginsPage; }
    RackPage& getRackPage() { return *rackPage; }
    NodeGraphPage& getNodePage() { return *nodePage; }
    ChainPage& getChainPage() { return *chainPage; }
    SessionFiles& getSessionFiles() { return program->getSessionFiles(); }

    ChainLibrary& getChainLibrary() { return program->getChainLibrary(); }
    IslandTabs& getTabs() { return tabs; }
    LiveView& getLiveView() { return *liveView; }
    InfoPanel& getQuickGuide() { return quickGuide; }
    // Message-loop turn lengths for a measuring run (see OutsideCommands).
    TurnClock& getTurnClock();
    float getZoom() const noexcept { return zoom; }

    // The Rack page's save command; the outcome goes to the status line.
    bool saveSessionOnRequest();

    // Makes a theme current (the first one for an unknown id); stores it when `save`.
    void applyTheme (const juce::String& themeId, bool save);
    // Snaps to the nearest zoom step, shows it, stores it when `save`, lays out again.
    void setZoom (float factor, bool save);

    // The "--theme-screens" mode: one picture per theme and page, then `done`.
    void captureThemeScreens (const juce::File& folder, std::function<void()> done);

    // The last message meant for the Rack page's status line (see ProgramContext).
    const juce::String& getLastStatusMessage() const noexcept { return program->getLastStatusMessage(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::Array<juce::Component*> pages() const;
    juce::Array<juce::File> capturePluginPageScreens (const juce::File& folder);

    std::unique_ptr<ProgramContext> program;
    IslandTabs tabs;
    juce::TooltipWindow tooltips { this, 450 };
    juce::ComboBox themeSelector, zoomSelector;
    float zoom = 1.0f;
    juce::TextButton infoButton { "i" }, liveButton { "LIVE" };
    InfoPanel quickGuide;
    std::unique_ptr<RackPage> rackPage;
    std::unique_ptr<NodeGraphPage> nodePage;
    std::unique_ptr<ChainPage> chainPage;
    std::unique_ptr<PluginBrowserPage> pluginsPage;
    std::unique_ptr<AudioSettingsPage> audioPage;
    std::unique_ptr<LiveView> liveView;
    // The pages step aside while the LIVE view covers them, and take a theme
    // chosen meanwhile (or behind another tab) when they are seen again.
    std::unique_ptr<HiddenWhileCovered> pagesUnderLive;
    std::unique_ptr<ThemeCatchUp> themeCatchUp;
    // Last: gone before the page its messages go to.
    std::unique_ptr<RehearsalCommand> rehearsal;
    // Only for runs that watch the program from outside (see OutsideControl).
    std::unique_ptr<OutsideControl> outsideControl;
    std::unique_ptr<MessageThreadWatch> messageThreadWatch;
    std::unique_ptr<TurnClock> turnClock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
} // namespace brenvik
