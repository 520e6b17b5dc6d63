// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "show/Show.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/IconButton.h"
#include "ui/ShowingWatch.h"

#include <functional>
#include <memory>

namespace brenvik
{

// The strip of transport controls on the Rack page: play or stop, back to the
// start, the running time, the current Set Up's metronome track (tempo,
// metre, click switch, level and output pair) and the button that adds a
// backing track as a new strip. It reads and writes only through the show,
// the transport and the rack.
//
// Structure and the total time follow the show's, the rack's and the
// device's change messages; the running time and the beat are read on a
// 25 Hz timer that repaints only what moved, while the bar is on screen.
// Message thread only.
class TransportBar : public juce::Component,
                     private juce::Timer,
                     private Show::Listener,
                     private RackEngine::Listener,
                     private juce::ChangeListener
{
public:
    static constexpr int refreshHz = 25;
    static constexpr int beatDisplayWidth = 110;

    TransportBar (Show&, RackEngine&);
    ~TransportBar() override;

    // Texts for the page's message line: a backing file that could not be
    // loaded, and the click sent to outputs the device does not have.
    std::function<void (const juce::String&)> onMessage;

    // Rereads the current Set Up and the rack's click settings.
    void refresh();

    // The file chooser for a new backing strip ("+ Backing track", and the
    // Rack page's toolbar button).
    void chooseBackingTrack();
    // What choosing `file` does: a backing strip named after it, the file
    // loaded into it, and the load's message shown.
    void addBackingTrack (const juce::File& file);

    // "m:ss.t": minutes, then seconds with one decimal, never rounded up.
    static juce::String formatTime (double seconds);
    // The centres and diameter of the beat dots for `beats` beats in `area`.
    static std::vector<juce::Rectangle<int>> beatDots (juce::Rectangle<int> area, int beats);

    //==============================================================================
    // Read by the page, its tests and its pictures.
    juce::TextButton& playButton() noexcept { return play; }
    juce::TextButton& rewindButton() noexcept { return rewind; }
    juce::Label& timeLabel() noexcept { return time; }
    juce::Label& setUpLabel() noexcept { return setUp; }
    juce::TextButton& addMetronomeButton() noexcept { return addMetronome; }
    juce::Slider& tempoSlider() noexcept { return tempo; }
    juce::ComboBox& beatsBox() noexcept { return beats; }
    juce::TextButton& clickButton() noexcept { return click; }
    juce::Slider& levelKnob() noexcept { return level; }
    juce::ComboBox& outputBox() noexcept { return output; }
    juce::TextButton& removeMetronomeButton() noexcept { return removeMetronome; }
    juce::TextButton& addBackingButton() noexcept { return addBacking; }
    juce::Label& messageLabel() noexcept { return message; }
    juce::Rectangle<int> getBeatArea() const noexcept { return beatArea; }
    int getShownBeat() const noexcept { return shownBeat; }
    bool isChoosingFile() const noexcept { return chooser != nullptr; }

    // One timer tick: play state, time text and beat.
    void updateLiveValues();
    // True while the timer runs (the bar on screen).
    bool isRefreshing() const { return isTimerRunning(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override { updateLiveValues(); }
    void showChanged() override { refresh(); }
    void rackChanged() override { updateTotalLength(); }
    void stripChanged (int) override { updateTotalLength(); }
    void updateTotalLength();
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateOutputChoice(); }
    void updateOutputChoice();
    void updateMessage();
    void say (const juce::String&);

    Show& show;
    RackEngine& rack;

    IconButton play { Icon::play }, rewind { Icon::backToStart };
    juce::Label time, setUp;
    juce::TextButton addMetronome { "+ Pista de metronomo" };
    juce::Slider tempo, level;
    juce::ComboBox beats, output;
    IconButton click { Icon::metronome }, removeMetronome { Icon::deleteItem };
    juce::TextButton addBacking { "+ Backing track" };
    juce::Label message;

    std::unique_ptr<juce::FileChooser> chooser;

    bool metronomeTrack = false;
    bool clickSilent = false;    // the click goes to outputs the device lacks
    juce::String loadMessage;    // the last load's failure, shown before anything else
    juce::Rectangle<int> beatArea, tempoCaption, backingCaption;
    int shownBeat = -1;
    double totalLength = 0.0; // the longer of the Set Up track and the active backing files
    // Last: it may start the timer at once.
    TimerWhileShowing liveValuesWhileShowing { *this, *this, 1000 / refreshHz, [this] { updateLiveValues(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
} // namespace brenvik
