// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"

#include <functional>
#include <tuple>
#include <vector>

namespace brenvik
{
// What the wiring needs to know of one node of the graph.
struct NodeShape
{
    bool exists = false;
    int totalInputs = 0, totalOutputs = 0;   // every bus
    int mainInputs = 0, mainOutputs = 0;     // the first bus; the device's channels on its own nodes
    int inputBuses = 0, outputBuses = 0;
    int sidechainChannels = 0;               // the second input bus, when enabled
    int sidechainFirstChannel = -1;          // its first channel in the processing buffer
    bool acceptsMidi = false, producesMidi = false;
};

// The shape of a real processor (none: a node that does not exist).
NodeShape shapeOfProcessor (const juce::AudioProcessor*);

// Everything the graph's connections follow from: the rack's strips, its
// fixed nodes and free cables, and the shape of each node. Nothing here
// touches a graph, so the wiring can be worked out (and tested) for a rack
// described by hand.
struct RackWiring
{
    using NodeID = juce::AudioProcessorGraph::NodeID;

    RackWiring (const std::vector<std::unique_ptr<RackEngine::Strip>>& s,
                const std::vector<RackEngine::FreeCable>& cables)
        : strips (s), freeCables (cables) {}

    const std::vector<std::unique_ptr<RackEngine::Strip>>& strips;
    const std::vector<RackEngine::FreeCable>& freeCables;
    int masterId = 0;
    NodeID audioInput, audioOutput, midiInput, transport, songTrack, click;
    int clickOutput = 2;
    std::function<NodeShape (NodeID)> shapeOf;
};

// Every connection the rack's graph carries, sorted and each once, as the
// graph's own getConnections lists them. Connections the graph would refuse
// (a channel the node does not have, a node that is not there) are left
// out, so the list is exactly what the graph ends up with; loop checks
// (side-chains, free cables) see the connections made before them, as a
// graph being wired does.
std::vector<juce::AudioProcessorGraph::Connection> wireRack (const RackWiring&);

// The framework's order of connections (source node, destination node,
// source channel, destination channel), which its getConnections follows,
// inlined: a rewire sorts and merges thousands of them.
struct ConnectionOrder
{
    bool operator() (const juce::AudioProcessorGraph::Connection& a,
                     const juce::AudioProcessorGraph::Connection& b) const noexcept
    {
        return std::tie (a.source.nodeID.uid, a.destination.nodeID.uid, a.source.channelIndex, a.destination.channelIndex)
             < std::tie (b.source.nodeID.uid, b.destination.nodeID.uid, b.source.channelIndex, b.destination.channelIndex);
    }
};
} // namespace brenvik
