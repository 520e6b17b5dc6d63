// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/RenderPool.h"

#include <cerrno>
#include <chrono>
#include <semaphore.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace brenvik
{
namespace
{
std::atomic<RenderPool::LaneObserver> laneObserver { nullptr };
std::atomic<bool> alwaysShare { false };

// Lane times: a monotonic clock read through the vDSO, no system call.
inline juce::int64 now() noexcept
{
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile ("yield");
#endif
}
} // namespace

class RenderPool::Worker : public juce::Thread
{
public:
    Worker (RenderPool& p, int index)
        : juce::Thread ("Render " + juce::String (index)), pool (p), participant (index)
    {
        sem_init (&wake, 0, 0);
    }

    ~Worker() override
    {
        signalThreadShouldExit();
        sem_post (&wake);
        stopThread (2000);
        sem_destroy (&wake);
    }

    void start()
    {
        juce::Thread::RealtimeOptions options;
        options.priority = 8;
        // Without the right to real-time scheduling it still helps, at the
        // highest ordinary priority.
        if (! startRealtimeThread (options))
            startThread (juce::Thread::Priority::highest);
    }

    // Audio thread: see the pool's comment on waking.
    void post() noexcept { sem_post (&wake); }

    void run() override
    {
        while (! threadShouldExit())
        {
            while (sem_wait (&wake) != 0)
                if (errno != EINTR)
                    return;
            if (threadShouldExit())
                return;
            pool.takeLanes (participant);
        }
    }

private:
    RenderPool& pool;
    const int participant;
    sem_t wake;
};

RenderPool::RenderPool (int workers)
    : order (new int[(size_t) orderedLanes]),
      laneTicks (new juce::int64[(size_t) orderedLanes]),
      smoothTicks (new juce::int64[(size_t) orderedLanes]),
      workerLanes (new WorkerCount[(size_t) juce::jmax (1, workers)])
{
    for (int i = 0; i < orderedLanes; ++i)
    {
        order[(size_t) i] = i;
        laneTicks[(size_t) i] = 0;
        smoothTicks[(size_t) i] = 0;
    }
    for (int i = 0; i < workers; ++i)
    {
        threads.push_back (std::make_unique<Worker> (*this, i + 1));
        threads.back()->start();
    }
}

RenderPool::~RenderPool()
{
    threads.clear();
}

void RenderPool::setLaneObserver (LaneObserver observer) noexcept
{
    laneObserver.store (observer);
}

void RenderPool::setAlwaysShare (bool always) noexcept
{
    alwaysShare.store (always);
}

juce::int64 RenderPool::getLanesTakenByWorkers() const noexcept
{
    juce::int64 total = 0;
    for (int i = 0; i < getNumWorkers(); ++i)
        total += workerLanes[(size_t) i].lanes.load (std::memory_order_relaxed);
    return total;
}

bool RenderPool::takeLanes (int participant) noexcept
{
    bool any = false;
    auto seen = ticket.load (std::memory_order_acquire);
    auto started = now();
    for (;;)
    {
        const auto work = function.load (std::memory_order_acquire);
        auto* job = context.load (std::memory_order_acquire);
        const int count = laneCount.load (std::memory_order_acquire);
        const int place = (int) (seen & laneMask);
        if (work == nullptr || place >= count)
            return any;
        // Fails when another took the place or a new block began; `seen` is
        // then what the ticket holds now.
        if (! ticket.compare_exchange_weak (seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;

        const bool timed = count <= orderedLanes;
        const int lane = timed ? order[(size_t) place] : place;
        const auto observer = participant > 0 ? laneObserver.load (std::memory_order_relaxed) : nullptr;
        if (observer != nullptr)
            observer (true);
        work (job, lane, participant);
        if (observer != nullptr)
            observer (false);
        if (timed)
        {
            const auto ended = now();
            laneTicks[(size_t) lane] = ended - started;
            started = ended;
        }
        if (participant > 0)
        {
            auto& mine = workerLanes[(size_t) participant - 1].lanes;
            mine.store (mine.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        finished.fetch_add (1, std::memory_order_acq_rel);
        any = true;
        seen = ticket.load (std::memory_order_acquire);
    }
}

void RenderPool::orderLanes (int count) noexcept
{
    // Insertion sort: the order of the block before is nearly right, so
    // this is about one pass, and it never allocates.
    for (int i = 1; i < count; ++i)
    {
        const int lane = order[(size_t) i];
        const auto ticks = smoothTicks[(size_t) lane];
        int j = i;
        for (; j > 0 && smoothTicks[(size_t) order[(size_t) j - 1]] < ticks; --j)
            order[(size_t) j] = order[(size_t) j - 1];
        order[(size_t) j] = lane;
    }
}

void RenderPool::runAlone (LaneFunction work, void* job, int count) noexcept
{
    auto started = now();
    for (int lane = 0; lane < count; ++lane)
    {
        work (job, lane, 0);
        const auto ended = now();
        laneTicks[(size_t) lane] = ended - started;
        started = ended;
    }
}

void RenderPool::run (LaneFunction work, void* job, int count) noexcept
{
    if (threads.empty() || count <= 1 || (juce::uint64) count >= laneMask)
    {
        for (int lane = 0; lane < count; ++lane)
            work (job, lane, 0);
        return;
    }

    const bool timed = count <= orderedLanes;
    if (timed && (job != lastContext || count != lastCount))
    {
        // Another rendering: its lanes are other strips.
        for (int i = 0; i < count; ++i)
        {
            order[(size_t) i] = i;
            smoothTicks[(size_t) i] = 0;
        }
        lastContext = job;
        lastCount = count;
        lastWork = -1;
    }
    else if (timed)
    {
        orderLanes (count);
    }

    const int sharers = juce::jmin (getNumParticipants(), count);
    const auto saving = [sharers] (juce::int64 ticks) { return ticks - ticks / sharers; };
    const bool share = ! timed || lastWork < 0 || alwaysShare.load (std::memory_order_relaxed)
                       || ++blocksSinceShared >= probeEvery || saving (lastWork) > sharingPrice;

    juce::int64 wall = 0;
    if (share)
    {
        blocksSinceShared = 0;
        const auto t0 = now();

        // Every lane of the block before has been taken, but a worker may
        // still hold that block's ticket and read the new job's count:
        // closing the old ticket first makes its swap fail, and the release
        // stores below make any worker that sees the new job also see the
        // closed ticket.
        ticket.store (ticket.load (std::memory_order_relaxed) | laneMask, std::memory_order_release);
        finished.store (0, std::memory_order_relaxed);
        function.store (work, std::memory_order_release);
        context.store (job, std::memory_order_release);
        laneCount.store (count, std::memory_order_release);
        ++block;
        ticket.store ((block & (~juce::uint64 (0) >> laneBits)) << laneBits, std::memory_order_release);

        for (int i = 0; i < sharers - 1; ++i)
            threads[(size_t) i]->post();

        takeLanes (0);

        // Only lanes a worker has started are left: wait for them, spinning
        // a little, then yielding each time round, so a worker that shares
        // this core (or was put aside for another process) gets to finish.
        for (int spins = 0; finished.load (std::memory_order_acquire) < count; ++spins)
        {
            if (spins >= 64)
                std::this_thread::yield();
            else
                cpuRelax();
        }
        wall = now() - t0;
    }
    else
    {
        blocksAlone.fetch_add (1, std::memory_order_relaxed);
        runAlone (work, job, count);
    }

    if (! timed)
        return;

    // Every lane has finished (the acquire above, or this thread ran them),
    // so their times are here.
    juce::int64 total = 0;
    for (int lane = 0; lane < count; ++lane)
    {
        const auto ticks = laneTicks[(size_t) lane];
        total += ticks;
        auto& smooth = smoothTicks[(size_t) lane];
        smooth = lastWork < 0 ? ticks : smooth + (ticks - smooth) / 4;
    }
    lastWork = total;

    if (share)
    {
        // What this block paid for sharing: its time beyond its work split
        // evenly, counted up to twice what it could have saved, so a block
        // where a worker was put aside weighs like two blocks that gained
        // nothing (a big rack goes alone only after several in a row), while
        // blocks that never gain push the price clearly past the saving.
        const auto even = total - saving (total);
        const auto price = juce::jlimit ((juce::int64) 0, 2 * saving (total), wall - even);
        sharingPrice += (price - sharingPrice) / 4;
    }
}
} // namespace brenvik
