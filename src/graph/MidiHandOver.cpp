// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/MidiHandOver.h"

#include "graph/MidiReleases.h"

#include <cstring>

namespace brenvik
{
namespace
{
// What a MIDI buffer stores beside each event: its position and its size.
constexpr int bufferBytesPerEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
constexpr size_t largestEvent = 0xffff;

} // namespace

MidiHandOver::MidiHandOver (size_t capacityBytes, double staleAfter)
    : inbox (juce::jmax ((size_t) 256, capacityBytes) / sizeof (Chunk)),
      scratch (juce::jmin (inbox.getCapacity() * sizeof (Chunk) - headerBytes, largestEvent)),
      staleAfterMs (staleAfter)
{
}

size_t MidiHandOver::chunksFor (size_t size) noexcept
{
    return size <= firstChunkData ? 1 : 1 + (size - firstChunkData + sizeof (Chunk) - 1) / sizeof (Chunk);
}

//==============================================================================
void MidiHandOver::push (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size <= 0)
        return;

    const double arrivalMs = juce::Time::getMillisecondCounterHiRes();
    const auto size16 = (juce::uint16) size;
    // The time and size head the first chunk; the message's bytes follow on
    // through as many chunks as it needs.
    auto fill = [&] (size_t index, Chunk& chunk) noexcept
    {
        size_t from = 0, at = 0;
        if (index == 0)
        {
            std::memcpy (chunk.bytes, &arrivalMs, sizeof (arrivalMs));
            std::memcpy (chunk.bytes + sizeof (arrivalMs), &size16, sizeof (size16));
            at = headerBytes;
        }
        else
        {
            from = firstChunkData + (index - 1) * sizeof (Chunk);
        }
        const auto count = juce::jmin (sizeof (Chunk) - at, (size_t) size - from);
        std::memcpy (chunk.bytes + at, data + from, count);
    };

    if (overflowing.load (std::memory_order_acquire) || (size_t) size > scratch.size()
        || ! inbox.pushWith (chunksFor ((size_t) size), fill))
    {
        // Full: only what releases a sound may not be lost.
        overflowing.store (true, std::memory_order_release);
        owe (data, size);
        dropped.fetch_add (1);
    }
}

void MidiHandOver::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    push (juce::MidiMessage::noteOn (channel, note, velocity));
}

void MidiHandOver::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    push (juce::MidiMessage::noteOff (channel, note, velocity));
}

size_t MidiHandOver::takeHead (double& arrivalMs, juce::uint16& size) noexcept
{
    const auto* head = inbox.front();
    if (head == nullptr)
        return 0;
    std::memcpy (&arrivalMs, head->bytes, sizeof (arrivalMs));
    std::memcpy (&size, head->bytes + sizeof (arrivalMs), sizeof (size));
    const auto chunks = chunksFor (size);
    std::memcpy (scratch.data(), head->bytes + headerBytes, juce::jmin ((size_t) size, firstChunkData));
    for (size_t i = 1; i < chunks; ++i)
    {
        const auto from = firstChunkData + (i - 1) * sizeof (Chunk);
        std::memcpy (scratch.data() + from, inbox.peek (i).bytes, juce::jmin (sizeof (Chunk), (size_t) size - from));
    }
    return chunks;
}

//==============================================================================
bool MidiHandOver::isRelease (const juce::uint8* data, int size) noexcept
{
    return MidiRelease::of (data, size).kind != MidiRelease::none;
}

void MidiHandOver::owe (const juce::uint8* data, int size) noexcept
{
    const auto r = MidiRelease::of (data, size);
    switch (r.kind)
    {
        case MidiRelease::noteOff:
            owedNoteOffs[(size_t) (r.channel * 2 + r.note / 64)].fetch_or ((juce::uint64) 1 << (r.note % 64));
            break;
        case MidiRelease::sustainOff:  owedSustainOffs.fetch_or (1u << r.channel); break;
        case MidiRelease::allNotesOff: owedAllNotesOff.fetch_or (1u << r.channel); break;
        case MidiRelease::none:        break;
    }
}

