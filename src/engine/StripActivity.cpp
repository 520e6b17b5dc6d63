// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/StripActivity.h"

#include "app/ThreadChecks.h"
#include "engine/GainProcessor.h"
#include "engine/MidiFilterProcessor.h"

namespace brenvik
{
// Drives each strip through switching on, ringing out, closing and suspending, with the timing
// rules kept in the pure function nextTailStep so they can be traced without any processor.
// setActive either opens every gate at once, starts a tail that rings through the open fader, or
// closes everything. tick feeds each unsettled strip's phase to nextTailStep. It then either calls
// closeAll, which moves the strip to awaitingSuspend, or suspends the plug-ins and settles. Phase,
// phase start, silenceStartMs, suspended and needsReset live on the Strip and are shared by these
// methods. A strip reaches suspension only after closeAll has run, since only closeAll sets
// awaitingSuspend.
TailStep nextTailStep (TailPhase phase, juce::uint32 now, juce::uint32 phaseStartMs,
                       juce::uint32& silenceStartMs, float level, int heldNotes) noexcept
{
    switch (phase)
    {
        case TailPhase::settled:
            return TailStep::none;

        case TailPhase::awaitingSuspend:
            // Example: a strip closed at 1000 ms suspends on the first tick at or after 1000 +
            // suspendDelayMs.
            return now - phaseStartMs >= RackEngine::suspendDelayMs ? TailStep::suspend : TailStep::none;

        case TailPhase::ringingOut:
            // Silence needs both a quiet fader peak and no held notes, so a key still down keeps
            // the tail alive even when nothing sounds.
            if (level < RackEngine::silenceLevel && heldNotes == 0)
            {
                // The first quiet tick only records its time; the tail ends on a later tick once
                // quiet has lasted silenceNeededMs without a break.
                if (silenceStartMs == 0)
                    silenceStartMs = now;
                else if (now - silenceStartMs >= RackEngine::silenceNeededMs)
                    return TailStep::endTail;
            }
            else
            {
                // Any sound or held note restarts the silence count from zero.
                silenceStartMs = 0;
            }
            // longestTailMs caps the tail even if it never falls silent.
            return now - phaseStartMs >= RackEngine::longestTailMs ? TailStep::endTail : TailStep::none;
    }
    // Reached only for a phase value outside the three named ones.
    return TailStep::none;
}

void resetSafely (juce::AudioProcessor& processor)
{
    const bool wasSuspended = processor.isSuspended();
    processor.suspendProcessing (true);
    processor.reset();
    // Restores the earlier state, so a plug-in that was already suspended stays suspended after
    // its reset.
    processor.suspendProcessing (wasSuspended);
}

//==============================================================================
StripActivity::StripActivity (RackEngine& r) : rack (r) {}

void StripActivity::setGates (Strip& s, bool inputsOpen, bool faderOpen)
{
    // Inputs gate the zone filter, every layer filter, the input gain and, for a songmaster, its
    // sum. The fader has its own gate, so a tail can keep sounding with the inputs shut.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* f = rack.midiFilter (s.zoneFilterNode))
        f->open = inputsOpen;
    for (auto& layer : s.layers)
        if (auto* f = rack.midiFilter (layer->filterNode))
            f->open = inputsOpen;
    if (auto* g = rack.gainProcessor (s.inputGainNode))
        g->open = inputsOpen;
    if (s.kind == StripKind::songmaster)
        if (auto* g = rack.gainProcessor (s.sumNode))
            g->open = inputsOpen;
    if (auto* g = rack.gainProcessor (s.faderNode))
        g->open = faderOpen;
}

void StripActivity::suspendPlugins (Strip& s, bool suspend)
{
    // The strip's own nodes sleep with its plug-ins and wake before them.
    if (! suspend)
        rack.publishSuspension (s.id, false);
    for (auto* slot : RackEngine::slotsOf (s))
        if (auto* p = rack.processorOf (slot->node))
        {
            // needsReset is set only by closeAll, so plug-ins are reset when waking from a full
            // close, not after a tail cut short.
            if (! suspend && s.needsReset)
                resetSafely (*p);
            // A slot kept out stays suspended even when its strip wakes.
            p->suspendProcessing (suspend || slot->keptOut);
        }
    if (suspend)
        rack.publishSuspension (s.id, true);
}

void StripActivity::closeAll (Strip& s, juce::uint32 now)
{
    // Only the zone filter is asked to release here; panic also asks the layer filters.
    if (auto* f = rack.midiFilter (s.zoneFilterNode))
        f->allNotesOffRequest = true;
    setGates (s, false, false);
    s.tailPhase = TailPhase::awaitingSuspend;
    // Restarts the phase clock, so suspendDelayMs counts from this close.
    s.phaseStartMs = now;
    s.needsReset = true;
}

int StripActivity::heldNotes (const Strip& s) const
{
    int held = 0;
    // Held counts are atomics written by the audio thread; zone and layer counts are summed.
    if (auto* f = rack.midiFilter (s.zoneFilterNode))
        held += f->heldCount.load();
    for (auto& layer : s.layers)
        if (auto* f = rack.midiFilter (layer->filterNode))
            held += f->heldCount.load();
    return held;
}

bool StripActivity::setActive (Strip& s, bool active, juce::uint32 now)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! (isOrdinaryKind (s.kind) || s.kind == StripKind::songmaster))
        return false;

    // A global strip always wants to be on, so switching it off changes nothing and returns false.
    const bool wanted = s.global || active;
    if (wanted == s.active)
        return false;

    s.active = wanted;

    if (wanted)
    {
        // Back on while still ringing: never suspended, so nothing to reset.
        if (s.suspended)
            suspendPlugins (s, false);
        s.suspended = false;
        s.needsReset = false;
        s.tailPhase = TailPhase::settled;
        setGates (s, true, true);
    }
    else if (! s.tails)
    {
        closeAll (s, now);
    }
    else
    {
        // New notes stop at once; what sounds rings out through the fader.
        setGates (s, false, true);
        s.tailPhase = TailPhase::ringingOut;
        s.silenceStartMs = 0;
        s.phaseStartMs = now;
        // Taking the peak here discards what built up before the tail, so the first tick measures
        // only the tail itself.
        if (auto* g = rack.gainProcessor (s.faderNode))
            g->takeActivityPeak();
    }
    return true;
}

