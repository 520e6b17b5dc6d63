// SPDX-License-Identifier: GPL-3.0-or-later
// What the host adds on top of its plug-ins' own work, what a suspended strip
// still costs, and what a rewire costs.
#include <benchmark/benchmark.h>

#include <map>
#include <time.h>

#include "BenchSupport.h"
#include "graph/RackGraph.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"

using brenvik::RackEngine;
using brenvik::StripKind;

namespace
{
constexpr int blockSize = 64;
constexpr float pluginLoad = 0.02f;

// N strips of an instrument and three effects, all playing a note. Rendered
// on the audio thread alone: these figures are per core (the thread's CPU
// clock would not see the workers); ParallelBench.cpp measures the pool.
struct BenchRack
{
    explicit BenchRack (int strips, const brenvik::test::BigRack::Kit& kit = brenvik::test::BigRack::ownKit())
        : fixture ({ 2, 4, 48000.0, blockSize }),
          big (fixture.rack, strips, pluginLoad, kit)
    {
        fixture.rack.useSettings (&settings);
        fixture.rack.setRenderThreads (1);
        fixture.noteOn (60);
        fixture.devices.device().renderBlocks (50);
    }

    // Strips from `first` on switch off without tails and are suspended.
    void suspendFrom (size_t first)
    {
        for (size_t i = first; i < big.ids.size(); ++i)
        {
            fixture.rack.setStripTails (big.ids[i], false);
            fixture.rack.setStripActive (big.ids[i], false);
        }
        fixture.devices.device().renderBlocks (4);
        for (size_t i = first; i < big.ids.size(); ++i)
            fixture.rack.tick (fixture.strip (big.ids[i]).phaseStartMs + RackEngine::suspendDelayMs);
        fixture.devices.device().renderBlocks (50);
    }

    juce::PropertySet settings;   // outlives the rack, which reads it
    brenvik::test::RackFixture fixture;
    brenvik::test::BigRack big;
};

// Racks are built once per size: the benchmark library calls each function
// several times while it settles on an iteration count.
BenchRack& rackOf (int strips)
{
    static std::map<int, std::unique_ptr<BenchRack>> racks;
    if (racks.empty())
        brenvik::bench::atShutdown ([] { racks.clear(); });
    auto& rack = racks[strips];
    if (rack == nullptr)
        rack = std::make_unique<BenchRack> (strips);
    return *rack;
}

// The same rack filled with plug-ins made with other frameworks.
BenchRack& frameworkRackOf (int strips)
{
    static std::map<int, std::unique_ptr<BenchRack>> racks;
    if (racks.empty())
        brenvik::bench::atShutdown ([] { racks.clear(); });
    auto& rack = racks[strips];
    if (rack == nullptr)
        rack = std::make_unique<BenchRack> (strips, brenvik::test::BigRack::frameworkKit());
    return *rack;
}

std::vector<juce::AudioPlayHead*> playHeadsOf (const std::vector<juce::AudioPluginInstance*>& plugins)
{
    std::vector<juce::AudioPlayHead*> heads;
    for (auto* p : plugins)
        heads.push_back (p->getPlayHead());
    return heads;
}

void givePlayHeads (const std::vector<juce::AudioPluginInstance*>& plugins, const std::vector<juce::AudioPlayHead*>& heads)
{
    for (size_t i = 0; i < plugins.size(); ++i)
        plugins[i]->setPlayHead (heads[i]);
}

void BM_RackBlock (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    auto& device = bench.fixture.devices.device();
    for (auto _ : state)
        device.renderBlocks (1);
    state.counters["strips"] = (double) state.range (0);
    state.counters["plugins"] = (double) bench.big.plugins.size();
}

// The same plug-in instances called directly, one after another.
void BM_PluginsAlone (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Outside the graph there is no play head to ask; the rack's comes back
    // afterwards, since the rack gives it only when it changes.
    const auto heads = playHeadsOf (bench.big.plugins);
    for (auto* p : bench.big.plugins)
        p->setPlayHead (nullptr);
    for (auto _ : state)
        for (auto* p : bench.big.plugins)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
        }
    givePlayHeads (bench.big.plugins, heads);
    state.counters["strips"] = (double) state.range (0);
}

