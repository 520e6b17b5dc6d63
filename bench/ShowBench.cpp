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
