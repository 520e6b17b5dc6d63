// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>

namespace brenvik
{
// What the transport decided for one audio block. The transport fills it at
// the start of its block; the backing players, which the graph runs after the
// transport in the same callback, read it.
struct TransportBlock
{
    juce::int64 position = 0;    // transport position at the start of the block, device samples
    juce::uint32 rewindCount = 0; // rewinds seen by the transport when the block started (24 bits)
    bool playing = false;        // the transport plays in this block
    bool wasPlaying = false;     // and in the previous one
    // False only for the fade-out block right after a rewind: it fades out
    // what was playing, and the position does not count it.
    bool counted = true;
};

// Rewind counts wrap at 24 bits; true when `current` is `wanted` or later.
inline bool rewindCountReached (juce::uint32 current, juce::uint32 wanted) noexcept
{
    return ((current - wanted) & 0xffffffu) < 0x800000u;
}

// One audio file read ahead on its own thread and played through the
// framework's transport source, which resamples it to the device rate. The
// transport's Set Up track and every backing player are one of these.
//
// Only load, unload, prepare and release take the player's lock, and only
// briefly; the audio thread just tries it. A busy lock leaves that block
// silent, and the next block puts the file back at the transport's position,
// so the player never falls out of step.
class TrackPlayer
{
public:
    static constexpr int readAheadSamples = 32768;

    explicit TrackPlayer (const juce::String& readThreadName);
    ~TrackPlayer();

    //==========================================================================
    // Message thread.

    // Opens the file. On success `beforeAttach` runs, the file replaces the
    // loaded one, placed at `position` (device samples; the next audio block
    // puts it exactly where the transport is then), and the result is empty.
    // On failure nothing changes and the result is the text for the musician.
    juce::String load (const juce::String& path, juce::int64 position,
                       const std::function<void()>& beforeAttach = {});

    // Detaches and frees the file.
    void unload();

    // The file goes back to its start in the first audio block that has seen
    // rewind `rewindCount`: after that block's sound when it is the fade-out
    // following a rewind, otherwise before it.
    void restart (juce::uint32 rewindCount) noexcept;

    void prepare (double sampleRate, int blockSize);
    void release();

    bool isLoaded() const noexcept { return path.isNotEmpty(); }
    juce::String getPath() const { return path; }
    double getLengthSeconds() const noexcept { return lengthSeconds.load(); }

    // A file is loaded and has played to its end.
    bool hasFinished() const noexcept { return finished.load(); }

    // For offline rendering (tests, self-tests): waits until `numSamples`
    // device samples from the play position are read ahead, or the time-out
    // passes. True when there is nothing to wait for.
    bool waitUntilBuffered (int numSamples, int timeoutMs = 5000);

    // The lock that loading takes; tests hold it to stand for a slow load.
    const juce::CriticalSection& getLock() const noexcept { return lock; }

    //==========================================================================
    // Audio thread.

    // Writes channels 0 and 1 of the (cleared) buffer while the transport plays
    // or has just stopped, with a linear gain ramp over the block from 1 or 0
    // (played before or not) to 1 or 0 (plays now or not); applies any pending
    // move of the file. Returns false when the lock was busy.
    bool render (juce::AudioBuffer<float>& buffer, const TransportBlock& block) noexcept;

private:
    struct Track;
    void applyPendingMove (Track&, const TransportBlock&) noexcept;

    static constexpr juce::uint64 restartPendingBit = juce::uint64 { 1 } << 32;

    juce::AudioFormatManager formats;
    juce::TimeSliceThread thread;
    juce::CriticalSection lock;

    std::unique_ptr<Track> track; // exchanged under the lock
    double sampleRate = 0.0;      // 0 until prepared; under the lock
    int blockSize = 0;

    juce::String path; // message thread
    std::atomic<double> lengthSeconds { 0.0 };
    std::atomic<bool> finished { false };

    // Moves that the audio thread performs: back to the start (pending bit plus
    // the rewind count it waits for), or to the transport's position.
    std::atomic<juce::uint64> restartRequest { 0 };
    std::atomic<bool> followPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackPlayer)
};
} // namespace brenvik
