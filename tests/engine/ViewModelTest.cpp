// SPDX-License-Identifier: GPL-3.0-or-later
// The signal-flow view model: boxes and cables built from the rack, the node
// page's filtered and simple views, and deleting a cable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "engine/ViewModel.h"
#include "support/ChangeRecorders.h"
#include "show/Show.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using ::testing::ElementsAre;
using Link = RackEngine::Link;

namespace
{
// Holds what buildView produces in nodes and cables, with helpers that turn strip ids into the
// node keys that boxes and cables use.
struct ViewModel : ::testing::Test, test::RackFixture
{
    std::vector<ViewNode> nodes;
    std::vector<ViewCable> cables;

    const juce::PluginDescription echo = describe (paths::echo);
    const juce::PluginDescription sidechain = describe (paths::sidechain);
    const juce::PluginDescription synth = describe (paths::synth);

    juce::uint32 out() const { return rack.getAudioOutputNode().uid; }
    // The box for outputs 3-4 shares the output node's uid and is told apart by outputs34Bit set
    // in its key.
    juce::uint32 out34() const { return out() | RackEngine::outputs34Bit; }
    juce::uint32 fader (int id) { return strip (id).faderNode.uid; }
    juce::uint32 sum (int id) { return strip (id).sumNode.uid; }
    // position indexes the strip's effects vector. slotId gives that slot's own id, which links
    // and a cable's fromSlot and toSlot use instead.
    juce::uint32 fx (int id, int position) { return strip (id).effects[(size_t) position]->node.uid; }
    int slotId (int id, int position) { return strip (id).effects[(size_t) position]->id; }
    // Returns 0 when no strip has the name, the same stripId that boxes without a strip carry.
    int stripNamed (const juce::String& name)
    {
        for (auto& s : rack.getStrips())
            if (s->name == name)
                return s->id;
        return 0;
    }

    // Called again after each change, and the tests then read nodes and cables afresh.
    void build() { buildView (rack, nodes, cables); }

    const ViewNode* box (juce::uint32 key) const
    {
        for (auto& n : nodes)
            if (n.node == key)
                return &n;
        return nullptr;
    }

    // A stripId of -1 matches cables of any strip.
    std::vector<ViewCable> cablesOf (int kind, int stripId = -1) const
    {
        std::vector<ViewCable> found;
        for (auto& c : cables)
            if (c.kind == kind && (stripId < 0 || c.stripId == stripId))
                found.push_back (c);
        return found;
    }

    // Chain links only: the audio cables inside a strip, not its output cable.
    std::vector<ViewCable> chainCables (int stripId) const
    {
        std::vector<ViewCable> found;
        for (auto& c : cablesOf (ViewCableKind::audio, stripId))
            if (c.isChainLink)
                found.push_back (c);
        return found;
    }

    std::optional<ViewCable> outputCable (int stripId) const
    {
        for (auto& c : cablesOf (ViewCableKind::audio, stripId))
            if (c.isStripOutput)
                return c;
        return std::nullopt;
    }

    // true loads into the instrument slot and false appends an effect. EXPECT rather than ASSERT
    // reports a failed load without leaving the helper early.
    int addInstrument (const juce::String& name, const std::vector<juce::PluginDescription>& effects)
    {
        const int id = rack.addStrip (StripKind::instrument, name);
        EXPECT_EQ (load (id, true, synth), "");
        for (auto& d : effects)
            EXPECT_EQ (load (id, false, d), "");
        return id;
    }

    int addAudio (const juce::String& name, const std::vector<juce::PluginDescription>& effects)
    {
        const int id = rack.addStrip (StripKind::audio, name);
        for (auto& d : effects)
            EXPECT_EQ (load (id, false, d), "");
        return id;
    }
};

// The cable's ends as (from, to, fromSlot, toSlot).
using Ends = std::tuple<juce::uint32, juce::uint32, int, int>;
// Flattens cables for ElementsAre. In the slot ends, -1 stands for the strip's source and -2 for
// its fader, as the expectations below use them.
std::vector<Ends> endsOf (const std::vector<ViewCable>& cables)
{
    std::vector<Ends> result;
    for (auto& c : cables)
        result.emplace_back (c.from, c.to, c.fromSlot, c.toSlot);
    return result;
}
} // namespace

