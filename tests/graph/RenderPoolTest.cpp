// SPDX-License-Identifier: GPL-3.0-or-later
// The render pool with its real worker threads: every lane of every block
// runs exactly once, with the job of its own block, and all it wrote is
// there when run() returns.
#include <gtest/gtest.h>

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
