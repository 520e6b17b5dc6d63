// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's graph wiring as a function from the rack's description to a
// list of connections. The rack applies the list to its graph in one pass.
#include "engine/GraphWiring.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace brenvik
{
using NodeID = juce::AudioProcessorGraph::NodeID;
using Connection = juce::AudioProcessorGraph::Connection;
using Strip = RackEngine::Strip;
using PluginSlot = RackEngine::PluginSlot;

namespace
{
    // The graph's pseudo channel index for MIDI; connect accepts it only when both ends use it, so
    // MIDI and audio channels never mix.
    constexpr int midiChannel = juce::AudioProcessorGraph::midiChannelIndex;

    // Gives 0 for a disabled bus, so a plug-in whose main input bus is switched off reports
    // mainInputs 0 and wireEffects skips it. When the processor has no such bus, only bus 0 of the
    // graph's I/O nodes falls back to their total channel count; any other bus gives 0.
    int busChannels (const juce::AudioProcessor& p, bool input, int bus)
    {
        if (auto* b = p.getBus (input, bus))
            return b->isEnabled() ? b->getNumberOfChannels() : 0;
        // The graph's own input and output nodes follow the device.
        if (auto* io = dynamic_cast<const juce::AudioProcessorGraph::AudioGraphIOProcessor*> (&p); io != nullptr && bus == 0)
            return input ? io->getTotalNumInputChannels() : io->getTotalNumOutputChannels();
        return 0;
    }

    // A pair of output channels on one node. For a mono source, left and right are the same
    // channel: jmin (n - 1, 1) with n = 1 gives 0. When valid is false there is nothing to
    // connect, and connectEndpoint does nothing.
    struct Endpoint
    {
        NodeID node;
        int left = 0, right = 0;
        bool valid = false;
    };

    // Builds the list, keeping what a graph would keep.
    class Wiring
    {
    public:
        explicit Wiring (const RackWiring& r) : rack (r)
        {
            // About a dozen nodes and two dozen connections a strip: one
            // allocation each instead of one per entry.
            shapes.reserve (rack.strips.size() * 16 + 16);
            connections.reserve (rack.strips.size() * 32 + 16);
        }

        // Asks shapeOf once per uid and caches the answer. A null NodeID, or a rack with no
        // shapeOf, gets a default shape with exists false, so every connection to or from it is
        // refused. The returned reference stays usable after later calls add entries, because
        // std::unordered_map keeps element references across a rehash.
        const NodeShape& shape (NodeID id)
        {
            auto found = shapes.find (id.uid);
            if (found == shapes.end())
                found = shapes.emplace (id.uid, id == NodeID() || ! rack.shapeOf ? NodeShape {} : rack.shapeOf (id)).first;
            return found->second;
        }

        // Drops what the graph would refuse: null or identical ends, negative channels, MIDI
        // joined to audio, and channels past a node's total. Example: a stereo node with
        // totalOutputs 2 takes source channels 0 and 1, but not channel 2.
        void connect (NodeID src, int srcChannel, NodeID dst, int dstChannel)
        {
            if (src == NodeID() || dst == NodeID() || src == dst)
                return;
            const bool srcMidi = srcChannel == midiChannel, dstMidi = dstChannel == midiChannel;
            if (srcChannel < 0 || dstChannel < 0 || srcMidi != dstMidi)
                return;

            const auto& from = shape (src);
            const auto& to = shape (dst);
            if (! from.exists || ! (srcMidi ? from.producesMidi : srcChannel < from.totalOutputs))
                return;
            if (! to.exists || ! (dstMidi ? to.acceptsMidi : dstChannel < to.totalInputs))
                return;

            // A connection made twice is left in here and dropped when the
            // list is sorted at the end: cheaper than a set of them all.
            connections.push_back ({ { src, srcChannel }, { dst, dstChannel } });
            // Once feeds has built the map of sources, each new connection is added to it so later
            // loop checks see it.
            if (sourcesKnown)
                sourcesOf[dst].insert (src);
        }

        void connectEndpoint (const Endpoint& e, NodeID dst, int dstLeft, int dstRight)
        {
            if (! e.valid)
                return;
            connect (e.node, e.left, dst, dstLeft);
            connect (e.node, e.right, dst, dstRight);
        }

        // True when `from` reaches `to` through the connections made so far.
        bool feeds (NodeID from, NodeID to)
        {
            // A node that does not exist has no connections, so it can feed nothing.
            if (! shape (from).exists || ! shape (to).exists)
                return false;
            // Only side-chains and free cables ask, so the map of sources
            // is made the first time and kept up to date from then on.
            if (! std::exchange (sourcesKnown, true))
            {
                for (auto& c : connections)
                    sourcesOf[c.destination.nodeID].insert (c.source.nodeID);
            }
            // Walks backwards from `to` through the sources of each node; `seen` stops the walk
            // from going round a cycle. Example: with A→B→C, feeds (A, C) pops C, finds B, then
            // finds A among B's sources and returns true.
            std::set<NodeID> seen { to };
            std::vector<NodeID> open { to };
            while (! open.empty())
            {
                const auto node = open.back();
                open.pop_back();
                if (auto found = sourcesOf.find (node); found != sourcesOf.end())
                    for (auto source : found->second)
                    {
                        if (source == from)
                            return true;
                        if (seen.insert (source).second)
                            open.push_back (source);
                    }
            }
            return false;
        }

        // Where the strip's signal starts before any effect. With no instrument and no layers it
        // is invalid, and the first effect gets no input.
        Endpoint chainSourceOf (const Strip& s)
        {
            switch (s.kind)
            {
                case StripKind::instrument:
                    if (! s.layers.empty())
                        return { s.layerSumNode, 0, 1, true };
                    if (s.instrument != nullptr)
                        if (const int n = shape (s.instrument->node).mainOutputs; n >= 1)
                            return { s.instrument->node, 0, juce::jmin (n - 1, 1), true };
                    return {};
                case StripKind::audio:
                case StripKind::backing:
                    return { s.inputGainNode, 0, 1, true };
                case StripKind::returnBus:
                case StripKind::master:
                case StripKind::songmaster:
                    return { s.sumNode, 0, 1, true };
            }
            // Reached only for a kind outside the cases above, which gets an invalid endpoint.
            return {};
        }

        // An effect's signal leaves through its post-gain node, which it feeds.
        Endpoint effectOutput (const PluginSlot& slot)
        {
            // A plug-in with no main outputs has no endpoint, so nothing after it is fed from it.
            const int n = shape (slot.node).mainOutputs;
            if (n < 1)
                return {};

            const int r = juce::jmin (n - 1, 1);
            // With no post-gain node, the signal is tapped at the plug-in itself; a mono plug-in
            // gives channel 0 twice.
            if (slot.postGainNode == NodeID())
                return { slot.node, 0, r, true };

            connect (slot.node, 0, slot.postGainNode, 0);
            connect (slot.node, r, slot.postGainNode, 1);
            return { slot.postGainNode, 0, 1, true };
        }

        // MIDI reaches each instrument through its own filter node. The filter is connected to the
        // MIDI input even when the instrument accepts no MIDI; only the filter's link on to the
        // instrument depends on acceptsMidi.
        void wireInstrument (const Strip& s)
        {
            const bool hasInstrument = s.instrument != nullptr && shape (s.instrument->node).exists;
            if (hasInstrument && s.midiIn)
            {
                connect (rack.midiInput, midiChannel, s.zoneFilterNode, midiChannel);
                if (shape (s.instrument->node).acceptsMidi)
                    connect (s.zoneFilterNode, midiChannel, s.instrument->node, midiChannel);
            }

            // With no layers, chainSourceOf takes the instrument's output directly, so no sum node
            // is wired.
            if (s.layers.empty())
                return;

            // A mono instrument sends its channel 0 to both inputs of the sum.
            auto intoSum = [&] (NodeID node)
            {
                if (const int n = shape (node).mainOutputs; n >= 1)
                {
                    connect (node, 0, s.layerSumNode, 0);
                    connect (node, juce::jmin (n - 1, 1), s.layerSumNode, 1);
                }
            };

            if (hasInstrument)
                intoSum (s.instrument->node);

            // Layers whose instrument is missing are skipped entirely: they get neither audio into
            // the sum nor MIDI.
            for (auto& layer : s.layers)
            {
                if (layer->instrument == nullptr || ! shape (layer->instrument->node).exists)
                    continue;
                intoSum (layer->instrument->node);
                if (s.midiIn)
                {
                    connect (rack.midiInput, midiChannel, layer->filterNode, midiChannel);
                    if (shape (layer->instrument->node).acceptsMidi)
                        connect (layer->filterNode, midiChannel, layer->instrument->node, midiChannel);
                }
            }
        }

        // Wires the strip's effects; returns its side-chain tap.
        Endpoint wireEffects (const Strip& s)
        {
            // With no links the effects form a plain chain in slot order, and the end of the chain
            // feeds the fader.
            if (s.links.empty())
            {
                auto e = chainSourceOf (s);
                for (auto& slot : s.effects)
                {
                    const int k = shape (slot->node).mainInputs;
                    const int m = shape (slot->node).mainOutputs;
                    // No inputs or no outputs: left out, the chain goes on past it.
                    if (k < 1 || m < 1)
                        continue;
                    // With no valid source, the effect gets no input, but its output still carries
                    // the chain on.
                    if (e.valid)
                    {
                        connect (e.node, e.left, slot->node, 0);
                        if (k >= 2)
                            connect (e.node, e.right, slot->node, 1);
                    }
                    e = effectOutput (*slot);
                }
                // The returned tap is taken before the fader: the last effect's output, or the
                // chain source when no effect qualifies.
                connectEndpoint (e, s.faderNode, 0, 1);
                return e;
            }

            // Caches each slot's endpoint so that effectOutput, which also connects the slot to
            // its post-gain node, runs once per slot however many links leave it.
            std::map<int, Endpoint> outputs;
            auto outputOf = [&] (int slotId) -> Endpoint
            {
                if (auto found = outputs.find (slotId); found != outputs.end())
                    return found->second;
                auto* slot = s.findEffect (slotId);
                auto e = slot != nullptr ? effectOutput (*slot) : Endpoint {};
                outputs[slotId] = e;
                return e;
            };

            for (auto& link : s.links)
            {
                // A link with both ends at -1 is an empty link and is skipped.
                if (link.from == -1 && link.to == -1)
                    continue;
                // A link from an effect no longer on the strip is dropped, so stale links do no
                // harm.
                if (link.from != RackEngine::chainSource && s.findEffect (link.from) == nullptr)
                    continue;

                const auto source = link.from == RackEngine::chainSource ? chainSourceOf (s) : outputOf (link.from);
                if (! source.valid)
                    continue;

                // Otherwise the target must be an effect with at least one main input. Effects
                // named in no link get no input, and their output goes nowhere.
                if (link.to == RackEngine::chainFader)
                {
                    connectEndpoint (source, s.faderNode, 0, 1);
                }
                else if (auto* target = s.findEffect (link.to))
                {
                    const int k = shape (target->node).mainInputs;
                    if (k >= 1)
                    {
                        connect (source.node, source.left, target->node, 0);
                        if (k >= 2)
                            connect (source.node, source.right, target->node, 1);
                    }
                }
            }
            // A graph of effects is tapped after its fader.
            return { s.faderNode, 0, 1, true };
        }

        // The master goes to device channels 0–1, or 2–3 for outputs34. A songmaster goes into the
        // master. Other strips go to the device when routed there explicitly; otherwise they feed
        // every songmaster sum, or the master when there is none. Example: with two songmasters, a
        // strip's fader feeds both sums.
        void wireOutput (const Strip& s, NodeID master, const std::vector<NodeID>& songmasterSums)
        {
            if (s.output == OutputRoute::none)
                return;

            auto pair = [&] (NodeID dst, int first)
            {
                connect (s.faderNode, 0, dst, first);
                connect (s.faderNode, 1, dst, first + 1);
            };

            if (s.kind == StripKind::master)
                pair (rack.audioOutput, s.output == OutputRoute::outputs34 ? 2 : 0);
            else if (s.kind == StripKind::songmaster)
                pair (master, 0);
            else if (s.output == OutputRoute::outputs12 || s.output == OutputRoute::outputs34)
                pair (rack.audioOutput, s.output == OutputRoute::outputs34 ? 2 : 0);
            else if (! songmasterSums.empty())
                for (auto sum : songmasterSums)
                    pair (sum, 0);
            else
                pair (master, 0);
        }

        // Runs after every strip's chain is wired, so the loop check in feeds sees the whole
        // chain. A sidechainFrom of 0 means no side-chain; any other value is a strip id that is
        // looked up in taps.
        void wireSidechains (const std::map<int, Endpoint>& taps)
        {
            for (auto& s : rack.strips)
                for (auto& slot : s->effects)
                {
                    if (! slot->sidechainCapable || slot->sidechainFrom == 0)
                        continue;
                    auto tap = taps.find (slot->sidechainFrom);
                    if (tap == taps.end() || ! tap->second.valid)
                        continue;
                    const auto& p = shape (slot->node);
                    // A side-chain needs a second input bus with at least one enabled channel.
                    if (! p.exists || p.inputBuses < 2)
                        continue;
                    // Never a loop: the effect must not feed its own source.
                    if (p.sidechainChannels < 1 || tap->second.node == slot->node || feeds (slot->node, tap->second.node))
                        continue;

                    // The tap enters at the side-chain bus's own place in the buffer. Example:
                    // after a stereo main input, sidechainFirstChannel is 2, so the tap goes to
                    // channels 2 and 3.
                    connect (tap->second.node, tap->second.left, slot->node, p.sidechainFirstChannel);
                    if (p.sidechainChannels >= 2)
                        connect (tap->second.node, tap->second.right, slot->node, p.sidechainFirstChannel + 1);
                }
        }

        // Free cables are wired last, so their loop checks see every strip, send and side-chain
        // connection.
        void wireFreeCables()
        {
            for (auto& cable : rack.freeCables)
            {
                const NodeID from { cable.from };
                const NodeID to { cable.to };
                const int n = shape (from).mainOutputs;
                if (n < 1)
                    continue;
                const int r = juce::jmin (n - 1, 1);

                // A cable routed to device outputs ignores `to`, and it needs no loop check
                // because the output node feeds nothing.
                if (cable.outputFirstChannel >= 0)
                {
                    connect (from, 0, rack.audioOutput, cable.outputFirstChannel);
                    connect (from, r, rack.audioOutput, cable.outputFirstChannel + 1);
                    continue;
                }

                // Refused if the target already feeds the source, because the cable would then
                // close a loop.
                if (from == to || feeds (to, from))
                    continue;

                const auto& dst = shape (to);
                if (cable.sidechain)
                {
                    if (! dst.exists || dst.inputBuses < 2 || dst.sidechainChannels < 1)
                        continue;
                    connect (from, 0, to, dst.sidechainFirstChannel);
                    if (dst.sidechainChannels >= 2)
                        connect (from, r, to, dst.sidechainFirstChannel + 1);
                }
                else
                {
                    if (dst.mainInputs < 1)
                        continue;
                    connect (from, 0, to, 0);
                    if (dst.mainInputs >= 2)
                        connect (from, r, to, 1);
                }
            }
        }

        // The first pass collects every strip's sum node, so sends and outputs can reach strips
        // that come later in the list. When no strip has masterId, master stays null and every
        // connection into it is dropped.
        std::vector<Connection> wire()
        {
            NodeID master;
            std::vector<NodeID> songmasterSums;
            std::map<int, NodeID> sumOfStrip;
            for (auto& s : rack.strips)
            {
                sumOfStrip[s->id] = s->sumNode;
                if (s->id == rack.masterId)
                    master = s->sumNode;
                if (s->kind == StripKind::songmaster)
                    songmasterSums.push_back (s->sumNode);
            }

            std::map<int, Endpoint> taps;
            for (auto& sp : rack.strips)
            {
                auto& s = *sp;
                if (s.kind == StripKind::instrument)
                {
                    wireInstrument (s);
                }
                else if (s.kind == StripKind::audio)
                {
                    connect (rack.audioInput, s.inputChannel, s.inputGainNode, 0);
                    connect (rack.audioInput, s.stereoInput ? s.inputChannel + 1 : s.inputChannel, s.inputGainNode, 1);
                }
                else if (s.kind == StripKind::backing)
                {
                    // The player keeps time from the transport's click channel.
                    connect (rack.transport, 2, s.playerNode, 0);
                    connect (s.playerNode, 0, s.inputGainNode, 0);
                    connect (s.playerNode, 1, s.inputGainNode, 1);
                }

                // The tap is kept by strip id for wireSidechains.
                taps[s.id] = wireEffects (s);
                wireOutput (s, master, songmasterSums);

                // Sends, post-fader.
                for (auto& [busId, send] : s.sends)
                    if (auto bus = sumOfStrip.find (busId); bus != sumOfStrip.end())
                    {
                        connect (s.faderNode, 0, send.node, 0);
                        connect (s.faderNode, 1, send.node, 1);
                        connect (send.node, 0, bus->second, 0);
                        connect (send.node, 1, bus->second, 1);
                    }
            }

            wireSidechains (taps);

            // Song track into the master, click to its own outputs.
            connect (rack.transport, 0, rack.songTrack, 0);
            connect (rack.transport, 1, rack.songTrack, 1);
            connect (rack.songTrack, 0, master, 0);
            connect (rack.songTrack, 1, master, 1);
            // Transport channels 2 and 3 carry the click. With the default clickOutput of 2 it
            // leaves on device channels 2 and 3.
            connect (rack.transport, 2, rack.click, 0);
            connect (rack.transport, 3, rack.click, 1);
            connect (rack.click, 0, rack.audioOutput, rack.clickOutput);
            connect (rack.click, 1, rack.audioOutput, rack.clickOutput + 1);

            wireFreeCables();
            // Sorting in the graph's own order puts duplicates next to each other, so std::unique
            // can remove them using Connection's equality.
            std::sort (connections.begin(), connections.end(), ConnectionOrder());
            connections.erase (std::unique (connections.begin(), connections.end()), connections.end());
            return std::move (connections);
        }

    private:
        // Held by reference: the RackWiring must outlive this object, which wireRack ensures by
        // building and using it in one expression.
        const RackWiring& rack;
        std::unordered_map<juce::uint32, NodeShape> shapes;   // by node uid
        std::vector<Connection> connections;
        std::map<NodeID, std::set<NodeID>> sourcesOf;   // see feeds
        bool sourcesKnown = false;
    };
} // namespace

// A null processor gives a shape with exists false. The side-chain fields are filled only when
// there is a second input bus; otherwise sidechainChannels stays 0 and sidechainFirstChannel stays
// -1.
NodeShape shapeOfProcessor (const juce::AudioProcessor* p)
{
    NodeShape shape;
    if (p == nullptr)
        return shape;

    shape.exists = true;
    shape.totalInputs = p->getTotalNumInputChannels();
    shape.totalOutputs = p->getTotalNumOutputChannels();
    shape.mainInputs = busChannels (*p, true, 0);
    shape.mainOutputs = busChannels (*p, false, 0);
    shape.inputBuses = p->getBusCount (true);
    shape.outputBuses = p->getBusCount (false);
    if (shape.inputBuses >= 2)
    {
        shape.sidechainChannels = busChannels (*p, true, 1);
        shape.sidechainFirstChannel = p->getChannelIndexInProcessBlockBuffer (true, 1, 0);
    }
    shape.acceptsMidi = p->acceptsMidi();
    shape.producesMidi = p->producesMidi();
    return shape;
}

// Each call builds a fresh Wiring, so no cache or map of sources is carried from one rewire to the
// next.
std::vector<Connection> wireRack (const RackWiring& rack)
{
    return Wiring (rack).wire();
}
} // namespace brenvik