// The rack starts with two return buses and the master. Columns run MIDI input 0, sums 1, faders 2
// and outputs 3. Each strip takes one row with the master last, and the two output boxes take rows
// 0 and 1 without a strip.
TEST_F (ViewModel, EmptyRackHasTheMidiInputThreeSumsThreeFadersAndTwoOutputs)
{
    build();
    const int a = stripNamed ("Retorno A"), b = stripNamed ("Retorno B"), m = rack.getMasterId();

    struct Expected { juce::uint32 key; int kind; const char* title; const char* subtitle; int row, column, stripId; bool in, out; };
    const Expected expected[] = {
        { rack.getMidiInputNode().uid, ViewNodeKind::midiInput, "Entrada MIDI", "teclados y controladores", 0, 0, 0, false, true },
        { sum (a), ViewNodeKind::bus, "Bus Retorno A", "entrada del bus", 0, 1, a, true, true },
        { fader (a), ViewNodeKind::fader, "Retorno A", "fader 0.0 dB", 0, 2, a, true, true },
        { sum (b), ViewNodeKind::bus, "Bus Retorno B", "entrada del bus", 1, 1, b, true, true },
        { fader (b), ViewNodeKind::fader, "Retorno B", "fader 0.0 dB", 1, 2, b, true, true },
        { sum (m), ViewNodeKind::master, "Suma master", "todo lo que va al master", 2, 1, m, true, true },
        { fader (m), ViewNodeKind::master, "Master", "fader 0.0 dB", 2, 2, m, true, true },
        { out(), ViewNodeKind::output, "Salidas 1-2", "publico", 0, 3, 0, true, false },
        { out34(), ViewNodeKind::output, "Salidas 3-4", "monitores", 1, 3, 0, true, false },
    };
    ASSERT_EQ (nodes.size(), std::size (expected));
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        const auto& n = nodes[i];
        EXPECT_EQ (n.node, expected[i].key);
        EXPECT_EQ (n.kind, expected[i].kind);
        EXPECT_EQ (n.title, expected[i].title);
        EXPECT_EQ (n.subtitle, expected[i].subtitle);
        EXPECT_EQ (std::make_pair (n.row, n.column), std::make_pair (expected[i].row, expected[i].column));
        EXPECT_EQ (n.stripId, expected[i].stripId);
        // Slot -2 on every box here, as none of them is an instrument or an effect.
        EXPECT_EQ (n.slot, -2);
        EXPECT_EQ (std::make_pair (n.hasInput, n.hasOutput), std::make_pair (expected[i].in, expected[i].out));
        EXPECT_FALSE (n.sidechainInput || n.inactive);
    }

    // Each bus and the master has one chain cable, from sum to fader. With the three output
    // cables, that makes the six counted below.
    EXPECT_THAT (endsOf (chainCables (a)), ElementsAre (Ends { sum (a), fader (a), -1, -2 }));
    EXPECT_EQ (outputCable (a)->to, sum (m));
    EXPECT_EQ (outputCable (m)->to, out());
    EXPECT_EQ (cables.size(), 6u) << "three chain cables and three outputs, no send, no midi";
}

