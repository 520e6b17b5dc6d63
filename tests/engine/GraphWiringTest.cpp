// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's wiring worked out from racks described by hand: node ids and
// node shapes stand in for the graph, so no plug-in and no graph is needed.
#include <gtest/gtest.h>

#include "engine/GraphWiring.h"

using namespace brenvik;
using NodeID = juce::AudioProcessorGraph::NodeID;
using Strip = RackEngine::Strip;

namespace
{
// Checks the connection list from wireRack against racks built by hand. HandRack stores each
// node's NodeShape in a map under a fresh NodeID and gives RackWiring a shapeOf lambda that looks
// shapes up there, so the wiring sees ports without any graph or plug-in. Each test builds strips,
// slots, layers, sends, links or free cables, then asks has() about one connection or from() for
// every destination of a source node. Both rewire the whole rack on each call, so changes made
// between asserts are seen. Table-driven tests run each case in a fresh rack under SCOPED_TRACE,
// and midi is the framework's channel index for MIDI ports.
constexpr int midi = juce::AudioProcessorGraph::midiChannelIndex;

// Puts all channels on one main bus, and a side with zero channels gets zero buses. For example,
// audio (0, 4) has no input bus and one four-channel output bus.
NodeShape audio (int ins, int outs)
{
    NodeShape s;
    s.exists = true;
    s.totalInputs = s.mainInputs = ins;
    s.totalOutputs = s.mainOutputs = outs;
    s.inputBuses = ins > 0 ? 1 : 0;
    s.outputBuses = outs > 0 ? 1 : 0;
    return s;
}

// Stereo in and out. The tests use this shape for every fader, sum, input gain, player, send and
// post-gain node.
NodeShape gain() { return audio (2, 2); }

// Only exists and the two MIDI flags are set; the audio counts keep whatever NodeShape defaults
// to.
NodeShape midiFilter()
{
    NodeShape s;
    s.exists = true;
    s.acceptsMidi = s.producesMidi = true;
    return s;
}

// Audio outputs only. Passing takesMidi as false gives an instrument that the MIDI test expects to
// be left off its filter.
NodeShape instrument (int outs, bool takesMidi = true)
{
    auto s = audio (0, outs);
    s.acceptsMidi = takesMidi;
    return s;
}

// A stereo effect with a stereo side-chain bus behind its main input.
NodeShape sidechainEffect()
{
    // Four inputs split into two main and two side-chain, so side-chain channels 2 and 3 are where
    // the tests look for key connections. Its two input buses are also what addEffect reads as
    // side-chain capable.
    auto s = audio (4, 2);
    s.mainInputs = 2;
    s.inputBuses = 2;
    s.sidechainChannels = 2;
    s.sidechainFirstChannel = 2;
    return s;
}

// A rack described by hand, with a four-in, four-out device.
struct HandRack
{
    std::vector<std::unique_ptr<Strip>> strips;
    std::vector<RackEngine::FreeCable> cables;
    // Registry read by wiring.shapeOf. An id missing from it yields a default-constructed
    // NodeShape.
    std::map<NodeID, NodeShape> shapes;
    // Uids start at 1, so a default-constructed NodeID, as used for an unloaded instrument,
    // matches no registered node.
    juce::uint32 nextUid = 1;
    // Declared after strips and cables because it is built from references to them, and members
    // initialise in declaration order.
    RackWiring wiring { strips, cables };
    int nextStripId = 1, nextSlotId = 1;

    // Registers the fixed nodes first and the master strip last, so the master is strips.front().
    // deviceOutputs sets how many channels audioOutput accepts, 4 by default.
    HandRack (int deviceOutputs = 4)
    {
        wiring.audioInput = node (audio (0, 4));
        wiring.audioOutput = node (audio (deviceOutputs, 0));
        auto midiIn = midiFilter();
        // The MIDI input only produces MIDI and takes none.
        midiIn.acceptsMidi = false;
        wiring.midiInput = node (midiIn);
        // The transport has four output channels, but only the first two are main. The backing
        // test expects the player to be fed from channel 2, outside the main bus.
        auto transport = audio (0, 4);
        transport.mainOutputs = 2;
        wiring.transport = node (transport);
        wiring.songTrack = node (gain());
        wiring.click = node (gain());
        // Captures this, so a HandRack must not be copied or moved while wiring is in use; the
        // copy's lambda would still read the old shapes map.
        wiring.shapeOf = [this] (NodeID id) { auto f = shapes.find (id); return f != shapes.end() ? f->second : NodeShape {}; };
        wiring.masterId = add (StripKind::master).id;
    }

