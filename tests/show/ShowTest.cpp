// SPDX-License-Identifier: GPL-3.0-or-later
// Set Ups and parts: capturing the rack, applying parts, switching, editing.
#include "ShowRig.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Checks the Set Up and part model: a part remembers the state of the ordinary strips, leaving a
// part captures the live rack into it, and selecting one applies its record. Each fixture adds an
// instrument strip and an audio strip before makeShow, so the first part captures both.
// buildSetlist grows the list from that first Set Up and leaves (0, 0) current with notifications
// at zero. Tests then drive selection, actions, removal, moves and tempo, and read back the rack,
// the transport and the song records. The ShowSound fixture loads a synth plugin so notes can be
// heard and counted.
struct ShowModel : test::ShowRig
{
    int keys = 0, voice = 0;

    void SetUp() override
    {
        // Added before the show is made, so the first part's capture contains both strips.
        keys = rack.addStrip (StripKind::instrument, "Teclas");
        voice = rack.addStrip (StripKind::audio, "Voz");
        makeShow();
        notifications = 0;
    }

    int songmasterCount() const { return (int) stripsOfKind (StripKind::songmaster).size(); }

    // Set Ups with the given part counts; the current pair is (0, 0).
    void buildSetlist (std::vector<int> partCounts)
    {
        // For {2, 1, 3}, Set Up 0 gets one more part, Set Up 1 none and Set Up 2 two more. addSong
        // makes the new Set Up current, so each addPart lands in it.
        for (size_t s = 0; s < partCounts.size(); ++s)
        {
            if (s > 0)
                show->addSong();
            for (int p = 1; p < partCounts[s]; ++p)
                show->addPart();
        }
        // Going back to (0, 0) and zeroing the count gives each test a known start.
        show->selectPart (0, 0);
        notifications = 0;
    }

    std::vector<juce::String> songNames() const
    {
        std::vector<juce::String> names;
        for (auto& s : show->getSongs())
            names.push_back (s.name);
        return names;
    }
};
} // namespace

TEST_F (ShowModel, ANewShowHasOneSetUpWithOnePartMadeFromTheRackAndItsOwnMaster)
{
    ASSERT_EQ (show->getSongs().size(), 1u);
    const auto& song = show->getSongs()[0];
    EXPECT_EQ (song.name, "Set Up 1");
    ASSERT_EQ (song.parts.size(), 1u);
    EXPECT_EQ (song.parts[0].name, "Parte 1");
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    EXPECT_DOUBLE_EQ (song.tempo, 120.0);
    EXPECT_EQ (song.beatsPerBar, 4);
    EXPECT_TRUE (song.click);
    EXPECT_FALSE (song.metronomeTrack);

    // Only ordinary strips are remembered.
    EXPECT_EQ (song.parts[0].strips.size(), 2u);
    EXPECT_EQ (song.parts[0].strips.count (keys), 1u);
    EXPECT_EQ (song.parts[0].strips.count (voice), 1u);

    // One songmaster strip per Set Up, and the new Set Up's master is the active one.
    ASSERT_EQ (songmasterCount(), 1);
    EXPECT_EQ (song.master, stripsOfKind (StripKind::songmaster)[0]);
    EXPECT_EQ (strip (song.master).name, "Master - Set Up 1");
    EXPECT_EQ (rack.getActiveSongMasterId(), song.master);
}