// Columns here are instrument 1, effects 2 and 3, fader 4 and output 5. Bypassing the effect at
// position 1 shows only in its subtitle. The sidechain plug-in is the one with a side-chain input.
TEST_F (ViewModel, SeriesChainRunsFromTheInstrumentThroughItsEffectsToTheFader)
{
    const int piano = addInstrument ("Piano", { echo, sidechain });
    rack.setEffectBypassed (piano, 1, true);
    build();

    const auto* instrument = box (strip (piano).instrument->node.uid);
    ASSERT_NE (instrument, nullptr);
    EXPECT_EQ (instrument->kind, ViewNodeKind::plugin);
    EXPECT_EQ (instrument->title, "Brenvik Test Synth");
    EXPECT_EQ (instrument->subtitle, "instrumento");
    // The instrument box has slot -1, sits in column 1 and has no audio input.
    EXPECT_EQ (std::make_tuple (instrument->slot, instrument->column, instrument->hasInput, instrument->hasOutput),
               std::make_tuple (-1, 1, false, true));

    for (int i : { 0, 1 })
    {
        const auto* e = box (fx (piano, i));
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (std::make_tuple (e->slot, e->column, e->row, e->hasInput, e->hasOutput), std::make_tuple (i, i + 2, 0, true, true));
        EXPECT_EQ (e->sidechainInput, i == 1);
        EXPECT_EQ (e->subtitle, i == 1 ? "efecto (bypass)" : "efecto");
    }
    EXPECT_EQ (box (fader (piano))->column, 4) << "two effects: fader column 2 + 2";
    EXPECT_EQ (box (out())->column, 5);

    const auto source = strip (piano).instrument->node.uid;
    // Series order: the source, each effect by position, then the fader, with slot ids on the
    // effect ends.
    EXPECT_THAT (endsOf (chainCables (piano)),
                 ElementsAre (Ends { source, fx (piano, 0), -1, slotId (piano, 0) },
                              Ends { fx (piano, 0), fx (piano, 1), slotId (piano, 0), slotId (piano, 1) },
                              Ends { fx (piano, 1), fader (piano), slotId (piano, 1), -2 }));
    // A single MIDI cable runs from the MIDI input to the instrument, and setMidiIn false removes
    // it.
    const auto midi = cablesOf (ViewCableKind::midi);
    ASSERT_EQ (midi.size(), 1u);
    EXPECT_EQ (std::make_tuple (midi[0].from, midi[0].to, midi[0].stripId), std::make_tuple (rack.getMidiInputNode().uid, source, piano));

    rack.setMidiIn (piano, false);
    build();
    EXPECT_TRUE (cablesOf (ViewCableKind::midi).empty());
}

TEST_F (ViewModel, ExplicitChainShowsItsLinksAndNothingElseFeedsTheFader)
{
    const int voz = addAudio ("Voz", { echo, sidechain });
    const int a = slotId (voz, 0), b = slotId (voz, 1);
    // Besides four real links, this list holds {-1, -1} and a link to slot 999, which does not
    // exist. The expected cables show that neither of them makes a cable.
    rack.setLinks (voz, { { -1, a }, { -1, b }, { a, -2 }, { b, -2 }, { -1, -1 }, { a, 999 } });
    build();

    // An audio strip's source box is its input gain node, titled after its input, here the first
    // one.
    const auto source = strip (voz).inputGainNode.uid;
    EXPECT_THAT (endsOf (chainCables (voz)), ElementsAre (Ends { source, fx (voz, 0), -1, a }, Ends { source, fx (voz, 1), -1, b },
                                                          Ends { fx (voz, 0), fader (voz), a, -2 }, Ends { fx (voz, 1), fader (voz), b, -2 }));
    const auto* input = box (source);
    EXPECT_EQ (std::make_tuple (input->title, input->subtitle, input->kind), std::make_tuple (juce::String ("Entrada 1"), juce::String ("interfaz de audio"), (int) ViewNodeKind::source));
}

TEST_F (ViewModel, InputAndBackingTitles)
{
    const int mono = rack.addStrip (StripKind::audio, "Mono");
    // Input index 2 is shown counted from one: "Entrada 3", or "Entradas 3-4" when stereo.
    rack.setInput (mono, 2, false);
    const int stereo = rack.addStrip (StripKind::audio, "Estereo");
    rack.setInput (stereo, 2, true);
    const int backing = rack.addStrip (StripKind::backing, "Pista");
    build();

    EXPECT_EQ (box (strip (mono).inputGainNode.uid)->title, "Entrada 3");
    EXPECT_EQ (box (strip (stereo).inputGainNode.uid)->title, "Entradas 3-4");
    // A backing strip with no file set is titled for that.
    EXPECT_EQ (box (strip (backing).inputGainNode.uid)->title, "Sin archivo");
    EXPECT_EQ (box (strip (backing).inputGainNode.uid)->subtitle, "backing track");
}

