// SPDX-License-Identifier: GPL-3.0-or-later
// What the renderer's always-on timing costs: two clock reads and one
// relaxed load and store per hosted plug-in per block (see RackGraph::NodeCost),
// plus two clock reads per block for the late-block count.
#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <atomic>

static void BM_TimedPluginCall (benchmark::State& state)
{
    std::atomic<juce::int64> total { 0 };
    for (auto _ : state)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        benchmark::ClobberMemory();
        const auto spent = juce::Time::getHighResolutionTicks() - start;
        total.store (total.load (std::memory_order_relaxed) + spent, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize (total.load());
}
BENCHMARK (BM_TimedPluginCall)->Unit (benchmark::kNanosecond);

// What the watchdog's markers cost: a relaxed store of the node before and
// after each hosted plug-in's processing, and a load and store of the block
// beat at each end of a block (see RackGraph::getBlockBeat).
static void BM_WatchdogMarkers (benchmark::State& state)
{
    std::atomic<juce::uint32> node { 0 }, beat { 0 };
    juce::uint32 id = 1;
    for (auto _ : state)
    {
        beat.store (beat.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        node.store (++id, std::memory_order_relaxed);
        benchmark::ClobberMemory();
        node.store (0, std::memory_order_relaxed);
        beat.store (beat.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    benchmark::DoNotOptimize (beat.load());
}
BENCHMARK (BM_WatchdogMarkers)->Unit (benchmark::kNanosecond);
