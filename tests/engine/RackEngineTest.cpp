// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/GainProcessor.h"
#include "engine/MidiFilterProcessor.h"
#include "engine/RackEngine.h"
#include "support/ChangeRecorders.h"
#include "support/OfflineAudioDevice.h"

using namespace brenvik;
using brenvik::test::OfflineDeviceManager;

namespace
{
// Members are built in declaration order: the offline device comes first, the rack is opened on
// it, then the recorder is attached to the rack. Reordering these members would hand the rack an
// unbuilt device manager.
struct Rack : ::testing::Test
{
    // The device has 4 inputs and 4 outputs, runs at 48 kHz and uses 64-sample blocks.
    OfflineDeviceManager devices { { 4, 4, 48000.0, 64 } };
    RackEngine rack { devices.manager };
    brenvik::test::RackChanges recorded { rack };
    // This is a reference into the recorder, so it always reads the live count of change
    // notifications.
    int& changes = recorded.changes;

    // Returns the strip names in the rack's own order. The ordering tests compare against this
    // list.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (auto& s : rack.getStrips())
            result.add (s->name);
        return result;
    }

    // The result of findStrip is dereferenced without a check, so this is only for ids the test
    // knows exist.
    RackEngine::Strip& strip (int id) { return *rack.findStrip (id); }
};
} // namespace

// Strips are placed by kind, not by the order they were added. The bus, songmaster, audio and
// backing strips were added after the piano in mixed order, yet ordinary strips come first, then
// songmasters, then returns, and the master is last. A rack holding only its default returns and
// master still counts as empty.
TEST_F (Rack, NewRackHasTwoReturnsAndTheMasterInSectionOrder)
{
    EXPECT_EQ (names(), juce::StringArray ({ "Retorno A", "Retorno B", "Master" }));
    EXPECT_EQ (rack.findStrip (rack.getMasterId())->kind, StripKind::master);
    EXPECT_TRUE (rack.isEmpty());

    rack.addStrip (StripKind::instrument, "Piano");
    rack.addStrip (StripKind::returnBus, rack.nextBusName());
    rack.addStrip (StripKind::songmaster, "Master - Cancion");
    rack.addStrip (StripKind::audio, "Voz");
    rack.addStrip (StripKind::backing, "Pista");

    EXPECT_EQ (names(), juce::StringArray ({ "Piano", "Voz", "Pista", "Master - Cancion",
                                             "Retorno A", "Retorno B", "Bus 1", "Master" }));
    EXPECT_FALSE (rack.isEmpty());
    // A second master is refused, and the refusal is reported as id 0.
    EXPECT_EQ (rack.addStrip (StripKind::master, "Otro"), 0);
}

TEST_F (Rack, EveryOrdinaryStripHasOneSendPerReturn)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int bus = rack.addStrip (StripKind::returnBus, "Bus 1");

    for (int id : { piano, voice })
    {
        // There are three sends because the two default returns plus Bus 1 each give every
        // ordinary strip one send.
        ASSERT_EQ (strip (id).sends.size(), 3u);
        for (auto* b : rack.busStrips())
            EXPECT_EQ (rack.getSendDb (id, b->id), -60.0f);
    }
    EXPECT_TRUE (strip (bus).sends.empty());
    EXPECT_TRUE (strip (rack.getMasterId()).sends.empty());

    rack.setSendDb (piano, bus, -6.0f);
    EXPECT_EQ (rack.getSendDb (piano, bus), -6.0f);
    // The master is not a return, so this set is ignored. An absent send reads back as the −60 dB
    // floor.
    rack.setSendDb (piano, rack.getMasterId(), 0.0f); // no such send
    EXPECT_EQ (rack.getSendDb (piano, rack.getMasterId()), -60.0f);

    // Removing a return also drops the matching send from every strip.
    rack.removeStrip (bus);
    EXPECT_EQ (strip (piano).sends.size(), 2u);
    EXPECT_EQ (strip (piano).sends.count (bus), 0u);
}