TEST_F (ViewModel, SendCableOnlyAboveSilence)
{
    const int voz = addAudio ("Voz", {});
    const int bus = stripNamed ("Retorno B");
    struct Case { float db; bool cable; };
    // The cases show the rule: -60 dB and below draw no cable, while anything above, even -59.9
    // dB, does. The cable runs from the strip's fader to the bus's sum.
    for (auto c : { Case { -60.0f, false }, Case { -59.9f, true }, Case { -80.0f, false }, Case { 0.0f, true } })
    {
        SCOPED_TRACE (c.db);
        rack.setSendDb (voz, bus, c.db);
        build();
        const auto sends = cablesOf (ViewCableKind::send, voz);
        ASSERT_EQ (sends.size(), c.cable ? 1u : 0u);
        if (c.cable)
        {
            EXPECT_EQ (std::make_tuple (sends[0].from, sends[0].to, sends[0].busId), std::make_tuple (fader (voz), sum (bus), bus));
        }
    }
}

TEST_F (ViewModel, OutputCableFollowsTheRoute)
{
    const int voz = addAudio ("Voz", {});
    const int m = rack.getMasterId();
    struct Case { int stripId; OutputRoute route; std::optional<juce::uint32> to; };
    // The cases run in order on the same rack, each route replacing the last. For the master,
    // toMaster leads to outputs 1-2, since it has no master above it.
    const Case cases[] = {
        { voz, OutputRoute::none, std::nullopt },
        { voz, OutputRoute::outputs34, out34() },
        { voz, OutputRoute::outputs12, out() },
        { voz, OutputRoute::toMaster, sum (m) },
        { m, OutputRoute::outputs34, out34() },
        { m, OutputRoute::toMaster, out() },
        { m, OutputRoute::none, std::nullopt },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE ((int) c.route);
        rack.setStripOutput (c.stripId, c.route);
        build();
        const auto cable = outputCable (c.stripId);
        ASSERT_EQ (cable.has_value(), c.to.has_value());
        if (cable.has_value())
            EXPECT_EQ (cable->to, *c.to);
    }
}

TEST_F (ViewModel, OnlyTheOpenSongMasterIsShownAndCollectsTheStrips)
{
    const int voz = addAudio ("Voz", {});
    // Of two song masters, the first one added is the open one. The closed one gets no boxes at
    // all.
    const int open = rack.addStrip (StripKind::songmaster, "Cancion 1");
    const int closed = rack.addStrip (StripKind::songmaster, "Cancion 2");
    ASSERT_EQ (rack.getActiveSongMasterId(), open);
    build();

    EXPECT_EQ (box (sum (closed)), nullptr);
    EXPECT_EQ (box (fader (closed)), nullptr);
    ASSERT_NE (box (sum (open)), nullptr);
    EXPECT_EQ (box (sum (open))->kind, ViewNodeKind::bus);
    EXPECT_EQ (box (sum (open))->title, "Cancion 1");
    EXPECT_EQ (box (sum (open))->subtitle, "master del Set Up");
    EXPECT_EQ (box (sum (open))->row, 1);
    EXPECT_EQ (box (sum (stripNamed ("Retorno A")))->row, 2) << "the closed one takes no row";
    // Strips feed the open song master, and it in turn feeds the master's sum.
    EXPECT_EQ (outputCable (voz)->to, sum (open));
    EXPECT_EQ (outputCable (open)->to, sum (rack.getMasterId()));
}

TEST_F (ViewModel, SidechainCableStartsWhereTheGraphTapsTheSource)
{
    const int voz = addAudio ("Voz", { echo });
    const int bajo = addAudio ("Bajo", { sidechain });
    rack.setSidechainSource (bajo, 0, voz);
    build();

    // In series mode the side-chain cable starts at Voz's effect and ends on Bajo's first effect
    // at input 1. It belongs to Bajo and carries effect index 0.
    auto sc = cablesOf (ViewCableKind::sidechain);
    ASSERT_EQ (sc.size(), 1u);
    EXPECT_EQ (std::make_tuple (sc[0].from, sc[0].to, sc[0].toSidechain, sc[0].stripId, sc[0].effectIndex),
               std::make_tuple (fx (voz, 0), fx (bajo, 0), 1, bajo, 0));

    // In explicit mode the graph taps after the fader: the cable starts
    // there, so it is seen, and deleting it clears the side-chain.
    rack.setLinks (voz, { { -1, slotId (voz, 0) }, { slotId (voz, 0), -2 }, { -1, -2 } });
    build();
    sc = cablesOf (ViewCableKind::sidechain);
    ASSERT_EQ (sc.size(), 1u);
    EXPECT_EQ (std::make_pair (sc[0].from, sc[0].to), std::make_pair (fader (voz), fx (bajo, 0)));
    // Deleting the cable sets sidechainFrom back to 0, which leaves no side-chain cable to draw.
    EXPECT_EQ (removeViewCable (rack, sc[0]), "");
    EXPECT_EQ (strip (bajo).effects[0]->sidechainFrom, 0);
    build();
    EXPECT_TRUE (cablesOf (ViewCableKind::sidechain).empty());
}

