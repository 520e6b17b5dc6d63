// SPDX-License-Identifier: GPL-3.0-or-later
// Strips rendered on every core against the audio thread alone: wall time per
// block of two copies of the same rack, one per way, taken block by block in
// one loop so both see the same load on a shared machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <tuple>
#include <map>
#include <memory>

#include "BenchSupport.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"

namespace
{
constexpr float pluginLoad = 0.02f;

struct ThreadedRack
{
    ThreadedRack (int strips, int blockSize, int threads)
        : fixture ({ 2, 4, 48000.0, blockSize }),
          big (fixture.rack, strips, pluginLoad)
    {
        fixture.rack.useSettings (&settings);
        fixture.rack.setRenderThreads (threads);
        fixture.noteOn (60);
        fixture.devices.device().renderBlocks (50);
    }

    juce::PropertySet settings;
    brenvik::test::RackFixture fixture;
    brenvik::test::BigRack big;
};

// Built once per shape: the library calls each function several times.
ThreadedRack& rackOf (int strips, int blockSize, int threads)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<ThreadedRack>> racks;
    if (racks.empty())
        brenvik::bench::atShutdown ([] { racks.clear(); });
    auto& rack = racks[{ strips, blockSize, threads }];
    if (rack == nullptr)
        rack = std::make_unique<ThreadedRack> (strips, blockSize, threads);
    return *rack;
}

// Args: strips, block size. Counters: microseconds per block each way, and
// how many times faster the pool is (one_us / pool_us).
void BM_RenderThreads (benchmark::State& state)
{
    const int strips = (int) state.range (0), blockSize = (int) state.range (1);
    auto& one = rackOf (strips, blockSize, 1);
    auto& pool = rackOf (strips, blockSize, 0);
    auto& oneDevice = one.fixture.devices.device();
    auto& poolDevice = pool.fixture.devices.device();
    using Clock = std::chrono::steady_clock;

    double inOne = 0.0, inPool = 0.0;
    const auto workerLanesBefore = pool.fixture.rack.getRackGraph().getLanesRenderedByWorkers();
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        oneDevice.renderBlocks (1);
        const auto t1 = Clock::now();
        poolDevice.renderBlocks (1);
        const auto t2 = Clock::now();
        inOne += std::chrono::duration<double, std::micro> (t1 - t0).count();
        inPool += std::chrono::duration<double, std::micro> (t2 - t1).count();
    }
    const double blocks = (double) state.iterations();
    state.counters["one_us"] = inOne / blocks;
    state.counters["pool_us"] = inPool / blocks;
    state.counters["speedup"] = inOne / juce::jmax (1.0e-9, inPool);
    state.counters["threads"] = (double) pool.fixture.rack.getRackGraph().getRenderThreads();
    state.counters["lanes"] = (double) pool.fixture.rack.getRackGraph().getLaneCount();
    // Lanes a worker took per block: near 0 where the pool found sharing does not pay.
    state.counters["worker_lanes"] = (double) (pool.fixture.rack.getRackGraph().getLanesRenderedByWorkers() - workerLanesBefore) / blocks;
}
} // namespace

BENCHMARK (BM_RenderThreads)
    ->Args ({ 8, 32 })->Args ({ 16, 32 })->Args ({ 64, 32 })
    ->Args ({ 8, 64 })->Args ({ 16, 64 })->Args ({ 64, 64 })
    ->Args ({ 8, 256 })->Args ({ 16, 256 })->Args ({ 64, 256 })
    ->Unit (benchmark::kMicrosecond);
