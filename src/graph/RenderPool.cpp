// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/RenderPool.h"

#include <cerrno>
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
{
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

bool RenderPool::takeLanes (int participant) noexcept
{
    bool any = false;
    auto seen = ticket.load (std::memory_order_acquire);
    for (;;)
    {
        const auto work = function.load (std::memory_order_acquire);
        auto* job = context.load (std::memory_order_acquire);
        const int count = laneCount.load (std::memory_order_acquire);
        const int lane = (int) (seen & laneMask);
        if (work == nullptr || lane >= count)
            return any;
        // Fails when another took the lane or a new block began; `seen` is
        // then what the ticket holds now.
        if (! ticket.compare_exchange_weak (seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;

        const auto observer = participant > 0 ? laneObserver.load (std::memory_order_relaxed) : nullptr;
        if (observer != nullptr)
            observer (true);
        work (job, lane, participant);
        if (observer != nullptr)
            observer (false);
        if (participant > 0)
            workerLanes.fetch_add (1, std::memory_order_relaxed);
        finished.fetch_add (1, std::memory_order_acq_rel);
        any = true;
        seen = ticket.load (std::memory_order_acquire);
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

    // Every lane of the block before has been taken, but a worker may still
    // hold that block's ticket and read the new job's count: closing the old
    // ticket first makes its swap fail, and the release stores below make
    // any worker that sees the new job also see the closed ticket.
    ticket.store (ticket.load (std::memory_order_relaxed) | laneMask, std::memory_order_release);
    finished.store (0, std::memory_order_relaxed);
    function.store (work, std::memory_order_release);
    context.store (job, std::memory_order_release);
    laneCount.store (count, std::memory_order_release);
    ++block;
    ticket.store ((block & (~juce::uint64 (0) >> laneBits)) << laneBits, std::memory_order_release);

    for (auto& w : threads)
        w->post();

    takeLanes (0);

    // Only lanes a worker has started are left: wait for them, spinning a
    // little, then yielding each time round, so a worker that shares this
    // core (or was put aside for another process) gets to finish.
    for (int spins = 0; finished.load (std::memory_order_acquire) < count; ++spins)
    {
        if (spins >= 64)
            std::this_thread::yield();
        else
            cpuRelax();
    }
}
} // namespace brenvik
