// SPDX-License-Identifier: GPL-3.0-or-later
// What restoring a session costs next to creating its plug-ins bare, and what
// examining a plug-in file in a child process costs next to doing it here.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>

#include "BenchSupport.h"
#include "TestPluginPaths.h"
#include "plugins/OutOfProcessScanner.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

namespace
{
// A session of N big-rack strips, written once with every plug-in's state.
struct StoredSession
{
    // Builds the rack once, records whether every plug-in loaded, and keeps the written session
    // plus each plug-in's description and state in matching order: entry i of both vectors belongs
    // to the same plug-in. The fixture and rack are destroyed when the constructor ends.
    StoredSession (int strips, const brenvik::test::BigRack::Kit& kit)
    {
        brenvik::test::RackFixture fixture ({ 2, 4, 48000.0, 64 });
        brenvik::test::BigRack big (fixture.rack, strips, 0.02f, kit);
        complete = big.complete;
        session = fixture.rack.writeSession (true);
        for (auto* p : big.plugins)
        {
            descriptions.push_back (p->getPluginDescription());
            states.emplace_back();
            p->getStateInformation (states.back());
        }
    }

    bool complete = false;
    std::unique_ptr<juce::XmlElement> session;
    std::vector<juce::PluginDescription> descriptions;
    std::vector<juce::MemoryBlock> states;
};

// Argument 0: the program's own test plug-ins; 1: the DPF- and JUCE-made ones.
StoredSession& storedSession (int strips, int kit)
{
    // Empty only on the first call, so the hook that clears it at shutdown is registered once.
    static std::map<std::pair<int, int>, std::unique_ptr<StoredSession>> stored;
    if (stored.empty())
        brenvik::bench::atShutdown ([] { stored.clear(); });
    // operator[] inserts a null entry for a new key, filled just below; a repeated key returns the
    // cached session, so {64, 1} is built once and shared by both restore and bare-instance
    // benchmarks.
    auto& session = stored[{ strips, kit }];
    if (session == nullptr)
        session = std::make_unique<StoredSession> (strips, kit == 0 ? brenvik::test::BigRack::ownKit()
                                                                     : brenvik::test::BigRack::frameworkKit());
    return *session;
}

// From reading the session to its last plug-in loaded and wired.
void BM_SessionRestore (benchmark::State& state)
{
    auto& stored = storedSession ((int) state.range (0), (int) state.range (1));
    if (! stored.complete)
        state.SkipWithError ("the rack's plug-ins did not all load");
    for (auto _ : state)
    {
        // Building the fixture is kept off the clock, so each iteration times only readSession up
        // to its completion.
        state.PauseTiming();
        auto fixture = std::make_unique<brenvik::test::RackFixture> (brenvik::test::OfflineAudioIODevice::Setup { 2, 4, 48000.0, 64 });
        state.ResumeTiming();

        // Waits up to 600000 ms; a missing result or a non-empty message skips the run.
        const auto result = brenvik::test::waitForCompletion ([&] (const brenvik::test::Completion& done)
        {
            fixture->rack.readSession (*stored.session, done);
        }, 600000);

        state.PauseTiming();
        if (! result.has_value() || result->isNotEmpty())
            state.SkipWithError ("the session did not restore cleanly");
        // Destroying the rack is also kept off the clock.
        fixture.reset();
        state.ResumeTiming();
    }
    // Reported so the restore time can be read per plug-in.
    state.counters["plugins"] = (double) stored.descriptions.size();
}

// The same plug-ins created, given their states and prepared, nothing else.
void BM_BareInstances (benchmark::State& state)
{
    auto& stored = storedSession ((int) state.range (0), (int) state.range (1));
    if (! stored.complete)
        state.SkipWithError ("the rack's plug-ins did not all load");
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        // Each instance is created from its stored description, given its stored state and
        // prepared at the same 48 kHz, 64-sample shape the session used.
        for (size_t i = 0; i < stored.descriptions.size(); ++i)
        {
            juce::String error;
            auto instance = formats.createPluginInstance (stored.descriptions[i], 48000.0, 64, error);
            if (instance == nullptr)
            {
                state.SkipWithError (error.toRawUTF8());
                // Stops creating further instances; those already made are still cleared below.
                break;
            }
            instance->setStateInformation (stored.states[i].getData(), (int) stored.states[i].getSize());
            instance->prepareToPlay (48000.0, 64);
            instances.push_back (std::move (instance));
        }
        // Destroying the instances is kept off the clock, as in the restore benchmark.
        state.PauseTiming();
        instances.clear();
        state.ResumeTiming();
    }
    state.counters["plugins"] = (double) stored.descriptions.size();
}

void BM_ScanInChildProcess (benchmark::State& state)
{
    // The temporary file's name is reused as a directory for the scanner's results, removed after
    // the loop.
    const auto results = juce::File::createTempFile ("benchscan");
    results.createDirectory();
    brenvik::OutOfProcessScanner scanner (brenvik::test::AppRun::executable(), 60000, results);
    juce::VST3PluginFormat vst3;
    for (auto _ : state)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // Each iteration scans the one test synth file; finding anything other than exactly one
        // description counts as a failure.
        if (! scanner.findPluginTypesFor (vst3, found, brenvik::testplugins::paths::synth) || found.size() != 1)
            state.SkipWithError ("the child scan failed");
    }
    results.deleteRecursively();
}

void BM_ScanInProcess (benchmark::State& state)
{
    juce::VST3PluginFormat vst3;
    for (auto _ : state)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // The same file scanned in this process, as the baseline for the child-process figure.
        vst3.findAllTypesForFile (found, brenvik::testplugins::paths::synth);
        if (found.size() != 1)
            state.SkipWithError ("the scan found nothing");
    }
}
} // namespace

// Three iterations only, since each restore loads a 64-strip rack.
BENCHMARK (BM_SessionRestore)->Args ({ 64, 0 })->Args ({ 64, 1 })->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_BareInstances)->Args ({ 64, 0 })->Args ({ 64, 1 })->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ScanInChildProcess)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ScanInProcess)->Unit (benchmark::kMillisecond);
