// SPDX-License-Identifier: GPL-3.0-or-later
// What the interface costs while nobody touches it: the real program with a
// restored 64-strip rack on a JACK dummy server and a private display, each
// page and view in each theme, first with the meters still, then while notes
// play and the meters move. The figure is CPU time over a window of wall
// time, from /proc: the message thread (the interface's own work) and the
// whole process (the audio thread included). While notes play the program is
// asked what its meters read, so a "moving" figure whose meters stood still
// shows as such.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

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

// BRENVIK_UI_COST_ONLY="vanguard-aurora/Rack mesa,LIVE": only the theme/page
// pairs holding one of the texts (for a quick look at a few).
bool wanted (const juce::String& theme, const juce::String& page)
{
    const char* text = std::getenv ("BRENVIK_UI_COST_ONLY");
    if (text == nullptr || *text == 0)
        return true;
    for (const auto& part : juce::StringArray::fromTokens (text, ",", ""))
        if ((theme + "/" + page).contains (part.trim()))
            return true;
    return false;
}

// The strips sounding in the program's last "levels" answer.
int soundingStrips (const juce::String& output)
{
    const auto line = output.fromLastOccurrenceOf ("niveles: tiras sonando ", false, false);
    return line.isEmpty() ? 0 : line.getIntValue();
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

// The program with a restored 64-strip rack (4 strips on, as a show is
// played) on a private display and a JACK dummy server.
struct RackOnStage
{
    test::XvfbServer display { 1920, 1080 };
    test::JackDummyServer server { { 48000, 256, 4, 2 } };
    test::IsolatedHome home;
    std::unique_ptr<test::WatchedProgram> program;

    // Empty when it is up and restored, else why not.
    juce::String start (int stallLimit)
    {
        if (! display.isRunning() || ! server.isRunning())
            return "no display or no JACK server";
        test::StagedSession staged;
        staged.strips = 64;
        staged.activeStrips = 4;
        if (const auto error = test::writeStagedSession (home.getAppFolder(), server, staged); error.isNotEmpty())
            return error;
        // BRENVIK_UI_COST_APP measures another build of the program, e.g. an older one to compare.
        const char* other = std::getenv ("BRENVIK_UI_COST_APP");
        program = std::make_unique<test::WatchedProgram> (home, display.getDisplay(), other != nullptr ? juce::File (other) : juce::File());
        if (! program->start (stallLimit) || ! test::waitForMainWindow (display.getDisplay(), 60000) || ! program->waitForRestore (180000))
        {
            std::fprintf (stderr, "%s\n", program->output().toRawUTF8());
            return "the program did not start and restore";
        }
        return {};
    }
};

// BRENVIK_UI_COST_WATCH_MS: report message-thread stalls from this length (500 ms unless set).
int stallLimitMs()
{
    const char* watch = std::getenv ("BRENVIK_UI_COST_WATCH_MS");
    return watch != nullptr ? juce::jlimit (20, 5000, juce::String (watch).getIntValue()) : 500;
}

// Each stall in the program's output with the control line before it, so a stall can be put down to a switch.
void printStalls (const juce::String& output)
{
    juce::String lastCommand = "(start)";
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("control hecho: ") && ! line.endsWith ("levels") && ! line.contains ("notes")
            && ! line.contains ("turns"))
            lastCommand = line.fromFirstOccurrenceOf (": ", false, false);
        else if (line.contains ("Hilo de mensajes bloqueado"))
            std::printf ("stall after \"%s\": %s\n", lastCommand.toRawUTF8(), line.toRawUTF8());
    }
}

struct Page { const char* name; const char* command; };
// In the order a random-input run visits them.
const Page places[] = { { "Rack filas", "view rows" }, { "Rack mesa", "view desk" }, { "Rack zonas", "view zones" },
                        { "Nodos", "page Nodos" }, { "Fx Mixer", "page Fx Mixer" }, { "Plugins", "page Plugins" },
                        { "Audio / MIDI", "page Audio / MIDI" }, { "LIVE", "live" } };

