// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace brenvik
{
// A few worker threads that help the audio thread through the independent
// parts of a block (the rack's strips before they meet in a sum). Made and
// stopped on the message thread, with the rendering that uses it.
//
// Hand-out (audio thread -> workers, lock-free). For each block the audio
// thread writes the job (function, context, how many lanes, and the order
// to take them in) and then one 64-bit word that holds a block number and
// the next place in that order. Anyone, the audio thread included, takes a
// place by moving that word one on with a compare-and-swap that expects the
// same block number it read the job under; a worker that read a job and then
// lost the race to a later block fails its swap and reads again, so it never
// runs a lane of one block with the job of another. A job is only rewritten
// after every lane of the block before it has been taken and finished, and
// after that block's word has been closed (its place set past any count), so
// a worker holding the old word cannot take a lane of the new job under it:
// a successful swap proves the job read before it was the one published for
// that block, and (acquire on the swap, release on the publishing store) that
// it sees the order written for it. Each finished lane stores its time and
// then adds one to `finished` (release); the audio thread reads it (acquire)
// before it sums or reads the times, so everything a worker wrote is visible
// to it.
//
// Waking: the audio thread posts each worker's POSIX semaphore once per
// block it hands out. sem_post never blocks and does not allocate; it makes
// a system call only when the worker sleeps on it. Workers sleep in sem_wait
// between blocks, so the pool costs nothing while no audio plays.
//
// Waiting: the audio thread takes lanes itself until none is left, then
// waits only for lanes a worker has already started: a spin that yields,
// never a lock. A worker that wakes late finds nothing left to take, so a
// worker put aside by the system delays a block by at most the lane it holds.
// Lanes are taken longest first (by their time in the blocks before), so the
// lanes still running when the audio thread runs out are the short ones.
//
// When sharing does not pay: waking a worker and moving a strip's state to
// another core has a price. The audio thread keeps, from the blocks it
// shared, how much longer a shared block took than its work split evenly
// would (averaged); when that price is at least what splitting the last
// block's work would save, the block is rendered on the audio thread alone,
// and every `probeEvery` blocks one is shared anyway so the price stays
// current. So a small rack is not made slower by the pool.
class RenderPool
{
public:
    // One lane of a block, on the thread given by `participant` (0: the
    // audio thread, 1..: the workers).
    using LaneFunction = void (*) (void* context, int lane, int participant) noexcept;

    // Starts `workers` threads (at real-time priority when the system allows).
    explicit RenderPool (int workers);
    ~RenderPool();

    int getNumWorkers() const noexcept { return (int) threads.size(); }
    // Threads that can render at once: the workers and the audio thread.
    int getNumParticipants() const noexcept { return getNumWorkers() + 1; }

    // Audio thread: runs every lane in [0, count) and returns when all have
    // finished. Never allocates, never takes a lock.
    void run (LaneFunction, void* context, int count) noexcept;

    // Test support: called around every lane a worker runs, on that worker
    // (true before, false after), so a checker can watch it as audio work.
    using LaneObserver = void (*) (bool entering) noexcept;
    static void setLaneObserver (LaneObserver) noexcept;

    // Test support: every pool hands out every block, however little work
    // it holds, so the workers are sure to take part.
    static void setAlwaysShare (bool) noexcept;
    struct ScopedAlwaysShare
    {
        ScopedAlwaysShare() noexcept { setAlwaysShare (true); }
        ~ScopedAlwaysShare() { setAlwaysShare (false); }
    };

    // Lanes the workers took, in total (the rest ran on the audio thread).
    juce::int64 getLanesTakenByWorkers() const noexcept;
    // Blocks the audio thread rendered alone because sharing would not pay.
    juce::int64 getBlocksRenderedAlone() const noexcept { return blocksAlone.load (std::memory_order_relaxed); }

    // Lanes beyond this many are taken in their own order, untimed, and the
    // block is always shared.
    static constexpr int orderedLanes = 1024;
    static constexpr int probeEvery = 32;

private:
    class Worker;

    // Takes and runs lanes until none is left. True when it ran any.
    bool takeLanes (int participant) noexcept;
    void runAlone (LaneFunction, void* context, int count) noexcept;
    // Audio thread, between blocks: puts the slowest lanes first.
    void orderLanes (int count) noexcept;

    static constexpr int laneBits = 24;
    static constexpr juce::uint64 laneMask = (juce::uint64 (1) << laneBits) - 1;

    // Each on a cache line of its own: the ticket is swapped and `finished`
    // added to once a lane by every thread, the job only read.
    alignas (64) std::atomic<juce::uint64> ticket { 0 };   // block number << laneBits | next place
    alignas (64) std::atomic<int> finished { 0 };
    alignas (64) std::atomic<LaneFunction> function { nullptr };
    std::atomic<void*> context { nullptr };
    std::atomic<int> laneCount { 0 };

    // Place -> lane, written by the audio thread before it publishes a block.
    std::unique_ptr<int[]> order;
    // Each lane's time in its last block, in high-resolution ticks, written
    // by the thread that ran it (see the hand-out).
    std::unique_ptr<juce::int64[]> laneTicks;

    // Audio thread only.
    std::unique_ptr<juce::int64[]> smoothTicks;   // lane times, averaged
    juce::uint64 block = 0;
    void* lastContext = nullptr;
    int lastCount = -1;
    juce::int64 lastWork = 0;        // the lanes' time in the last block
    juce::int64 sharingPrice = 0;    // averaged: shared block minus its work split evenly
    int blocksSinceShared = 0;

    std::atomic<juce::int64> blocksAlone { 0 };

    struct alignas (64) WorkerCount
    {
        std::atomic<juce::int64> lanes { 0 };
    };
    std::unique_ptr<WorkerCount[]> workerLanes;   // per worker, written by it alone

    std::vector<std::unique_ptr<Worker>> threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderPool)
};
} // namespace brenvik