void StripActivity::tick (juce::uint32 now)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& sp : rack.getStrips())
    {
        auto& s = *sp;
        // Settled strips are skipped, so a tick costs nothing for strips at rest.
        if (s.tailPhase == TailPhase::settled)
            continue;

        // The peak is read and cleared only while a tail rings.
        float level = 0.0f;
        int held = 0;
        if (s.tailPhase == TailPhase::ringingOut)
        {
            if (auto* g = rack.gainProcessor (s.faderNode))
                level = g->takeActivityPeak();
            held = heldNotes (s);
        }

        switch (nextTailStep (s.tailPhase, now, s.phaseStartMs, s.silenceStartMs, level, held))
        {
            case TailStep::none:
                break;
            case TailStep::endTail:
                closeAll (s, now);
                break;
            case TailStep::suspend:
                suspendPlugins (s, true);
                // suspended tells setActive to wake the plug-ins when the strip comes back on.
                s.suspended = true;
                s.tailPhase = TailPhase::settled;
                break;
        }
    }
}

void StripActivity::panic()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : rack.getStrips())
    {
        if (auto* f = rack.midiFilter (s->zoneFilterNode))
            f->allNotesOffRequest = true;
        for (auto& layer : s->layers)
            if (auto* f = rack.midiFilter (layer->filterNode))
                f->allNotesOffRequest = true;
    }
}
} // namespace brenvik