    // Each call gets a fresh id, so even identical shapes become distinct nodes.
    NodeID node (NodeShape shape)
    {
        const NodeID id { nextUid++ };
        shapes[id] = shape;
        return id;
    }

    // Creates the nodes the wiring reads for each kind. Instrument strips get a zone filter and a
    // layer sum, audio strips an input gain, and backing strips an input gain plus a player. The
    // three bus-like kinds get a sum. Every kind gets a fader, registered last.
    Strip& add (StripKind kind)
    {
        auto s = std::make_unique<Strip>();
        s->id = nextStripId++;
        s->kind = kind;
        switch (kind)
        {
            case StripKind::instrument:  s->zoneFilterNode = node (midiFilter()); s->layerSumNode = node (gain()); break;
            case StripKind::audio:       s->inputGainNode = node (gain()); break;
            case StripKind::backing:     s->inputGainNode = node (gain()); s->playerNode = node (gain()); break;
            case StripKind::returnBus:
            case StripKind::master:
            case StripKind::songmaster:  s->sumNode = node (gain()); break;
        }
        s->faderNode = node (gain());
        strips.push_back (std::move (s));
        return *strips.back();
    }

    // Valid only because the constructor adds the master before any other strip.
    Strip& master() { return *strips.front(); }

    // Replaces any instrument the strip already had, giving it the next slot id.
    RackEngine::PluginSlot& setInstrument (Strip& s, NodeShape shape)
    {
        s.instrument = std::make_unique<RackEngine::PluginSlot>();
        s.instrument->id = nextSlotId++;
        s.instrument->node = node (shape);
        return *s.instrument;
    }

    // Appends to the end of the series chain with its own post-gain node. sidechainCapable comes
    // from having two or more input buses, though a test may override it afterwards.
    RackEngine::PluginSlot& addEffect (Strip& s, NodeShape shape)
    {
        auto slot = std::make_unique<RackEngine::PluginSlot>();
        slot->id = nextSlotId++;
        slot->node = node (shape);
        slot->postGainNode = node (gain());
        slot->sidechainCapable = shape.inputBuses >= 2;
        s.effects.push_back (std::move (slot));
        return *s.effects.back();
    }

    // Keyed by busId, which need not name an existing strip; the stale-send case relies on this.
    void addSend (Strip& s, int busId) { s.sends[busId] = RackEngine::Send { -60.0f, node (gain()) }; }

    // Rewires from scratch on each call, so every query sees the rack's current state.
    std::vector<juce::AudioProcessorGraph::Connection> wire() const { return wireRack (wiring); }

    // Matches both ends and both channels exactly, and rebuilds the full connection list for every
    // query.
    bool has (NodeID src, int srcChannel, NodeID dst, int dstChannel) const
    {
        const juce::AudioProcessorGraph::Connection c { { src, srcChannel }, { dst, dstChannel } };
        const auto all = wire();
        return std::find (all.begin(), all.end(), c) != all.end();
    }

    // Every connection that leaves `src`, as (destination, channel) pairs.
    std::vector<std::pair<NodeID, int>> from (NodeID src) const
    {
        // Keeps the sorted order of wire(), so expected lists in the tests are written in that
        // order.
        std::vector<std::pair<NodeID, int>> result;
        for (auto& c : wire())
            if (c.source.nodeID == src)
                result.push_back ({ c.destination.nodeID, c.destination.channelIndex });
        return result;
    }
};

using Ends = std::vector<std::pair<NodeID, int>>;

// The wiring lists connections sorted, not in the order they were made.
Ends sorted (Ends ends)
{
    // Both sides of a comparison go through this when the expected list is written in reading
    // order rather than sorted.
    std::sort (ends.begin(), ends.end());
    return ends;
}
} // namespace

