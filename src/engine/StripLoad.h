// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace brenvik
{
class RackEngine;

// Which strip costs most: between two readings, the time its plug-ins spent
// in their processing (timed by the renderer, see RackGraph::NodeCost) as a
// share of the time that passed. Read at the status line's pace, so a burst
// of work is seen as an average over half a second, and nothing is queued
// anywhere: a reading that comes late just covers a longer stretch.
//
// Message thread.
class StripLoad
{
public:
    struct Reading
    {
        int stripId = 0;          // 0: no plug-in worked since the last reading
        juce::String stripName;
        double percent = 0.0;     // of one core, over the stretch read
        int lateBlocks = 0;       // renderings slower than their audio, so far
    };

    explicit StripLoad (RackEngine&);

    // The busiest strip since the last call (the first call only starts).
    Reading read();
    // The same with the stretch's length given (tests, fixed clocks).
    Reading read (double elapsedMs);

private:
    RackEngine& rack;
    std::map<int, double> lastMicroseconds;   // per strip id
    double lastReadMs = 0.0;
};
} // namespace brenvik
