// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/ReadAheadSource.h"

namespace brenvik
{
namespace
{
constexpr int maxChunk = 2048;      // samples read per slice
constexpr int minChunk = 1024;      // smaller gaps wait, except at the end of the source
constexpr int idleMilliseconds = 5; // how soon an audio-thread seek is noticed
} // namespace

juce::uint64 ReadAheadSource::pack (juce::uint32 gen, juce::int64 position) noexcept
{
    return (juce::uint64 { gen & generationMask } << positionBits)
         | ((juce::uint64) juce::jmax (juce::int64 { 0 }, position) & positionMask);
}

juce::uint32 ReadAheadSource::generationOf (juce::uint64 word) noexcept
{
    return (juce::uint32) (word >> positionBits) & generationMask;
}

juce::int64 ReadAheadSource::positionOf (juce::uint64 word) noexcept
{
    return (juce::int64) (word & positionMask);
}

ReadAheadSource::ReadAheadSource (std::unique_ptr<juce::PositionableAudioSource> s,
                                  juce::TimeSliceThread& t, int bufferSize, int channels)
    : source (std::move (s)),
      thread (t),
      bufferSamples (juce::jmax (4 * maxChunk, bufferSize)),
      numChannels (juce::jmax (1, channels)),
      totalLength (juce::jmax (juce::int64 { 0 }, source->getTotalLength()))
{
}

ReadAheadSource::~ReadAheadSource()
{
    thread.removeTimeSliceClient (this);
}

void ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const auto wanted = juce::jmax (bufferSamples, 2 * samplesPerBlockExpected);

    // Preparing again with the same size keeps what is buffered.
    if (prepared && wanted == capacity)
        return;

    // Waits for a slice in progress, so the reader is off the ring from here on.
    thread.removeTimeSliceClient (this);

    source->prepareToPlay (samplesPerBlockExpected, sampleRate);
    ring.setSize (numChannels, wanted);
    ring.clear();
    capacity = wanted;

    generation = (generation + 1) & generationMask;
    playState.store (pack (generation, readPos), std::memory_order_release);
    bufferedState.store (pack (generation, readPos), std::memory_order_release);
    prepared = true;

    thread.addTimeSliceClient (this);
}

void ReadAheadSource::releaseResources()
{
    thread.removeTimeSliceClient (this);
    prepared = false;
    capacity = 0;
    ring.setSize (numChannels, 0);
    source->releaseResources();
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    int ready = 0;

    if (capacity > 0)
    {
        const auto buffered = bufferedState.load (std::memory_order_acquire);
        if (generationOf (buffered) == generation)
            ready = (int) juce::jlimit (juce::int64 { 0 }, (juce::int64) n, positionOf (buffered) - readPos);
    }

    if (ready > 0)
    {
        const int first = (int) (readPos % capacity);
        const int part1 = juce::jmin (ready, capacity - first);
        const int shared = juce::jmin (numChannels, info.buffer->getNumChannels());

        // Plain copies from the ring's samples: the buffer's own copyFrom
        // reads its "is clear" flag, which the reader thread writes whenever
        // it fills the ring.
        for (int ch = 0; ch < shared; ++ch)
        {
            auto* out = info.buffer->getWritePointer (ch, info.startSample);
            juce::FloatVectorOperations::copy (out, ring.getReadPointer (ch, first), part1);
            if (part1 < ready)
                juce::FloatVectorOperations::copy (out + part1, ring.getReadPointer (ch, 0), ready - part1);
        }

        for (int ch = shared; ch < info.buffer->getNumChannels(); ++ch)
            info.buffer->clear (ch, info.startSample, ready);
    }

    // Not buffered (or past the end): silence, but time moves on all the same.
    if (ready < n)
        info.buffer->clear (info.startSample + ready, n - ready);

    readPos += n;
    playState.store (pack (generation, readPos), std::memory_order_release);
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    newPosition = juce::jlimit (juce::int64 { 0 }, (juce::int64) positionMask, newPosition);

    // Forward moves keep the generation: data already buffered there stays good.
    if (newPosition < readPos)
        generation = (generation + 1) & generationMask;

    readPos = newPosition;
    playState.store (pack (generation, readPos), std::memory_order_release);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    return positionOf (playState.load (std::memory_order_acquire));
}

juce::int64 ReadAheadSource::getNumReadyAhead() const noexcept
{
    const auto play = playState.load (std::memory_order_acquire);
    const auto buffered = bufferedState.load (std::memory_order_acquire);
    const auto pos = positionOf (play);

    if (pos >= totalLength)
        return std::numeric_limits<juce::int64>::max();

    if (capacity == 0 || generationOf (buffered) != generationOf (play))
        return 0;

    const auto end = positionOf (buffered);
    if (end >= totalLength && end >= pos)
        return std::numeric_limits<juce::int64>::max();

    return juce::jmax (juce::int64 { 0 }, end - pos);
}

bool ReadAheadSource::waitUntilReady (int numSamples, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    const auto wanted = (juce::int64) juce::jmin (numSamples, capacity - minChunk);

    for (;;)
    {
        if (capacity > 0 && getNumReadyAhead() >= wanted)
            return true;

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return false;

        wakeReader();
        chunkRead.wait ((int) juce::jmin<juce::uint32> (deadline - now, 20));
    }
}

void ReadAheadSource::wakeReader()
{
    thread.moveToFrontOfQueue (this);
}

int ReadAheadSource::useTimeSlice()
{
    const auto play = playState.load (std::memory_order_acquire);
    const auto gen = generationOf (play);
    const auto pos = positionOf (play);

    auto end = positionOf (bufferedState.load (std::memory_order_relaxed));

    // A newer generation, or a player that overtook the buffer: start again
    // where it plays. Publishing "nothing valid" first is always safe.
    if (generationOf (bufferedState.load (std::memory_order_relaxed)) != gen || end < pos)
    {
        end = pos;
        bufferedState.store (pack (gen, end), std::memory_order_release);
    }

    // Never write further than one ring ahead of the (possibly older) play
    // position: those slots hold only samples that have already been played.
    const auto target = juce::jmin (pos + capacity, totalLength);
    const auto gap = target - end;

    if (gap <= 0 || (gap < minChunk && target < totalLength))
        return idleMilliseconds;

    const auto num = (int) juce::jmin (gap, (juce::int64) maxChunk);
    readIntoRing (end, num);
    bufferedState.store (pack (gen, end + num), std::memory_order_release);
    chunkRead.signal();
    return 0;
}

void ReadAheadSource::readIntoRing (juce::int64 start, int num)
{
    if (source->getNextReadPosition() != start)
        source->setNextReadPosition (start);

    const int first = (int) (start % capacity);
    const int part1 = juce::jmin (num, capacity - first);

    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&ring, first, part1));
    if (part1 < num)
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&ring, 0, num - part1));
}
} // namespace brenvik
