// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/StripLoad.h"
#include "plugins/PluginPalette.h"
#include "show/SetlistPanel.h"
#include "show/TransportBar.h"
#include "ui/CollapsiblePanel.h"
#include "ui/FloatingKeyboard.h"
#include "ui/IconButton.h"
#include "ui/MidiLearnOverlay.h"
#include "ui/MixerView.h"
#include "ui/ShowingWatch.h"
#include "ui/SongMixerPanel.h"
#include "ui/StripContainer.h"
#include "ui/SystemStatus.h"
#include "ui/ZoneEditor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
class ChainLibrary;

// The page the musician builds and plays the rack on: a toolbar, the strip
// rows between the setlist panel (left) and the plug-in palette (right), the
// transport bar, one line of messages and one of system status. It is the
// drag container for everything dragged inside it (rows, effects, palette
// plug-ins, Set Ups).
//
// The main area shows the strip rows, the mixing desk or the key zones; the
// Set Up mix runs along the bottom. The children listen to the models
// themselves, so the page has no model listener of its own. While it is on
// screen (not behind another tab, nor under the LIVE view) its 20 Hz timer
// moves the Set Up mix's and the desk's meters, and twice a second it reads
// the device for the status line. Message thread only.
class RackPage : public juce::Component,
                 public juce::DragAndDropContainer,
                 private juce::Timer
{
public:
    static constexpr int margin = 12;
    static constexpr int sidePanelWidth = 250;
    static constexpr int toolbarHeight = 30;
    static constexpr int toolbarButtonWidth = 42;
    static constexpr int zonesButtonWidth = 70;
    static constexpr int keyboardBottomGap = 16;
    static constexpr int transportHeight = 44;
    // Kept free along the bottom of the main column for the Set Up mix.
    static constexpr int setUpMixHeight = 168;
    static constexpr int statusWidth = 470;
    // Meters tick at 20 Hz; the status line is rewritten every tenth tick.
    static constexpr int meterIntervalMs = 50;
    static constexpr int ticksPerStatus = 10;
    static constexpr int learnButtonWidth = 96;
    // The learn overlay leaves the toolbar free (its toggle leaves the mode).
    static constexpr int overlayGapBelowToolbar = 16;

    RackPage (RackEngine&, Show&, juce::AudioDeviceManager&, ChainLibrary&, MidiLearn&);
    ~RackPage() override;

    // The message line; empty clears it.
    void setStatus (const juce::String& text);
    juce::String getStatus() const { return message.getText(); }

    // The toolbar's add-instrument: the plug-in menu for instruments at the
    // button, the chosen one as a new strip at the end.
    void addInstrumentStrip();

    // The view: the strip rows, the mixing desk, or the key zones of the
    // current part (the zones win while both flags are set).
    void setZonesShown (bool);
    bool areZonesShown() const noexcept { return zonesShown; }
    void setMixerShown (bool);
    bool isMixerShown() const noexcept { return mixerShown; }
    // Refreshes the view on screen from the models.
    void rebuild();

    // Learn mode: the overlay over the page, the toggle on, and a word on
    // the message line; leaving it disarms whatever was armed.
    void setMidiLearnMode (bool);
    bool isMidiLearnMode() const noexcept { return learnOverlay.isVisible(); }

    // True while the meter and status timer runs (the page on screen).
    bool isMetering() const { return isTimerRunning(); }
    // Rewrites the status line from the device and the machine now.
    void updateStatusLine();
    // The status line for given figures (the danger colour above 80 % load).
    void showStatusFigures (const StatusFigures&);

    // Installed by the main window.
    std::function<void()> onSaveRequest;
    std::function<void (int stripId)> onEditEffects;
    // The toolbar's "Ensayo": rehearse the session in a child process.
    std::function<void()> onRehearsalRequest;

    //==============================================================================
    // Read by the main window, the tests and the pictures.
    IconButton& addInstrumentButton() noexcept { return addInstrument; }
    IconButton& addAudioButton() noexcept { return addAudio; }
    IconButton& addBackingButton() noexcept { return addBacking; }
    IconButton& saveButton() noexcept { return save; }
    IconButton& panicButton() noexcept { return panic; }
    IconButton& rowsViewButton() noexcept { return rowsView; }
    IconButton& mixerViewButton() noexcept { return mixerViewToggle; }
    juce::TextButton& zonesViewButton() noexcept { return zonesView; }
    IconButton& keyboardButton() noexcept { return keyboardToggle; }
    ZoneEditor& getZoneEditor() noexcept { return zones; }
    FloatingKeyboard& getKeyboard() noexcept { return keyboard; }
    juce::TextButton& rehearsalButton() noexcept { return rehearse; }
    juce::Label& messageLabel() noexcept { return message; }
    juce::Label& statusLabel() noexcept { return status; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    MixerView& getMixer() noexcept { return mixer; }
    SongMixerPanel& getSetUpMix() noexcept { return setUpMix; }
    StripContainer& getRows() noexcept { return rows; }
    SetlistPanel& getSetlist() noexcept { return setlist; }
    TransportBar& getTransport() noexcept { return transport; }
    PluginPalette& getPalette() noexcept { return palette; }
    CollapsiblePanel& getSetlistSide() noexcept { return setlistSide; }
    CollapsiblePanel& getPluginsSide() noexcept { return pluginsSide; }
    juce::TextButton& midiLearnButton() noexcept { return learnButton; }
    MidiLearnOverlay& getLearnOverlay() noexcept { return learnOverlay; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void timerCallback() override;
    // Shows the view the flags choose and sets the view buttons to match.
    void applyView();
    void placeKeyboard();

    RackEngine& rack;
    juce::AudioDeviceManager& devices;
    MidiLearn& midiLearn;

    SetlistPanel setlist;
    TransportBar transport;
    IconButton addInstrument { Icon::addInstrument }, addAudio { Icon::addAudio }, addBacking { Icon::backingTrack },
        save { Icon::save }, panic { Icon::panic };
    juce::TextButton rehearse { "Ensayo" };
    juce::Label message, status;
    StatusFigures lastFigures;
    StripLoad stripLoad { rack };
    juce::Viewport viewport;
    StripContainer rows;
    PluginPalette palette;
    FloatingKeyboard keyboard;
    bool keyboardPlaced = false;
    ZoneEditor zones;
    CollapsiblePanel setlistSide, pluginsSide;
    IconButton rowsView { Icon::rowsView }, mixerViewToggle { Icon::mixingDesk };
    juce::TextButton zonesView { "Zonas" };
    IconButton keyboardToggle { Icon::instrument };
    bool zonesShown = false;
    // After the rows: both go before the rows when the page goes.
    MixerView mixer;
    SongMixerPanel setUpMix;
    bool mixerShown = false;
    int ticks = 0;
    juce::TextButton learnButton { "MIDI Learn" };
    MidiLearnOverlay learnOverlay;
    // Last: it starts the timer once everything above exists.
    TimerWhileShowing metersWhileShowing { *this, *this, meterIntervalMs, [this] { updateStatusLine(); ticks = 0; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackPage)
};
} // namespace brenvik