TEST_F (ShowModel, LeavingAPartKeepsWhatTheUserDidThereAndComingBackRestoresIt)
{
    show->addPart();                         // part 1, current, a copy of the live state
    rack.setStripGain (keys, -6.0f);
    rack.setStripActive (keys, false);

    // Leaving part 1 captures its changes, and applying part 0 restores what part 0 had.
    show->selectPart (0, 0);
    EXPECT_TRUE (strip (keys).active);
    EXPECT_FLOAT_EQ (strip (keys).gainDb, 0.0f);
    EXPECT_TRUE (show->isUsedInCurrentSetUp (keys));

    // Reaching part 1 through the action restores its capture: off and at -6 dB.
    show->performAction (Show::nextPart);
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_FALSE (strip (keys).active);
    EXPECT_FLOAT_EQ (strip (keys).gainDb, -6.0f);
    // Off here, but part 0 uses it.
    EXPECT_TRUE (show->isUsedInCurrentSetUp (keys));

    // A change made in part 1 survives a trip to part 0 and back.
    rack.setStripGain (keys, -3.0f);
    show->selectPart (0, 0);
    EXPECT_FLOAT_EQ (strip (keys).gainDb, 0.0f);
    show->selectPart (0, 1);
    EXPECT_FLOAT_EQ (strip (keys).gainDb, -3.0f);

    // Off in every part of the Set Up: not used.
    rack.setStripActive (voice, false);
    // Voice is now off in both parts: part 1 through its capture on leaving, part 0 through its
    // live state.
    show->selectPart (0, 0);
    rack.setStripActive (voice, false);
    EXPECT_FALSE (show->isUsedInCurrentSetUp (voice));
    // An id the rack never had is not used.
    EXPECT_FALSE (show->isUsedInCurrentSetUp (9999));
    // A global strip counts as used whatever the parts say.
    rack.setStripGlobal (voice, true);
    EXPECT_TRUE (show->isUsedInCurrentSetUp (voice));
}

TEST_F (ShowModel, ApplyingAPartSetsEveryFieldItRemembers)
{
    const auto buses = stripsOfKind (StripKind::returnBus);
    // The new layer must not take id 0, which setZone and setLayerEnabled use for the strip's own
    // instrument, as the check on instrumentEnabled below shows.
    const int layer = rack.addLayer (keys);
    ASSERT_NE (layer, 0);

    rack.setStripPan (keys, -0.5f);
    rack.setStripMuted (keys, true);
    rack.setStripOutput (keys, OutputRoute::outputs34);
    rack.setSendDb (keys, buses[0], -10.0f);
    rack.setZone (keys, 0, 3, 36, 60, 12);
    rack.setLayerEnabled (keys, 0, false);
    rack.setZone (keys, layer, 5, 61, 96, -12);
    rack.setLayerEnabled (keys, layer, true);
    // addPart captures part 0 from these settings before making part 1 current.
    show->addPart();
    // LayerState lists channel, low note, high note, transpose and enabled, in the order setZone
    // takes them.
    const auto remembered = show->getSongs()[0].parts[0].strips.at (keys);
    EXPECT_FLOAT_EQ (remembered.sends.at (buses[0]), -10.0f);
    EXPECT_EQ (remembered.layers.at (layer), (Show::LayerState { 5, 61, 96, -12, true }));

    // Part 1: everything different.
    rack.setStripPan (keys, 0.7f);
    rack.setStripMuted (keys, false);
    rack.setStripOutput (keys, OutputRoute::outputs12);
    rack.setSendDb (keys, buses[0], -60.0f);
    rack.setSendDb (keys, buses[1], -3.0f);
    rack.setZone (keys, 0, 0, 0, 127, 0);
    rack.setLayerEnabled (keys, 0, true);
    rack.setZone (keys, layer, 0, 0, 127, 0);
    rack.setLayerEnabled (keys, layer, false);

    // Applying part 0 brings back every remembered field at once: pan, mute, output, sends, zones
    // and layer states.
    show->selectPart (0, 0);
    auto& s = strip (keys);
    EXPECT_FLOAT_EQ (s.pan, -0.5f);
    EXPECT_TRUE (s.muted);
    EXPECT_EQ (s.output, OutputRoute::outputs34);
    EXPECT_FLOAT_EQ (rack.getSendDb (keys, buses[0]), -10.0f);
    // buses[1] reads -60 dB in part 0, though part 1 set it to -3 dB.
    EXPECT_FLOAT_EQ (rack.getSendDb (keys, buses[1]), -60.0f);
    EXPECT_EQ (std::make_tuple (s.midiChannel, s.lowNote, s.highNote, s.transpose), std::make_tuple (3, 36, 60, 12));
    EXPECT_FALSE (s.instrumentEnabled);
    auto* l = s.findLayer (layer);
    EXPECT_EQ (std::make_tuple (l->midiChannel, l->lowNote, l->highNote, l->transpose, l->enabled),
               std::make_tuple (5, 61, 96, -12, true));

    show->selectPart (0, 1);
    EXPECT_FLOAT_EQ (strip (keys).pan, 0.7f);
    EXPECT_EQ (strip (keys).output, OutputRoute::outputs12);
    EXPECT_FLOAT_EQ (rack.getSendDb (keys, buses[1]), -3.0f);
}

