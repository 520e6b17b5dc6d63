// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/MidiHandOver.h"

#include <cstring>

namespace brenvik
{
namespace
{
// What a MIDI buffer stores beside each event: its position and its size.
constexpr int bufferBytesPerEvent = (int) (sizeof (juce::int32) + sizeof (juce::uint16));
constexpr size_t largestEvent = 0xffff;

size_t roundUpToPowerOfTwo (size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

MidiHandOver::MidiHandOver (size_t capacityBytes, double staleAfter)
    : ring (roundUpToPowerOfTwo (juce::jmax ((size_t) 256, capacityBytes))),
      scratch (juce::jmin (ring.size(), largestEvent)),
      mask (ring.size() - 1),
      staleAfterMs (staleAfter)
{
}

//==============================================================================
void MidiHandOver::push (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (data == nullptr || size <= 0)
        return;

    const std::lock_guard<std::mutex> lock (writers);
    if (overflowing.load (std::memory_order_acquire) || (size_t) size > scratch.size()
        || ! write (data, (size_t) size, juce::Time::getMillisecondCounterHiRes()))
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

bool MidiHandOver::write (const juce::uint8* data, size_t size, double arrivalMs)
{
    const size_t needed = headerBytes + size;
    const auto w = writePosition.load (std::memory_order_relaxed);
    const auto r = readPosition.load (std::memory_order_acquire);
    if (ring.size() - (w - r) < needed)
        return false;

    const auto size16 = (juce::uint16) size;
    copyIn (w, &arrivalMs, sizeof (arrivalMs));
    copyIn (w + sizeof (arrivalMs), &size16, sizeof (size16));
    copyIn (w + headerBytes, data, size);
    writePosition.store (w + needed, std::memory_order_release);
    return true;
}

void MidiHandOver::copyIn (size_t position, const void* from, size_t size) noexcept
{
    const auto start = position & mask;
    const auto first = juce::jmin (size, ring.size() - start);
    std::memcpy (ring.data() + start, from, first);
    std::memcpy (ring.data(), static_cast<const juce::uint8*> (from) + first, size - first);
}

void MidiHandOver::copyOut (size_t position, void* into, size_t size) const noexcept
{
    const auto start = position & mask;
    const auto first = juce::jmin (size, ring.size() - start);
    std::memcpy (into, ring.data() + start, first);
    std::memcpy (static_cast<juce::uint8*> (into) + first, ring.data(), size - first);
}

//==============================================================================
bool MidiHandOver::isRelease (const juce::uint8* data, int size) noexcept
{
    const int type = data[0] & 0xf0;
    if ((type == 0x80 && size >= 2) || (type == 0x90 && size >= 3 && data[2] == 0))
        return true;
    return type == 0xb0 && size >= 3 && ((data[1] == 64 && data[2] < 64) || data[1] == 120 || data[1] == 123);
}

void MidiHandOver::owe (const juce::uint8* data, int size) noexcept
{
    const int type = data[0] & 0xf0;
    const int channel = data[0] & 0x0f;
    const bool noteOff = (type == 0x80 && size >= 2) || (type == 0x90 && size >= 3 && data[2] == 0);
    if (noteOff)
    {
        const int note = data[1] & 0x7f;
        owedNoteOffs[(size_t) (channel * 2 + note / 64)].fetch_or ((juce::uint64) 1 << (note % 64));
    }
    else if (type == 0xb0 && size >= 3)
    {
        if (data[1] == 64 && data[2] < 64)
            owedSustainOffs.fetch_or (1u << channel);
        else if (data[1] == 120 || data[1] == 123)
            owedAllNotesOff.fetch_or (1u << channel);
    }
}

void MidiHandOver::deliverOwed (juce::MidiBuffer& destination, int position, int& budget) noexcept
{
    constexpr int cost = bufferBytesPerEvent + 3;

    for (int word = 0; word < (int) owedNoteOffs.size(); ++word)
    {
        // Nearly always nothing is owed: a plain load first keeps this cheap.
        if (owedNoteOffs[(size_t) word].load (std::memory_order_relaxed) == 0)
            continue;
        auto bits = owedNoteOffs[(size_t) word].exchange (0);
        for (int bit = 0; bit < 64 && bits != 0; ++bit)
        {
            const auto one = (juce::uint64) 1 << bit;
            if ((bits & one) == 0)
                continue;
            if (budget < cost)
            {
                owedNoteOffs[(size_t) word].fetch_or (bits);   // the next block
                return;
            }
            const int channel = word / 2 + 1;
            const int note = (word % 2) * 64 + bit;
            destination.addEvent (juce::MidiMessage::noteOff (channel, note), position);
            budget -= cost;
            bits &= ~one;
        }
    }

    auto deliverPerChannel = [&] (std::atomic<juce::uint32>& owed, int controller)
    {
        if (owed.load (std::memory_order_relaxed) == 0)
            return;
        auto bits = owed.exchange (0);
        for (int channel = 0; channel < 16 && bits != 0; ++channel)
        {
            if ((bits & (1u << channel)) == 0)
                continue;
            if (budget < cost)
            {
                owed.fetch_or (bits);
                return;
            }
            destination.addEvent (juce::MidiMessage::controllerEvent (channel + 1, controller, 0), position);
            budget -= cost;
            bits &= ~(1u << channel);
        }
    };
    deliverPerChannel (owedSustainOffs, 64);
    deliverPerChannel (owedAllNotesOff, 123);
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

    int budget = maxBytes;
    auto r = readPosition.load (std::memory_order_relaxed);
    const auto w = writePosition.load (std::memory_order_acquire);
    int lastPosition = 0;

    while (w - r >= headerBytes)
    {
        double arrivalMs = 0.0;
        juce::uint16 size = 0;
        copyOut (r, &arrivalMs, sizeof (arrivalMs));
        copyOut (r + sizeof (arrivalMs), &size, sizeof (size));
        copyOut (r + headerBytes, scratch.data(), size);
        if (now - arrivalMs > staleAfterMs && ! isRelease (scratch.data(), size))
        {
            r += headerBytes + size;
            continue;
        }

        const int cost = bufferBytesPerEvent + size;
        if (cost > budget)
            break;

        const double offset = (arrivalMs - lastPullMs) * samplesPerMs;
        const double at = elapsed <= numSamples ? offset + (numSamples - elapsed) : offset * numSamples / elapsed;
        // Never before an event that arrived earlier.
        const int position = juce::jmax (lastPosition, (int) juce::jlimit (0.0, numSamples - 1.0, at));

        destination.addEvent (scratch.data(), size, position);
        budget -= cost;
        lastPosition = position;
        r += headerBytes + size;
    }
    readPosition.store (r, std::memory_order_release);
    lastPullMs = now;

    if (r == w)
    {
        // Drained: the releases of what was lost come after everything that
        // was queued before them.
        overflowing.store (false, std::memory_order_release);
        deliverOwed (destination, numSamples - 1, budget);
    }
}

void MidiHandOver::discard() noexcept
{
    auto r = readPosition.load (std::memory_order_relaxed);
    const auto w = writePosition.load (std::memory_order_acquire);
    while (w - r >= headerBytes)
    {
        juce::uint16 size = 0;
        copyOut (r + sizeof (double), &size, sizeof (size));
        copyOut (r + headerBytes, scratch.data(), size);
        if (size > 0)
            owe (scratch.data(), size);
        r += headerBytes + size;
    }
    readPosition.store (r, std::memory_order_release);
    lastPullMs = -1.0;
}
} // namespace brenvik