TEST_F (ViewModel, FreeCablesKeepTheirIndexAndOutputs34Key)
{
    const int voz = addAudio ("Voz", { echo });
    // A cable outside any strip has stripId 0 and is identified by its index in the rack's free
    // cables.
    ASSERT_EQ (rack.addFreeCable (fx (voz, 0), out34(), false), "");
    build();
    const auto free = cablesOf (ViewCableKind::free);
    ASSERT_EQ (free.size(), 1u);
    EXPECT_EQ (std::make_tuple (free[0].from, free[0].to, free[0].freeIndex, free[0].stripId), std::make_tuple (fx (voz, 0), out34(), 0, 0));

    EXPECT_EQ (removeViewCable (rack, free[0]), "");
    EXPECT_TRUE (rack.getFreeCables().empty());
    EXPECT_EQ (removeViewCable (rack, free[0]), "") << "an index that no longer exists does nothing";
}

TEST_F (ViewModel, RemovingACableUndoesExactlyItsElement)
{
    const int piano = addInstrument ("Piano", { echo });
    const int bajo = addAudio ("Bajo", { sidechain });
    const int bus = stripNamed ("Retorno A");
    rack.setSendDb (piano, bus, -6.0f);
    rack.setSidechainSource (bajo, 0, piano);
    build();
    // The rebuild count and the change recorder start after building, so only the removals below
    // are counted.
    const auto before = rack.getRebuildCount();
    brenvik::test::RackChanges recorded { rack };
    int& changes = recorded.changes;

    EXPECT_EQ (removeViewCable (rack, cablesOf (ViewCableKind::send, piano).at (0)), "");
    // Removing a send sets its level to -60 dB, the level that draws no cable.
    EXPECT_EQ (rack.getSendDb (piano, bus), -60.0f);
    EXPECT_EQ (rack.getRebuildCount(), before) << "a send is a level, not wiring";

    EXPECT_EQ (removeViewCable (rack, cablesOf (ViewCableKind::sidechain).at (0)), "");
    EXPECT_EQ (strip (bajo).effects[0]->sidechainFrom, 0);

    // Removing the MIDI cable clears the strip's midiIn.
    EXPECT_EQ (removeViewCable (rack, cablesOf (ViewCableKind::midi).at (0)), "");
    EXPECT_FALSE (strip (piano).midiIn);

    // Removing the output cable routes the strip to none. Its links stay empty, so the chain is
    // still in series.
    EXPECT_EQ (removeViewCable (rack, *outputCable (piano)), "");
    EXPECT_EQ (strip (piano).output, OutputRoute::none);
    EXPECT_TRUE (strip (piano).links.empty()) << "the chain is untouched";
    // Each of the four removed cables counts as one change.
    EXPECT_EQ (changes, 4);

    // Two cables that cannot be removed: a real chain cable given an unknown strip id, and a
    // default cable of a known strip that is not a chain link. Both return the same message and
    // change nothing.
    ViewCable unknownStrip = cablesOf (ViewCableKind::audio, bajo).at (0);
    unknownStrip.stripId = 999;
    ViewCable notAChainLink;
    notAChainLink.stripId = bajo;
    EXPECT_EQ (removeViewCable (rack, unknownStrip), "Ese cable no se puede quitar");
    EXPECT_EQ (removeViewCable (rack, notAChainLink), "Ese cable no se puede quitar");
    EXPECT_EQ (changes, 4);
}

