// SPDX-License-Identifier: GPL-3.0-or-later
// What restoring a session costs against the number of Set Ups its setlist
// holds, in the shape of older files: every Set Up names a track, which
// becomes a backing strip, and gets a master strip of its own.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "support/ProgramOnFolder.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

namespace
{
struct Scratch
{
    Scratch() { folder.createDirectory(); }
    ~Scratch() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("brenvik-bench-setlist-", "", false);
};

// From the start of the restore to the setlist read and the rack wired.
void BM_RestoreOlderSetlist (benchmark::State& state)
{
    const int songs = (int) state.range (0);
    Scratch scratch;
    juce::String text ("<SESSION><SETLIST>");
    for (int i = 0; i < songs; ++i)
        text << "<SONG track=\"a\"><PART/></SONG>";
    text << "</SETLIST></SESSION>";
    scratch.folder.getChildFile ("session.xml").replaceWithText (text);

    double strips = 0, setUps = 0, rebuilds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto program = std::make_unique<brenvik::test::ProgramOnFolder> (scratch.folder);
        brenvik::test::waitUntil ([] { return false; }, 20);
        const int rebuildsBefore = program->rack.getRebuildCount();
        state.ResumeTiming();

        program->files.restoreSession();
        if (! brenvik::test::waitForRestore (program->files, 600000))
            state.SkipWithError ("the restore did not finish");

        state.PauseTiming();
        strips = (double) program->rack.getStrips().size();
        setUps = (double) program->show.getSongs().size();
        rebuilds = (double) (program->rack.getRebuildCount() - rebuildsBefore);
        program.reset();
        state.ResumeTiming();
    }
    state.counters["setUps"] = setUps;
    state.counters["strips"] = strips;
    state.counters["rebuilds"] = rebuilds;
}
} // namespace

BENCHMARK (BM_RestoreOlderSetlist)->Arg (16)->Arg (32)->Arg (64)->Arg (128)->Arg (512)
    ->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