TEST_F (ShowModel, WhatAPartDoesNotKnowIsSilencedAndNothingElseIsTouched)
{
    // Part 1 becomes current, and part 0 keeps a record made before anything below existed.
    show->addPart();
    // Things that appear while in part 1; part 0 never saw them.
    const int layer = rack.addLayer (keys);
    rack.setZone (keys, layer, 7, 10, 20, 0);
    const int bus = rack.addStrip (StripKind::returnBus, "Bus 1");
    rack.setSendDb (keys, bus, -5.0f);
    const int late = rack.addStrip (StripKind::backing, "Pista");
    // Strips that parts never control.
    const int master = show->getSongs()[0].master;
    rack.setStripGain (bus, -7.0f);
    rack.setStripGain (master, -8.0f);
    const int global = rack.addStrip (StripKind::audio, "Siempre");
    rack.setStripGlobal (global, true);

    // Applying part 0 silences what it has no record of: the new layer is disabled, the new send
    // goes to -60 dB and the new backing strip is switched off.
    show->selectPart (0, 0);

    EXPECT_FALSE (strip (keys).findLayer (layer)->enabled);
    EXPECT_EQ (strip (keys).findLayer (layer)->midiChannel, 7); // its zone is left alone
    EXPECT_FLOAT_EQ (rack.getSendDb (keys, bus), -60.0f);
    EXPECT_FALSE (strip (late).active);
    // Return buses, the Set Up master and global strips are in no part, so their gain and active
    // state stay as set.
    EXPECT_FLOAT_EQ (strip (bus).gainDb, -7.0f);
    EXPECT_FLOAT_EQ (strip (master).gainDb, -8.0f);
    EXPECT_TRUE (strip (master).active);
    EXPECT_TRUE (strip (global).active);
    // Global strips are never captured, in any part.
    for (auto& part : show->getSongs()[0].parts)
        EXPECT_EQ (part.strips.count (global), 0u);
}

TEST_F (ShowModel, AStripAddedInOnePartIsOffInAPartThatDoesNotKnowItAndBackOnReturning)
{
    show->addPart();
    show->selectPart (0, 0);
    // Added while part 0 is current, so only part 0's capture on leaving records it.
    const int added = rack.addStrip (StripKind::instrument, "Nueva");
    EXPECT_TRUE (strip (added).active);

    show->selectPart (0, 1);
    // Part 1 has no entry for the strip, so applying part 1 turns it off.
    EXPECT_FALSE (strip (added).active);
    show->selectPart (0, 0);
    EXPECT_TRUE (strip (added).active);
}

TEST_F (ShowModel, CapturingDropsEntriesOfRemovedStrips)
{
    show->addPart();
    // Removed while part 1 is current, so the capture on leaving part 1 drops its entry.
    rack.removeStrip (voice);
    show->selectPart (0, 0);
    EXPECT_EQ (show->getSongs()[0].parts[1].strips.count (voice), 0u);
    EXPECT_EQ (show->getSongs()[0].parts[0].strips.count (voice), 1u); // not captured yet
}

