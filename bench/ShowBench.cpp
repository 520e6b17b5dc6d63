// SPDX-License-Identifier: GPL-3.0-or-later
// What a suspended strip still costs, and what switching parts costs.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "TestPluginPaths.h"
#include "show/Show.h"
#include "support/RackFixture.h"

#include <map>

namespace paths = brenvik::testplugins::paths;
using brenvik::RackEngine;
using brenvik::StripKind;

namespace
{
// Strips of an instrument and two effects with a known per-sample cost,
// all silent: no note plays.
struct SilentRack
{
    explicit SilentRack (int strips) : fixture ({ 2, 4, 48000.0, 64 })
    {
        const auto synth = fixture.describe (paths::synth);
        const auto echo = fixture.describe (paths::echo);
        for (int i = 0; i < strips; ++i)
        {
            const int id = fixture.rack.addStrip (StripKind::instrument, "S" + juce::String (i));
            ids.push_back (id);
            fixture.load (id, true, synth);
            fixture.load (id, false, echo);
            fixture.load (id, false, echo);
            for (auto* slot : RackEngine::slotsOf (fixture.strip (id)))
                brenvik::test::RackFixture::setParameter (*fixture.instance (*slot), "Load", 0.02f);
        }
        fixture.devices.device().renderBlocks (20);
    }

    void suspendAll (bool suspended)
    {
        for (int id : ids)
        {
            fixture.rack.setStripTails (id, false);
            fixture.rack.setStripActive (id, ! suspended);
            if (suspended)
                fixture.rack.tick (fixture.strip (id).phaseStartMs + RackEngine::suspendDelayMs);
        }
        fixture.devices.device().renderBlocks (20);
    }

    brenvik::test::RackFixture fixture;
    std::vector<int> ids;
};

SilentRack& silentRack()
{
    static std::unique_ptr<SilentRack> rack;
    if (rack == nullptr)
    {
        rack = std::make_unique<SilentRack> (16);
        brenvik::bench::atShutdown ([] { rack.reset(); });
    }
    return *rack;
}

void BM_SixteenStripsActiveSilent (benchmark::State& state)
{
    auto& rack = silentRack();
    rack.suspendAll (false);
    for (auto _ : state)
        rack.fixture.devices.device().renderBlocks (1);
}

void BM_SixteenStripsSuspended (benchmark::State& state)
{
    auto& rack = silentRack();
    rack.suspendAll (true);
    for (auto _ : state)
        rack.fixture.devices.device().renderBlocks (1);
    rack.suspendAll (false);
}

// Two parts that differ in level, mute, pan, sends, zones and activity of
// every strip; no output route changes.
void BM_PartSwitch (benchmark::State& state)
{
    static std::unique_ptr<SilentRack> rack;
    static std::unique_ptr<brenvik::Show> show;
    if (rack == nullptr)
    {
        rack = std::make_unique<SilentRack> ((int) state.range (0));
        show = std::make_unique<brenvik::Show> (rack->fixture.rack, rack->fixture.devices.manager);
        brenvik::bench::atShutdown ([] { show.reset(); rack.reset(); });

        auto& r = rack->fixture.rack;
        show->addPart();
        int n = 0;
        for (int id : rack->ids)
        {
            const bool odd = (n++ % 2) == 1;
            r.setStripGain (id, odd ? -6.0f : -3.0f);
            r.setStripMuted (id, odd);
            r.setStripPan (id, odd ? 0.3f : -0.3f);
            r.setSendDb (id, r.busStrips()[0]->id, odd ? -12.0f : -60.0f);
            r.setZone (id, 0, 0, odd ? 36 : 0, odd ? 96 : 127, odd ? 12 : 0);
            r.setStripActive (id, ! odd);
        }
        show->selectPart (0, 0);
    }

    auto& r = rack->fixture.rack;
    const int rebuildsBefore = r.getRebuildCount();
    int part = 0;
    for (auto _ : state)
    {
        part = 1 - part;
        show->selectPart (0, part);
    }
    state.counters["strips"] = (double) state.range (0);
    state.counters["rebuilds"] = (double) (r.getRebuildCount() - rebuildsBefore);
}
} // namespace

BENCHMARK (BM_SixteenStripsActiveSilent)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SixteenStripsSuspended)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PartSwitch)->Arg (64)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);
