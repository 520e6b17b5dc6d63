// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/MessageThreadWatch.h"

#include <cstdio>
#include <cstdlib>

namespace brenvik
{
// The limit is raised to at least two beats, so a limit of 30 becomes 100 ms; lastBeat starts at
// the current time so the first look does not see a stall that began before the timer ever fired.
MessageThreadWatch::MessageThreadWatch (int limit, std::function<void (int, bool)> r)
    : juce::Thread ("Vigia del hilo de mensajes"),
      limitMs (juce::jmax (beatMs * 2, limit)),
      report (std::move (r)),
      lastBeat (juce::Time::getMillisecondCounter())
{
    startTimer (beatMs);
    startThread();
}

MessageThreadWatch::~MessageThreadWatch()
{
    // The timer stops first so no beat is stamped while the watcher shuts down; run wakes at least
    // every 25 ms, well inside the 2000 ms it is given.
    stopTimer();
    stopThread (2000);
}

void MessageThreadWatch::timerCallback()
{
    lastBeat.store (juce::Time::getMillisecondCounter());
}

void MessageThreadWatch::run()
{
    bool stalled = false;
    int stallMs = 0;
    while (! threadShouldExit())
    {
        // Half a beat between looks, so a stall is seen within about 25 ms of crossing the limit.
        wait (beatMs / 2);
        // The beat comes every beatMs at best; what is beyond that is the stall.
        const int gap = (int) (juce::Time::getMillisecondCounter() - lastBeat.load()) - beatMs;
        // The unsigned subtraction keeps the gap right across a counter wrap; for example, a beat
        // stamped at 1000 and a look at 1400 give a gap of 350, which is a stall under a limit of
        // 300.
        if (gap > limitMs)
        {
            stallMs = juce::jmax (stallMs, gap);
            if (stallMs > longestMs.load())
                longestMs.store (stallMs);
            // Only the first look past the limit reports, with the gap at that moment.
            if (! stalled)
            {
                stalled = true;
                report (gap, true);
            }
        }
        else if (stalled)
        {
            // On recovery the report carries the largest gap seen during the stall, not the last
            // one.
            stalled = false;
            report (stallMs, false);
            stallMs = 0;
        }
    }
}

int MessageThreadWatch::limitFromEnvironment()
{
    // Text that is not a number reads as 0 (off); values are held to 0..600000 ms.
    if (const char* text = std::getenv ("BRENVIK_WATCH_MESSAGE_THREAD"))
        return juce::jlimit (0, 600000, juce::String (text).getIntValue());
    return 0;
}

void MessageThreadWatch::reportToStandardError (int ms, bool ongoing)
{
    std::fprintf (stderr, ongoing ? "Hilo de mensajes sin responder desde hace %d ms\n"
                                  : "Hilo de mensajes bloqueado %d ms\n", ms);
    // Flushed at once so a harness reading the stream sees each line as it happens.
    std::fflush (stderr);
}
} // namespace brenvik