TEST_F (ShowModel, StepActionsWalkAcrossSetUpsAndStopAtTheEnds)
{
    using A = Show::Action;
    struct Case
    {
        std::pair<int, int> from;
        A action;
        std::pair<int, int> to;
    };
    // Each case gives a from pair, an action and the expected pair, over Set Ups of 2, 1 and 3
    // parts. previousPart from a Set Up's first part goes to the last part of the one before, e.g.
    // (1, 0) to (0, 1). Song steps land on part 0, and at either end nothing moves.
    const Case cases[] = {
        { { 0, 0 }, A::nextPart, { 0, 1 } },
        { { 0, 1 }, A::nextPart, { 1, 0 } },
        { { 2, 2 }, A::nextPart, { 2, 2 } },
        { { 1, 0 }, A::previousPart, { 0, 1 } },
        { { 2, 0 }, A::previousPart, { 1, 0 } },
        { { 0, 0 }, A::previousPart, { 0, 0 } },
        { { 0, 1 }, A::nextSong, { 1, 0 } },
        { { 2, 1 }, A::nextSong, { 2, 1 } },
        { { 2, 2 }, A::previousSong, { 1, 0 } },
        { { 0, 1 }, A::previousSong, { 0, 1 } },
    };

    buildSetlist ({ 2, 1, 3 });
    for (auto& c : cases)
    {
        show->selectPart (c.from.first, c.from.second);
        ASSERT_EQ (pair(), c.from);
        notifications = 0;
        show->performAction (c.action);
        EXPECT_EQ (pair(), c.to) << "action " << (int) c.action << " from " << c.from.first << "," << c.from.second;
        // A notification comes only when the pair actually changes.
        EXPECT_EQ (notifications, c.to == c.from ? 0 : 1);
    }
}

TEST_F (ShowModel, SelectingIgnoresInvalidAndCurrentPairs)
{
    buildSetlist ({ 2, 1 });
    // Bad Set Up or part indices, a part beyond Set Up 1's single part, and the current pair are
    // each ignored without a notification.
    for (auto [s, p] : { std::pair { 0, 0 }, { -1, 0 }, { 2, 0 }, { 1, 1 }, { 0, -1 } })
        show->selectPart (s, p);
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    EXPECT_EQ (notifications, 0);
}

TEST_F (ShowModel, RemovalNeverGoesBelowOneSetUpOrOnePart)
{
    // With one Set Up of one part, both removals are refused and the master strip stays.
    show->removeSong (0);
    show->removePart (0, 0);
    EXPECT_EQ (show->getSongs().size(), 1u);
    EXPECT_EQ (show->getSongs()[0].parts.size(), 1u);
    EXPECT_EQ (notifications, 0);
    EXPECT_EQ (songmasterCount(), 1);
}

TEST_F (ShowModel, RemovingTheCurrentLastSetUpMakesTheNewLastCurrentAndAppliesIt)
{
    buildSetlist ({ 1, 2, 1 });
    // Set Up 2 (index 1) has the keys off in its first part.
    show->selectPart (1, 0);
    rack.setStripActive (keys, false);
    show->selectPart (2, 0);
    EXPECT_TRUE (strip (keys).active);
    const int goneMaster = show->getSongs()[2].master;

    // The current last Set Up goes, so index 1 becomes current and its part is applied, with keys
    // off. The removed Set Up's master strip leaves the rack, and Set Up 1's master becomes
    // active.
    show->removeSong (2);
    EXPECT_EQ (pair(), std::make_pair (1, 0));
    EXPECT_FALSE (strip (keys).active);
    EXPECT_EQ (rack.findStrip (goneMaster), nullptr);
    EXPECT_EQ (rack.getActiveSongMasterId(), show->getSongs()[1].master);
    EXPECT_EQ (songmasterCount(), 2);
}

