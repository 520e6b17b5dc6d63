// SPDX-License-Identifier: GPL-3.0-or-later
// The render pool with its real worker threads: every lane of every block
// runs exactly once, with the job of its own block, and all it wrote is
// there when run() returns; a worker stuck in a lane holds up no other lane;
// blocks too small to share stay on the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "graph/RenderPool.h"

using brenvik::RenderPool;

namespace
{
struct Job
{
    int block = 0;
    std::vector<int> written;    // plain ints: a lane whose work is not seen by the caller shows here
    std::vector<int> runs;

    static void lane (void* context, int index, int) noexcept
    {
        auto& job = *static_cast<Job*> (context);
        // Uneven lanes, so a worker is still busy when the caller runs out.
        volatile int spin = 0;
        for (int k = 0; k < (index % 5) * 200; ++k)
            spin = spin + k;
        ++job.runs[(size_t) index];
        job.written[(size_t) index] = job.block;
    }
};
} // namespace

TEST (RenderPool, EveryLaneRunsOncePerBlockAndTheCallerSeesWhatItWrote)
{
    for (const int workers : { 1, 3 })
    {
        SCOPED_TRACE (juce::String (workers) + " workers");
        const RenderPool::ScopedAlwaysShare share;
        RenderPool pool (workers);
        // Two jobs used in turn, as renderings replaced between blocks are.
        Job jobs[2];
        for (auto& j : jobs)
        {
            j.written.assign (64, -1);
            j.runs.assign (64, 0);
        }

        juce::Random random (5);
        int expectedRuns[2][64] = {};
        for (int block = 1; block <= 20000; ++block)
        {
            auto& job = jobs[block % 2];
            const int count = 1 + random.nextInt (64);
            job.block = block;
            pool.run (&Job::lane, &job, count);
            for (int i = 0; i < count; ++i)
            {
                ++expectedRuns[block % 2][i];
                ASSERT_EQ (job.written[(size_t) i], block) << "lane " << i << " of block " << block;
            }
            // Sleep now and then, so the workers park and are woken again.
            if (block % 1000 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ (jobs[j].runs[(size_t) i], expectedRuns[j][i]) << "lane " << i;
        EXPECT_GT (pool.getLanesTakenByWorkers(), 0) << "the workers never helped";
    }
}

namespace
{
// Lanes of about the same work on every thread, except that the first lane
// a worker takes in a block sleeps, as a worker the system put aside would.
struct StuckWorkerJob
{
    int block = 0;
    int sleepMs = 0;
    std::vector<int> written;
    std::atomic<int> onWorkers { 0 }, onCaller { 0 };

    static void lane (void* context, int index, int participant) noexcept
    {
        auto& job = *static_cast<StuckWorkerJob*> (context);
        if (participant > 0 && job.onWorkers.fetch_add (1) == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (job.sleepMs));
        if (participant == 0)
            job.onCaller.fetch_add (1);
        volatile int spin = 0;
        for (int k = 0; k < 20000; ++k)
            spin = spin + k;
        job.written[(size_t) index] = job.block;
    }
};
} // namespace

// The caller never waits for a lane nobody has started: while the only
// worker sleeps in the lane it took, the caller renders every other lane,
// and the block still ends with the sleeping lane's work in it.
TEST (RenderPool, AWorkerStuckInALaneDelaysOnlyThatLane)
{
    const RenderPool::ScopedAlwaysShare share;
    RenderPool pool (1);
    StuckWorkerJob job;
    constexpr int lanes = 64;
    job.written.assign (lanes, -1);
    job.sleepMs = 150;

    int stuckBlocks = 0;
    for (int block = 1; block <= 200 && stuckBlocks < 4; ++block)
    {
        SCOPED_TRACE ("block " + juce::String (block));
        job.block = block;
        job.onWorkers = 0;
        job.onCaller = 0;
        pool.run (&StuckWorkerJob::lane, &job, lanes);
        for (int i = 0; i < lanes; ++i)
            ASSERT_EQ (job.written[(size_t) i], block) << "lane " << i;
        if (job.onWorkers.load() == 0)
            continue;   // the worker woke after the caller had taken everything
        ++stuckBlocks;
        EXPECT_EQ (job.onWorkers.load(), 1) << "the stuck worker took a second lane: the caller waited for it";
        EXPECT_EQ (job.onCaller.load(), lanes - 1);
    }
    EXPECT_GT (stuckBlocks, 0) << "the worker never took a lane: nothing was shown";
}

// Lanes far shorter than waking a worker: after the first blocks the caller
// renders them alone, sharing only the blocks that keep the price current,
// and every lane still runs once per block. With the test switch on, every
// block is shared.
TEST (RenderPool, BlocksTooSmallToShareStayOnTheCaller)
{
    Job job;
    job.written.assign (4, -1);
    job.runs.assign (4, 0);
    constexpr int blocks = 2000;
    for (const bool always : { false, true })
    {
        SCOPED_TRACE (always ? "always shared" : "shared when it pays");
        RenderPool::setAlwaysShare (always);
        RenderPool pool (1);
        for (int block = 1; block <= blocks; ++block)
        {
            job.block = block;
            pool.run (&Job::lane, &job, 2);
            ASSERT_EQ (job.written[0], block);
            ASSERT_EQ (job.written[1], block);
        }
        if (always)
            EXPECT_EQ (pool.getBlocksRenderedAlone(), 0);
        else
            EXPECT_GT (pool.getBlocksRenderedAlone(), blocks * 3 / 4);
        EXPECT_LE (pool.getBlocksRenderedAlone(), blocks - blocks / RenderPool::probeEvery);
    }
    RenderPool::setAlwaysShare (false);
}