KeptReleases MidiHandOver::takeOwed() noexcept
{
    KeptReleases taken;
    for (size_t word = 0; word < owedNoteOffs.size(); ++word)
        // Nearly always nothing is owed: a plain load first keeps this cheap.
        if (owedNoteOffs[word].load (std::memory_order_relaxed) != 0)
            taken.add (word, owedNoteOffs[word].exchange (0), 0, 0);
    const auto sustain = owedSustainOffs.load (std::memory_order_relaxed) != 0 ? owedSustainOffs.exchange (0) : 0u;
    const auto all = owedAllNotesOff.load (std::memory_order_relaxed) != 0 ? owedAllNotesOff.exchange (0) : 0u;
    taken.add (0, 0, sustain, all);
    return taken;
}

void MidiHandOver::putBack (const KeptReleases& owed) noexcept
{
    if (owed.isEmpty())
        return;
    for (size_t word = 0; word < owedNoteOffs.size(); ++word)
        if (const auto bits = owed.noteOffWord (word); bits != 0)
            owedNoteOffs[word].fetch_or (bits);
    if (owed.sustainOffBits() != 0)
        owedSustainOffs.fetch_or (owed.sustainOffBits());
    if (owed.allNotesOffBits() != 0)
        owedAllNotesOff.fetch_or (owed.allNotesOffBits());
}

//==============================================================================
void MidiHandOver::pull (juce::MidiBuffer& destination, int numSamples, double sampleRate, int maxBytes) noexcept
{
    if (numSamples <= 0 || sampleRate <= 0.0)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    const double samplesPerMs = sampleRate * 0.001;
    if (lastPullMs < 0.0)
        lastPullMs = now - numSamples / samplesPerMs;
    // Samples of real time since the last block: events are laid out over
    // the block as they arrived over that time, squeezed in if it was longer.
    const double elapsed = juce::jmax (1.0, (now - lastPullMs) * samplesPerMs);

    // Releases owed until now belong to events that writers had finished
    // with, so whatever those releases follow is in the queue already. They
    // are delivered only once this block has emptied the queue; a release
    // owed while the block is being read waits for the next one, or it could
    // overtake the note it ends, which is still queued.
    auto owed = takeOwed();

    int budget = maxBytes;
    int lastPosition = 0;
    bool drained = true;

    for (;;)
    {
        double arrivalMs = 0.0;
        juce::uint16 size = 0;
        const auto chunks = takeHead (arrivalMs, size);
        if (chunks == 0)
            break;
        if (now - arrivalMs > staleAfterMs && ! isRelease (scratch.data(), size))
        {
            inbox.pop (chunks);
            continue;
        }

        const int cost = bufferBytesPerEvent + size;
        if (cost > budget)
        {
            drained = false;
            break;
        }

        const double offset = (arrivalMs - lastPullMs) * samplesPerMs;
        const double at = elapsed <= numSamples ? offset + (numSamples - elapsed) : offset * numSamples / elapsed;
        // Never before an event that arrived earlier.
        const int position = juce::jmax (lastPosition, (int) juce::jlimit (0.0, numSamples - 1.0, at));

        destination.addEvent (scratch.data(), size, position);
        budget -= cost;
        lastPosition = position;
        inbox.pop (chunks);
    }
    lastPullMs = now;

    if (drained)
    {
        // Drained: the releases of what was lost come after everything that
        // was queued before them.
        overflowing.store (false, std::memory_order_release);
        owed.deliverInto (destination, numSamples - 1, (int) destination.data.size() + budget);
    }
    putBack (owed);
}

void MidiHandOver::discard() noexcept
{
    double arrivalMs = 0.0;
    juce::uint16 size = 0;
    while (const auto chunks = takeHead (arrivalMs, size))
    {
        if (size > 0)
            owe (scratch.data(), size);
        inbox.pop (chunks);
    }
    lastPullMs = -1.0;
}
} // namespace brenvik