TEST_F (ShowModel, RemovingAnotherSetUpOrPartKeepsTheCurrentOneAndItsLiveState)
{
    buildSetlist ({ 1, 3 });
    show->selectPart (1, 2);
    rack.setStripGain (keys, -9.0f);   // live, not captured yet
    notifications = 0;

    // Removing a Set Up before the current one shifts the current index from 1 to 0 and keeps the
    // part index. The live -9 dB is captured into the current part rather than lost.
    show->removeSong (0);
    EXPECT_EQ (pair(), std::make_pair (0, 2));
    EXPECT_FLOAT_EQ (show->getCurrentPart()->strips.at (keys).gainDb, -9.0f);

    // Removing a part before the current one shifts it from 2 to 1, and each removal notifies
    // once.
    show->removePart (0, 0);
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_EQ (notifications, 2);

    // Removing the current part applies the one that takes its place.
    show->selectPart (0, 0);
    rack.setStripActive (voice, false);
    show->selectPart (0, 1);
    EXPECT_TRUE (strip (voice).active);
    // Part 0 has voice off, and removing the current part 1 makes part 0 current and applies it.
    show->removePart (0, 1);
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    EXPECT_FALSE (strip (voice).active);
}

TEST_F (ShowModel, ANewSetUpTakesTheNextNameTheTempoAndItsOwnOpenMaster)
{
    show->addSong();
    show->setTempo (90.0);
    show->setBeatsPerBar (3);
    show->setMetronomeTrack (1, true);
    rack.setStripGain (keys, -4.0f);
    notifications = 0;

    // From Set Up 1, addSong captures the live state into Set Up 1, then adds a current Set Up at
    // index 2 whose one part is made from that same live state.
    show->addSong();
    EXPECT_EQ (notifications, 1);
    ASSERT_EQ (show->getSongs().size(), 3u);
    EXPECT_EQ (pair(), std::make_pair (2, 0));
    const auto& song = show->getSongs()[2];
    // The name counts from the Set Up total, and tempo and metre come from the Set Up that was
    // current. metronomeTrack starts false and click starts true.
    EXPECT_EQ (song.name, "Set Up 3");
    EXPECT_DOUBLE_EQ (song.tempo, 90.0);
    EXPECT_EQ (song.beatsPerBar, 3);
    EXPECT_FALSE (song.metronomeTrack);
    EXPECT_TRUE (song.click);
    ASSERT_EQ (song.parts.size(), 1u);
    EXPECT_EQ (song.parts[0].name, "Parte 1");
    EXPECT_FLOAT_EQ (song.parts[0].strips.at (keys).gainDb, -4.0f);
    // The Set Up that was left keeps its live state too.
    EXPECT_FLOAT_EQ (show->getSongs()[1].parts[0].strips.at (keys).gainDb, -4.0f);

    EXPECT_EQ (strip (song.master).name, "Master - Set Up 3");
    // Only the new Set Up's master is active.
    for (int id : stripsOfKind (StripKind::songmaster))
        EXPECT_EQ (strip (id).active, id == song.master);
    EXPECT_DOUBLE_EQ (transport().getTempo(), 90.0);
    EXPECT_EQ (transport().getBeatsPerBar(), 3);
    // The transport's click is off because metronomeTrack is false, even though the Set Up's click
    // flag is true.
    EXPECT_FALSE (transport().isClickEnabled());
}

TEST_F (ShowModel, TheClickSoundsOnlyWithBothMetronomeTrackAndClick)
{
    struct Case
    {
        bool metronomeTrack, click, heard;
    };
    // Each case gives metronomeTrack, click and whether the click is heard; it sounds only with
    // both flags set.
    for (auto c : { Case { false, true, false }, Case { true, false, false }, Case { true, true, true }, Case { false, false, false } })
    {
        // The first argument is the Set Up index, here the only one.
        show->setMetronomeTrack (0, c.metronomeTrack);
        show->setClick (c.click);
        transport().rewind();
        transport().play();
        const float clickPeak = peak (4800, 2, 2); // outputs 3-4
        transport().stop();
        peak (256);
        EXPECT_EQ (clickPeak > 0.1f, c.heard) << c.metronomeTrack << c.click;
    }

    // Switching the metronome track on also switches the click on.
    show->setClick (false);
    show->setMetronomeTrack (0, false);
    show->setMetronomeTrack (0, true);
    EXPECT_TRUE (show->getSongs()[0].click);
    EXPECT_TRUE (transport().isClickEnabled());
}