TEST_F (Rack, RemovingAStripClearsSideChainsThatNamedIt)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int bus = rack.addStrip (StripKind::returnBus, "Bus 1");
    // The slot is pushed straight into the strip's effect list with a made-up id. Only its
    // side-chain source matters here.
    auto effect = std::make_unique<RackEngine::PluginSlot>();
    effect->id = 999;
    effect->sidechainFrom = bus;
    strip (piano).effects.push_back (std::move (effect));

    rack.removeStrip (bus);
    // A side-chain source of 0 means the slot no longer names any strip.
    EXPECT_EQ (strip (piano).effects[0]->sidechainFrom, 0);

    // The master survives a removal request.
    rack.removeStrip (rack.getMasterId());
    EXPECT_NE (rack.findStrip (rack.getMasterId()), nullptr);
}

// The index counts positions as they are before the moving strip is taken out. Starting from A B
// C, index 1 (between A and B) and index 0 both leave A where it is and return false. Index 3
// gives B C A. From B C A, index 2 gives B A C.
TEST_F (Rack, MoveStripTakesTheIndexBeforeRemoval)
{
    const int a = rack.addStrip (StripKind::instrument, "A");
    rack.addStrip (StripKind::instrument, "B");
    rack.addStrip (StripKind::instrument, "C");

    struct Case { int index; bool moved; const char* order; };
    const Case cases[] = {
        { 1, false, "A B C" },
        { 0, false, "A B C" },
        { 3, true, "B C A" },
        { 99, false, "B C A" },
        { -4, true, "A B C" },
        { 2, true, "B A C" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (rack.moveStrip (a, c.index), c.moved);
        // Cutting the joined names at the first return keeps only the ordinary section for
        // comparison.
        EXPECT_EQ (names().joinIntoString (" ").upToFirstOccurrenceOf (" Retorno", false, false), c.order);
    }

    // Returns and the master cannot be moved at all.
    for (auto* other : rack.busStrips())
        EXPECT_FALSE (rack.moveStrip (other->id, 0));
    EXPECT_FALSE (rack.moveStrip (rack.getMasterId(), 0));
}

TEST_F (Rack, ZoneValuesAreClampedAndPushedWithoutRewiring)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int layer = rack.addLayer (piano);
    // Zone index 0 is the strip's own zone filter, and index n is layers[n − 1]. That is why the
    // first added layer gets id 1.
    ASSERT_EQ (layer, 1);
    EXPECT_TRUE (strip (piano).layersExpanded);

    // All of these changes only push values into existing processors, so the graph rebuild count
    // must stay the same.
    const int rebuilds = rack.getRebuildCount();
    // The strip's own zone is clamped: channel 20 becomes 16, low note −5 becomes 0, high note 200
    // becomes 127 and transpose 60 becomes 48.
    rack.setZone (piano, 0, 20, -5, 200, 60);
    // For the layer, channel −3 becomes 0 and transpose −70 becomes −48, while notes 40–50 are
    // already in range and kept.
    rack.setZone (piano, layer, -3, 40, 50, -70);
    rack.setLayerEnabled (piano, layer, false);
    rack.setStripGain (piano, -6.0f);
    // Pan 3.0 is clamped to 1.0.
    rack.setStripPan (piano, 3.0f);
    rack.setStripMuted (piano, true);
    EXPECT_EQ (rack.getRebuildCount(), rebuilds);

    auto& s = strip (piano);
    EXPECT_EQ (s.midiChannel, 16);
    EXPECT_EQ (s.lowNote, 0);
    EXPECT_EQ (s.highNote, 127);
    EXPECT_EQ (s.transpose, 48);
    EXPECT_EQ (s.pan, 1.0f);

    auto* own = rack.midiFilter (s.zoneFilterNode);
    EXPECT_EQ (own->getZone().channel, 16);
    EXPECT_EQ (own->getZone().transpose, 48);
    auto* layerFilter = rack.midiFilter (s.layers[0]->filterNode);
    EXPECT_EQ (layerFilter->getZone().channel, 0);
    EXPECT_EQ (layerFilter->getZone().lowNote, 40);
    EXPECT_EQ (layerFilter->getZone().highNote, 50);
    EXPECT_EQ (layerFilter->getZone().transpose, -48);
    EXPECT_FALSE (layerFilter->getZone().enabled);

    auto* fader = rack.gainProcessor (s.faderNode);
    // The fader stores linear gain, so −6 dB becomes 10^(−6/20), about 0.501.
    EXPECT_NEAR (fader->getGain(), std::pow (10.0f, -6.0f / 20.0f), 1e-6f);
    EXPECT_EQ (fader->getPan(), 1.0f);
    EXPECT_TRUE (fader->isMuted());
}

