// SPDX-License-Identifier: GPL-3.0-or-later
// What switching parts costs on the message thread.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "show/Show.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"

namespace
{
// Two parts that differ in level, mute, pan, sends, zones and activity of
// every strip; no output route changes.
void BM_PartSwitch (benchmark::State& state)
{
    struct Rig
    {
        explicit Rig (int strips)
            : fixture ({ 2, 4, 48000.0, 64 }), big (fixture.rack, strips, 0.02f),
              show (fixture.rack, fixture.devices.manager)
        {
            big.addContrastingParts (show);
        }
        brenvik::test::RackFixture fixture;
        brenvik::test::BigRack big;
        brenvik::Show show;
    };
    static std::unique_ptr<Rig> rig;
    if (rig == nullptr)
    {
        rig = std::make_unique<Rig> ((int) state.range (0));
        brenvik::bench::atShutdown ([] { rig.reset(); });
    }

    auto& r = rig->fixture.rack;
    const int rebuildsBefore = r.getRebuildCount();
    int part = 0;
    for (auto _ : state)
    {
        part = 1 - part;
        rig->show.selectPart (0, part);
    }
    state.counters["strips"] = (double) state.range (0);
    state.counters["rebuilds"] = (double) (r.getRebuildCount() - rebuildsBefore);
}
} // namespace

BENCHMARK (BM_PartSwitch)->Arg (64)->Unit (benchmark::kMicrosecond)->Repetitions (5)->ReportAggregatesOnly (true);

namespace
{
// One block rendered after each part switch, against blocks with no switch:
// what switching costs the audio thread. The plug-ins do no extra work here.
struct SwitchRig
{
    SwitchRig() : fixture ({ 2, 4, 48000.0, 64 }), big (fixture.rack, 64, 0.0f), show (fixture.rack, fixture.devices.manager)
    {
        big.addContrastingParts (show);
        fixture.noteOn (60);
        fixture.devices.device().renderBlocks (20);
    }
    brenvik::test::RackFixture fixture;
    brenvik::test::BigRack big;
    brenvik::Show show;
};

SwitchRig& switchRig()
{
    static std::unique_ptr<SwitchRig> rig;
    if (rig == nullptr)
    {
        rig = std::make_unique<SwitchRig>();
        brenvik::bench::atShutdown ([] { rig.reset(); });
    }
    return *rig;
}

void BM_BlockAfterEachPartSwitch (benchmark::State& state)
{
    auto& rig = switchRig();
    int part = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        part = 1 - part;
        rig.show.selectPart (0, part);
        state.ResumeTiming();
        rig.fixture.devices.device().renderBlocks (1);
    }
}

void BM_BlockWithoutSwitch (benchmark::State& state)
{
    auto& rig = switchRig();
    for (auto _ : state)
        rig.fixture.devices.device().renderBlocks (1);
}
} // namespace

BENCHMARK (BM_BlockAfterEachPartSwitch)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BlockWithoutSwitch)->Unit (benchmark::kMicrosecond);