TEST_F (ShowModel, SwitchingSetUpStopsAndRewindsTheTransportSwitchingPartsDoesNot)
{
    buildSetlist ({ 2, 1 });
    transport().play();
    // Renders 4800 samples so the playing transport moves off 0.
    peak (4800);
    const auto position = transport().getPosition();
    ASSERT_GT (position, 0);

    // A part change inside the Set Up leaves the transport playing at the same position.
    show->selectPart (0, 1);
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_EQ (transport().getPosition(), position);

    // Changing Set Up stops the transport and rewinds it to 0.
    show->selectPart (1, 0);
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (transport().getPosition(), 0);
}

TEST_F (ShowModel, TempoAndMetreAreStoredAsGivenAndClampedForTheTransport)
{
    struct Case
    {
        double tempo;
        int beats;
        double transportTempo;
        int transportBeats;
    };
    // The Set Up keeps tempo and metre as given, while the transport gets tempo clamped to 20..400
    // and beats per bar clamped to 1..32. For example, 1000 and 100 become 400 and 32, and 10 and
    // 0 become 20 and 1.
    for (auto c : { Case { 10.0, 0, 20.0, 1 }, Case { 1000.0, 100, 400.0, 32 }, Case { 97.5, -5, 97.5, 1 }, Case { 20.0, 32, 20.0, 32 } })
    {
        show->setTempo (c.tempo);
        show->setBeatsPerBar (c.beats);
        EXPECT_DOUBLE_EQ (show->getCurrentSong()->tempo, c.tempo);
        EXPECT_EQ (show->getCurrentSong()->beatsPerBar, c.beats);
        EXPECT_DOUBLE_EQ (transport().getTempo(), c.transportTempo);
        EXPECT_EQ (transport().getBeatsPerBar(), c.transportBeats);
    }
    EXPECT_EQ (notifications, 0);
}

TEST_F (ShowModel, MovingASetUpPutsItInTheSlotAndTheCurrentOneFollowsItsRecord)
{
    struct Case
    {
        int from, to, current;
        std::vector<juce::String> order;
        int currentAfter;
    };
    // Cases give from, a target slot, the current Set Up before, the names after and the current
    // index after. The slot runs from 0 to the Set Up count and the record goes before it, so 0 to
    // 3 puts A last. For from = 0, slot 1 is the record's own place and nothing changes. Slots
    // past either end act as the nearest end, so 99 acts as 3 and -5 as 0, and a from of -1 is
    // ignored.
    const Case cases[] = {
        { 0, 3, 0, { "B", "C", "A" }, 2 },
        { 0, 3, 1, { "B", "C", "A" }, 0 },
        { 2, 2, 2, { "A", "B", "C" }, 2 },
        { 0, 1, 0, { "A", "B", "C" }, 0 },
        { 2, 0, 0, { "C", "A", "B" }, 1 },
        { 2, 0, 2, { "C", "A", "B" }, 0 },
        { 1, 99, 2, { "A", "C", "B" }, 1 },
        { 1, -5, 0, { "B", "A", "C" }, 1 },
        { -1, 0, 1, { "A", "B", "C" }, 1 },
    };

    buildSetlist ({ 1, 1, 1 });
    for (auto& c : cases)
    {
        // Names are labels: renaming by position restores A, B, C.
        int i = 0;
        for (auto name : { "A", "B", "C" })
            show->renameSong (i++, name);
        // The current Set Up follows its record, not its index: with current 1, moving A to the
        // end puts B, still current, at 0.
        show->selectPart (c.current, 0);
        notifications = 0;

        show->moveSong (c.from, c.to);
        EXPECT_EQ (songNames(), c.order) << c.from << " -> " << c.to;
        EXPECT_EQ (show->getCurrentSongIndex(), c.currentAfter) << c.from << " -> " << c.to;
        const bool moved = c.order != std::vector<juce::String> { "A", "B", "C" };
        // A notification comes only when the order changed.
        EXPECT_EQ (notifications, moved ? 1 : 0);
    }
}

