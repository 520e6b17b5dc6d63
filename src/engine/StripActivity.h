// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

namespace brenvik
{
// What one tick of the activity timer does to a strip's tail.
enum class TailStep
{
    none,       // keep waiting
    endTail,    // the tail is over: release, close every gate, wait to suspend
    suspend     // the gates have been closed long enough: suspend the plug-ins
};

// The timing rules of a tail, apart from any processor: `level` is the
// fader's input peak since the last tick and `heldNotes` the notes the
// strip's zone filters still hold, both read only in the ringing-out phase.
// Updates `silenceStartMs` (0 = not silent). Elapsed times are unsigned
// differences, so the millisecond clock's wrap-around does not matter.
TailStep nextTailStep (TailPhase phase, juce::uint32 nowMs, juce::uint32 phaseStartMs,
                       juce::uint32& silenceStartMs, float level, int heldNotes) noexcept;

// Resets a plug-in while the audio thread is kept out of it: the graph
// processes a node under its callback lock, which suspension takes.
void resetSafely (juce::AudioProcessor&);

// The strips' activity machine: switching strips on and off, the gates that
// close at once, tails that ring out, and the suspension of plug-ins once a
// tail is over. Belongs to the rack and acts on its strips.
//
// Message thread only (operations and the rack's timer). It reaches the
// audio thread only through the processors' atomic fields (gates, release
// requests, activity peaks, held counts) and the framework's
// suspendProcessing, which the audio thread honours at its next block.
class StripActivity
{
public:
    explicit StripActivity (RackEngine&);

    using Strip = RackEngine::Strip;

    // Ordinary strips and songmasters only; a global strip stays on.
    // Returns true when the strip changed state.
    bool setActive (Strip&, bool active, juce::uint32 nowMs);
    void tick (juce::uint32 nowMs);
    // Every zone and layer filter releases what it started.
    void panic();
    void setGates (Strip&, bool inputsOpen, bool faderOpen);

private:
    void suspendPlugins (Strip&, bool suspend);
    // Closes every gate, releases the strip's own notes, and waits to suspend.
    void closeAll (Strip&, juce::uint32 nowMs);
    int heldNotes (const Strip&) const;

    RackEngine& rack;

    JUCE_DECLARE_NON_COPYABLE (StripActivity)
};
} // namespace brenvik