// Where a strip's fader goes, for each kind and route, with and without
// Set Up masters.
TEST (GraphWiring, OutputsFollowKindRouteAndSongmasters)
{
    struct Case
    {
        const char* what;
        StripKind kind;
        OutputRoute route;
        int songmasters;
        // Ends as (0 master sum, 1 device, 2 each songmaster sum) and first channel.
        std::vector<std::pair<int, int>> ends;
    };
    // Example: "ordinary into every songmaster" has two songmasters, and the end {2, 0} expands to
    // channels 0 and 1 of each songmaster sum, giving four expected ends.
    const std::vector<Case> cases {
        { "ordinary to the master", StripKind::instrument, OutputRoute::toMaster, 0, { { 0, 0 } } },
        { "ordinary to the open songmaster, not past it", StripKind::audio, OutputRoute::toMaster, 1, { { 2, 0 } } },
        { "ordinary into every songmaster", StripKind::backing, OutputRoute::toMaster, 2, { { 2, 0 } } },
        { "ordinary to outputs 1-2", StripKind::instrument, OutputRoute::outputs12, 1, { { 1, 0 } } },
        { "ordinary to outputs 3-4", StripKind::instrument, OutputRoute::outputs34, 0, { { 1, 2 } } },
        { "ordinary to nowhere", StripKind::instrument, OutputRoute::none, 1, {} },
        { "a bus to the master", StripKind::returnBus, OutputRoute::toMaster, 0, { { 0, 0 } } },
        { "a songmaster always to the master", StripKind::songmaster, OutputRoute::outputs34, 0, { { 0, 0 } } },
        { "a songmaster to nowhere", StripKind::songmaster, OutputRoute::none, 0, {} },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandRack rack;
        std::vector<NodeID> songmasterSums;
        // Songmaster sums are created after the master and before the strip under test, in rising
        // uid order. Expected ends built in this order therefore match the sorted list from
        // from().
        for (int i = 0; i < c.songmasters; ++i)
            songmasterSums.push_back (rack.add (StripKind::songmaster).sumNode);
        auto& s = rack.add (c.kind);
        s.output = c.route;

        Ends expected;
        // Each end becomes a stereo pair; for example {1, 2} gives audioOutput channels 2 and 3.
        for (auto [where, first] : c.ends)
        {
            std::vector<NodeID> targets;
            if (where == 0) targets = { rack.master().sumNode };
            if (where == 1) targets = { rack.wiring.audioOutput };
            if (where == 2) targets = songmasterSums;
            for (auto t : targets)
            {
                expected.push_back ({ t, first });
                expected.push_back ({ t, first + 1 });
            }
        }
        // Compares the exact sequence, so order and count both matter, and an empty list means the
        // fader feeds nothing.
        EXPECT_EQ (rack.from (s.faderNode), expected);
    }
}