TEST_F (ShowModel, SteppingSwapsNeighboursAndStopsAtTheEnds)
{
    buildSetlist ({ 1, 1, 1 });
    show->renameSong (0, "A");
    show->renameSong (1, "B");
    show->renameSong (2, "C");
    show->selectPart (1, 0);

    // stepSong swaps a Set Up with its neighbour in the given direction. The current one follows
    // its record, so B at 1 stepping up leaves current 0.
    show->stepSong (1, -1);
    EXPECT_EQ (songNames(), (std::vector<juce::String> { "B", "A", "C" }));
    EXPECT_EQ (show->getCurrentSongIndex(), 0);
    show->stepSong (1, 1);
    EXPECT_EQ (songNames(), (std::vector<juce::String> { "B", "C", "A" }));
    EXPECT_EQ (show->getCurrentSongIndex(), 0);

    notifications = 0;
    // Stepping past either end changes nothing, and neither does a step of 2, with no
    // notification.
    show->stepSong (0, -1);
    show->stepSong (2, 1);
    show->stepSong (0, 2);
    EXPECT_EQ (songNames(), (std::vector<juce::String> { "B", "C", "A" }));
    EXPECT_EQ (notifications, 0);
}

TEST_F (ShowModel, RenamingASetUpRenamesItsMasterAndPartsTakeTheirNames)
{
    show->renameSong (0, "Intro");
    // The master strip's name follows the Set Up name.
    EXPECT_EQ (strip (show->getSongs()[0].master).name, "Master - Intro");

    show->addPart();
    show->addPart();
    EXPECT_EQ (show->getSongs()[0].parts[2].name, "Parte 3");
    show->selectPart (0, 0);
    show->addPart();   // inserted after the current part
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    // A new part is named from the part count plus one, so with three parts it is "Parte 4"
    // although it sits at index 1.
    EXPECT_EQ (show->getSongs()[0].parts[1].name, "Parte 4");
    show->renamePart (0, 1, "Puente");
    EXPECT_EQ (show->getSongs()[0].parts[1].name, "Puente");
}

TEST_F (ShowModel, EverySetUpHasItsOwnMasterAndNoSongmasterIsLeftOver)
{
    // A songmaster strip that no Set Up owns is removed when addSong runs.
    const int stray = rack.addStrip (StripKind::songmaster, "Suelto");
    show->addSong();
    EXPECT_EQ (rack.findStrip (stray), nullptr);
    EXPECT_EQ (songmasterCount(), 2);
    EXPECT_NE (show->getSongs()[0].master, show->getSongs()[1].master);

    // A master removed behind the show's back is replaced at the next check.
    rack.removeStrip (show->getSongs()[0].master);
    // ensureSongMasters gives Set Up 0 a new songmaster strip and stores its id.
    show->ensureSongMasters();
    EXPECT_EQ (strip (show->getSongs()[0].master).kind, StripKind::songmaster);
    EXPECT_EQ (songmasterCount(), 2);
}

TEST_F (ShowModel, PlayStopTogglesTheTransport)
{
    show->performAction (Show::playStop);
    EXPECT_TRUE (transport().isPlaying());
    show->performAction (Show::playStop);
    EXPECT_FALSE (transport().isPlaying());
}

