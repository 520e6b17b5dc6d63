// SPDX-License-Identifier: GPL-3.0-or-later
// From starting the program to its main window on screen, with no plug-ins,
// and the memory it holds then.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "support/AppProbe.h"

namespace
{
// Asked of the X server the way the tests do; each look costs a few
// milliseconds, which bounds the figure's resolution.
bool mainWindowShown (const juce::String& display)
{
    return brenvik::test::countWindowsNamed (display, "Brenvik") > 0;
}

double residentMiB (int pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

void BM_StartUpToMainWindow (benchmark::State& state)
{
    if (! brenvik::test::ensureDisplay())
    {
        state.SkipWithError ("no display");
        return;
    }
    // No audio server to start on the side: that would be timed too.
    ::setenv ("JACK_NO_START_SERVER", "1", 1);

    double rss = 0.0;
    for (auto _ : state)
    {
        brenvik::test::IsolatedHome home;
        const juce::String display (std::getenv ("DISPLAY"));
        brenvik::test::AppRun run (home, display);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! run.start())
        {
            state.SkipWithError ("the program did not start");
            break;
        }
        bool shown = false;
        while (! (shown = mainWindowShown (display)) && run.process().isRunning()
               && juce::Time::getMillisecondCounterHiRes() - start < 30000)
            juce::Thread::sleep (1);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
        state.SetIterationTime (seconds);
        rss = residentMiB (run.process().getPid());

        run.process().sendSignal (SIGTERM);
        if (! run.process().waitForExit (20000))
            run.process().kill();
        if (! shown)
        {
            std::fprintf (stderr, "after %.1f s, exit code %d, output:\n%s\n", seconds, run.process().getExitCode(),
                          run.getOutputFile().loadFileAsString().toRawUTF8());
            state.SkipWithError ("the main window never showed");
            break;
        }
    }
    state.counters["rss_MiB"] = rss;
}
} // namespace

BENCHMARK (BM_StartUpToMainWindow)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);