TEST_F (Rack, SoloMutesOnlyOtherOrdinaryStrips)
{
    const int a = rack.addStrip (StripKind::instrument, "A");
    const int b = rack.addStrip (StripKind::audio, "B");
    const int sm = rack.addStrip (StripKind::songmaster, "Master - X");

    rack.setStripSolo (a, true);
    EXPECT_TRUE (rack.anySolo());
    EXPECT_FALSE (rack.gainProcessor (strip (a).faderNode)->isMuted());
    EXPECT_TRUE (rack.gainProcessor (strip (b).faderNode)->isMuted());
    // Solo mutes only the other ordinary strips. The songmaster and every return keep sounding.
    EXPECT_FALSE (rack.gainProcessor (strip (sm).faderNode)->isMuted());
    for (auto* bus : rack.busStrips())
        EXPECT_FALSE (rack.gainProcessor (bus->faderNode)->isMuted());

    // Solo on a songmaster is ignored, and its flag stays false.
    rack.setStripSolo (sm, true); // not an ordinary strip
    EXPECT_FALSE (strip (sm).solo);

    rack.setStripSolo (a, false);
    EXPECT_FALSE (rack.gainProcessor (strip (b).faderNode)->isMuted());
}

// The first songmaster added becomes the active one. Later ones start inactive and suspended, with
// their sum gate closed.
TEST_F (Rack, SongmastersAndBusNames)
{
    const int first = rack.addStrip (StripKind::songmaster, "Master - 1");
    const int second = rack.addStrip (StripKind::songmaster, "Master - 2");
    EXPECT_EQ (rack.getActiveSongMasterId(), first);
    EXPECT_TRUE (strip (first).active);
    EXPECT_FALSE (strip (second).active);
    EXPECT_TRUE (strip (second).suspended);
    EXPECT_FALSE (rack.gainProcessor (strip (second).sumNode)->open.load());

    // Naming the master here clears the active songmaster, which then reads as 0.
    rack.setActiveSongMaster (rack.getMasterId());
    EXPECT_EQ (rack.getActiveSongMasterId(), 0);
    rack.setActiveSongMaster (second);
    EXPECT_EQ (rack.getActiveSongMasterId(), second);
    EXPECT_TRUE (strip (second).active);
    EXPECT_FALSE (strip (first).active);

    rack.addStrip (StripKind::returnBus, "Bus 1");
    EXPECT_EQ (rack.nextBusName(), "Bus 2");
    rack.addStrip (StripKind::returnBus, "bus 2");
    // The used-name check is case-sensitive: a lowercase "bus 2" does not take the name "Bus 2".
    EXPECT_EQ (rack.nextBusName(), "Bus 2");
}

TEST_F (Rack, GroupsAndSmallSettings)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int group = rack.addGroup ("Teclados", 0xff112233);
    rack.setStripGroup (piano, group);
    EXPECT_EQ (strip (piano).group, group);
    // An unknown group id does not keep the previous group. It leaves the strip in no group (0).
    rack.setStripGroup (piano, 777);
    EXPECT_EQ (strip (piano).group, 0);
    rack.setStripGroup (piano, group);
    // Removing a group also clears the membership of every strip that was in it.
    rack.removeGroup (group);
    EXPECT_EQ (strip (piano).group, 0);
    EXPECT_TRUE (rack.getGroups().empty());

    const int before = changes;
    // A strip with no layers is already collapsed, so setting false changes nothing and notifies
    // nobody. Setting true is a real change and notifies once.
    rack.setLayersExpanded (piano, false);
    EXPECT_EQ (changes, before);
    rack.setLayersExpanded (piano, true);
    EXPECT_EQ (changes, before + 1);

    // A non-backing strip refuses a file, and the refusal comes back as a message string.
    EXPECT_EQ (rack.setBackingFile (piano, "/x.wav"), "Esta tira no es de backing track");
    // The master cannot take layers, which is reported as layer id 0.
    EXPECT_EQ (rack.addLayer (rack.getMasterId()), 0);
}

