// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace brenvik
{
// How MIDI enters the program from the device threads: every MIDI input
// callback (the rack's, MIDI learn's, the show's, the device monitor's)
// writes what it got into one of these, and one reader (the audio thread,
// or the message thread) takes it out. Several devices may call at once,
// each on its own thread, and a MIDI callback may neither wait nor lock.
//
// A bounded queue of slots, each with a sequence number (the well-known
// design by D. Vyukov). A writer claims a run of consecutive positions with
// one compare-exchange on the write position, after seeing that every slot
// of the run is free for this lap; nobody else can claim them after that
// exchange, and the reader frees slots only in order, so the run stays
// free. It fills the slots, publishes the later ones first and the first
// one last, each with a release store of its sequence. The reader takes
// the first slot only once its sequence says published (acquire), which
// makes the whole run visible. A writer that loses the exchange to another
// writer tries again with the new position: no one ever waits for anyone.
// A writer that claimed and has not yet published holds the reader back at
// its slot; the reader simply finds nothing there yet, and comes back.
//
// Full is a refusal, never a wait: the writer decides what to keep.
template <typename Item>
class MidiInbox
{
    static_assert (std::is_trivially_copyable_v<Item>, "items are copied between threads as bytes");

public:
    explicit MidiInbox (size_t minimumCapacity)
    {
        size_t n = 2;
        while (n < minimumCapacity)
            n <<= 1;
        capacity = n;
        mask = n - 1;
        slots = std::make_unique<Slot[]> (n);
        for (size_t i = 0; i < n; ++i)
            slots[i].sequence.store (i, std::memory_order_relaxed);
    }

    size_t getCapacity() const noexcept { return capacity; }

    // Any number of writer threads. All `count` items or none; false when
    // there is no room for them. `fill (index, item)` writes each claimed
    // item in place.
    template <typename Fill>
    bool pushWith (size_t count, Fill&& fill) noexcept
    {
        if (count == 0 || count > capacity)
            return false;

        auto position = writePosition.load (std::memory_order_relaxed);
        for (;;)
        {
            bool moved = false;
            for (size_t i = 0; i < count; ++i)
            {
                const auto sequence = slots[(position + i) & mask].sequence.load (std::memory_order_acquire);
                const auto lag = (std::ptrdiff_t) (sequence - (position + i));
                if (lag < 0)
                    return false;            // still holds the reader's previous lap: full
                if (lag > 0)
                {
                    moved = true;            // another writer took it: start again further on
                    break;
                }
            }
            if (moved)
            {
                position = writePosition.load (std::memory_order_relaxed);
                continue;
            }
            if (writePosition.compare_exchange_weak (position, position + count, std::memory_order_relaxed))
                break;
        }

        for (size_t i = 0; i < count; ++i)
            fill (i, slots[(position + i) & mask].item);
        for (size_t i = count; i-- > 0;)
            slots[(position + i) & mask].sequence.store (position + i + 1, std::memory_order_release);
        return true;
    }

    bool push (const Item& item) noexcept
    {
        return pushWith (1, [&item] (size_t, Item& into) noexcept { into = item; });
    }

    // The one reader. The first waiting item, or null when nothing is
    // published at the head yet.
    const Item* front() const noexcept
    {
        const auto& slot = slots[readPosition & mask];
        return slot.sequence.load (std::memory_order_acquire) == readPosition + 1 ? &slot.item : nullptr;
    }

    // The reader, after front() gave the first item of a run its writer
    // pushed together: the item `offset` places after it in that run.
    const Item& peek (size_t offset) const noexcept { return slots[(readPosition + offset) & mask].item; }

    // The reader: frees `count` items from the head for the writers' next lap.
    void pop (size_t count = 1) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            slots[(readPosition + i) & mask].sequence.store (readPosition + i + capacity, std::memory_order_release);
        readPosition += count;
    }

    // The reader: takes the first item when there is one.
    bool pop (Item& into) noexcept
    {
        if (auto* item = front())
        {
            into = *item;
            pop (1);
            return true;
        }
        return false;
    }

private:
    struct Slot
    {
        std::atomic<size_t> sequence { 0 };
        Item item {};
    };

    std::unique_ptr<Slot[]> slots;
    size_t capacity = 0, mask = 0;
    alignas (64) std::atomic<size_t> writePosition { 0 };
    alignas (64) size_t readPosition = 0;   // the reader's alone
};
} // namespace brenvik