// The master has no master above it, so toMaster lands on the same device channels 0 and 1 as
// outputs12.
TEST (GraphWiring, TheMasterGoesToTheFrontOrTheMonitorOutputs)
{
    // ends is a function because node ids exist only once the rack is built.
    struct Case { const char* what; OutputRoute route; Ends (*ends) (const HandRack&); };
    const std::vector<Case> cases {
        { "to master counts as outputs 1-2", OutputRoute::toMaster, [] (const HandRack& r) { return Ends { { r.wiring.audioOutput, 0 }, { r.wiring.audioOutput, 1 } }; } },
        { "outputs 1-2", OutputRoute::outputs12, [] (const HandRack& r) { return Ends { { r.wiring.audioOutput, 0 }, { r.wiring.audioOutput, 1 } }; } },
        { "outputs 3-4", OutputRoute::outputs34, [] (const HandRack& r) { return Ends { { r.wiring.audioOutput, 2 }, { r.wiring.audioOutput, 3 } }; } },
        { "nowhere", OutputRoute::none, [] (const HandRack&) { return Ends {}; } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandRack rack;
        rack.master().output = c.route;
        EXPECT_EQ (rack.from (rack.master().faderNode), c.ends (rack));
    }
}

// With input channel 2, a mono strip feeds both sides of its input gain from channel 2, and a
// stereo strip takes channels 2 and 3.
TEST (GraphWiring, AudioInputsMonoOrStereo)
{
    for (bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        HandRack rack;
        auto& voice = rack.add (StripKind::audio);
        voice.inputChannel = 2;
        voice.stereoInput = stereo;
        EXPECT_TRUE (rack.has (rack.wiring.audioInput, 2, voice.inputGainNode, 0));
        EXPECT_TRUE (rack.has (rack.wiring.audioInput, stereo ? 3 : 2, voice.inputGainNode, 1));

        // A channel the device does not have is simply absent.
        voice.inputChannel = 3;
        // On the four-channel input, channel 3 stereo would need channel 4 for the right side,
        // which does not exist, so the right side stays unconnected. Mono still doubles channel 3.
        EXPECT_TRUE (rack.has (rack.wiring.audioInput, 3, voice.inputGainNode, 0));
        EXPECT_EQ (rack.has (rack.wiring.audioInput, 3, voice.inputGainNode, 1), ! stereo);
        EXPECT_FALSE (rack.has (rack.wiring.audioInput, 4, voice.inputGainNode, 1));
    }
}

TEST (GraphWiring, MidiReachesOnlyInstrumentsThatTakeIt)
{
    // intoFilter and intoInstrument are the expected results of the two MIDI hops checked below:
    // input to zone filter, and zone filter to instrument.
    struct Case { const char* what; bool midiIn; bool takesMidi; bool loaded; bool intoFilter; bool intoInstrument; };
    const std::vector<Case> cases {
        { "MIDI on", true, true, true, true, true },
        { "MIDI switched off", false, true, true, false, false },
        { "an instrument that takes no MIDI", true, false, true, true, false },
        { "no instrument loaded", true, true, false, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandRack rack;
        auto& piano = rack.add (StripKind::instrument);
        piano.midiIn = c.midiIn;
        // Stays default-constructed when nothing is loaded. Because uids start at 1 it names no
        // node, and the second check is false.
        NodeID synth;
        if (c.loaded)
            synth = rack.setInstrument (piano, instrument (2, c.takesMidi)).node;
        // When MIDI is off or no instrument is loaded, the filter itself gets no MIDI.
        EXPECT_EQ (rack.has (rack.wiring.midiInput, midi, piano.zoneFilterNode, midi), c.intoFilter);
        EXPECT_EQ (rack.has (piano.zoneFilterNode, midi, synth, midi), c.intoInstrument);
    }
}

TEST (GraphWiring, LayersMeetInTheLayerSumEachBehindItsOwnFilter)
{
    HandRack rack;
    auto& piano = rack.add (StripKind::instrument);
    // The mono main instrument's single output is expected on both layer-sum inputs.
    auto synth = rack.setInstrument (piano, instrument (1)).node;   // mono
    auto layer = std::make_unique<RackEngine::Layer>();
    layer->id = 1;
    layer->filterNode = rack.node (midiFilter());
    layer->instrument = std::make_unique<RackEngine::PluginSlot>();
    layer->instrument->node = rack.node (instrument (2));
    const auto strings = layer->instrument->node, stringsFilter = layer->filterNode;
    piano.layers.push_back (std::move (layer));
    auto empty = std::make_unique<RackEngine::Layer>();   // a layer with nothing loaded
    empty->id = 2;
    empty->filterNode = rack.node (midiFilter());
    const auto emptyFilter = empty->filterNode;
    piano.layers.push_back (std::move (empty));

    // Each instrument, mono or stereo, reaches the layer sum only on channels 0 and 1.
    EXPECT_EQ (rack.from (synth), (Ends { { piano.layerSumNode, 0 }, { piano.layerSumNode, 1 } }));
    EXPECT_EQ (rack.from (strings), (Ends { { piano.layerSumNode, 0 }, { piano.layerSumNode, 1 } }));
    EXPECT_TRUE (rack.has (rack.wiring.midiInput, midi, stringsFilter, midi));
    EXPECT_TRUE (rack.has (stringsFilter, midi, strings, midi));
    // A layer with no instrument gets no MIDI into its filter.
    EXPECT_FALSE (rack.has (rack.wiring.midiInput, midi, emptyFilter, midi));
    // The chain starts at the sum.
    EXPECT_EQ (rack.from (piano.layerSumNode), (Ends { { piano.faderNode, 0 }, { piano.faderNode, 1 } }));
}

// Traced chain: the mono synth feeds both inputs of first. The post-gain of first skips deaf,
// which has no inputs, and feeds only channel 0 of monoIn. monoIn then goes to the fader.
TEST (GraphWiring, SeriesChainsSkipEffectsWithoutInputsOrOutputs)
{
    HandRack rack;
    auto& piano = rack.add (StripKind::instrument);
    auto synth = rack.setInstrument (piano, instrument (1)).node;   // mono into a stereo effect
    auto& first = rack.addEffect (piano, audio (2, 2));
    auto& deaf = rack.addEffect (piano, audio (0, 2));
    auto& monoIn = rack.addEffect (piano, audio (1, 2));

    // The mono source feeds both sides of the first effect.
    EXPECT_EQ (rack.from (synth), (Ends { { first.node, 0 }, { first.node, 1 } }));
    EXPECT_EQ (rack.from (first.node), (Ends { { first.postGainNode, 0 }, { first.postGainNode, 1 } }));
    // The deaf effect is passed over; a one-input effect takes the left side only.
    EXPECT_EQ (rack.from (first.postGainNode), (Ends { { monoIn.node, 0 } }));
    // The effect with no inputs gets nothing, and nothing is wired out of it either.
    EXPECT_TRUE (rack.from (deaf.node).empty());
    EXPECT_EQ (rack.from (monoIn.postGainNode), (Ends { { piano.faderNode, 0 }, { piano.faderNode, 1 } }));
}

TEST (GraphWiring, ExplicitLinksRunParallelBranches)
{
    struct Case { const char* what; std::vector<std::pair<int, int>> links; bool aToFader, bToFader, sourceToA, sourceToB; };
    // Positions: 0 = A, 1 = B; -1 source, -2 fader; 99 names no effect.
    const std::vector<Case> cases {
        { "both branches to the fader", { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } }, true, true, true, true },
        { "a link from an effect that is gone is skipped", { { -1, 0 }, { 0, -2 }, { 99, -2 } }, true, false, true, false },
        { "the placeholder keeps nothing connected", { { -1, -1 } }, false, false, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandRack rack;
        auto& voice = rack.add (StripKind::audio);
        auto& a = rack.addEffect (voice, audio (2, 2));
        auto& b = rack.addEffect (voice, audio (2, 2));
        // Maps positions 0 and 1 to slot ids 1 and 2 and passes -1, -2 and 99 through unchanged,
        // so 99 is an id no effect has.
        auto idOf = [&] (int p) { return p == 0 ? a.id : p == 1 ? b.id : p; };
        for (auto [from, to] : c.links)
            voice.links.push_back ({ idOf (from), idOf (to) });

        // Each check looks at one channel of a stereo pair. In the second case only A is linked
        // from the source and to the fader, so both B checks are false.
        EXPECT_EQ (rack.has (a.postGainNode, 0, voice.faderNode, 0), c.aToFader);
        EXPECT_EQ (rack.has (b.postGainNode, 1, voice.faderNode, 1), c.bToFader);
        EXPECT_EQ (rack.has (voice.inputGainNode, 1, a.node, 1), c.sourceToA);
        EXPECT_EQ (rack.has (voice.inputGainNode, 0, b.node, 0), c.sourceToB);
        // An effect nobody listens to is not even joined to its post-gain.
        EXPECT_EQ (rack.has (b.node, 0, b.postGainNode, 0), c.bToFader);
    }
}

TEST (GraphWiring, SidechainsNeverCloseALoop)
{
    struct Case { const char* what; bool fedByTheEffect; bool sidechainBus; bool connected; };
    const std::vector<Case> cases {
        { "another strip's signal keys the effect", false, true, true },
        { "a bus fed by the effect itself is refused", true, true, false },
        { "an effect without a second bus gets nothing", false, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HandRack rack;
        // The key: an audio strip, or a bus that the keyed strip sends to.
        auto& key = rack.add (c.fedByTheEffect ? StripKind::returnBus : StripKind::audio);
        auto& bass = rack.add (StripKind::audio);
        auto& comp = rack.addEffect (bass, c.sidechainBus ? sidechainEffect() : audio (2, 2));
        // Forced true so that the third case tests the missing side-chain bus itself, not the
        // capability flag.
        comp.sidechainCapable = true;
        comp.sidechainFrom = key.id;
        // The send puts the bus downstream of bass, and so of comp. Keying comp from that bus
        // would feed comp's own output back into its side-chain.
        if (c.fedByTheEffect)
            rack.addSend (bass, key.id);

        // Series mode: the tap is the signal entering the fader.
        const auto tap = c.fedByTheEffect ? key.sumNode : key.inputGainNode;
        // Side-chain inputs start at channel 2, after the two main inputs, as set by
        // sidechainFirstChannel.
        EXPECT_EQ (rack.has (tap, 0, comp.node, 2), c.connected);
        EXPECT_EQ (rack.has (tap, 1, comp.node, 3), c.connected);
    }
}

TEST (GraphWiring, FreeCablesToDevicesNodesAndSidechains)
{
    // Only two device outputs, so the cable aimed at outputs 3-4 has nothing to land on.
    HandRack rack (2);   // a stereo-only device
    auto& voice = rack.add (StripKind::audio);
    auto& keyed = rack.add (StripKind::audio);
    auto& comp = rack.addEffect (keyed, sidechainEffect());
    auto& plain = rack.addEffect (keyed, audio (2, 2));
    auto& deaf = rack.addEffect (keyed, audio (2, 0));

    // Going by the annotations, the boolean picks the side-chain bus, and the last field is the
    // first destination channel, or -1 where none is given.
    rack.cables = {
        { voice.faderNode.uid, rack.wiring.audioOutput.uid, false, 0 },   // outputs 1-2
        { voice.faderNode.uid, rack.wiring.audioOutput.uid, false, 2 },   // outputs 3-4: the device has none
        { voice.faderNode.uid, comp.node.uid, true, -1 },                 // into the side-chain bus
        { voice.faderNode.uid, plain.node.uid, true, -1 },                // no side-chain bus: skipped
        { keyed.faderNode.uid, keyed.inputGainNode.uid, false, -1 },      // a loop: skipped
        { deaf.node.uid, voice.inputGainNode.uid, false, -1 },            // no outputs: skipped
    };

    // Besides its cables, the voice is expected to keep its stereo feed into the master sum.
    const Ends fromVoice = rack.from (voice.faderNode);
    const Ends expected {
        { rack.master().sumNode, 0 }, { rack.master().sumNode, 1 },
        { rack.wiring.audioOutput, 0 }, { rack.wiring.audioOutput, 1 },
        { comp.node, 2 }, { comp.node, 3 },
    };
    // Sorted on both sides because the expected list is written in reading order, not in the
    // wiring's order.
    EXPECT_EQ (sorted (fromVoice), sorted (expected));
    // The cable from keyed's fader back to its own input gain would close a loop, so it is
    // expected to be absent.
    EXPECT_FALSE (rack.has (keyed.faderNode, 0, keyed.inputGainNode, 0));
    EXPECT_TRUE (rack.from (deaf.node).empty());
}

TEST (GraphWiring, ClickSongTrackSendsAndBackingPlayers)
{
    // Runs once on a stereo device and once on a four-channel device, to show the click appears
    // only where its channels exist.
    for (int deviceOutputs : { 2, 4 })
    {
        SCOPED_TRACE (deviceOutputs);
        HandRack rack (deviceOutputs);
        // The click aims at device channels 2 and 3, which only the four-output device has.
        rack.wiring.clickOutput = 2;
        auto& bus = rack.add (StripKind::returnBus);
        auto& track = rack.add (StripKind::backing);
        rack.addSend (track, bus.id);
        // Id 999 names no strip, so this send has a node but nowhere to go.
        rack.addSend (track, 999);   // a bus that is gone
        const auto send = track.sends[bus.id].node, stale = track.sends[999].node;

        EXPECT_EQ (rack.has (rack.wiring.click, 0, rack.wiring.audioOutput, 2), deviceOutputs == 4);
        EXPECT_EQ (rack.has (rack.wiring.click, 1, rack.wiring.audioOutput, 3), deviceOutputs == 4);
        EXPECT_TRUE (rack.has (rack.wiring.songTrack, 1, rack.master().sumNode, 1));
        // The backing player is expected to be fed from transport channel 2, beyond the
        // transport's two main outputs.
        EXPECT_TRUE (rack.has (rack.wiring.transport, 2, track.playerNode, 0));
        EXPECT_TRUE (rack.has (track.playerNode, 1, track.inputGainNode, 1));
        // Sends are post-fader.
        EXPECT_TRUE (rack.has (track.faderNode, 1, send, 1));
        EXPECT_TRUE (rack.has (send, 0, bus.sumNode, 0));
        // The stale send gets nothing wired out of it.
        EXPECT_TRUE (rack.from (stale).empty());
    }
}

TEST (GraphWiring, ConnectionsAreMadeOnceEach)
{
    HandRack rack;
    auto& voice = rack.add (StripKind::audio);
    auto& a = rack.addEffect (voice, audio (2, 2));
    // The source-to-a link appears twice. The set below would be smaller than the list if the
    // wiring emitted that connection twice.
    voice.links = { { -1, a.id }, { -1, a.id }, { a.id, -2 } };
    const auto all = rack.wire();
    // The set dedupes using the Connection ordering, so equal sizes mean no duplicates.
    std::set<juce::AudioProcessorGraph::Connection> unique (all.begin(), all.end());
    EXPECT_EQ (unique.size(), all.size());
    // In the framework's own order, which a rewire's merge with the graph's
    // list relies on.
    EXPECT_TRUE (std::is_sorted (all.begin(), all.end()));
    // Checks ConnectionOrder as well, and it must agree with the default ordering of Connection
    // for a rewire's merge to work.
    EXPECT_TRUE (std::is_sorted (all.begin(), all.end(), ConnectionOrder()));
}
