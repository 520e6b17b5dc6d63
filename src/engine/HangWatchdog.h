// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <optional>

namespace brenvik
{
// Which plug-in of which strip stopped answering, kept in a small file
// beside the settings so that the next start can offer to load that strip
// with the plug-in bypassed.
struct HangRecord
{
    static constexpr const char* fileName = "plugin-sin-respuesta.xml";

    juce::String stripName, pluginName;
    juce::Time when;

    // Written to a temporary file that then replaces the old one, at once,
    // so it is there even if the program is killed a moment later.
    bool write (const juce::File&) const;
    // Nothing for a missing file; a damaged or hostile one is nothing too
    // (and is said in `problem`), never a crash.
    static std::optional<HangRecord> read (const juce::File&, juce::String& problem);

    juce::String offerTitle() const;
    juce::String offerText() const;
};

// The musician's answer at start: yes keeps the plug-in out when the session
// restore loads it; either way the record goes, so the offer comes once.
void answerHangOffer (const juce::File& recordFile, const HangRecord&, bool keepOut, RackEngine&);

// Notices that the audio callback stalled inside the rack for longer than
// `stallLimitMs` and names the plug-in it was in, from a thread of its own
// (the audio thread cannot be rescued in-process, and the message thread
// may itself be waiting on it). It writes the record at once, logs the
// hang, and tells the message thread.
//
// Hand-overs:
// - audio thread -> watchdog: the graph's block beat and node marker (see
//   RackGraph::getBlockBeat), atomics only; the audio side stays two relaxed
//   stores per plug-in and two per block.
// - message thread -> watchdog: the names of the plug-ins' nodes, under a
//   mutex: replaced whole on a rack change, and only the changed strip's
//   entries on a strip change. Neither side holds it for more than a map
//   swap, a few entries or a lookup, and the audio thread never touches it.
// - watchdog -> message thread: onHang through the message queue, with a
//   weak reference made on the message thread, so a watchdog deleted first
//   is simply not called.
class HangWatchdog : private juce::Thread,
                     private RackEngine::Listener
{
public:
    static constexpr int stallLimitMs = 1000;

    HangWatchdog (RackEngine&, juce::File recordFile, int stallLimitMs = HangWatchdog::stallLimitMs);
    ~HangWatchdog() override;

    // Message thread, once per hang found, and when the audio moves again
    // after one (the record stays: the plug-in did stop answering).
    std::function<void (const HangRecord&)> onHang;
    std::function<void (double seconds)> onAnsweringAgain;

    // The names the watchdog would use for each hosted plug-in's node, by the
    // node's id (message thread; what a rack change refreshes).
    static std::map<juce::uint32, HangRecord> namesOf (RackEngine&);
    // What the watchdog holds for a node now: how it would name a hang there.
    std::optional<HangRecord> nameOf (juce::uint32 node) const;

    static juce::String hangText (const HangRecord&);

private:
    void run() override;
    void rackChanged() override { refreshNames(); }
    void stripChanged (int id) override { refreshStrip (id); }
    void refreshNames();
    void refreshStrip (int id);
    static std::map<juce::uint32, HangRecord> namesOf (const RackEngine::Strip&);
    void reportHang();

    RackEngine& rack;
    const juce::File recordFile;
    const int limitMs;

    mutable std::mutex namesLock;
    std::map<juce::uint32, HangRecord> names;   // under namesLock
    std::map<juce::uint32, int> stripOfNode;   // message thread: which strip each name came from

    juce::WeakReference<HangWatchdog> weakSelf;   // made on the message thread, only copied elsewhere

    JUCE_DECLARE_WEAK_REFERENCEABLE (HangWatchdog)
    JUCE_DECLARE_NON_COPYABLE (HangWatchdog)
};
} // namespace brenvik
