// SPDX-License-Identifier: GPL-3.0-or-later
// What the interface costs while nobody touches it: the real program with a
// restored 64-strip rack on a JACK dummy server and a private display, each
// page and view in each theme, first with the meters still, then while notes
// play and the meters move. The figure is CPU time over a window of wall
// time, from /proc: the message thread (the interface's own work) and the
// whole process (the audio thread included).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "support/AppProbe.h"
#include "support/WatchedProgram.h"
#include "ui/Theme.h"

namespace
{
using namespace brenvik;

// User plus system CPU seconds of one thread of the process.
double threadCpuSeconds (int pid, int tid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/task/" + juce::String (tid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    return fields.size() < 13 ? 0.0 : (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / (double) ::sysconf (_SC_CLK_TCK);
}

double windowSeconds()
{
    if (const char* text = std::getenv ("BRENVIK_UI_COST_SECONDS"))
        return juce::jlimit (1.0, 120.0, juce::String (text).getDoubleValue());
    return 10.0;
}

struct Share { double messageThread, process; };

// Percent of one core over `seconds`; `during` runs every half second meanwhile.
Share measure (test::WatchedProgram& program, double seconds, const std::function<void (int)>& during)
{
    const int pid = program.process().getPid();
    const double m0 = threadCpuSeconds (pid, pid), p0 = program.cpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int step = 0; juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0; ++step)
    {
        if (during)
            during (step);
        juce::Thread::sleep (500);
    }
    const double wall = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
    return { 100.0 * (threadCpuSeconds (pid, pid) - m0) / wall, 100.0 * (program.cpuSeconds() - p0) / wall };
}

void BM_InterfaceAtRest (benchmark::State& state)
{
    test::XvfbServer display (1920, 1080);
    test::JackDummyServer server ({ 48000, 256, 4, 2 });
    if (! display.isRunning() || ! server.isRunning())
    {
        state.SkipWithError ("no display or no JACK server");
        return;
    }
    test::IsolatedHome home;
    // As a show is played: a large rack, a few strips of it on at a time.
    test::StagedSession staged;
    staged.strips = 64;
    staged.activeStrips = 4;
    if (const auto error = test::writeStagedSession (home.getAppFolder(), server, staged); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    // BRENVIK_UI_COST_APP measures another build of the program, e.g. an older one to compare.
    const char* other = std::getenv ("BRENVIK_UI_COST_APP");
    test::WatchedProgram program (home, display.getDisplay(), other != nullptr ? juce::File (other) : juce::File());
    if (! program.start() || ! test::waitForMainWindow (display.getDisplay(), 60000) || ! program.waitForRestore (180000))
    {
        std::fprintf (stderr, "%s\n", program.output().toRawUTF8());
        state.SkipWithError ("the program did not start and restore");
        return;
    }

    struct Page { const char* name; const char* command; };
    const Page pages[] = { { "Rack filas", "view rows" }, { "Rack mesa", "view desk" }, { "Rack zonas", "view zones" },
                           { "Nodos", "page Nodos" }, { "Fx Mixer", "page Fx Mixer" }, { "Plugins", "page Plugins" },
                           { "Audio / MIDI", "page Audio / MIDI" }, { "LIVE", "live" } };
    const double seconds = windowSeconds();
    double worstStill = 0, worstMoving = 0;
    for (auto _ : state)
    {
        std::printf ("%-16s %-14s %22s %22s\n", "theme", "page", "still: msg / process %", "moving: msg / process %");
        for (const auto& theme : themeTable())
        {
            for (const auto& page : pages)
            {
                if (! program.send ("theme " + juce::String (theme.id)) || ! program.send (page.command))
                {
                    state.SkipWithError ("the program stopped answering");
                    return;
                }
                juce::Thread::sleep (1500);   // let the switch's own work end
                const auto still = measure (program, seconds, {});
                const auto moving = measure (program, seconds, [&] (int step)
                {
                    program.send (step % 2 == 0 ? "notes on" : "notes off");
                });
                program.send ("notes off");
                std::printf ("%-16s %-14s %10.1f / %-9.1f %10.1f / %-9.1f\n", theme.id.toRawUTF8(), page.name,
                             still.messageThread, still.process, moving.messageThread, moving.process);
                std::fflush (stdout);
                worstStill = juce::jmax (worstStill, still.process);
                worstMoving = juce::jmax (worstMoving, moving.process);
            }
        }
    }
    state.counters["worst_still_pct"] = worstStill;
    state.counters["worst_moving_pct"] = worstMoving;
    if (const auto stalls = program.output(); stalls.contains ("Hilo de mensajes bloqueado"))
        std::printf ("message thread stalls:\n%s\n", stalls.toRawUTF8());
}
} // namespace

BENCHMARK (BM_InterfaceAtRest)->Iterations (1)->Unit (benchmark::kSecond);
