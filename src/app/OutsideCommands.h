// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

namespace brenvik
{
class MainComponent;

// Runs one line of the outside control on the main window (message thread):
//   page <tab name>        e.g. "page Fx Mixer"; leaves the LIVE view
//   view rows|desk|zones   the Rack page and one of its views
//   theme <id>             for this run, not stored
//   live                   the LIVE view
//   restored               known once the session restore has ended
//   notes on|off           a chord held on the rack's keyboard, as the on-screen keyboard plays it
//   levels                 prints "niveles: tiras sonando N de M, master X dB" (what the meters read)
//   turns on|off           starts or stops the turn clock (see TurnClock)
//   turns                  prints "turno mas largo: X ms" (the longest turn since the last ask) and starts over
// Each line done is acknowledged on the standard output ("control hecho: <line>"),
// an unknown one with "control desconocido: <line>"; returns whether it was known.
bool runOutsideCommand (MainComponent&, const juce::String& line);

// The longest message-loop turn, for a measuring run: a timer ticking every
// few milliseconds keeps the widest gap between two of its ticks. A turn
// that holds the thread delays the next tick, so no turn is longer than the
// widest gap (the tick's own period is the resolution). It ticks only while
// asked to, so the figures of a run at rest are not disturbed by it.
// Message thread only.
class TurnClock : private juce::Timer
{
public:
    static constexpr int tickMs = 4;

    void start();
    void stop();
    bool isRunning() const noexcept { return isTimerRunning(); }
    // The widest gap since the last take (or the start), in milliseconds; starts over.
    double take();

private:
    void timerCallback() override;

    double lastTick = 0.0, widest = 0.0;
};
} // namespace brenvik