TEST_F (ShowModel, TheSetUpTrackEndRewindsAPlayingTransport)
{
    juce::TemporaryFile temp (".wav");
    {
        juce::WavAudioFormat wav;
        // The inner block destroys the writer, which finishes the file before the show opens it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (temp.getFile()), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // 2400 samples at the file's 48 kHz rate is 50 ms, so the track ends within the first
        // render block.
        juce::AudioBuffer<float> tone (2, 2400); // 50 ms
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f), tone.setSample (1, i, 0.5f);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    show->setTrackFile (temp.getFile().getFullPathName());
    ASSERT_TRUE (show->getTrackError().isEmpty()) << show->getTrackError();
    // Waits for the player to buffer 9600 samples, four times the file's length.
    transport().getTrackPlayer().waitUntilBuffered (9600);

    show->timerCallback();   // stopped: nothing to do
    transport().play();
    // Renders up to 20 blocks of 4800 samples, far more than the file's 2400, until the player
    // reports the end.
    for (int i = 0; i < 20 && ! transport().trackFinished(); ++i)
        peak (4800);
    ASSERT_TRUE (transport().trackFinished());
    // With the transport playing and the track finished, the timer stops it and rewinds to 0.
    show->timerCallback();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (transport().getPosition(), 0);

    const auto missing = temp.getFile().getSiblingFile ("no-existe.wav").getFullPathName();
    // A missing file sets an error naming the path and clears the transport's track path, and an
    // empty path clears the error.
    show->setTrackFile (missing);
    EXPECT_EQ (show->getTrackError(), "No se encuentra el archivo " + missing);
    EXPECT_TRUE (transport().getTrackPath().isEmpty());
    show->setTrackFile ({});
    EXPECT_TRUE (show->getTrackError().isEmpty());
}

//==============================================================================
// Rendered sound

namespace
{
struct ShowSound : test::ShowRig
{
    int piano = 0;

    void SetUp() override
    {
        // Loaded before makeShow so the first part records the piano; an empty string means the
        // load succeeded.
        piano = rack.addStrip (StripKind::instrument, "Piano");
        ASSERT_TRUE (loadInstrument (piano, paths::synth).isEmpty());
        makeShow();
    }
};
} // namespace

TEST_F (ShowSound, ANotePlayedOnAStripSwitchedOffByTheNextPartIsSilent)
{
    // Part 0: the piano at 0 dB. Part 1: off at -6 dB.
    show->addPart();
    rack.setStripGain (piano, -6.0f);
    rack.setStripActive (piano, false);
    show->selectPart (0, 0);
    learn (Show::nextPart, juce::MidiMessage::controllerEvent (1, 80, 127));
    // A release after learning, so the next 127 is a rising press.
    midi (juce::MidiMessage::controllerEvent (1, 80, 0));

    key (69, true);
    EXPECT_GT (peak (4800), 0.05f);
    key (69, false);
    // One block for the release tail before checking for silence.
    peak (4800);
    EXPECT_LT (peak (4800), 1.0e-4f);
    // Notes counted by the plugin so far; the count must not grow while the strip is off.
    const auto noteOns = probe (piano)->noteOns;

    // The learned controller moves to part 1, which switches the piano off.
    midi (juce::MidiMessage::controllerEvent (1, 80, 127));
    ASSERT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_FALSE (strip (piano).active);
    key (64, true);
    EXPECT_LT (peak (4800), 1.0e-4f);
    key (64, false);
    EXPECT_EQ (probe (piano)->noteOns, noteOns);

    // Back to part 0: it plays again.
    show->selectPart (0, 0);
    key (67, true);
    EXPECT_GT (peak (4800), 0.05f);
    key (67, false);
}

TEST_F (ShowSound, PanicFromAPedalReleasesAHangingNote)
{
    // Panic is learned from a note-on, and note-ons fire on every press.
    learn (Show::panic, juce::MidiMessage::noteOn (16, 0, (juce::uint8) 90));
    key (60, true);   // never released
    EXPECT_GT (peak (4800), 0.05f);
    EXPECT_GT (peak (4800), 0.05f);

    // After panic and one more block, the output is silent and the plugin has no voices left.
    midi (juce::MidiMessage::noteOn (16, 0, (juce::uint8) 90));
    peak (4800);
    EXPECT_LT (peak (4800), 1.0e-4f);
    EXPECT_EQ (probe (piano)->voices, 0);
}
