// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/InternalProcessor.h"
#include "show/TrackPlayer.h"

#include <atomic>
#include <functional>

namespace brenvik
{
// The rack's transport: plays and stops (a pause), counts the position in
// device samples, writes the metronome click and plays the Set Up's own track.
//
// Buses: no input; outputs "Pista" (channels 0-1, the Set Up track) and
// "Click" (channels 2-3, the metronome). Starting and stopping fade the track,
// and every backing player, over one block.
//
// Backing players read `getBlock()` in their own block, so the graph must run
// them after this processor (the rack wires the first "Click" channel into
// each player's input for that), and this processor must outlive them.
class PlaybackProcessor final : public InternalProcessor
{
public:
    PlaybackProcessor();
    ~PlaybackProcessor() override;

    //==========================================================================
    // Message thread.

    void play();
    // Stops where it is; the next block fades out and is still counted.
    void stop();
    // Stops at position 0, sends the Set Up track and (through onRewind) every
    // backing player back to their start. When the transport was playing, the
    // next block fades out what was playing and is not counted.
    void rewind();

    void setTempo (double beatsPerMinute);  // kept within 20..400
    void setBeatsPerBar (int beats);        // kept within 1..32
    void setClickEnabled (bool shouldClick);

    // The Set Up track. Empty text on success, else the text for the musician
    // ("No se encuentra el archivo " + full path, or "Formato de audio no
    // reconocido: " + file name); a failed load changes nothing. A successful
    // one stops the transport and rewinds it.
    juce::String loadTrack (const juce::String& path);
    // Stops, frees the track, position 0, then onRewind.
    void unloadTrack();

    bool isPlaying() const noexcept { return playing.load(); }
    double positionSeconds() const noexcept;
    juce::int64 getPosition() const noexcept; // device samples
    int currentBeat() const noexcept { return beatInBar.load(); }
    double getTempo() const noexcept { return tempo.load(); }
    int getBeatsPerBar() const noexcept { return beatsPerBar.load(); }
    bool isClickEnabled() const noexcept { return clickEnabled.load(); }

    double trackLengthSeconds() const noexcept { return trackPlayer.getLengthSeconds(); }
    bool trackFinished() const noexcept { return trackPlayer.hasFinished(); }
    juce::String getTrackPath() const { return trackPlayer.getPath(); }

    // Rewinds since construction (24 bits, wrapping); backing players tag
    // their own restarts with it.
    juce::uint32 getRewindCount() const noexcept;

    // Called by rewind, loadTrack and unloadTrack after the transport is back
    // at 0; the rack installs it to rewind every backing player.
    std::function<void()> onRewind;

    TrackPlayer& getTrackPlayer() noexcept { return trackPlayer; }

    //==========================================================================
    // Audio thread: what this block does, for the players that follow it.
    const TransportBlock& getBlock() const noexcept { return block; }

    //==========================================================================
    const juce::String getName() const override { return "Playback"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

private:
    void rewindTo0();
    void writeClicks (juce::AudioBuffer<float>&, juce::int64 startPosition) noexcept;
    void fadeOutClick (juce::AudioBuffer<float>&) noexcept;

    // Position and rewind count share one word so that a block that started
    // before a rewind cannot store its position over the rewind's 0.
    static constexpr int countShift = 40;
    static constexpr juce::uint64 positionMask = (juce::uint64 { 1 } << countShift) - 1;
    static juce::uint64 packState (juce::uint32 rewindCount, juce::int64 position) noexcept;

    std::atomic<bool> playing { false };
    std::atomic<bool> clickEnabled { true };
    std::atomic<double> tempo { 120.0 };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<int> beatInBar { 0 };
    std::atomic<juce::uint64> state { 0 }; // rewind count, position

    // Audio thread.
    bool playingInBlock = false;
    bool wasPlayingInBlock = false;
    juce::uint32 lastRewindCount = 0;
    TransportBlock block;
    juce::int64 lastBeat = -1;
    double clickPhase = 0.0;
    double clickIncrement = 0.0;
    float clickLevel = 0.0f;
    float clickDecay = 0.0f;

    std::atomic<double> sampleRate { 48000.0 };

    TrackPlayer trackPlayer { "Lectura de pistas" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaybackProcessor)
};
} // namespace brenvik
