// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/PlaybackProcessor.h"

#include <cmath>

namespace brenvik
{
namespace
{
constexpr juce::uint32 countMask = 0xffffff;
constexpr float silentClick = 0.0001f;

float clickDecayFor (double sampleRate)
{
    return (float) std::exp (-1.0 / (sampleRate * 0.02)); // 20 ms time constant
}
} // namespace

juce::uint64 PlaybackProcessor::packState (juce::uint32 rewindCount, juce::int64 position) noexcept
{
    return (juce::uint64 { rewindCount & countMask } << countShift)
         | ((juce::uint64) juce::jmax (juce::int64 { 0 }, position) & positionMask);
}

PlaybackProcessor::PlaybackProcessor()
    : InternalProcessor (BusesProperties()
                             .withOutput ("Pista", juce::AudioChannelSet::stereo(), true)
                             .withOutput ("Click", juce::AudioChannelSet::stereo(), true))
{
    clickDecay = clickDecayFor (sampleRate.load());
}

PlaybackProcessor::~PlaybackProcessor()
{
    playing.store (false);
    trackPlayer.unload();
}

void PlaybackProcessor::play()
{
    playing.store (true);
}

void PlaybackProcessor::stop()
{
    playing.store (false);
}

void PlaybackProcessor::rewind()
{
    playing.store (false);
    rewindTo0();
}

void PlaybackProcessor::rewindTo0()
{
    // Only this thread changes the count, and the audio thread only the position.
    const auto count = (juce::uint32) ((state.load() >> countShift) + 1) & countMask;
    state.store (packState (count, 0), std::memory_order_release);

    // Tagged with the new count, so a block that began before the rewind leaves it alone.
    trackPlayer.restart (count);

    if (onRewind)
        onRewind();
}

void PlaybackProcessor::setTempo (double beatsPerMinute)
{
    tempo.store (juce::jlimit (20.0, 400.0, beatsPerMinute));
}

void PlaybackProcessor::setBeatsPerBar (int beats)
{
    beatsPerBar.store (juce::jlimit (1, 32, beats));
}

void PlaybackProcessor::setClickEnabled (bool shouldClick)
{
    clickEnabled.store (shouldClick);
}

juce::String PlaybackProcessor::loadTrack (const juce::String& path)
{
    const auto error = trackPlayer.load (path, 0, [this] { playing.store (false); });
    if (error.isNotEmpty())
        return error;

    rewind();
    return {};
}

void PlaybackProcessor::unloadTrack()
{
    playing.store (false);
    trackPlayer.unload();
    rewindTo0();
}

juce::int64 PlaybackProcessor::getPosition() const noexcept
{
    return (juce::int64) (state.load() & positionMask);
}

juce::uint32 PlaybackProcessor::getRewindCount() const noexcept
{
    return (juce::uint32) (state.load() >> countShift) & countMask;
}

double PlaybackProcessor::positionSeconds() const noexcept
{
    return (double) getPosition() / sampleRate.load();
}

void PlaybackProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    if (newSampleRate > 0.0)
        sampleRate.store (newSampleRate);

    clickDecay = clickDecayFor (sampleRate.load());
    clickLevel = 0.0f;
    trackPlayer.prepare (sampleRate.load(), maximumExpectedSamplesPerBlock);
}

void PlaybackProcessor::releaseResources()
{
    trackPlayer.release();
}

void PlaybackProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    const int n = buffer.getNumSamples();

    const auto start = state.load (std::memory_order_acquire);
    const auto count = (juce::uint32) (start >> countShift) & countMask;
    const auto startPosition = (juce::int64) (start & positionMask);
    const bool rewound = count != lastRewindCount;
    lastRewindCount = count;

    wasPlayingInBlock = playingInBlock;
    playingInBlock = playing.load();

    // Right after a rewind, the block fades out what was playing and counts
    // nothing; a play that came with the rewind starts in the next block, from
    // the top, with its fade-in and its downbeat.
    const bool fadeAfterRewind = rewound && wasPlayingInBlock;
    if (fadeAfterRewind)
        playingInBlock = false;

    block.position = startPosition;
    block.rewindCount = count;
    block.playing = playingInBlock;
    block.wasPlaying = wasPlayingInBlock;
    block.counted = ! fadeAfterRewind;

    // Also when silent: a pending restart is applied, so the read-ahead refills while stopped.
    trackPlayer.render (buffer, block);

    if (! playingInBlock && ! wasPlayingInBlock)
        return;

    auto end = startPosition;

    if (playingInBlock)
    {
        writeClicks (buffer, startPosition);
        end += n;
    }
    else
    {
        fadeOutClick (buffer);

        // The stop's fade-out block: the track moved on by this block too.
        if (! fadeAfterRewind)
            end += n;
    }

    if (end != startPosition)
    {
        // Fails only when a rewind came in meanwhile; then the rewind's 0 stands.
        auto expected = start;
        state.compare_exchange_strong (expected, packState (count, end), std::memory_order_acq_rel);
    }
}

void PlaybackProcessor::writeClicks (juce::AudioBuffer<float>& buffer, juce::int64 startPosition) noexcept
{
    const auto rate = sampleRate.load();
    const auto samplesPerBeat = rate * 60.0 / tempo.load();
    const auto beats = (juce::int64) beatsPerBar.load();

    if (! wasPlayingInBlock)
    {
        // A start exactly on a beat (position 0 in particular) clicks at once.
        lastBeat = (juce::int64) std::floor ((double) (startPosition - 1) / samplesPerBeat);
    }

    const bool write = clickEnabled.load() && buffer.getNumChannels() >= 4;
    auto* left = write ? buffer.getWritePointer (2) : nullptr;
    auto* right = write ? buffer.getWritePointer (3) : nullptr;

    auto position = startPosition;
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const auto beat = (juce::int64) std::floor ((double) position / samplesPerBeat);
        if (beat != lastBeat)
        {
            lastBeat = beat;
            const auto inBar = (int) (beat % beats);
            beatInBar.store (inBar, std::memory_order_relaxed);
            const bool downbeat = inBar == 0;
            clickPhase = 0.0;
            clickLevel = downbeat ? 1.0f : 0.6f;
            clickIncrement = juce::MathConstants<double>::twoPi * (downbeat ? 1600.0 : 1000.0) / rate;
        }

        if (clickLevel > silentClick)
        {
            const auto value = (float) std::sin (clickPhase) * clickLevel;
            clickPhase += clickIncrement;
            clickLevel *= clickDecay;

            if (left != nullptr)
            {
                left[i] = value;
                right[i] = value;
            }
        }
    }
}

void PlaybackProcessor::fadeOutClick (juce::AudioBuffer<float>& buffer) noexcept
{
    // A click still ringing when the transport stops fades with the tracks
    // instead of being cut.
    const int n = buffer.getNumSamples();
    const bool write = clickEnabled.load() && buffer.getNumChannels() >= 4;

    for (int i = 0; i < n && clickLevel > silentClick; ++i)
    {
        const auto value = (float) std::sin (clickPhase) * clickLevel * (1.0f - (float) i / (float) n);
        clickPhase += clickIncrement;
        clickLevel *= clickDecay;

        if (write)
        {
            buffer.setSample (2, i, value);
            buffer.setSample (3, i, value);
        }
    }

    clickLevel = 0.0f;
}
} // namespace brenvik
