// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/TrackPlayer.h"

#include "show/ReadAheadSource.h"

#include <cmath>

namespace brenvik
{
// One opened file with its read-ahead and its transport source; built and
// prepared off the audio thread, then swapped in whole.
struct TrackPlayer::Track
{
    Track (std::unique_ptr<juce::AudioFormatReader> reader, juce::TimeSliceThread& thread)
        : fileRate (reader->sampleRate),
          readAhead (std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true),
                     thread, readAheadSamples, 2)
    {
        // Read-ahead size 0: the reading ahead is ours, the resampling the framework's.
        transport.setSource (&readAhead, 0, nullptr, fileRate, 2);
    }

    ~Track() { transport.setSource (nullptr); }

    void prepare (double rate, int block)
    {
        // The framework prepares the resampler before giving it the ratio, so
        // the first call sizes its buffer for ratio 1; the second for the real one.
        transport.prepareToPlay (block, rate);
        transport.prepareToPlay (block, rate);
        prepared = true;
    }

    void release()
    {
        transport.releaseResources();
        prepared = false;
    }

    const double fileRate;
    ReadAheadSource readAhead;
    juce::AudioTransportSource transport;
    bool prepared = false;
    bool placed = false; // has been put at the transport's position by an audio block
};

namespace
{
juce::File fileFor (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

TrackPlayer::TrackPlayer (const juce::String& readThreadName)
    : thread (readThreadName)
{
    formats.registerBasicFormats();
    thread.startThread();
}

TrackPlayer::~TrackPlayer()
{
    unload();
    thread.stopThread (2000);
}

juce::String TrackPlayer::load (const juce::String& newPath, juce::int64 position,
                                const std::function<void()>& beforeAttach)
{
    const auto file = fileFor (newPath);
    if (! file.existsAsFile())
        return "No se encuentra el archivo " + file.getFullPathName();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "Formato de audio no reconocido: " + file.getFileName();

    const auto seconds = reader->sampleRate > 0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
    auto fresh = std::make_unique<Track> (std::move (reader), thread);

    double rate = 0.0;
    int block = 0;
    {
        const juce::ScopedLock sl (lock);
        rate = sampleRate;
        block = blockSize;
    }

    // Prepared, placed and reading ahead before the audio thread can see it.
    if (rate > 0.0)
    {
        fresh->prepare (rate, block);
        fresh->transport.setNextReadPosition (juce::jmax (juce::int64 { 0 }, position));
        fresh->transport.start();
        fresh->readAhead.wakeReader();
    }

    if (beforeAttach)
        beforeAttach();

    {
        const juce::ScopedLock sl (lock);

        // A prepare from another thread that came while the file was opening.
        if (sampleRate > 0.0 && (sampleRate != rate || blockSize != block))
            fresh->prepare (sampleRate, blockSize);
        else if (sampleRate <= 0.0 && fresh->prepared)
            fresh->release();

        std::swap (track, fresh);
        followPending.store (true);
        finished.store (false);
    }

    path = file.getFullPathName();
    lengthSeconds.store (seconds);
    fresh.reset(); // the old file, freed outside the lock
    return {};
}

void TrackPlayer::unload()
{
    std::unique_ptr<Track> old;
    {
        const juce::ScopedLock sl (lock);
        std::swap (track, old);
        followPending.store (false);
        restartRequest.store (0);
        finished.store (false);
    }

    path.clear();
    lengthSeconds.store (0.0);
    old.reset();
}

void TrackPlayer::restart (juce::uint32 rewindCount) noexcept
{
    finished.store (false);
    restartRequest.store (restartPendingBit | (rewindCount & 0xffffffu), std::memory_order_release);
}

void TrackPlayer::prepare (double rate, int block)
{
    const juce::ScopedLock sl (lock);
    sampleRate = rate;
    blockSize = block;

    if (track != nullptr && rate > 0.0)
        track->prepare (rate, block);
}

void TrackPlayer::release()
{
    const juce::ScopedLock sl (lock);
    sampleRate = 0.0;
    blockSize = 0;

    if (track != nullptr)
        track->release();
}

bool TrackPlayer::waitUntilBuffered (int numSamples, int timeoutMs)
{
    // The pointer only changes on this thread; the wait must not hold the lock.
    Track* t = nullptr;
    double rate = 0.0;
    {
        const juce::ScopedLock sl (lock);
        t = track.get();
        rate = sampleRate;
    }

    if (t == nullptr || ! t->prepared || rate <= 0.0)
        return true;

    // In file samples, with room for what the resampler holds back.
    const auto fileSamples = (int) std::ceil (numSamples * t->fileRate / rate) + 16;
    return t->readAhead.waitUntilReady (fileSamples, timeoutMs);
}

bool TrackPlayer::render (juce::AudioBuffer<float>& buffer, const TransportBlock& block) noexcept
{
    const int n = buffer.getNumSamples();
    const bool sounding = (block.playing || block.wasPlaying) && buffer.getNumChannels() >= 2 && n > 0;

    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked())
    {
        // The transport moves on without us: catch up in the next block.
        if (sounding && block.counted)
            followPending.store (true);
        return false;
    }

    auto* t = track.get();
    if (t == nullptr || ! t->prepared)
        return true;

    if (block.counted)
        applyPendingMove (*t, block);

    // A file that arrived during a fade-out after a rewind has nothing to fade.
    if (sounding && (block.counted || t->placed))
    {
        juce::AudioBuffer<float> pair (buffer.getArrayOfWritePointers(), 2, n);
        t->transport.getNextAudioBlock (juce::AudioSourceChannelInfo (pair));
        pair.applyGainRamp (0, n, block.wasPlaying ? 1.0f : 0.0f, block.playing ? 1.0f : 0.0f);
    }

    if (! block.counted)
        applyPendingMove (*t, block);

    finished.store (t->transport.hasStreamFinished());
    return true;
}

void TrackPlayer::applyPendingMove (Track& t, const TransportBlock& block) noexcept
{
    juce::int64 target = -1;

    auto request = restartRequest.load (std::memory_order_acquire);
    if ((request & restartPendingBit) != 0
        && rewindCountReached (block.rewindCount, (juce::uint32) (request & 0xffffffu))
        && restartRequest.compare_exchange_strong (request, 0))
    {
        target = 0;
        followPending.store (false);
    }
    else if (followPending.load() && followPending.exchange (false))
    {
        target = block.position;
    }

    if (target < 0)
        return;

    // Device samples; the transport source turns them into file samples.
    t.transport.setNextReadPosition (target);
    t.transport.start();
    t.placed = true;
}
} // namespace brenvik
