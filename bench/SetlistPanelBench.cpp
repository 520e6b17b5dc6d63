// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the MIDI actions call-out shows a pedal it learned: from the
// message on a MIDI input's thread to the row's text, with nothing clicked.
// The goal is an eighth of a second; a refresh on an 8 Hz timer, as first
// built, took 125 ms on average and 130 at worst.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "show/SetlistPanel.h"
#include "show/Show.h"
#include "support/RackFixture.h"

#include <chrono>
#include <thread>

namespace
{
void BM_LearnedPedalShown (benchmark::State& state)
{
    brenvik::test::RackFixture fixture ({ 2, 4, 48000.0, 64 });
    brenvik::Show show (fixture.rack, fixture.devices.manager);
    brenvik::MidiActionsComponent actions (show);
    auto& label = actions.bindingLabel (brenvik::Show::nextPart);

    double longest = 0.0;
    for (auto _ : state)
    {
        show.clearActionBinding (brenvik::Show::nextPart);
        show.startLearningAction (brenvik::Show::nextPart);
        actions.refreshRows();

        const auto start = std::chrono::steady_clock::now();
        std::thread pedal ([&show] { show.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, 127)); });
        pedal.join();
        while (label.getText() != "CC 64 (canal 1)")
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime (seconds);
        longest = std::max (longest, seconds);
    }
    state.counters["longest_ms"] = longest * 1000.0;
}
} // namespace

BENCHMARK (BM_LearnedPedalShown)->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
