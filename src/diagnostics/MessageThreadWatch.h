// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace brenvik
{
// Says when the message thread stops answering: a timer on the message
// thread stamps a heartbeat, and a thread of its own looks at the stamp. A
// stall longer than the limit is reported once while it lasts and once more,
// with its full length, when the thread answers again. Off unless a run asks
// for it (BRENVIK_WATCH_MESSAGE_THREAD); it is a tool for long random runs.
class MessageThreadWatch : private juce::Timer,
                           private juce::Thread
{
public:
    static constexpr int beatMs = 50;

    // `report` runs on the watching thread: (milliseconds without an answer, still stalled).
    MessageThreadWatch (int limitMs, std::function<void (int ms, bool ongoing)> report);
    ~MessageThreadWatch() override;

    // The longest stall seen so far, in milliseconds (any thread).
    int getLongestStallMs() const noexcept { return longestMs.load(); }

    // The environment's limit, or 0 when the watch is off.
    static int limitFromEnvironment();
    // Writes each report to the standard error, where a test harness reads it.
    static void reportToStandardError (int ms, bool ongoing);

private:
    void timerCallback() override;
    void run() override;

    const int limitMs;
    const std::function<void (int, bool)> report;
    // Written by the message thread, read by the watcher: a single atomic
    // value, so the watcher sees either the old beat or the new one, and
    // either way measures a gap no longer than the true one.
    std::atomic<juce::uint32> lastBeat;
    std::atomic<int> longestMs { 0 };
};
} // namespace brenvik