TEST_F (Rack, MetersHoldTheirReadingFor30Ms)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
    {
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (0, i, 0.5f);
    });
    // 4800 samples is 100 ms at 48 kHz, or 75 blocks of 64.
    devices.device().render (4800);

    const float first = rack.stripLevel (voice);
    EXPECT_NEAR (first, 0.5f, 1e-3f);
    // Within the hold the same reading comes back although the peak was taken.
    EXPECT_EQ (rack.stripLevel (voice), first);
    // 40 ms passes the 30 ms hold. With nothing rendered since then, the meter falls to 0.
    juce::Thread::sleep (40);
    EXPECT_EQ (rack.stripLevel (voice), 0.0f);
}

TEST_F (Rack, AnAudioStripSoundsThroughTheMasterToOutputs)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    // The input index is zero-based, matching the generator writing to buffer channel 2.
    rack.setInput (voice, 2, false);
    devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
    {
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (2, i, 0.25f);
    });

    auto out = devices.device().render (4800);
    const int last = out.getNumSamples() - 1;
    // At unity gain the 0.25 input reaches outputs 0 and 1 unchanged, while output 2 stays silent.
    EXPECT_NEAR (out.getSample (0, last), 0.25f, 1e-5f);
    EXPECT_NEAR (out.getSample (1, last), 0.25f, 1e-5f);
    EXPECT_EQ (out.getMagnitude (2, 0, out.getNumSamples()), 0.0f);

    // A level change reaches the sound without a rewire.
    const int rebuilds = rack.getRebuildCount();
    rack.setStripGain (voice, -6.0f);
    out = devices.device().render (4800);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f * std::pow (10.0f, -6.0f / 20.0f), 1e-4f);
    EXPECT_EQ (rack.getRebuildCount(), rebuilds);

    // Changing the route moves the signal to output index 2 and leaves output 0 silent.
    rack.setStripOutput (voice, OutputRoute::outputs34);
    out = devices.device().render (4800);
    EXPECT_NEAR (out.getSample (2, out.getNumSamples() - 1), 0.25f * std::pow (10.0f, -6.0f / 20.0f), 1e-4f);
    EXPECT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.0f);
}

TEST_F (Rack, EveryListenerHearsWhichStripChanged)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int bus = rack.addStrip (StripKind::returnBus, "Retorno A");
    const int layer = rack.addLayer (piano);

    struct Change { const char* what; int strip; std::function<void()> make; };
    const Change cases[] = {
        { "gain", piano, [&] { rack.setStripGain (piano, -6.0f); } },
        { "mute", voz, [&] { rack.setStripMuted (voz, true); } },
        { "solo", voz, [&] { rack.setStripSolo (voz, true); } },
        { "pan", piano, [&] { rack.setStripPan (piano, 0.5f); } },
        { "output", piano, [&] { rack.setStripOutput (piano, OutputRoute::outputs34); } },
        { "input", voz, [&] { rack.setInput (voz, 2, true); } },
        { "send", piano, [&] { rack.setSendDb (piano, bus, -12.0f); } },
        { "zone", piano, [&] { rack.setZone (piano, layer, 1, 60, 72, 0); } },
        { "layer enable", piano, [&] { rack.setLayerEnabled (piano, 0, false); } },
        { "active", voz, [&] { rack.setStripActive (voz, false); } },
        { "tails", voz, [&] { rack.setStripTails (voz, false); } },
        { "name", voz, [&] { rack.renameStrip (voz, "Coros"); } },
    };

    // A second listener is registered after the fixture's recorder, to check that notification is
    // not limited to the first listener.
    brenvik::test::RackChanges second { rack };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        recorded.strips.clear();
        second.strips.clear();
        c.make();
        // Each change must name exactly the one strip it touched, and name it once.
        EXPECT_EQ (recorded.strips, std::vector<int> { c.strip });
        EXPECT_EQ (second.strips, recorded.strips) << "every listener hears it";
    }

    // Setting what is already set tells nobody.
    recorded.strips.clear();
    // The tails flag and the output route already hold these values, so nothing is reported.
    rack.setStripTails (voz, false);
    rack.setStripOutput (piano, OutputRoute::outputs34);
    EXPECT_TRUE (recorded.strips.empty());
}

