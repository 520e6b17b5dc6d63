// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "graph/MidiHandOver.h"
#include "graph/RenderPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brenvik
{
class KeptReleases;

// The framework's processor graph with a rendering of our own. Nodes and
// connections are edited through the framework's interface as before; what
// changes is how a new topology becomes something the audio thread can run.
// The framework (7.0.5) builds its render sequence in time that grows with
// about the cube of the node count, twice (float and double), and again
// after every edit; a large rack took the best part of a second per rewire.
// This one is built in one pass over nodes and connections, frees each
// buffer when its last reader has been scheduled, and runs only when asked
// (`rebuildRendering`) or when the topology changed and nobody asked.
//
// Hand-over of renderings (message thread -> audio thread). The message
// thread publishes a rendering by exchanging it into `next`; the audio thread
// takes it at the start of a block by exchanging `next` with null, plays it
// from then on, and acknowledges it by storing it in `taken`. Renderings are
// kept in publication order, and the audio thread only ever moves forward in
// that order, so once `taken` shows rendering R every rendering published
// before R has played its last block: those, and only those, are deleted.
// One that comes back from the publishing exchange was never taken and never
// can be. A late look at `taken` only deletes less. The audio side is two
// atomic operations: it never waits and never allocates.
// A node whose callback lock is held (the message thread suspending,
// resetting or preparing it) is skipped for that block instead of waited for.
//
// On several cores: a rendering's ops come in three runs, the head (device
// inputs), the lanes (one per strip up to its first shared sum, each writing
// only buffers of its own) and the tail (sums and outputs). The audio thread
// renders the head, hands the lanes to a RenderPool (whose comment argues the
// hand-out) and renders the tail once every lane has finished. The order
// and the buffers are the same whichever thread runs a lane, so the samples
// are too.
class RackGraph : public juce::AudioProcessorGraph,
                  private juce::ChangeListener,
                  private juce::AsyncUpdater
{
public:
    RackGraph();
    ~RackGraph() override;

    // Builds the rendering of the current nodes and connections, preparing
    // nodes that are new, and hands it to the audio thread. Message thread.
    void rebuildRendering();

    // Prepares one node now, if the graph plays at a known rate and the node
    // is not prepared yet, so a list of loads prepares each plug-in in its
    // own message-loop turn instead of all of them in the one rebuild at the
    // end. A node no rendering holds yet is free to prepare. Message thread.
    void prepareNode (NodeID);

    // Every rebuild asked for, and those of them that found nothing the
    // rendering is made from changed and kept the one already published.
    int getRenderingBuildCount() const noexcept { return renderingBuilds; }
    int getRenderingsKept() const noexcept { return renderingsKept; }

    // How many times the graph has told itself its nodes or connections
    // changed, with every change message pending delivered first: equal
    // readings mean no node or connection was added or removed in between
    // (see NodeTraits). Message thread.
    juce::uint64 countTopologyEdits();

    // While a batch of edits is under way whose owner will call
    // rebuildRendering at its end, edits alone do not rebuild.
    void setRebuildsOnChange (bool shouldRebuild);

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return false; }

    // Diagnostics: when on, the audio thread adds up the time hosted
    // plug-ins spend in their processBlock, so a late block can be told
    // apart from a plug-in that is simply heavy. Off, it costs one load.
    void setTimingHostedPlugins (bool shouldTime) noexcept { timingPlugins.store (shouldTime); }
    double getHostedPluginMicroseconds() const noexcept { return pluginMicroseconds.load(); }
    // The part of it spent on the audio thread itself (the rest on workers).
    double getHostedPluginMicrosecondsOnAudioThread() const noexcept { return callerPluginMicroseconds.load(); }

    // Latency compensation. A node tagged with a group (the rack puts its
    // strip's id in `latencyGroupProperty`) is lined up only with sources of
    // its own group: parallel branches of one strip, or two taps of one strip
    // into a sum, stay aligned, while a strip never waits for another one.
    // Nodes without a tag make one group of their own.
    // Full compensation lines every sum up with its latest input, as a
    // studio mixer would, so one slow plug-in delays everything after it.
    // Both take effect with the next rendering built.
    static const juce::Identifier latencyGroupProperty;
    void setFullLatencyCompensation (bool shouldAlignEverything) noexcept { fullCompensation = shouldAlignEverything; }
    bool isFullLatencyCompensation() const noexcept { return fullCompensation; }
    // What a group adds by itself, in samples, in the last rendering built
    // (the latest of its nodes, counting only its own sources). Message thread.
    int getGroupLatency (int group) const;

    // A group the rack has put to sleep (a suspended strip): its nodes sit
    // out with their audio, and whoever reads it hears silence; MIDI still
    // flows through it, and its plug-ins keep the releases they are sent.
    // Hand-over (message thread -> audio thread): one atomic flag per group,
    // never freed while the graph lives, so a rendering may keep a pointer
    // to it. The audio thread reads each flag once at the start of a block
    // and the whole block follows that reading, so a change between two ops
    // cannot leave a reader with a buffer its writer skipped. A flag seen a
    // block late only moves the sleep or the wake by one block.
    void setGroupSkipped (int group, bool skipped);

    // Bypasses a node (or takes its bypass off) in a way the rendering sees
    // without reading every node on every block: each step keeps its node's
    // bypass beside the rest of what it reads per block (reading the node
    // itself cost a cache miss per plug-in and block), and the audio thread
    // reads the nodes' flags again only when this count has moved. Hand-over
    // (message thread -> audio thread): the node's flag is stored before the
    // count is raised (release); a block that loads the raised count
    // (acquire) reads the new flag, one that loads the old count keeps the
    // old one for that block, so a bypass lands at most one block later
    // and never halfway through one. Message thread.
    void setNodeBypassed (NodeID, bool shouldBeBypassed);

    // Rendering on several cores. Strips that meet only in a sum are
    // rendered side by side by `threads` threads: the audio thread and
    // threads - 1 workers of the graph's own (0: one per core). The workers
    // start here; the next rendering built uses them. Message thread.
    void setRenderThreads (int threads);
    int getRenderThreads() const noexcept { return pool != nullptr ? pool->getNumParticipants() : 1; }
    // Lanes the workers have rendered, in total (0 with one thread).
    juce::int64 getLanesRenderedByWorkers() const noexcept { return pool != nullptr ? pool->getLanesTakenByWorkers() : 0; }
    // How many independent lanes the last rendering built has. Message thread.
    int getLaneCount() const noexcept { return laneCount; }

    // Where live MIDI input comes from, taken at the start of every block
    // besides what the caller passes in. Set before audio starts.
    void setMidiSource (MidiHandOver* source) noexcept { midiSource.store (source, std::memory_order_release); }

    // What each hosted plug-in costs: the audio thread adds the time of every
    // processBlock of a node to that node's total (two clock reads a call,
    // always on). Message thread; 0 for a node never timed.
    double getNodeMicroseconds (NodeID) const;
    // Blocks whose rendering took longer than the audio they produced.
    int getLateBlockCount() const noexcept { return lateBlocks.load (std::memory_order_relaxed); }

    // Where the audio thread is, for a watchdog on another thread. The beat
    // goes odd when a block starts and even when it ends (one writer, the
    // audio thread: a load and a store each); the node is the hosted
    // plug-in inside its processing, 0 between plug-ins. Stores are relaxed:
    // a reader that sees the beat stand still for a second sees the last
    // marker long since, and a marker seen one plug-in late is only read
    // while the beat is moving, where it means nothing.
    juce::uint32 getBlockBeat() const noexcept { return blockBeat.load (std::memory_order_relaxed); }
    juce::uint32 getNodeInProcess() const noexcept { return nodeInProcess.load (std::memory_order_relaxed); }

    // One node's processing time in clock ticks. Written only by the thread
    // that renders the node in that block (one per block; the pool's
    // hand-out orders one block's writer before the next one's), so a load
    // and a store do, with no read-modify-write; read by the message thread;
    // shared by every rendering that plays the node, so a rewire keeps the
    // total.
    struct NodeCost
    {
        std::atomic<juce::int64> ticks { 0 };
    };

    struct Rendering;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void publish (std::unique_ptr<Rendering>);
    void deleteRetiredRenderings();
    void keepAsSpare (std::unique_ptr<Rendering>);
    void render (Rendering&, juce::AudioBuffer<float>&, juce::MidiBuffer&);
    // Runs ops [begin, end) of the block being rendered, on any rendering thread.
    void runOps (Rendering&, int participant, int begin, int end) noexcept;
    static void renderLane (void* rendering, int lane, int participant) noexcept;

    struct Settings
    {
        double sampleRate = 0.0;
        int blockSize = 0;
    };
    // Written by prepareToPlay / releaseResources, which the device's own
    // thread may call while it starts or stops; read when rendering is
    // rebuilt on the message thread. The audio callback never touches it, so
    // a plain mutex between those two is safe.
    std::mutex settingsLock;
    std::optional<Settings> settings;
    std::optional<Settings> currentSettings();
    void setSettings (std::optional<Settings>);
    // Which processor each prepared node id had: an id can come back with
    // another processor, which is not prepared yet.
    std::map<juce::uint32, juce::AudioProcessor*> preparedNodes;
    // True when the node's processor is new to preparedNodes (now noted).
    bool notePrepared (juce::uint32 uid, juce::AudioProcessor* processor);
    static void prepareProcessor (juce::AudioProcessor&, const Settings&);
    // Per node, the releases it missed while it sat blocks out; see Rendering::Step.
    std::map<juce::uint32, std::shared_ptr<KeptReleases>> keptReleases;
    // Per node, its processing time; see NodeCost. Message thread.
    std::map<juce::uint32, std::shared_ptr<NodeCost>> nodeCosts;
    // Where the hosted plug-ins' costs live: side by side, in the order the
    // nodes were added, so the audio thread's adds to them share cache lines
    // instead of costing a miss each. Never shrinks (a removed node's entry
    // stays, a few bytes, since a retired rendering may still add to it);
    // nodeCosts points into it without owning.
    std::deque<NodeCost> costStore;
    void keepCostsTogether();
    double lastPreparedRate = 0.0;
    int lastPreparedBlock = 0;

    std::vector<std::unique_ptr<Rendering>> renderings;   // message thread owns them all, oldest first
    // A retired rendering whose memory the next build reuses; the audio
    // thread can no longer reach it. Message thread.
    std::unique_ptr<Rendering> spare;
    std::atomic<Rendering*> next { nullptr };             // published, not yet taken
    std::atomic<Rendering*> taken { nullptr };            // the last one the audio thread took
    Rendering* live = nullptr;                            // audio thread only: the one it plays
    std::atomic<bool> timingPlugins { false };
    std::atomic<MidiHandOver*> midiSource { nullptr };
    std::atomic<double> pluginMicroseconds { 0.0 }, callerPluginMicroseconds { 0.0 };
    std::atomic<int> lateBlocks { 0 };
    std::atomic<juce::uint32> blockBeat { 0 }, nodeInProcess { 0 };   // see getBlockBeat
    std::atomic<juce::uint32> bypassChanges { 0 };                    // see setNodeBypassed
    int renderingBuilds = 0;
    // The workers every new rendering is built for; an old rendering keeps
    // its own pool alive until it is retired, so the audio thread never
    // sees a pool go away under it.
    std::shared_ptr<RenderPool> pool;
    int laneCount = 0;
    bool fullCompensation = false;
    std::map<int, int> groupLatencies;
    std::map<int, std::unique_ptr<std::atomic<bool>>> skippedGroups;   // see setGroupSkipped
    bool building = false;
    bool rebuildsOnChange = true, changedWhileHeld = false;

    // What the published rendering was made from. Nodes and connections are
    // only edited through the framework's graph, which sends this graph (its
    // own listener from construction to destruction) a change message for
    // every node or connection added or removed; the rebuild delivers what is
    // pending before it looks at `topologyEdited`, so a clear flag means the
    // connections are those of the last build. What changes without a
    // message is compared value by value: each node's processor, channel
    // counts, latency, MIDI input, bypass parameter and group, the rate and
    // block size, the graph's own channels, the compensation and the pool.
    // Each node is held here, so an address seen again is the same node.
    // Message thread.
    struct NodeTraits
    {
        Node::Ptr node;
        juce::AudioProcessor* processor = nullptr;
        int ins = 0, outs = 0, latency = 0, group = 0;
        bool takesMidi = false, bypassesItself = false;

        bool operator== (const NodeTraits&) const noexcept;
    };
    struct BuildTraits
    {
        double sampleRate = 0.0;
        int blockSize = 0, graphInputs = 0, graphOutputs = 0;
        bool fullCompensation = false;
        RenderPool* pool = nullptr;

        bool operator== (const BuildTraits&) const noexcept;
    };
    void noteTraits (std::vector<NodeTraits>&) const;
    bool topologyEdited = true;
    juce::uint64 topologyEdits = 0;
    std::optional<BuildTraits> builtWith;   // none: the last build was not playable
    std::vector<NodeTraits> builtFrom, traitsNow;
    int renderingsKept = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackGraph)
};
} // namespace brenvik
