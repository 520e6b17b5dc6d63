// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include "graph/MidiInbox.h"
#include "graph/MidiReleases.h"

#include <array>
#include <atomic>
#include <vector>

namespace brenvik
{
// Carries MIDI from the input threads (devices, the on-screen keyboard) to
// the audio thread. The framework's collector takes a lock on the audio
// thread and throws away whatever waited longer than 32 blocks, so one
// stalled callback could swallow a note-off and leave a note hanging.
// Here the audio side never locks or allocates, and nothing is thrown away:
// what does not fit in a block waits for the next one, and if the queue
// itself is full the releases among the lost events (note-offs, sustain
// up, all notes off) are remembered and sent once the queue has drained.
class MidiHandOver : public juce::MidiInputCallback,
                     public juce::MidiKeyboardState::Listener
{
public:
    // Bytes of queue; an event takes one chunk of 24 bytes (time, size and up
    // to 14 bytes of message) and one more for every further 24 bytes.
    // An event still waiting after `staleAfterMs` (the audio device was
    // stopped) is not played late, unless it releases something.
    explicit MidiHandOver (size_t capacityBytes = 1 << 16, double staleAfterMs = 1000.0);

    // Any thread but the audio thread.
    void push (const juce::MidiMessage&);
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override { push (m); }
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;

    // Audio thread. Adds the waiting events to `destination`, spread over the
    // block by when they arrived, in the order they arrived, using at most
    // `maxBytes` of the buffer's storage (a MIDI buffer keeps 6 bytes beside
    // each event); the rest stays for the next block.
    void pull (juce::MidiBuffer& destination, int numSamples, double sampleRate, int maxBytes) noexcept;

    // Audio thread, while there is nothing to play into: drops what waits
    // but keeps its releases for the first block that plays.
    void discard() noexcept;

    // Events dropped because the queue was full (their releases were kept).
    int getDroppedCount() const noexcept { return dropped.load(); }

private:
    struct Chunk
    {
        juce::uint8 bytes[24];
    };
    static constexpr size_t headerBytes = sizeof (double) + sizeof (juce::uint16);
    static constexpr size_t firstChunkData = sizeof (Chunk) - headerBytes;
    static size_t chunksFor (size_t size) noexcept;

    // The event at the head of the queue, copied whole into scratch; its
    // size in chunks, or 0 when nothing is there yet.
    size_t takeHead (double& arrivalMs, juce::uint16& size) noexcept;
    static bool isRelease (const juce::uint8* data, int size) noexcept;
    void owe (const juce::uint8* data, int size) noexcept;
    // Owed releases taken out of the shared bits by the audio thread, and
    // what it could not deliver given back.
    KeptReleases takeOwed() noexcept;
    void putBack (const KeptReleases&) noexcept;

    MidiInbox<Chunk> inbox;                 // devices and the keyboard write at once; the audio thread reads
    std::vector<juce::uint8> scratch;       // audio thread: one event made contiguous

    // Set when an event found the queue full: from then on only releases are
    // kept, as bits, until the audio thread has drained the queue.
    std::atomic<bool> overflowing { false };
    std::array<std::atomic<juce::uint64>, KeptReleases::noteWords> owedNoteOffs {};   // 128 notes per channel
    std::atomic<juce::uint32> owedSustainOffs { 0 }, owedAllNotesOff { 0 };   // a bit per channel
    std::atomic<int> dropped { 0 };

    const double staleAfterMs;
    double lastPullMs = -1.0;   // audio thread only

    JUCE_DECLARE_NON_COPYABLE (MidiHandOver)
};
} // namespace brenvik
