// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace brenvik
{
// Reads a positionable source ahead of the play position on a time-slice
// thread into a ring buffer that the playing side reads without any lock.
//
// It replaces the framework's buffering source for two reasons: that one holds
// a lock across every disk read which its audio callback also takes, and when
// nothing is buffered yet it plays silence without moving on, so a player that
// falls behind its disk stays late for good. Here the playing side never waits,
// and a block that is not buffered plays as silence but still moves the
// position on, so the file keeps its place against the transport.
//
// The playing side (getNextAudioBlock, setNextReadPosition, prepareToPlay,
// releaseResources) must be called by one thread at a time; the owner
// serialises it. Seeking is wait-free, so the audio thread may seek.
class ReadAheadSource final : public juce::PositionableAudioSource,
                              private juce::TimeSliceClient
{
public:
    // `bufferSamples` of `numChannels` are kept ahead (at least two blocks).
    ReadAheadSource (std::unique_ptr<juce::PositionableAudioSource> source,
                     juce::TimeSliceThread& thread, int bufferSamples, int numChannels);
    ~ReadAheadSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return totalLength; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    // Samples buffered from the play position on; everything up to the end of
    // the source counts once it has all been read. Any thread.
    juce::int64 getNumReadyAhead() const noexcept;

    // Waits until `numSamples` (at most what the buffer can hold) are ready or
    // the time-out passes. For offline rendering; never on the audio thread.
    bool waitUntilReady (int numSamples, int timeoutMs);

    // Asks the reading thread to look at the position now rather than at its
    // next poll. Not for the audio thread.
    void wakeReader();

private:
    int useTimeSlice() override;
    void readIntoRing (juce::int64 start, int numSamples);

    // Positions and generations travel packed in one 64-bit word so each side
    // sees a consistent pair: 24 bits of generation, 40 of position.
    static constexpr int positionBits = 40;
    static constexpr juce::uint64 positionMask = (juce::uint64 { 1 } << positionBits) - 1;
    static constexpr juce::uint32 generationMask = 0xffffff;
    static juce::uint64 pack (juce::uint32 generation, juce::int64 position) noexcept;
    static juce::uint32 generationOf (juce::uint64 word) noexcept;
    static juce::int64 positionOf (juce::uint64 word) noexcept;

    std::unique_ptr<juce::PositionableAudioSource> source;
    juce::TimeSliceThread& thread;
    const int bufferSamples;
    const int numChannels;
    const juce::int64 totalLength;

    // Changed only while the reader is off the thread and the playing side is idle.
    juce::AudioBuffer<float> ring;
    int capacity = 0;
    bool prepared = false;

    // Playing side. A backward seek starts a new generation: whatever the
    // reader had buffered, or is still reading, for an older one is ignored.
    juce::int64 readPos = 0;
    juce::uint32 generation = 0;

    std::atomic<juce::uint64> playState { 0 };   // generation, play position
    std::atomic<juce::uint64> bufferedState { 0 }; // generation, end of valid data
    juce::WaitableEvent chunkRead;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadSource)
};
} // namespace brenvik