TEST_F (ViewModel, DeletingTheLastChainCableLeavesTheEffectsDisconnected)
{
    const int voz = addAudio ("Voz", { echo });
    const int e = slotId (voz, 0);
    build();
    // A series strip with one effect has two chain cables: input to effect and effect to fader.
    auto chain = chainCables (voz);
    ASSERT_EQ (chain.size(), 2u);

    // Removing the effect-to-fader cable turns the series into explicit links holding only input
    // to effect.
    EXPECT_EQ (removeViewCable (rack, chain[1]), "");
    EXPECT_EQ (strip (voz).links, (std::vector<Link> { { -1, e } }));
    EXPECT_EQ (removeViewCable (rack, chain[0]), "");
    EXPECT_EQ (strip (voz).links, (std::vector<Link> { { -1, -1 } })) << "explicit and empty, not back to series";
    // That link is already gone, so the same cable cannot be removed a second time.
    EXPECT_EQ (removeViewCable (rack, chain[0]), "Ese cable no se puede quitar");

    build();
    EXPECT_TRUE (chainCables (voz).empty());
}

TEST_F (ViewModel, DeletingTheExtraBranchReturnsToSeries)
{
    const int voz = addAudio ("Voz", { echo });
    const int e = slotId (voz, 0);
    // Explicit links that match the series order, plus a direct branch from input to fader.
    // Removing that branch leaves links equal to the series order, and the list is emptied.
    rack.setLinks (voz, { { -1, e }, { e, -2 }, { -1, -2 } });
    build();
    for (auto& c : chainCables (voz))
        if (c.fromSlot == -1 && c.toSlot == -2)
            EXPECT_EQ (removeViewCable (rack, c), "");
    EXPECT_TRUE (strip (voz).links.empty());
}

TEST_F (ViewModel, PageViewDropsStripsOutsideTheSetUpAndTheGroupFilter)
{
    const int a = addAudio ("A", {});
    const int b = addAudio ("B", {});
    const int c = addAudio ("C", {});
    const int group = rack.addGroup ("Voces", 0xff4a90d9);
    rack.setStripGroup (c, group);
    const int open = rack.addStrip (StripKind::songmaster, "Cancion");
    build();
    // The predicate keeps every strip except B, and only boxes are dropped.
    filterViewForPage (nodes, cables, rack, [&] (int id) { return id != b; });

    EXPECT_EQ (box (fader (b)), nullptr);
    EXPECT_EQ (box (fader (a))->row, 0);
    EXPECT_EQ (box (fader (c))->row, 1) << "rows close up";
    // On the page, the open song master is shown as a master box.
    EXPECT_EQ (box (sum (open))->kind, ViewNodeKind::master);
    EXPECT_EQ (box (sum (open))->row, 2);
    EXPECT_EQ (box (out34())->row, 1) << "boxes without a strip keep their rows";
    EXPECT_FALSE (cablesOf (ViewCableKind::audio, b).empty()) << "cables are not filtered";

    const std::set<int> onlyVoces { group };
    build();
    // With the group filter, strips outside the group are dropped, the master included. The MIDI
    // input has no strip, so it stays.
    filterViewForPage (nodes, cables, rack, [] (int) { return true; }, &onlyVoces);
    EXPECT_EQ (box (fader (a)), nullptr);
    EXPECT_EQ (box (fader (rack.getMasterId())), nullptr);
    EXPECT_NE (box (fader (c)), nullptr);
    EXPECT_NE (box (rack.getMidiInputNode().uid), nullptr);

    // Through the show: a strip switched off in the only part is not used.
    Show show (rack, devices.manager);
    rack.setStripActive (a, false);
    build();
    // The Show overload decides which strips are used, so A, switched off, is dropped.
    filterViewForPage (nodes, cables, rack, show);
    EXPECT_EQ (box (fader (a)), nullptr);
    EXPECT_NE (box (fader (b)), nullptr);
}