void BM_InterfaceAtRest (benchmark::State& state)
{
    RackOnStage stage;
    if (const auto error = stage.start (stallLimitMs()); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    auto& program = *stage.program;

    const double seconds = windowSeconds();
    // An older program does not know "levels": then nothing is asked.
    const bool tellsLevels = program.send ("levels", 3000);
    auto sounding = [&] { return tellsLevels && program.send ("levels") ? soundingStrips (program.output()) : -1; };
    double worstStill = 0, worstMoving = 0;
    int leastSounding = 1 << 20;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (auto _ : state)
    {
        std::printf ("%-16s %-14s %22s %22s %9s\n", "theme", "page", "still: msg / process %", "moving: msg / process %",
                     "sounding");
        std::printf ("(sounding: strips the meters saw sounding while still, then the fewest seen before a release)\n");
        for (const auto& theme : themeTable())
        {
            for (const auto& page : places)
            {
                if (! wanted (theme.id, page.name))
                    continue;
                if (! program.send ("theme " + juce::String (theme.id)) || ! program.send (page.command))
                {
                    state.SkipWithError ("the program stopped answering");
                    return;
                }
                juce::Thread::sleep (1500);   // let the switch's own work end
                // Still means silent: the echoes of the last chord ring for
                // seconds, and their falling meters would count as at rest.
                int stillSounding = sounding();
                for (int wait = 0; wait < 40 && stillSounding > 0; ++wait)
                {
                    juce::Thread::sleep (500);
                    stillSounding = sounding();
                }
                const auto still = measure (program, seconds, {});
                // A chord struck every second and released half a second
                // later: the meters rise and fall all the time. Before each
                // release the program says how many strips its meters see sounding.
                int fewest = 1 << 20;
                const auto moving = measure (program, seconds, [&] (int step)
                {
                    if (step % 2 == 1)
                        fewest = juce::jmin (fewest, sounding());
                    program.send (step % 2 == 0 ? "notes on" : "notes off");
                });
                program.send ("notes off");
                std::printf ("%-16s %-14s %10.1f / %-9.1f %10.1f / %-9.1f %4d %4d\n", theme.id.toRawUTF8(), page.name,
                             still.messageThread, still.process, moving.messageThread, moving.process, stillSounding, fewest);
                std::fflush (stdout);
                worstStill = juce::jmax (worstStill, still.process);
                worstMoving = juce::jmax (worstMoving, moving.process);
                leastSounding = juce::jmin (leastSounding, fewest);
            }
        }
    }
    std::printf ("measured for %.0f s (windows of %.0f s)\n", (juce::Time::getMillisecondCounterHiRes() - started) * 0.001, seconds);
    state.counters["worst_still_pct"] = worstStill;
    state.counters["worst_moving_pct"] = worstMoving;
    state.counters["fewest_sounding_strips"] = leastSounding;
    printStalls (program.output());
}

// The longest message-loop turn each switch brings, taken by the program's
// turn clock: every place in turn, round after round, each round in the next
// theme, so a switch that first restyles a page behind on the theme is
// measured as often as one that does not. A page shown again without
// changes should cost little; the first showing of a place pays its build.
void BM_PageSwitchTurns (benchmark::State& state)
{
    RackOnStage stage;
    if (const auto error = stage.start (stallLimitMs()); error.isNotEmpty())
    {
        state.SkipWithError (error.toRawUTF8());
        return;
    }
    auto& program = *stage.program;
    if (! program.send ("turns on"))
    {
        state.SkipWithError ("the program has no turn clock");
        return;
    }
    const char* text = std::getenv ("BRENVIK_UI_SWITCH_ROUNDS");
    const int rounds = text != nullptr ? juce::jlimit (1, 50, juce::String (text).getIntValue()) : 10;

    // The longest turn since the last ask, once the switch's own work (and paint) is over.
    auto longestTurn = [&]
    {
        juce::Thread::sleep (1000);
        if (! program.send ("turns"))
            return -1.0;
        return program.output().fromLastOccurrenceOf ("turno mas largo: ", false, false).getDoubleValue();
    };
    std::map<juce::String, std::vector<double>> turns;
    for (auto _ : state)
    {
        const auto& themes = themeTable();
        for (int round = 0; round < rounds; ++round)
        {
            const juce::String theme = themes[(size_t) round % themes.size()].id;
            longestTurn();   // starts over after the last round's work
            turns["(at rest)"].push_back (longestTurn());
            program.send ("theme " + theme);
            turns["(theme)"].push_back (longestTurn());
            for (const auto& place : places)
            {
                if (! program.send (place.command))
                {
                    state.SkipWithError ("the program stopped answering");
                    return;
                }
                turns[place.name].push_back (longestTurn());
            }
        }
    }
    std::printf ("longest message-loop turn after each switch, ms (clock tick %d ms), %d rounds\n", 4, rounds);
    std::printf ("%-14s %8s %8s %8s  %s\n", "switch to", "first", "median", "max", "every round");
    double worst = 0;
    for (auto& [name, list] : turns)
    {
        auto sorted = list;
        std::sort (sorted.begin(), sorted.end());
        juce::String all;
        for (auto t : list)
            all << juce::String (t, 0) << " ";
        std::printf ("%-14s %8.1f %8.1f %8.1f  %s\n", name.toRawUTF8(), list.front(), sorted[sorted.size() / 2], sorted.back(),
                     all.toRawUTF8());
        if (! name.startsWith ("("))
            worst = juce::jmax (worst, sorted.back());
    }
    std::fflush (stdout);
    state.counters["worst_switch_ms"] = worst;
    printStalls (program.output());
}
} // namespace

BENCHMARK (BM_InterfaceAtRest)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_PageSwitchTurns)->Iterations (1)->Unit (benchmark::kSecond);
