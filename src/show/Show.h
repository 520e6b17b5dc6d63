// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Listeners.h"
#include "engine/RackEngine.h"
#include "engine/StripMix.h"
#include "graph/MidiInbox.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace brenvik
{
class PlaybackProcessor;

// The setlist: Set Ups, each with parts that remember how the rack's ordinary
// strips sound. Stepping between parts pushes those states into the rack, so
// one rack serves a whole concert without reloading plug-ins. Also listens to
// MIDI for the six performance actions.
//
// Everything but handleIncomingMidiMessage runs on the message thread.
class Show : public juce::MidiInputCallback,
             public juce::AsyncUpdater,
             public juce::Timer
{
public:
    enum Action
    {
        nextPart = 0,
        previousPart = 1,
        nextSong = 2,
        previousSong = 3,
        playStop = 4,
        panic = 5
    };
    static constexpr int numActions = 6;
    // Set Ups and parts read from a document at most: the framework appends
    // each written element after all before it. The strips Set Ups imply
    // (masters, backing strips for older tracks) are bounded further by
    // RackEngine::maxDocumentSetUpStrips.
    static constexpr int maxSongs = 256;
    static constexpr int maxPartsPerSong = 1000;

    // What a part remembers of a layer and of a strip.
    using LayerState = LayerMix;
    using StripState = StripMix;

    struct Part
    {
        juce::String name;
        std::map<int, StripState> strips; // strip id -> state
    };

    struct Song
    {
        juce::String name;
        std::vector<Part> parts;
        double tempo = 120.0;
        int beatsPerBar = 4;
        bool metronomeTrack = false;
        bool click = true;
        juce::String track;
        float trackGainDb = 0.0f;
        int master = 0;
    };

    // One performance-action binding, unpacked. Type 1 controller change,
    // 2 note on, 3 program change, 0 unassigned; channel 1..16.
    struct Binding
    {
        int type = 0;
        int channel = 0;
        int number = 0;
    };

    Show (RackEngine&, juce::AudioDeviceManager&);
    ~Show() override;

    // Views listen instead of polling; called on the message thread after
    // the setlist, the current Set Up or part, or a binding changed.
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void showChanged() = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    //==============================================================================
    // Read access for the views.
    const std::vector<Song>& getSongs() const noexcept { return songs; }
    int getCurrentSongIndex() const noexcept { return currentSong; }
    int getCurrentPartIndex() const noexcept { return currentPart; }
    const Song* getCurrentSong() const;
    const Part* getCurrentPart() const;
    // Message of the last failed Set Up track load; empty otherwise.
    const juce::String& getTrackError() const noexcept { return trackError; }
    // Why the last document read was cut short (it implied more strips than
    // a document may build); empty otherwise.
    const juce::String& getLoadProblem() const noexcept { return loadProblem; }

    //==============================================================================
    // Set Ups and parts.
    void selectPart (int songIndex, int partIndex);
    void performAction (Action);

    void addSong();
    void removeSong (int index);
    void stepSong (int index, int delta);
    void moveSong (int from, int to);
    void renameSong (int index, const juce::String& name);

    void addPart();
    void removePart (int songIndex, int partIndex);
    void renamePart (int songIndex, int partIndex, const juce::String& name);

    // Current Set Up settings.
    void setTempo (double beatsPerMinute);
    void setBeatsPerBar (int count);
    void setClick (bool on);
    void setMetronomeTrack (int songIndex, bool on);
    void setTrackGainDb (float db);
    void setTrackFile (const juce::String& path);

    bool isUsedInCurrentSetUp (int stripId) const;

    Part makePartFromRack (const juce::String& name) const;
    void captureCurrentPart();
    void applyCurrentPart();
    void applySongSettings();
    void ensureSongMasters();

    // Strips that parts capture and apply: ordinary and not global.
    static bool isControlled (const RackEngine::Strip&) noexcept;

    //==============================================================================
    // The SETLIST element. toXml captures the current part first; loadFromXml
    // replaces the whole setlist (nullptr gives the one-Set-Up default), applies
    // it and notifies. Strips are referred to by rack position.
    std::unique_ptr<juce::XmlElement> toXml();
    void loadFromXml (const juce::XmlElement*);

    //==============================================================================
    // Performance actions.
    void startLearningAction (Action);
    void cancelLearningAction();
    void clearActionBinding (Action);
    bool isLearningAction (Action) const noexcept;
    // The action being learned, or -1.
    int learningAction() const noexcept { return learning; }
    Binding actionBinding (Action) const noexcept;

    // Packed form: type << 16 | channel << 8 | number. `sanitiseBinding` keeps
    // the low 24 bits and turns anything that is not a well-formed message into 0.
    static int packBinding (int type, int channel, int number) noexcept;
    static Binding unpackBinding (int packed) noexcept;
    static int sanitiseBinding (int packed) noexcept;

    // "Parte siguiente", ... as shown in the MIDI actions dialog.
    static juce::String actionName (Action);
    static juce::String describeBinding (const Binding&);
    // Sharps and octave, middle C (60) is "C3".
    static juce::String noteName (int note);

    // MIDI threads: queue what may be an action; allocates nothing, never waits.
    // The message thread classifies it, learns or fires.
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override;
    void handleAsyncUpdate() override;
    // Rewinds the transport when its Set Up track has played to its end.
    void timerCallback() override;

    static constexpr int trackCheckIntervalMs = 100;

private:
    Listeners<Listener> listeners;
    bool validPair() const noexcept;
    void notify();
    PlaybackProcessor* transport() const;
    void migrateLegacyTrack (Song&);
    // Masters and backing strips for the Set Ups just read, within the cap.
    void placeImpliedStrips();
    void resetActions() noexcept;

    RackEngine& rack;
    juce::AudioDeviceManager& deviceManager;

    std::vector<Song> songs;
    int currentSong = 0;
    int currentPart = 0;
    juce::String trackError;
    juce::String loadProblem;

    // What the MIDI threads saw: a packed binding key and, for a
    // controller, its value. Classified on the message thread.
    struct Incoming
    {
        int key = 0, value = 0;
    };
    MidiInbox<Incoming> inbox { 1024 };

    // Message thread only.
    std::array<int, numActions> bindings {};
    std::array<int, numActions> lastValues {};
    int learning = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Show)
};
} // namespace brenvik