// 60 of 64 strips switched off and suspended, against a rack of the 4 that
// stay on and a rack with no strips of its own: what each suspended strip
// still costs, next to what each active one costs.
BenchRack& suspendedRack()
{
    static std::unique_ptr<BenchRack> rack;
    if (rack == nullptr)
    {
        rack = std::make_unique<BenchRack> (64);
        rack->suspendFrom (4);
        brenvik::bench::atShutdown ([] { rack.reset(); });
    }
    return *rack;
}

brenvik::test::RackFixture& emptyRack()
{
    static std::unique_ptr<brenvik::test::RackFixture> fixture;
    if (fixture == nullptr)
    {
        fixture = std::make_unique<brenvik::test::RackFixture> (brenvik::test::OfflineAudioIODevice::Setup { 2, 4, 48000.0, blockSize });
        fixture->devices.device().renderBlocks (10);
        brenvik::bench::atShutdown ([] { fixture.reset(); });
    }
    return *fixture;
}

double threadCpuNanoseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1e9 + (double) t.tv_nsec;
}

void BM_SixtyOfSixtyFourSuspended (benchmark::State& state)
{
    auto& rack = suspendedRack();
    for (auto _ : state)
        rack.fixture.devices.device().renderBlocks (1);
}

// The three racks above in one loop, block by block, on the thread's CPU
// clock, so the ratio of a suspended strip to an active one is taken under
// the same conditions.
void BM_SuspendedAgainstActive (benchmark::State& state)
{
    auto& suspended = suspendedRack().fixture.devices.device();
    auto& active = rackOf (4).fixture.devices.device();
    auto& none = emptyRack().devices.device();

    double inSuspended = 0.0, inActive = 0.0, inNone = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadCpuNanoseconds();
        suspended.renderBlocks (1);
        const double t1 = threadCpuNanoseconds();
        active.renderBlocks (1);
        const double t2 = threadCpuNanoseconds();
        none.renderBlocks (1);
        const double t3 = threadCpuNanoseconds();
        inSuspended += t1 - t0;
        inActive += t2 - t1;
        inNone += t3 - t2;
    }
    const double blocks = (double) state.iterations() * 1000.0;
    const double perSuspended = (inSuspended - inActive) / blocks / 60.0;
    const double perActive = (inActive - inNone) / blocks / 4.0;
    state.counters["suspended_strip_us"] = perSuspended;
    state.counters["active_strip_us"] = perActive;
    state.counters["suspended_pct"] = 100.0 * perSuspended / juce::jmax (1.0e-9, perActive);
}

void BM_FourActiveStripsAlone (benchmark::State& state)
{
    auto& bench = rackOf (4);
    for (auto _ : state)
        bench.fixture.devices.device().renderBlocks (1);
}

void BM_NoStrips (benchmark::State& state)
{
    brenvik::test::RackFixture fixture ({ 2, 4, 48000.0, blockSize });
    fixture.devices.device().renderBlocks (10);
    for (auto _ : state)
        fixture.devices.device().renderBlocks (1);
}