TEST_F (ViewModel, SimpleViewHasOneBoxPerStripWithItsSummary)
{
    struct Case { const char* name; float db; bool muted; int effects; const char* subtitle; };
    // Subtitle parts are joined with a space, U+00B7 and a space. The cases write that separator
    // as |.
    const juce::String dot = juce::String (" ") + juce::String::charToString (0x00b7) + " ";
    // A name equal to the plug-in's is left out, as are an effect count of 0 and a gain that shows
    // as 0.0 (0.04 dB rounds to it). Gain has a sign and one decimal. Muted replaces all of it
    // with "silenciado".
    const Case cases[] = {
        { "Brenvik Test Synth", -6.0f, false, 1, "1 fx|-6.0 dB" },
        { "Piano", 3.0f, false, 2, "Brenvik Test Synth|2 fx|+3.0 dB" },
        { "Organo", 0.04f, false, 0, "Brenvik Test Synth" },
        { "Brenvik Test Synth", -6.0f, true, 0, "silenciado" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.subtitle);
        std::vector<juce::PluginDescription> effects ((size_t) c.effects, echo);
        const int id = addInstrument (c.name, effects);
        rack.setStripGain (id, c.db);
        rack.setStripMuted (id, c.muted);
        build();
        std::map<juce::uint32, juce::uint32> inputs;
        // inputs maps each simple box's key to the node that feeds it, here the instrument's node.
        makeSimpleView (nodes, cables, rack, &inputs);

        const auto* n = box (fader (id));
        ASSERT_NE (n, nullptr);
        EXPECT_EQ (n->subtitle, juce::String (c.subtitle).replace ("|", dot));
        EXPECT_EQ (std::make_tuple (n->kind, n->column, n->slot, n->hasInput, n->hasOutput),
                   std::make_tuple ((int) ViewNodeKind::source, 0, -1, false, true));
        EXPECT_EQ (inputs.at (fader (id)), strip (id).instrument->node.uid);
        // Each case removes its strip so that the next one starts from the same rack.
        rack.removeStrip (id);
    }
}

TEST_F (ViewModel, SimpleViewColumnsRowsAndCables)
{
    const int piano = addInstrument ("Piano", { echo });
    const int voz = addAudio ("Voz", {});
    const int bus = stripNamed ("Retorno A");
    const int m = rack.getMasterId();
    rack.setSendDb (voz, bus, 0.0f);
    rack.setStripOutput (voz, OutputRoute::outputs34);
    build();
    std::map<juce::uint32, juce::uint32> inputs;
    makeSimpleView (nodes, cables, rack, &inputs);

    // Simple-view columns: strips 0, buses 1, master 3 and outputs 4. Nothing sits in column 2
    // here.
    std::vector<std::tuple<juce::uint32, int, int, int>> layout; // key, kind, column, row
    for (auto& n : nodes)
        layout.emplace_back (n.node, n.kind, n.column, n.row);
    EXPECT_THAT (layout, ElementsAre (std::make_tuple (fader (piano), ViewNodeKind::source, 0, 0),
                                      std::make_tuple (fader (voz), ViewNodeKind::source, 0, 1),
                                      std::make_tuple (fader (bus), ViewNodeKind::bus, 1, 0),
                                      std::make_tuple (fader (stripNamed ("Retorno B")), ViewNodeKind::bus, 1, 1),
                                      std::make_tuple (fader (m), ViewNodeKind::master, 3, 0),
                                      std::make_tuple (out(), ViewNodeKind::output, 4, 0),
                                      std::make_tuple (out34(), ViewNodeKind::output, 4, 1)));
    // Buses keep an input, mapped to their sum node, because in this view sends end on the bus's
    // fader.
    EXPECT_TRUE (box (fader (bus))->hasInput);
    EXPECT_EQ (inputs.at (fader (bus)), sum (bus));
    EXPECT_EQ (inputs.at (fader (voz)), strip (voz).inputGainNode.uid);

    std::vector<std::tuple<juce::uint32, juce::uint32, int>> wires; // from, to, kind
    for (auto& c : cables)
    {
        wires.emplace_back (c.from, c.to, c.kind);
        // Every cable in the simple view has toSidechain 0.
        EXPECT_EQ (c.toSidechain, 0);
    }
    // Sends end on the bus fader, and each box's output cable leaves from its fader key.
    EXPECT_THAT (wires, ElementsAre (std::make_tuple (fader (piano), fader (m), ViewCableKind::audio),
                                     std::make_tuple (fader (voz), out34(), ViewCableKind::audio),
                                     std::make_tuple (fader (voz), fader (bus), ViewCableKind::send),
                                     std::make_tuple (fader (bus), fader (m), ViewCableKind::audio),
                                     std::make_tuple (fader (stripNamed ("Retorno B")), fader (m), ViewCableKind::audio),
                                     std::make_tuple (fader (m), out(), ViewCableKind::audio)))
        << "midi and chain cables are gone";
}
