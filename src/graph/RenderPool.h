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
// thread writes the job (function, context, how many lanes) and then one
// 64-bit word that holds a block number and the next lane to take. Anyone,
// the audio thread included, takes a lane by moving that word one lane on
// with a compare-and-swap that expects the same block number it read the job
// under; a worker that read a job and then lost the race to a later block
// fails its swap and reads again, so it never runs a lane of one block with
// the job of another. A job is only rewritten after every lane of the block
// before it has been taken and finished, and after that block's word has
// been closed (its lane set past any count), so a worker holding the old word
// cannot take a lane of the new job under it: a successful swap proves the
// job read before it was the one published for that block. Each finished
// lane adds one to `finished` (release); the audio thread reads it (acquire)
// before it sums, so everything a worker wrote is visible to it.
//
// Waking: the audio thread posts each worker's POSIX semaphore once per
// block. sem_post never blocks and does not allocate; it makes a system call
// only when the worker sleeps on it. Workers sleep in sem_wait between
// blocks, so the pool costs nothing while no audio plays.
//
// Waiting: the audio thread takes lanes itself until none is left, then
// waits only for lanes a worker has already started: a spin that yields,
// never a lock. A worker that wakes late finds nothing left to take. The
// wait is bounded by the longest lane a worker is still running.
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

    // Lanes the workers took, in total (the rest ran on the audio thread).
    juce::int64 getLanesTakenByWorkers() const noexcept { return workerLanes.load (std::memory_order_relaxed); }

private:
    class Worker;

    // Takes and runs lanes until none is left. True when it ran any.
    bool takeLanes (int participant) noexcept;

    static constexpr int laneBits = 24;
    static constexpr juce::uint64 laneMask = (juce::uint64 (1) << laneBits) - 1;

    std::atomic<juce::uint64> ticket { 0 };   // block number << laneBits | next lane
    std::atomic<LaneFunction> function { nullptr };
    std::atomic<void*> context { nullptr };
    std::atomic<int> laneCount { 0 };
    std::atomic<int> finished { 0 };
    std::atomic<juce::int64> workerLanes { 0 };
    juce::uint64 block = 0;   // audio thread only

    std::vector<std::unique_ptr<Worker>> threads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderPool)
};
} // namespace brenvik