// Both of the above in one loop, block by block, timed with the thread's CPU
// clock: on a shared machine the two figures then see the same conditions.
void measureHostOverhead (benchmark::State& state, BenchRack& bench)
{
    if (! bench.big.complete)
    {
        state.SkipWithError ("the rack's plug-ins did not all load");
        return;
    }
    auto& device = bench.fixture.devices.device();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // Alone, a plug-in has no play head to ask; in the rack it gets the
    // rack's back, outside the timed parts, since the rack gives it only
    // when it changes.
    const auto heads = playHeadsOf (bench.big.plugins);
    double inRack = 0.0, alone = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadCpuNanoseconds();
        device.renderBlocks (1);
        const double t1 = threadCpuNanoseconds();
        for (auto* p : bench.big.plugins)
        {
            p->setPlayHead (nullptr);
            buffer.clear();
            p->processBlock (buffer, midi);
        }
        const double t2 = threadCpuNanoseconds();
        givePlayHeads (bench.big.plugins, heads);
        inRack += t1 - t0;
        alone += t2 - t1;
    }
    state.counters["rack_us"] = inRack / 1000.0 / (double) state.iterations();
    state.counters["alone_us"] = alone / 1000.0 / (double) state.iterations();
    state.counters["host_pct"] = 100.0 * (inRack - alone) / juce::jmax (1.0, alone);
}

void BM_HostOverhead (benchmark::State& state)
{
    measureHostOverhead (state, rackOf ((int) state.range (0)));
}

// The same with DPF- and JUCE-made plug-ins, which do only their usual,
// light work: the host's fixed cost per strip weighs more here.
void BM_HostOverheadFrameworkPlugins (benchmark::State& state)
{
    measureHostOverhead (state, frameworkRackOf ((int) state.range (0)));
}

void BM_FullRewire (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    for (auto _ : state)
        bench.fixture.rack.rebuildGraph();
    state.counters["strips"] = (double) state.range (0);
    state.counters["nodes"] = (double) bench.fixture.rack.getGraph().getNumNodes();
}
} // namespace

BENCHMARK (BM_RackBlock)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PluginsAlone)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostOverhead)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_HostOverheadFrameworkPlugins)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SixtyOfSixtyFourSuspended)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SuspendedAgainstActive)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FourActiveStripsAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_NoStrips)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FullRewire)->Arg (16)->Arg (64)->Unit (benchmark::kMillisecond);

namespace
{
// A rewire after an edit that changes connections: one strip's output moved
// between the master and outputs 1-2 on every iteration, so each one builds
// a new rendering (the rewire above changes nothing and may keep it).
void BM_FullRewireAfterAnEdit (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    const int strip = bench.big.ids[bench.big.ids.size() / 2];
    bool direct = false;
    const int kept = dynamic_cast<brenvik::RackGraph&> (bench.fixture.rack.getGraph()).getRenderingsKept();
    for (auto _ : state)
    {
        direct = ! direct;
        bench.fixture.rack.setStripOutput (strip, direct ? brenvik::OutputRoute::outputs12 : brenvik::OutputRoute::toMaster);
    }
    bench.fixture.rack.setStripOutput (strip, brenvik::OutputRoute::toMaster);
    if (dynamic_cast<brenvik::RackGraph&> (bench.fixture.rack.getGraph()).getRenderingsKept() != kept)
        state.SkipWithError ("a rewire after an edit kept its rendering");
    state.counters["nodes"] = (double) bench.fixture.rack.getGraph().getNumNodes();
}
} // namespace

BENCHMARK (BM_FullRewireAfterAnEdit)->Arg (16)->Arg (64)->Unit (benchmark::kMillisecond);

namespace
{
// Strips without plug-ins: what the rack's own nodes cost a rewire.
void BM_RewireBareStrips (benchmark::State& state)
{
    brenvik::test::RackFixture fixture ({ 2, 4, 48000.0, blockSize });
    for (int i = 0; i < state.range (0); ++i)
        fixture.rack.addStrip (StripKind::audio, "A" + juce::String (i));
    for (auto _ : state)
        fixture.rack.rebuildGraph();
    state.counters["nodes"] = (double) fixture.rack.getGraph().getNumNodes();
}
} // namespace

BENCHMARK (BM_RewireBareStrips)->Arg (16)->Arg (32)->Arg (64)->Unit (benchmark::kMillisecond);
