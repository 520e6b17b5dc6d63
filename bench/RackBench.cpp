// SPDX-License-Identifier: GPL-3.0-or-later
// What the host adds on top of its plug-ins' own work, and what a rewire costs.
#include <benchmark/benchmark.h>

#include <map>

#include "BenchSupport.h"
#include "TestPluginPaths.h"
#include "support/RackFixture.h"

namespace paths = brenvik::testplugins::paths;
using brenvik::RackEngine;
using brenvik::StripKind;

namespace
{
constexpr int blockSize = 64;

// N instrument strips, each an instrument and two effects with a fixed,
// known per-sample cost, every strip playing a note.
struct BenchRack
{
    explicit BenchRack (int strips)
        : fixture ({ 2, 4, 48000.0, blockSize })
    {
        const auto synth = fixture.describe (paths::synth);
        const auto echo = fixture.describe (paths::echo);
        for (int i = 0; i < strips; ++i)
        {
            const int id = fixture.rack.addStrip (StripKind::instrument, "S" + juce::String (i));
            fixture.load (id, true, synth);
            fixture.load (id, false, echo);
            fixture.load (id, false, echo);
            for (auto* slot : RackEngine::slotsOf (fixture.strip (id)))
                if (auto* p = fixture.instance (*slot))
                {
                    brenvik::test::RackFixture::setParameter (*p, "Load", 0.02f);
                    plugins.push_back (p);
                }
        }
        fixture.noteOn (60);
        fixture.devices.device().renderBlocks (50);
    }

    brenvik::test::RackFixture fixture;
    std::vector<juce::AudioPluginInstance*> plugins;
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

void BM_RackBlock (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    auto& device = bench.fixture.devices.device();
    for (auto _ : state)
        device.renderBlocks (1);
    state.counters["strips"] = (double) state.range (0);
}

// The same plug-in instances called directly, one after another.
void BM_PluginsAlone (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // Outside the graph there is no play head to ask.
    for (auto* p : bench.plugins)
        p->setPlayHead (nullptr);
    for (auto _ : state)
        for (auto* p : bench.plugins)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
        }
    state.counters["strips"] = (double) state.range (0);
}

void BM_FullRewire (benchmark::State& state)
{
    auto& bench = rackOf ((int) state.range (0));
    for (auto _ : state)
        bench.fixture.rack.rebuildGraph();
    state.counters["strips"] = (double) state.range (0);
}
} // namespace

BENCHMARK (BM_RackBlock)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PluginsAlone)->Arg (16)->Arg (64)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FullRewire)->Arg (16)->Arg (64)->Unit (benchmark::kMillisecond);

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