TEST_F (Rack, AListenerMayLeaveFromItsOwnCall)
{
    struct Leaving : RackEngine::Listener
    {
        RackEngine& rack;
        int calls = 0;
        // The listener registers itself on construction and removes itself from inside its own
        // callback.
        explicit Leaving (RackEngine& r) : rack (r) { rack.addListener (this); }
        void rackChanged() override { ++calls; rack.removeListener (this); }
    } leaving { rack };

    rack.addStrip (StripKind::instrument, "Piano");
    const int after = changes;
    rack.addStrip (StripKind::audio, "Voz");
    // The listener is told once and never again after it leaves.
    EXPECT_EQ (leaving.calls, 1);
    // Leaving mid-notification must not stop the fixture's recorder from hearing the same change.
    EXPECT_EQ (changes, after + 1) << "the others are still told";
}

// A part's mixes arrive in one pass: one rewire for any number of changed
// outputs, one notification, every value in place, unnamed strips off.
TEST_F (Rack, APartsMixesArriveInOnePass)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int bajo = rack.addStrip (StripKind::audio, "Bajo");
    const int layer = rack.addLayer (piano);
    const int bus = rack.busStrips().front()->id;

    // mixOf snapshots the strip's current mix, which the test then edits into the part.
    StripMix keys = rack.mixOf (strip (piano));
    keys.gainDb = -12.0f;
    keys.pan = -0.5f;
    keys.output = (int) OutputRoute::outputs34;
    // Sends are keyed by the id of the return they feed.
    keys.sends[bus] = -6.0f;
    keys.lowNote = 60;
    // Leaving the layer out of the mix disables it. It is not removed: mixOf still lists it
    // afterwards.
    keys.layers.clear(); // the layer is silent in this part
    StripMix voice = rack.mixOf (strip (voz));
    voice.muted = true;
    voice.output = (int) OutputRoute::outputs12;
    // With the sends cleared, every send of this strip drops to the −60 dB floor.
    voice.sends.clear(); // every send closed

    const int rebuilds = rack.getRebuildCount();
    recorded.strips.clear();
    // Bajo is passed in the second list and ends up inactive, while the strips given a mix stay
    // active.
    rack.applyMixes ({ { piano, keys }, { voz, voice } }, { bajo });

    EXPECT_EQ (rack.getRebuildCount(), rebuilds + 1) << "two outputs changed, one rewire";
    // The whole part produces a single notification, carrying strip id 0 rather than one id per
    // strip.
    EXPECT_EQ (recorded.strips, std::vector<int> { 0 }) << "one notification for the whole part";

    EXPECT_EQ (rack.mixOf (strip (piano)).gainDb, -12.0f);
    EXPECT_EQ (strip (piano).output, OutputRoute::outputs34);
    EXPECT_EQ (rack.getSendDb (piano, bus), -6.0f);
    EXPECT_FALSE (strip (piano).layers[0]->enabled);
    EXPECT_EQ (rack.midiFilter (strip (piano).zoneFilterNode)->getZone().lowNote, 60);
    EXPECT_FALSE (rack.midiFilter (strip (piano).layers[0]->filterNode)->getZone().enabled);
    EXPECT_NEAR (rack.gainProcessor (strip (piano).faderNode)->getPan(), -0.5f, 1e-6f);
    EXPECT_TRUE (rack.gainProcessor (strip (voz).faderNode)->isMuted());
    for (auto* b : rack.busStrips())
        EXPECT_EQ (rack.getSendDb (voz, b->id), -60.0f);
    EXPECT_FALSE (strip (bajo).active);
    EXPECT_TRUE (strip (piano).active);
    EXPECT_EQ (rack.mixOf (strip (piano)).layers.count (layer), 1u);

    // The same part again changes nothing that needs wiring.
    rack.applyMixes ({ { piano, keys }, { voz, voice } }, { bajo });
    EXPECT_EQ (rack.getRebuildCount(), rebuilds + 1);
}
