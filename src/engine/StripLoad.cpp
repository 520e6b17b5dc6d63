// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/StripLoad.h"

#include "app/ThreadChecks.h"
#include "engine/RackEngine.h"

namespace brenvik
{
// Finds the busiest strip by summing each strip's plug-in node times from the rack graph and
// comparing them with the totals kept from the previous reading. read() measures the wall time
// since its last call and passes it to read(double). read(double) replaces the stored per-strip
// totals on every call.
StripLoad::StripLoad (RackEngine& r) : rack (r) {}

StripLoad::Reading StripLoad::read()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The first call passes 0, which stores totals but names no strip.
    const auto elapsed = lastReadMs > 0.0 ? now - lastReadMs : 0.0;
    lastReadMs = now;
    return read (elapsed);
}

StripLoad::Reading StripLoad::read (double elapsedMs)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    Reading busiest;
    busiest.lateBlocks = rack.getRackGraph().getLateBlockCount();

    std::map<int, double> totals;
    double most = 0.0;
    for (auto& strip : rack.getStrips())
    {
        double micros = 0.0;
        for (auto* slot : RackEngine::slotsOf (*strip))
            micros += rack.getRackGraph().getNodeMicroseconds (slot->node);
        totals[strip->id] = micros;

        const auto before = lastMicroseconds.find (strip->id);
        // A strip new since the last reading (or a plug-in replaced) starts here.
        const auto spent = before != lastMicroseconds.end() ? micros - before->second : 0.0;
        if (elapsedMs > 0.0 && spent > most)
        {
            most = spent;
            busiest.stripId = strip->id;
            busiest.stripName = strip->name;
            // Example: 5000 µs spent over 500 ms gives 100 × 5000 / 500000 = 1 percent.
            busiest.percent = 100.0 * spent / (elapsedMs * 1000.0);
        }
    }
    // Strips removed since the last reading drop out of the stored totals here.
    lastMicroseconds = std::move (totals);
    return busiest;
}
} // namespace brenvik
