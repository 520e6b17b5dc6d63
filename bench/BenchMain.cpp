// SPDX-License-Identifier: GPL-3.0-or-later
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "BenchSupport.h"

#include <vector>

namespace brenvik::bench
{
namespace
{
    // Built on first use, so the list exists whenever a benchmark registers its first hook.
    std::vector<std::function<void()>>& hooks()
    {
        static std::vector<std::function<void()>> list;
        return list;
    }
} // namespace

void atShutdown (std::function<void()> hook) { hooks().push_back (std::move (hook)); }

void runShutdownHooks()
{
    for (auto& hook : hooks())
        hook();
    // Emptied after running, so a second call runs no hook twice.
    hooks().clear();
}
} // namespace brenvik::bench

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // Runs while the JUCE initialiser is still alive and before the framework shuts down, so
    // objects cached across runs are destroyed first.
    brenvik::bench::runShutdownHooks();
    benchmark::Shutdown();
    return 0;
}
