// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/RackGraph.h"

#include "graph/MidiReleases.h"
#include "graph/RenderPool.h"
#include "graph/UnlockedStage.h"

#include <chrono>
#include <functional>
#include <map>
#include <unordered_map>

#if defined(__x86_64__) || defined(__i386__)
 #include <x86intrin.h>
 #define BRENVIK_TIME_STAMP_COUNTER 1
#endif

namespace brenvik
{
namespace
{
using Node = juce::AudioProcessorGraph::Node;
using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;

// Room every MIDI buffer gets up front, so a burst of events in one block
// does not make the audio thread allocate.
constexpr int midiBytesReserved = 8192;

// The framework's VST3 hosting (7.0.5) hands a plug-in its controllers,
// channel pressure and pitch bend not as events but as parameter changes,
// one value per controller and block, all at sample 0, ahead of the block's
// notes whatever their order. Plug-ins on a widely used framework then merge
// them back into their event list out of order, and with two or more such
// changes in a block they never reach the events after them: a note-off is
// lost and its note hangs. So a hosted plug-in's block that mixes the two is
// played in pieces that each hold only one kind, every piece starting where
// its first event is: controllers then take effect where they were sent,
// and nothing in a piece sorts badly.
bool becomesParameter (const juce::uint8* data, int size) noexcept
{
    if (size < 2)
        return false;
    const int type = data[0] & 0xf0;
    return type == 0xb0 || type == 0xd0 || type == 0xe0;
}

// True when events of one kind come after events of the other.
bool mixesControllersAndNotes (const juce::MidiBuffer& midi) noexcept
{
    int kind = -1;
    for (const auto m : midi)
    {
        const int k = becomesParameter (m.data, m.numBytes) ? 1 : 0;
        if (kind >= 0 && k != kind)
            return true;
        kind = k;
    }
    return false;
}
} // namespace

namespace
{
// The clock that times each hosted plug-in's block: two reads per plug-in
// and block (512 a block at 64 strips), where a clock_gettime costs about
// 25 ns on the development machine and the processor's time-stamp counter
// about 10 (an invariant counter on any x86-64 of the last fifteen years,
// the same one the kernel's clock reads). Its rate is measured once against
// the steady clock, when the first graph is made on the message thread, so
// the audio thread never waits for it.
struct PluginClock
{
    static juce::int64 now() noexcept
    {
       #if BRENVIK_TIME_STAMP_COUNTER
        return (juce::int64) __rdtsc();
       #else
        return juce::Time::getHighResolutionTicks();
       #endif
    }

    static double ticksPerSecond() noexcept
    {
        static const double rate = measureRate();
        return rate;
    }

private:
    static double measureRate() noexcept
    {
       #if BRENVIK_TIME_STAMP_COUNTER
        // 2 ms against a nanosecond clock. Each end pairs a counter read with
        // the tightest of ten steady-clock brackets around it, so a thread
        // preempted between two reads cannot skew the rate.
        using Steady = std::chrono::steady_clock;
        struct Pair { Steady::time_point time; juce::int64 count = 0; };
        const auto readPair = []
        {
            Pair best;
            auto widest = Steady::duration::max();
            for (int i = 0; i < 10; ++i)
            {
                const auto before = Steady::now();
                const auto count = now();
                const auto after = Steady::now();
                if (after - before < widest)
                {
                    widest = after - before;
                    best = { before + (after - before) / 2, count };
                }
            }
            return best;
        };
        const auto first = readPair();
        while (Steady::now() - first.time < std::chrono::milliseconds (2)) {}
        const auto last = readPair();
        const auto c0 = first.count, c1 = last.count;
        const double seconds = std::chrono::duration<double> (last.time - first.time).count();
        return c1 > c0 ? (double) (c1 - c0) / seconds : (double) juce::Time::getHighResolutionTicksPerSecond();
       #else
        return (double) juce::Time::getHighResolutionTicksPerSecond();
       #endif
    }
};
} // namespace

//==============================================================================
struct RackGraph::Rendering
{
    enum class OpKind
    {
        clear,          // a: buffer
        copy,           // a: from, b: to
        add,            // a: from, b: to
        delayCopy,      // a: from, b: to, c: delay line
        delayAdd,       // a: from, b: to, c: delay line
        fromInput,      // a: device input channel, b: buffer
        toOutput,       // a: buffer, b: device output channel
        delayToOutput,  // a: buffer, b: device output channel, c: delay line
        midiClear,      // a: MIDI buffer
        midiCopy,       // a: from, b: to
        midiAdd,        // a: from, b: to
        midiFromInput,  // b: MIDI buffer
        midiToOutput,   // a: MIDI buffer
        process,        // a: step
        clearIfSkipped  // a: buffer taken over from a source that may be skipped
    };

    // `owner` and `source` index `groupSkipped` (-1: none). An op whose owner
    // is skipped does nothing; one that reads a skipped source reads silence.
    struct Op
    {
        OpKind kind;
        int a = 0, b = 0, c = 0;
        int owner = -1, source = -1;
    };

    // What the audio thread reads to play one node, every block: kept small
    // and side by side in one array, with the channels' buffers found in
    // advance, so a step costs the processor's own memory and little else.
    // What only keeps things alive sits apart, in `lifetimes`.
    struct Step
    {
        juce::AudioProcessor* processor = nullptr;
        Node* node = nullptr;
        // The releases of blocks the node sat out, owed to it; shared by
        // every rendering that plays this node, so a new rendering still
        // delivers what the old one kept. Audio thread only.
        KeptReleases* kept = nullptr;
        RackGraph::NodeCost* cost = nullptr;   // hosted plug-ins only
        int firstChannel = 0;   // into channelPointers
        int numChannels = 0;    // passed to the processor (0 for a processor without audio)
        int midi = 0;
        juce::uint32 uid = 0;
        bool hosted = false;   // a plug-in from outside, not one of the program's own
        bool controllersApart = false;   // hosted and takes MIDI: see playInPieces
        bool takesMidi = false;
        // A processor with a bypass parameter of its own bypasses itself
        // (the node's flag follows that parameter); a plug-in's parameters
        // are made once, when it is created.
        bool bypassesItself = false;
        bool unlocked = false;   // see UnlockedStage
        // What of the processor this step reads first, fetched ahead while
        // the step before plays (see prefetchStep): an unlocked stage's own
        // fields, or the callback lock.
        const void* firstRead = nullptr;
        // The node's own bypass flag as of the last time the audio thread
        // read it (see RackGraph::setNodeBypassed); false for stages that
        // are never bypassed that way. Audio thread only.
        bool bypassed = false;
        // Whether `kept` holds anything: read instead of `kept` on every
        // block. Written only by the thread that renders the step in that
        // block (the pool's hand-out orders one block's writer before the
        // next one's, as for NodeCost); set again from `kept` by the audio
        // thread when it takes the rendering, before any lane is handed
        // out, since the rendering before may have kept releases.
        bool owes = false;
    };

    struct StepLifetime
    {
        Node::Ptr node;   // keeps the processor alive while this rendering may run
        std::shared_ptr<KeptReleases> kept;
        std::shared_ptr<RackGraph::NodeCost> cost;
    };

    struct DelayLine
    {
        juce::AudioBuffer<float> memory;
        int delay = 0, writePosition = 0;

        void process (const float* in, float* out, int numSamples, bool add) noexcept
        {
            auto* m = memory.getWritePointer (0);
            const int size = memory.getNumSamples();
            for (int i = 0; i < numSamples; ++i)
            {
                m[writePosition] = in[i];
                int readPosition = writePosition - delay;
                if (readPosition < 0)
                    readPosition += size;
                out[i] = add ? out[i] + m[readPosition] : m[readPosition];
                if (++writePosition == size)
                    writePosition = 0;
            }
        }
    };

    double sampleRate = 0.0;
    int blockSize = 0;
    bool playable = false;

    std::vector<Op> ops;
    std::vector<Step> steps;
    std::vector<StepLifetime> lifetimes;
    // Every step's channels, in step order: pointers into `buffers`, which
    // keeps its size while the rendering lives.
    std::vector<float*> channelPointers;
    // The play head every step's processor was given (audio thread): given
    // again only when the graph's own changes.
    juce::AudioPlayHead* givenHead = nullptr;
    bool headGiven = false;
    // The graph's count of bypass changes when the steps' `bypassed` were
    // last read from their nodes (audio thread); see RackGraph::setNodeBypassed.
    juce::uint32 bypassChangesSeen = 0;
    bool bypassRead = false;
    // Per group this rendering plays: the rack's flag, and what it said at
    // the start of the block being rendered (one look per block, so every
    // op of a block agrees on it).
    std::vector<const std::atomic<bool>*> groupFlags;
    std::vector<char> groupSkipped;
    std::vector<std::unique_ptr<DelayLine>> delays;
    juce::AudioBuffer<float> buffers;
    std::vector<juce::MidiBuffer> midiBuffers;
    juce::AudioBuffer<float> output;
    juce::MidiBuffer midiIn, midiOutput, midiChunk, midiAssembled;

    // The ops in three runs: the head (device inputs and what every strip
    // reads), the lanes (independent strips, each only reading the head and
    // itself, with buffers of its own), and the tail (sums and outputs).
    // Lane i is ops [laneStarts[i], laneStarts[i + 1]); the head ends where
    // the first lane starts and the tail begins where the last one ends.
    std::vector<int> laneStarts { 0 };
    int headEnd = 0;
    // Renders the lanes on several threads; null: all on the audio thread.
    std::shared_ptr<RenderPool> pool;

    // What one rendering thread needs to itself; a cache line apart from
    // the next thread's.
    struct alignas (64) Scratch
    {
        juce::MidiBuffer midiMerged;
        juce::MidiBuffer pieceMidi, pieceOutput;   // one node's block played in pieces
        juce::int64 pluginTicks = 0;
    };
    std::vector<Scratch> scratch;   // one per thread of the pool

    // The block being rendered. Written by the audio thread before it hands
    // out the lanes; the pool's hand-out makes it visible to the workers.
    struct Block
    {
        juce::AudioBuffer<float>* audio = nullptr;
        juce::MidiBuffer* midi = nullptr;
        int numSamples = 0;
        bool timing = false;
    };
    Block block;
    RackGraph* graph = nullptr;

    // Makes a rendering the audio thread has left ready to be built again:
    // it lets go of the nodes, the pool and the delays, and keeps the memory
    // of its buffers and lists, which the next one of about the same shape
    // reuses instead of allocating and faulting in afresh. Message thread.
    void recycle()
    {
        ops.clear();
        steps.clear();
        lifetimes.clear();
        channelPointers.clear();
        givenHead = nullptr;
        headGiven = false;
        bypassChangesSeen = 0;
        bypassRead = false;
        groupFlags.clear();
        groupSkipped.clear();
        delays.clear();
        for (auto& m : midiBuffers)
            m.clear();
        laneStarts.assign (1, 0);
        headEnd = 0;
        pool.reset();
        block = {};
        sampleRate = 0.0;
        blockSize = 0;
        playable = false;
    }
};

//==============================================================================
namespace
{
// One pass over the topology: an order, buffers, and the operations that
// move audio and MIDI between them.
class RenderingBuilder
{
public:
    using Rendering = RackGraph::Rendering;
    using OpKind = Rendering::OpKind;

    using KeptByNode = std::map<juce::uint32, std::shared_ptr<KeptReleases>>;
    using CostByNode = std::map<juce::uint32, std::shared_ptr<RackGraph::NodeCost>>;

    using SkipFlags = std::map<int, std::unique_ptr<std::atomic<bool>>>;

    RenderingBuilder (juce::AudioProcessorGraph& g, Rendering& r, KeptByNode& k, CostByNode& c, bool alignEverything, SkipFlags& f)
        : graph (g), rendering (r), kept (k), costs (c), full (alignEverything), skipFlags (f) {}

    // Each group's own latency: the latest of its nodes counting only
    // sources of the same group, whatever the compensation.
    std::map<int, int> groupLatencies() const
    {
        std::map<int, int> latencies;
        for (auto& info : nodes)
            if (info.group != 0)
                latencies[info.group] = juce::jmax (latencies[info.group], info.ownLatency);
        return latencies;
    }

    void build (int participants)
    {
        collectNodes();
        collectConnections();
        collectSources();
        const auto order = renderingOrder();
        const auto phases = assignPhases (order);

        // Head, then each lane whole, then the tail: still sources before
        // readers, since a lane reads only the head and itself.
        std::vector<std::vector<int>> byPhase ((size_t) laneCount + 2);
        for (int index : order)
            byPhase[(size_t) (phases[(size_t) index] + 2)].push_back (index);
        const auto scheduleAll = [this] (const std::vector<int>& indices)
        {
            for (int index : indices)
            {
                scheduleNode (index);
                rendered[(size_t) index] = true;
            }
        };

        phase = headPhase;
        scheduleAll (byPhase[(size_t) (headPhase + 2)]);
        rendering.headEnd = (int) rendering.ops.size();
        rendering.laneStarts.assign (1, rendering.headEnd);
        for (int lane = 0; lane < laneCount; ++lane)
        {
            phase = lane;
            scheduleAll (byPhase[(size_t) lane + 2]);
            if ((int) rendering.ops.size() > rendering.laneStarts.back())
                rendering.laneStarts.push_back ((int) rendering.ops.size());
            endLane();
        }
        phase = tailPhase;
        freeAudio.insert (freeAudio.end(), afterLanesAudio.begin(), afterLanesAudio.end());
        freeMidi.insert (freeMidi.end(), afterLanesMidi.begin(), afterLanesMidi.end());
        scheduleAll (byPhase[(size_t) (tailPhase + 2)]);

        // A recycled rendering keeps its memory where it is large enough.
        rendering.buffers.setSize (juce::jmax (1, audioBufferCount), juce::jmax (1, rendering.blockSize), false, false, true);
        rendering.buffers.clear();
        rendering.midiBuffers.resize ((size_t) juce::jmax (1, midiBufferCount));
        for (auto& m : rendering.midiBuffers)
            m.ensureSize (midiBytesReserved);
        rendering.midiIn.ensureSize (midiBytesReserved);
        rendering.midiOutput.ensureSize (midiBytesReserved);
        rendering.midiChunk.ensureSize (midiBytesReserved);
        rendering.midiAssembled.ensureSize (midiBytesReserved);
        rendering.output.setSize (juce::jmax (1, graph.getTotalNumOutputChannels()), juce::jmax (1, rendering.blockSize), false, false, true);

        // Never empty, so a step without channels still points somewhere.
        rendering.channelPointers.assign (juce::jmax ((size_t) 1, channelIndices.size()), nullptr);
        auto* const* pointers = rendering.buffers.getArrayOfWritePointers();
        for (size_t i = 0; i < channelIndices.size(); ++i)
            rendering.channelPointers[i] = pointers[channelIndices[i]];
        rendering.scratch.resize ((size_t) juce::jmax (1, participants));
        for (auto& scratch : rendering.scratch)
        {
            scratch.midiMerged.ensureSize (midiBytesReserved);
            scratch.pieceMidi.ensureSize (midiBytesReserved);
            scratch.pieceOutput.ensureSize (midiBytesReserved);
        }
        rendering.groupSkipped.assign (rendering.groupFlags.size(), 0);
    }

private:
    struct Source
    {
        int node = 0, channel = 0;
    };

    // A run of one of the builder's flat tables.
    template <typename T>
    struct Span
    {
        T* first = nullptr;
        T* last = nullptr;
        T* begin() const { return first; }
        T* end() const { return last; }
        T& operator[] (size_t i) const { return first[i]; }
    };

    // A node's lists point into flat tables sized once per build (see
    // collectNodes and collectConnections): a few allocations a build
    // instead of several per node.
    struct NodeInfo
    {
        Node::Ptr node;
        juce::AudioProcessor* processor = nullptr;
        IO* io = nullptr;
        int ins = 0, outs = 0;
        Span<Span<Source>> audioInputs;   // per input channel: its sources
        Span<int> midiInputs;             // source nodes
        Span<int> audioReaders;           // per output channel: readers not yet scheduled
        int midiReaders = 0;
        Span<int> outputBuffer;           // per output channel, once rendered
        int midiBuffer = -1;
        int group = 0;          // see RackGraph::latencyGroupProperty; 0: none
        int latency = 0;        // behind the device input, as far as compensation counts it
        int ownLatency = 0;     // counting only sources of the node's own group
    };

    void collectNodes()
    {
        const auto& all = graph.getNodes();
        nodes.reserve ((size_t) all.size());
        indexOf.reserve ((size_t) all.size());
        size_t inputs = 0, outputs = 0;
        for (auto* n : all)
        {
            NodeInfo info;
            info.node = n;
            info.processor = n->getProcessor();
            info.io = dynamic_cast<IO*> (info.processor);
            info.ins = info.processor->getTotalNumInputChannels();
            info.outs = info.processor->getTotalNumOutputChannels();
            inputs += (size_t) info.ins;
            outputs += (size_t) info.outs;
            info.group = (int) n->properties.getWithDefault (RackGraph::latencyGroupProperty, 0);
            indexOf[n->nodeID.uid] = (int) nodes.size();
            nodes.push_back (std::move (info));
        }
        rendered.assign (nodes.size(), false);

        // Sized here and never again, so the spans stay valid.
        channelSources.assign (inputs, {});
        readersLeft.assign (outputs, 0);
        outputBuffers.assign (outputs, -1);
        inputs = outputs = 0;
        for (auto& info : nodes)
        {
            info.audioInputs = { channelSources.data() + inputs, channelSources.data() + inputs + info.ins };
            info.audioReaders = { readersLeft.data() + outputs, readersLeft.data() + outputs + info.outs };
            info.outputBuffer = { outputBuffers.data() + outputs, outputBuffers.data() + outputs + info.outs };
            inputs += (size_t) info.ins;
            outputs += (size_t) info.outs;
        }
    }

    // Two passes: count each input's sources, then place them, in the
    // graph's order of connections.
    void collectConnections()
    {
        const auto connections = graph.getConnections();
        struct Found
        {
            int from, to;
            bool midi;
        };
        std::vector<Found> found;
        found.reserve (connections.size());
        std::vector<int> audioCounts (channelSources.size(), 0), midiCounts (nodes.size(), 0);
        size_t audio = 0, midi = 0;
        for (const auto& c : connections)
        {
            const auto src = indexOf.find (c.source.nodeID.uid);
            const auto dst = indexOf.find (c.destination.nodeID.uid);
            if (src == indexOf.end() || dst == indexOf.end())
            {
                found.push_back ({ -1, -1, false });
                continue;
            }
            auto& from = nodes[(size_t) src->second];
            auto& to = nodes[(size_t) dst->second];

            if (c.source.isMIDI() && c.destination.isMIDI())
            {
                found.push_back ({ src->second, dst->second, true });
                ++midiCounts[(size_t) dst->second];
                ++from.midiReaders;
                ++midi;
            }
            else if (! c.source.isMIDI() && ! c.destination.isMIDI()
                     && juce::isPositiveAndBelow (c.source.channelIndex, from.outs)
                     && juce::isPositiveAndBelow (c.destination.channelIndex, to.ins))
            {
                found.push_back ({ src->second, dst->second, false });
                ++audioCounts[(size_t) (to.audioInputs.first - channelSources.data()) + (size_t) c.destination.channelIndex];
                ++from.audioReaders[(size_t) c.source.channelIndex];
                ++audio;
            }
            else
            {
                found.push_back ({ -1, -1, false });
            }
        }

        sourceTable.assign (audio, {});
        midiSourceTable.assign (midi, 0);
        audio = 0;
        for (size_t k = 0; k < channelSources.size(); ++k)
        {
            channelSources[k] = { sourceTable.data() + audio, sourceTable.data() + audio };
            audio += (size_t) audioCounts[k];
        }
        midi = 0;
        for (size_t k = 0; k < nodes.size(); ++k)
        {
            nodes[k].midiInputs = { midiSourceTable.data() + midi, midiSourceTable.data() + midi };
            midi += (size_t) midiCounts[k];
        }

        for (size_t k = 0; k < connections.size(); ++k)
        {
            const auto& f = found[k];
            if (f.from < 0)
                continue;
            const auto& c = connections[k];
            auto& to = nodes[(size_t) f.to];
            if (f.midi)
                *to.midiInputs.last++ = f.from;
            else
                *to.audioInputs[(size_t) c.destination.channelIndex].last++ = { f.from, c.source.channelIndex };
        }
    }

    // The nodes each node reads, audio and MIDI, each once, in index order:
    // node i's are sourceList [sourceStarts[i], sourceStarts[i + 1]).
    void collectSources()
    {
        const size_t n = nodes.size();
        sourceStarts.assign (n + 1, 0);
        sourceList.clear();
        for (size_t i = 0; i < n; ++i)
        {
            const auto first = sourceList.size();
            for (auto& channel : nodes[i].audioInputs)
                for (auto& s : channel)
                    sourceList.push_back (s.node);
            for (int s : nodes[i].midiInputs)
                sourceList.push_back (s);
            const auto begin = sourceList.begin() + (std::ptrdiff_t) first;
            std::sort (begin, sourceList.end());
            sourceList.erase (std::unique (begin, sourceList.end()), sourceList.end());
            sourceStarts[i + 1] = (int) sourceList.size();
        }
    }

    struct Sources
    {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
    };
    Sources sourcesOf (size_t i) const
    {
        return { sourceList.data() + sourceStarts[i], sourceList.data() + sourceStarts[i + 1] };
    }

    // Sources before the nodes they feed, otherwise in the graph's own node
    // order; nodes caught in a loop come last and hear silence from the part
    // of the loop not yet rendered.
    std::vector<int> renderingOrder()
    {
        const size_t n = nodes.size();
        // Each node's readers, one flat list: node s's are
        // readerList [readerStarts[s], readerStarts[s + 1]).
        std::vector<int> waitingFor (n, 0), readerStarts (n + 1, 0), readerList ((size_t) sourceStarts[n]);
        for (size_t i = 0; i < n; ++i)
            for (int s : sourcesOf (i))
                if ((size_t) s != i)
                {
                    ++readerStarts[(size_t) s + 1];
                    ++waitingFor[i];
                }
        for (size_t s = 0; s < n; ++s)
            readerStarts[s + 1] += readerStarts[s];
        {
            std::vector<int> filled (readerStarts.begin(), readerStarts.end() - 1);
            for (size_t i = 0; i < n; ++i)
                for (int s : sourcesOf (i))
                    if ((size_t) s != i)
                        readerList[(size_t) filled[(size_t) s]++] = (int) i;
        }

        // A min-heap on the node position keeps the order stable and close
        // to the order the nodes were added in.
        std::vector<int> ready, order;
        order.reserve (n);
        auto later = [] (int a, int b) { return a > b; };
        for (size_t i = 0; i < n; ++i)
            if (waitingFor[i] == 0)
                ready.push_back ((int) i);
        std::make_heap (ready.begin(), ready.end(), later);

        std::vector<bool> placed (n, false);
        while (! ready.empty())
        {
            std::pop_heap (ready.begin(), ready.end(), later);
            const int i = ready.back();
            ready.pop_back();
            order.push_back (i);
            placed[(size_t) i] = true;
            for (int k = readerStarts[(size_t) i]; k < readerStarts[(size_t) i + 1]; ++k)
                if (const int r = readerList[(size_t) k]; --waitingFor[(size_t) r] == 0)
                {
                    ready.push_back (r);
                    std::push_heap (ready.begin(), ready.end(), later);
                }
        }

        acyclicCount = order.size();
        for (size_t i = 0; i < n; ++i)
            if (! placed[i])
                order.push_back ((int) i);
        return order;
    }

    // Which run each node renders in: the head, a lane, or the tail.
    // A lane is what one strip renders before it meets another: the nodes of
    // one latency group (the rack tags a strip's nodes with its id), or an
    // untagged chain, fed only by the head and itself. Whatever reads two
    // lanes, or anything in the tail, is in the tail, and so is everything
    // after it. The head holds the device inputs and the untagged sources
    // that strips read (the transport that backing strips follow), so those
    // strips stay lanes of their own.
    std::vector<int> assignPhases (const std::vector<int>& order)
    {
        const size_t n = nodes.size();
        std::vector<int> phases (n, tailPhase);
        std::vector<bool> taggedReader (n, false);
        for (size_t i = 0; i < n; ++i)
            if (nodes[i].group != 0)
                for (int s : sourcesOf (i))
                    taggedReader[(size_t) s] = true;

        std::map<int, int> laneOfGroup;
        for (size_t position = 0; position < acyclicCount; ++position)
        {
            const auto i = (size_t) order[position];
            const auto& info = nodes[i];
            if (info.io != nullptr)
            {
                const auto type = info.io->getType();
                phases[i] = type == IO::audioInputNode || type == IO::midiInputNode ? headPhase : tailPhase;
                continue;
            }

            int lane = headPhase;
            bool tail = false;
            for (int s : sourcesOf (i))
            {
                const int p = phases[(size_t) s];
                if (p == headPhase)
                    continue;
                if (p == tailPhase || (lane != headPhase && lane != p))
                    tail = true;
                lane = p;
            }

            if (tail)
                phases[i] = tailPhase;
            else if (info.group != 0)
            {
                auto found = laneOfGroup.find (info.group);
                if (found == laneOfGroup.end())
                    found = laneOfGroup.emplace (info.group, lane != headPhase ? lane : laneCount++).first;
                phases[i] = lane == headPhase || lane == found->second ? found->second : tailPhase;
            }
            else if (lane != headPhase)
                phases[i] = lane;
            else
                phases[i] = taggedReader[i] ? headPhase : laneCount++;
        }
        return phases;
    }

    // Buffers and lanes. A lane runs beside the others, so it only writes
    // buffers it acquired itself, and a buffer freed in a lane can be used
    // again in that lane only when the lane wrote it; any other (a head
    // buffer whose last reader is in this lane, while other lanes may still
    // read it) waits for the tail.
    static int take (std::vector<int>& pool, int& count, std::vector<int>& owners, int acquiringPhase)
    {
        int b;
        if (pool.empty())
        {
            b = count++;
            owners.push_back (acquiringPhase);
        }
        else
        {
            b = pool.back();
            pool.pop_back();
            owners[(size_t) b] = acquiringPhase;
        }
        return b;
    }

    int acquireAudio() { return take (phase >= 0 ? laneFreeAudio : freeAudio, audioBufferCount, audioOwners, phase); }
    int acquireMidi() { return take (phase >= 0 ? laneFreeMidi : freeMidi, midiBufferCount, midiOwners, phase); }

    void releaseAudio (int b)
    {
        if (phase < 0)
            freeAudio.push_back (b);
        else
            (audioOwners[(size_t) b] == phase ? laneFreeAudio : afterLanesAudio).push_back (b);
    }

    void releaseMidi (int b)
    {
        if (phase < 0)
            freeMidi.push_back (b);
        else
            (midiOwners[(size_t) b] == phase ? laneFreeMidi : afterLanesMidi).push_back (b);
    }

    // Whether the node being scheduled may write into a buffer it reads.
    bool mayOverwriteAudio (int b) const { return phase < 0 || audioOwners[(size_t) b] == phase; }
    bool mayOverwriteMidi (int b) const { return phase < 0 || midiOwners[(size_t) b] == phase; }

    void endLane()
    {
        afterLanesAudio.insert (afterLanesAudio.end(), laneFreeAudio.begin(), laneFreeAudio.end());
        afterLanesMidi.insert (afterLanesMidi.end(), laneFreeMidi.begin(), laneFreeMidi.end());
        laneFreeAudio.clear();
        laneFreeMidi.clear();
    }

    // Audio ops belong to the node being scheduled, so they sit out with its
    // group; MIDI always flows (a skipped plug-in keeps its releases).
    void add (OpKind kind, int a = 0, int b = 0, int c = 0) { rendering.ops.push_back ({ kind, a, b, c, owner, -1 }); }
    void addMidi (OpKind kind, int a = 0, int b = 0) { rendering.ops.push_back ({ kind, a, b, 0, -1, -1 }); }

    // An audio op reading a source node's output: silence when the source's
    // group sits out and the reader's does not.
    void addRead (OpKind kind, int sourceNode, int a, int b, int c = 0)
    {
        rendering.ops.push_back ({ kind, a, b, c, owner, skippableSource (sourceNode) });
    }

    int skippableSource (int sourceNode)
    {
        const int group = nodes[(size_t) sourceNode].group;
        return group != ownerGroup ? groupIndex (group) : -1;
    }

    // The group's place in the rendering's flags; -1 for nodes without one.
    int groupIndex (int group)
    {
        if (group == 0)
            return -1;
        if (const auto found = groupIndices.find (group); found != groupIndices.end())
            return found->second;
        auto& flag = skipFlags[group];
        if (flag == nullptr)
            flag = std::make_unique<std::atomic<bool>> (false);
        rendering.groupFlags.push_back (flag.get());
        const int index = (int) rendering.groupFlags.size() - 1;
        groupIndices[group] = index;
        return index;
    }

    int addDelayLine (int delay)
    {
        auto line = std::make_unique<Rendering::DelayLine>();
        line->delay = delay;
        line->memory.setSize (1, delay + juce::jmax (1, rendering.blockSize) + 1);
        line->memory.clear();
        rendering.delays.push_back (std::move (line));
        return (int) rendering.delays.size() - 1;
    }

    bool isRendered (int node) const { return rendered[(size_t) node]; }

    // Marks one read of a source's channel done; frees its buffer after the last.
    void readDone (const Source& s)
    {
        auto& from = nodes[(size_t) s.node];
        if (--from.audioReaders[(size_t) s.channel] == 0)
            releaseAudio (from.outputBuffer[(size_t) s.channel]);
    }

    void midiReadDone (int source)
    {
        auto& from = nodes[(size_t) source];
        if (--from.midiReaders == 0)
            releaseMidi (from.midiBuffer);
    }

    // Sources that line up with each other: all of them under full
    // compensation; otherwise those of one group (nodes without a group
    // making one group of their own, so a graph nobody tagged is fully
    // compensated).
    int alignmentKey (int source) const { return full ? 0 : nodes[(size_t) source].group; }

    // The latest input of each alignment key among the node's sources.
    void findLatestInputs (const NodeInfo& info)
    {
        latestByKey.clear();
        const auto note = [this] (int s)
        {
            if (! isRendered (s))
                return;
            auto& latest = latestByKey[alignmentKey (s)];
            latest = juce::jmax (latest, nodes[(size_t) s].latency);
        };
        for (auto& channel : info.audioInputs)
            for (auto& s : channel)
                note (s.node);
        for (int s : info.midiInputs)
            note (s);
    }

    // How long a source waits so it lines up with the others of its key.
    int delayOf (int source) const
    {
        const auto found = latestByKey.find (alignmentKey (source));
        return found != latestByKey.end() ? found->second - nodes[(size_t) source].latency : 0;
    }

    // The node's latency before its own processing: that of the sources it
    // lines up with.
    int latencyBefore (const NodeInfo& info) const
    {
        const auto found = latestByKey.find (full ? 0 : info.group);
        return found != latestByKey.end() ? found->second : 0;
    }

    int ownLatencyBefore (const NodeInfo& info) const
    {
        int latest = 0;
        if (info.group == 0)
            return latest;
        const auto note = [&] (int s)
        {
            if (isRendered (s) && nodes[(size_t) s].group == info.group)
                latest = juce::jmax (latest, nodes[(size_t) s].ownLatency);
        };
        for (auto& channel : info.audioInputs)
            for (auto& s : channel)
                note (s.node);
        for (int s : info.midiInputs)
            note (s);
        return latest;
    }

    // A writable buffer holding the sum of an input channel's sources, each
    // delayed to line up with the latest of those it lines up with.
    int gatherInput (const Span<Source>& sources)
    {
        int target = -1;
        for (auto& s : sources)
        {
            if (! isRendered (s.node))
                continue;
            const auto& from = nodes[(size_t) s.node];
            const int buffer = from.outputBuffer[(size_t) s.channel];
            const int delay = delayOf (s.node);

            if (target < 0)
            {
                // The last reader of an undelayed buffer takes it over.
                if (delay == 0 && from.audioReaders[(size_t) s.channel] == 1 && mayOverwriteAudio (buffer))
                {
                    target = buffer;
                    --nodes[(size_t) s.node].audioReaders[(size_t) s.channel];
                    if (skippableSource (s.node) >= 0)
                        addRead (OpKind::clearIfSkipped, s.node, target, 0);
                    continue;
                }
                target = acquireAudio();
                if (delay > 0)
                    addRead (OpKind::delayCopy, s.node, buffer, target, addDelayLine (delay));
                else
                    addRead (OpKind::copy, s.node, buffer, target);
            }
            else if (delay > 0)
            {
                addRead (OpKind::delayAdd, s.node, buffer, target, addDelayLine (delay));
            }
            else
            {
                addRead (OpKind::add, s.node, buffer, target);
            }
            readDone (s);
        }

        if (target < 0)
        {
            target = acquireAudio();
            add (OpKind::clear, target);
        }
        return target;
    }

    // A node that neither takes nor passes MIDI gets a cleared buffer that
    // only it sees: that clear sits out with its group.
    int gatherMidi (const Span<int>& sources, bool scratchOnly)
    {
        int target = -1;
        for (int s : sources)
        {
            if (! isRendered (s))
                continue;
            const int buffer = nodes[(size_t) s].midiBuffer;
            if (target < 0)
            {
                if (nodes[(size_t) s].midiReaders == 1 && mayOverwriteMidi (buffer))
                {
                    target = buffer;
                    --nodes[(size_t) s].midiReaders;
                    continue;
                }
                target = acquireMidi();
                addMidi (OpKind::midiCopy, buffer, target);
            }
            else
            {
                addMidi (OpKind::midiAdd, buffer, target);
            }
            midiReadDone (s);
        }

        if (target < 0)
        {
            target = acquireMidi();
            if (scratchOnly)
                add (OpKind::midiClear, target);
            else
                addMidi (OpKind::midiClear, target);
        }
        return target;
    }

    void keepOrFreeOutputs (NodeInfo& info, std::vector<int>::const_iterator channel, std::vector<int>::const_iterator end)
    {
        for (int j = 0; channel != end; ++j, ++channel)
        {
            if (j < info.outs && info.audioReaders[(size_t) j] > 0)
                info.outputBuffer[(size_t) j] = *channel;
            else
                releaseAudio (*channel);
        }
    }

    // A plug-in from outside. Asking a plug-in for its description fills
    // it in afresh (factory queries, the bundle's file dates), and a node's
    // processor never changes, so the answer is kept with the node.
    static bool isHostedPlugin (Node& node)
    {
        static const juce::Identifier hostedProperty ("hostedPlugin");
        if (const auto* known = node.properties.getVarPointer (hostedProperty))
            return (bool) *known;
        bool hosted = false;
        if (auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (node.getProcessor()))
            hosted = plugin->getPluginDescription().pluginFormatName != "Interno";
        node.properties.set (hostedProperty, hosted);
        return hosted;
    }

    void scheduleNode (int index)
    {
        auto& info = nodes[(size_t) index];
        findLatestInputs (info);
        const int latest = latencyBefore (info);
        info.ownLatency = ownLatencyBefore (info);
        ownerGroup = info.group;
        owner = groupIndex (info.group);

        if (info.io != nullptr)
        {
            scheduleIO (info, latest);
            return;
        }

        Rendering::Step step;
        Rendering::StepLifetime lifetime;
        lifetime.node = info.node;
        step.node = info.node.get();
        step.uid = info.node->nodeID.uid;
        step.processor = info.processor;
        step.hosted = isHostedPlugin (*info.node);
        step.takesMidi = info.processor->acceptsMidi();
        step.controllersApart = step.hosted && step.takesMidi;
        step.bypassesItself = info.processor->getBypassParameter() != nullptr;
        auto* stage = dynamic_cast<UnlockedStage*> (info.processor);
        step.unlocked = stage != nullptr;
        step.firstRead = stage != nullptr ? static_cast<const void*> (stage) : &info.processor->getCallbackLock();
        auto& owed = kept[info.node->nodeID.uid];
        if (owed == nullptr)
            owed = std::make_shared<KeptReleases>();
        lifetime.kept = owed;
        step.kept = owed.get();
        if (step.hosted)
        {
            auto& cost = costs[info.node->nodeID.uid];
            if (cost == nullptr)
                cost = std::make_shared<RackGraph::NodeCost>();
            lifetime.cost = cost;
            step.cost = cost.get();
        }
        const int width = juce::jmax (info.ins, info.outs);
        step.numChannels = (info.ins == 0 && info.outs == 0) ? 0 : width;

        step.firstChannel = (int) channelIndices.size();
        for (int i = 0; i < width; ++i)
        {
            if (i < info.ins)
            {
                channelIndices.push_back (gatherInput (info.audioInputs[(size_t) i]));
            }
            else
            {
                const int b = acquireAudio();
                add (OpKind::clear, b);
                channelIndices.push_back (b);
            }
        }

        step.midi = gatherMidi (info.midiInputs, ! step.takesMidi && info.midiReaders == 0);
        const int midi = step.midi;
        const auto first = channelIndices.begin() + step.firstChannel;

        const bool audible = step.numChannels > 0;
        rendering.steps.push_back (step);
        rendering.lifetimes.push_back (std::move (lifetime));
        // A node without audio is MIDI only: it goes on while its group sits out.
        if (audible)
            add (OpKind::process, (int) rendering.steps.size() - 1);
        else
            addMidi (OpKind::process, (int) rendering.steps.size() - 1);

        keepOrFreeOutputs (info, first, channelIndices.end());
        if (info.midiReaders > 0)
            info.midiBuffer = midi;
        else
            releaseMidi (midi);

        const int own = juce::jmax (0, info.processor->getLatencySamples());
        info.latency = latest + own;
        info.ownLatency += own;
    }

    void scheduleIO (NodeInfo& info, int latest)
    {
        switch (info.io->getType())
        {
            case IO::audioInputNode:
                for (int j = 0; j < info.outs; ++j)
                    if (info.audioReaders[(size_t) j] > 0)
                    {
                        const int b = acquireAudio();
                        add (OpKind::fromInput, j, b);
                        info.outputBuffer[(size_t) j] = b;
                    }
                break;

            case IO::audioOutputNode:
                for (int i = 0; i < info.ins; ++i)
                    for (auto& s : info.audioInputs[(size_t) i])
                    {
                        if (! isRendered (s.node))
                            continue;
                        const auto& from = nodes[(size_t) s.node];
                        const int delay = delayOf (s.node);
                        if (delay > 0)
                            addRead (OpKind::delayToOutput, s.node, from.outputBuffer[(size_t) s.channel], i, addDelayLine (delay));
                        else
                            addRead (OpKind::toOutput, s.node, from.outputBuffer[(size_t) s.channel], i);
                        readDone (s);
                    }
                break;

            case IO::midiInputNode:
                if (info.midiReaders > 0)
                {
                    info.midiBuffer = acquireMidi();
                    addMidi (OpKind::midiFromInput, 0, info.midiBuffer);
                }
                break;

            case IO::midiOutputNode:
                for (int s : info.midiInputs)
                    if (isRendered (s))
                    {
                        addMidi (OpKind::midiToOutput, nodes[(size_t) s].midiBuffer);
                        midiReadDone (s);
                    }
                break;

            default:
                break;
        }
        info.latency = latest;
    }

    juce::AudioProcessorGraph& graph;
    Rendering& rendering;
    KeptByNode& kept;
    CostByNode& costs;
    std::vector<NodeInfo> nodes;
    std::unordered_map<juce::uint32, int> indexOf;
    std::vector<bool> rendered;
    std::vector<int> sourceStarts, sourceList;   // see collectSources
    // The flat tables NodeInfo's spans point into.
    std::vector<Span<Source>> channelSources;
    std::vector<Source> sourceTable;
    std::vector<int> midiSourceTable, readersLeft, outputBuffers;
    std::vector<int> channelIndices;   // every step's channels' buffers, in step order
    std::vector<int> freeAudio, freeMidi;
    int audioBufferCount = 0, midiBufferCount = 0;
    static constexpr int headPhase = -1, tailPhase = -2;
    int phase = headPhase, laneCount = 0;   // what is being scheduled; lanes found
    size_t acyclicCount = 0;                // nodes of the order not caught in a loop
    std::vector<int> audioOwners, midiOwners;   // per buffer: the phase that last acquired it
    std::vector<int> laneFreeAudio, laneFreeMidi, afterLanesAudio, afterLanesMidi;
    const bool full;
    std::unordered_map<int, int> latestByKey;   // scratch for the node being scheduled
    SkipFlags& skipFlags;
    std::unordered_map<int, int> groupIndices;
    int ownerGroup = 0, owner = -1;             // the node being scheduled
};

// Plays one hosted plug-in's block as pieces of one kind of event each (see
// becomesParameter), with the pieces' MIDI output put back in place. Audio
// thread; every buffer it uses got its room when the rendering was built.
void playInPieces (RackGraph::Rendering::Scratch& r, const RackGraph::Rendering::Step& step, float* const* channels,
                   juce::MidiBuffer& midi, int numSamples, bool bypassed)
{
    auto& processor = *step.processor;
    auto& piece = r.pieceMidi;
    auto& output = r.pieceOutput;
    piece.clear();
    output.clear();

    const auto play = [&] (int from, int to)
    {
        juce::AudioBuffer<float> audio (channels, step.numChannels, from, to - from);
        if (bypassed)
            processor.processBlockBypassed (audio, piece);
        else
            processor.processBlock (audio, piece);
        // What the plug-in sent goes back where it belongs in the block.
        output.addEvents (piece, 0, to - from, from);
        piece.clear();
    };

    // A piece is at least a sample long, so an event whose kind differs from
    // the one before it at the same sample moves a sample on; nothing moves
    // before an event that came earlier. The block's last sample is a piece
    // of its own that takes whatever reaches it, of either kind: with every
    // event at one offset the plug-ins in question sort them soundly.
    const int lastSample = numSamples - 1;
    int start = 0, kind = -1, placed = 0;
    for (const auto m : midi)
    {
        const int k = becomesParameter (m.data, m.numBytes) ? 1 : 0;
        int position = juce::jlimit (placed, lastSample, m.samplePosition);
        if (start < lastSample)
        {
            const bool otherKind = kind >= 0 && k != kind;
            if (otherKind)
                position = juce::jmin (lastSample, juce::jmax (position, placed + 1));
            if ((otherKind || position == lastSample) && position > start)
            {
                play (start, position);
                start = position;
            }
        }
        kind = k;
        piece.addEvent (m.data, m.numBytes, position - start);
        placed = position;
    }
    play (start, numSamples);

    // Both buffers were given the same room up front: swapping keeps it.
    midi.swapWith (output);
}
} // namespace

//==============================================================================
const juce::Identifier RackGraph::latencyGroupProperty { "latencyGroup" };

RackGraph::RackGraph()
{
    PluginClock::ticksPerSecond();   // measured here, never on the audio thread
    addChangeListener (this);
}

RackGraph::~RackGraph()
{
    removeChangeListener (this);
    cancelPendingUpdate();
    // No audio callback runs any more: whoever played this graph detached it.
    next.store (nullptr);
    taken.store (nullptr);
    live = nullptr;
    renderings.clear();
}

void RackGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    topologyEdited = true;
    ++topologyEdits;
    // The topology changed: nodes or connections were edited. Whoever edited
    // may already have rebuilt; a rendering that is current costs one pass.
    if (rebuildsOnChange)
        triggerAsyncUpdate();
    else
        changedWhileHeld = true;
}

juce::uint64 RackGraph::countTopologyEdits()
{
    JUCE_ASSERT_MESSAGE_THREAD
    dispatchPendingMessages();
    return topologyEdits;
}

void RackGraph::setRebuildsOnChange (bool shouldRebuild)
{
    rebuildsOnChange = shouldRebuild;
    // Whatever changed meanwhile and was not rebuilt still gets its rendering.
    if (shouldRebuild && std::exchange (changedWhileHeld, false))
        triggerAsyncUpdate();
}

void RackGraph::setGroupSkipped (int group, bool skipped)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (group == 0)
        return;
    auto& flag = skippedGroups[group];
    if (flag == nullptr)
        flag = std::make_unique<std::atomic<bool>> (false);
    flag->store (skipped, std::memory_order_release);
}

void RackGraph::setNodeBypassed (NodeID id, bool shouldBeBypassed)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* node = getNodeForId (id))
    {
        node->setBypassed (shouldBeBypassed);
        bypassChanges.fetch_add (1, std::memory_order_release);
    }
}

void RackGraph::setRenderThreads (int threads)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (threads <= 0)
        threads = juce::SystemStats::getNumCpus();
    if (threads == getRenderThreads())
        return;
    // Renderings already published keep the pool they were built with.
    pool = threads > 1 ? std::make_shared<RenderPool> (threads - 1) : nullptr;
}

int RackGraph::getGroupLatency (int group) const
{
    const auto found = groupLatencies.find (group);
    return found != groupLatencies.end() ? found->second : 0;
}

void RackGraph::handleAsyncUpdate()
{
    rebuildRendering();
}

std::optional<RackGraph::Settings> RackGraph::currentSettings()
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    return settings;
}

void RackGraph::setSettings (std::optional<Settings> s)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    settings = s;
}

void RackGraph::prepareProcessor (juce::AudioProcessor& processor, const Settings& settings)
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    processor.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    processor.setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    processor.prepareToPlay (settings.sampleRate, settings.blockSize);
}

bool RackGraph::notePrepared (juce::uint32 uid, juce::AudioProcessor* processor)
{
    auto [it, inserted] = preparedNodes.try_emplace (uid, processor);
    if (! inserted && it->second == processor)
        return false;
    it->second = processor;
    return true;
}

void RackGraph::prepareNode (NodeID id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto wanted = currentSettings();
    auto* node = getNodeForId (id);
    // Only at the rate the last rendering was prepared for: a change of rate
    // prepares every node again in the next rebuild.
    if (node == nullptr || building || ! wanted.has_value()
        || ! juce::approximatelyEqual (lastPreparedRate, wanted->sampleRate) || lastPreparedBlock != wanted->blockSize)
        return;
    if (notePrepared (id.uid, node->getProcessor()))
        prepareProcessor (*node->getProcessor(), *wanted);
}

void RackGraph::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    setSettings (Settings { sampleRate, maximumBlockSize });
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        rebuildRendering();
    else
        triggerAsyncUpdate();
}

void RackGraph::releaseResources()
{
    setSettings (std::nullopt);
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        rebuildRendering();
    else
        triggerAsyncUpdate();
}

namespace
{
// Drops the entries of nodes no longer in the graph. The framework keeps its
// nodes sorted by id (7.0.5 inserts each where a binary search puts it, and
// finds them that way), as the map is, so one walk over both does.
template <typename ById>
void forgetRemovedNodes (ById& byId, const juce::ReferenceCountedArray<juce::AudioProcessorGraph::Node>& nodes)
{
    auto node = nodes.begin();
    for (auto it = byId.begin(); it != byId.end();)
    {
        while (node != nodes.end() && (*node)->nodeID.uid < it->first)
            ++node;
        if (node != nodes.end() && (*node)->nodeID.uid == it->first)
            ++it;
        else
            it = byId.erase (it);
    }
}
} // namespace

void RackGraph::rebuildRendering()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (building)
        return;
    const juce::ScopedValueSetter<bool> guard (building, true);
    // Change messages already sent for edits this build covers are spent.
    dispatchPendingMessages();
    cancelPendingUpdate();
    changedWhileHeld = false;
    ++renderingBuilds;

    // Nodes are prepared here, never on the audio thread; a change of rate
    // or block size prepares them all again.
    const auto wanted = currentSettings();

    // A rewire that changed nothing the rendering is made from keeps the one
    // the audio thread has (see NodeTraits): building it again would give the
    // same ops, and its delay lines keep their contents. Nothing published
    // is touched; retired renderings still go.
    const bool edited = std::exchange (topologyEdited, false);
    std::optional<BuildTraits> traits;
    if (wanted.has_value())
    {
        traits = BuildTraits { wanted->sampleRate, wanted->blockSize, getTotalNumInputChannels(),
                               getTotalNumOutputChannels(), fullCompensation, pool.get() };
        noteTraits (traitsNow);
        if (! edited && builtWith.has_value() && *builtWith == *traits && traitsNow == builtFrom)
        {
            ++renderingsKept;
            // A new rendering reads every node's bypass flag; a kept one must
            // too, or a flag set on the node itself before this rewire (not
            // through setNodeBypassed) would go unheard.
            bypassChanges.fetch_add (1, std::memory_order_release);
            deleteRetiredRenderings();
            return;
        }
    }
    auto rendering = spare != nullptr ? std::move (spare) : std::make_unique<Rendering>();
    if (wanted.has_value())
    {
        rendering->sampleRate = wanted->sampleRate;
        rendering->blockSize = wanted->blockSize;
    }

    const bool changed = ! wanted.has_value()
                         || ! juce::approximatelyEqual (lastPreparedRate, wanted->sampleRate)
                         || lastPreparedBlock != wanted->blockSize;
    if (changed && ! preparedNodes.empty())
    {
        // Nothing may play these nodes while they are released and prepared
        // again: an empty rendering goes out, and until the audio thread has
        // taken it each node's callback lock makes it sit its blocks out.
        publish (std::make_unique<Rendering>());
        for (auto* n : getNodes())
            if (auto found = preparedNodes.find (n->nodeID.uid); found != preparedNodes.end() && found->second == n->getProcessor())
            {
                auto* processor = n->getProcessor();
                const juce::ScopedLock lock (processor->getCallbackLock());
                processor->releaseResources();
            }
        preparedNodes.clear();
    }

    if (wanted.has_value())
    {
        lastPreparedRate = wanted->sampleRate;
        lastPreparedBlock = wanted->blockSize;

        for (auto* n : getNodes())
        {
            auto* processor = n->getProcessor();
            if (auto* io = dynamic_cast<AudioGraphIOProcessor*> (processor))
                io->setParentGraph (this);

            if (notePrepared (n->nodeID.uid, processor))
                prepareProcessor (*processor, *wanted);
        }
        // Ids of removed nodes may come back with new processors.
        forgetRemovedNodes (preparedNodes, getNodes());
        forgetRemovedNodes (keptReleases, getNodes());
        forgetRemovedNodes (nodeCosts, getNodes());
        // Read again: preparing may have set a new node's latency or channels.
        noteTraits (traitsNow);

        keepCostsTogether();
        RenderingBuilder builder (*this, *rendering, keptReleases, nodeCosts, fullCompensation, skippedGroups);
        rendering->pool = pool;
        builder.build (pool != nullptr ? pool->getNumParticipants() : 1);
        groupLatencies = builder.groupLatencies();
        laneCount = (int) rendering->laneStarts.size() - 1;
        rendering->playable = true;
        builtWith = traits;
        std::swap (builtFrom, traitsNow);
    }
    else
    {
        lastPreparedRate = 0.0;
        lastPreparedBlock = 0;
        builtWith.reset();
        builtFrom.clear();
    }
    traitsNow.clear();

    publish (std::move (rendering));
}

bool RackGraph::NodeTraits::operator== (const NodeTraits& o) const noexcept
{
    return node == o.node && processor == o.processor && ins == o.ins && outs == o.outs && latency == o.latency
           && group == o.group && takesMidi == o.takesMidi && bypassesItself == o.bypassesItself;
}

bool RackGraph::BuildTraits::operator== (const BuildTraits& o) const noexcept
{
    return std::equal_to<double>() (sampleRate, o.sampleRate) && blockSize == o.blockSize && graphInputs == o.graphInputs
           && graphOutputs == o.graphOutputs && fullCompensation == o.fullCompensation && pool == o.pool;
}

void RackGraph::noteTraits (std::vector<NodeTraits>& traits) const
{
    // The same readings the rendering's builder makes of each node.
    traits.clear();
    traits.reserve ((size_t) getNumNodes());
    for (auto* n : getNodes())
    {
        auto* processor = n->getProcessor();
        traits.push_back ({ n, processor, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels(),
                            juce::jmax (0, processor->getLatencySamples()),
                            (int) n->properties.getWithDefault (latencyGroupProperty, 0), processor->acceptsMidi(),
                            processor->getBypassParameter() != nullptr });
    }
}

void RackGraph::keepCostsTogether()
{
    for (auto* n : getNodes())
        if (dynamic_cast<juce::AudioPluginInstance*> (n->getProcessor()) != nullptr)
            if (auto& cost = nodeCosts[n->nodeID.uid]; cost == nullptr)
                cost = std::shared_ptr<NodeCost> (std::shared_ptr<NodeCost>(), &costStore.emplace_back());
}

void RackGraph::publish (std::unique_ptr<Rendering> rendering)
{
    auto* raw = rendering.get();
    renderings.push_back (std::move (rendering));

    // One that the audio thread never took can go at once.
    if (auto* untaken = next.exchange (raw))
    {
        const auto found = std::find_if (renderings.begin(), renderings.end(),
                                         [untaken] (auto& r) { return r.get() == untaken; });
        if (found != renderings.end())
        {
            keepAsSpare (std::move (*found));
            renderings.erase (found);
        }
    }

    deleteRetiredRenderings();
}

void RackGraph::deleteRetiredRenderings()
{
    // Everything published before the one the audio thread last took has
    // played its last block (see the class comment). Nothing taken yet:
    // nothing can go.
    auto* acknowledged = taken.load (std::memory_order_acquire);
    const auto found = std::find_if (renderings.begin(), renderings.end(),
                                     [acknowledged] (auto& r) { return r.get() == acknowledged; });
    if (found != renderings.end() && found != renderings.begin())
    {
        // The latest of them is the closest in shape to the next one built.
        keepAsSpare (std::move (*(found - 1)));
        renderings.erase (renderings.begin(), found);
    }
}

void RackGraph::keepAsSpare (std::unique_ptr<Rendering> retired)
{
    // Only a rendering the audio thread can never reach again comes here:
    // one it never took, or one published before the one it took last.
    if (retired == nullptr)
        return;
    retired->recycle();
    spare = std::move (retired);
}

void RackGraph::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    struct Beat
    {
        explicit Beat (std::atomic<juce::uint32>& b) : beat (b) { bump(); }
        ~Beat() { bump(); }
        void bump() noexcept { beat.store (beat.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
        std::atomic<juce::uint32>& beat;
    } beat { blockBeat };

    if (auto* fresh = next.exchange (nullptr, std::memory_order_acq_rel))
    {
        live = fresh;
        taken.store (fresh, std::memory_order_release);
        // The rendering before may have kept releases for these nodes.
        for (auto& step : fresh->steps)
            step.owes = ! step.kept->isEmpty();
    }

    auto* source = midiSource.load (std::memory_order_acquire);
    auto* rendering = live;
    if (rendering == nullptr || ! rendering->playable || rendering->blockSize <= 0)
    {
        if (source != nullptr)
            source->discard();
        audio.clear();
        midi.clear();
        return;
    }

    const int numSamples = audio.getNumSamples();
    // Late: the rendering took longer than the audio it made lasts.
    const auto blockStart = juce::Time::getHighResolutionTicks();
    const auto allowedTicks = (juce::int64) ((double) numSamples / juce::jmax (1.0, rendering->sampleRate)
                                             * (double) juce::Time::getHighResolutionTicksPerSecond());
    const auto countIfLate = [&]
    {
        if (juce::Time::getHighResolutionTicks() - blockStart > allowedTicks)
            lateBlocks.fetch_add (1, std::memory_order_relaxed);
    };
    auto& in = rendering->midiIn;
    in.clear();
    in.addEvents (midi, 0, numSamples, 0);
    if (source != nullptr)
        source->pull (in, numSamples, rendering->sampleRate, midiBytesReserved - (int) in.data.size());

    if (numSamples <= rendering->blockSize)
    {
        render (*rendering, audio, in);
        midi.clear();
        midi.addEvents (in, 0, numSamples, 0);
        countIfLate();
        return;
    }

    // Larger blocks than prepared for go through in pieces.
    for (int start = 0; start < numSamples; start += rendering->blockSize)
    {
        const int length = juce::jmin (rendering->blockSize, numSamples - start);
        juce::AudioBuffer<float> piece (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        auto& chunk = rendering->midiChunk;
        chunk.clear();
        chunk.addEvents (in, start, length, -start);
        render (*rendering, piece, chunk);
        // Output MIDI of the pieces is put back in place.
        if (start == 0)
            rendering->midiAssembled.clear();
        rendering->midiAssembled.addEvents (chunk, 0, length, start);
    }
    midi.clear();
    midi.addEvents (rendering->midiAssembled, 0, numSamples, 0);
    countIfLate();
}

double RackGraph::getNodeMicroseconds (NodeID id) const
{
    const auto found = nodeCosts.find (id.uid);
    if (found == nodeCosts.end())
        return 0.0;
    return 1.0e6 * (double) found->second->ticks.load (std::memory_order_relaxed) / PluginClock::ticksPerSecond();
}

void RackGraph::processBlock (juce::AudioBuffer<double>& audio, juce::MidiBuffer& midi)
{
    // Never asked for: the graph says it has no double precision.
    audio.clear();
    midi.clear();
}

namespace
{
// A node that sits a block out keeps the releases it was sent; `owes` only
// changes when there was something to look at, so an idle node's kept
// releases are not read at all.
void keepReleases (RackGraph::Rendering::Step& step, const juce::MidiBuffer& midi) noexcept
{
    if (midi.isEmpty())
        return;
    step.kept->keepFrom (midi);
    step.owes = ! step.kept->isEmpty();
}

// Each processor is an object of its own, far from the last one, and with
// hundreds of plug-ins playing nothing of it is still in the cache when its
// block comes; so the next steps' processors (their first cache lines and
// what the rendering reads of them first) are asked for while this one
// plays. A hint only: a step that another thread renders costs a line.
void prefetchStep (const RackGraph::Rendering& r, size_t index) noexcept
{
   #if defined(__GNUC__)
    if (index >= r.steps.size())
        return;
    const auto& step = r.steps[index];
    const auto* first = reinterpret_cast<const char*> (step.firstRead);
    __builtin_prefetch (step.processor);
    __builtin_prefetch (first);
    __builtin_prefetch (first + 64);
   #else
    juce::ignoreUnused (r, index);
   #endif
}
} // namespace

void RackGraph::runOps (Rendering& r, int participant, int begin, int end) noexcept
{
    auto& scratch = r.scratch[(size_t) participant];
    const auto& audio = *r.block.audio;
    const auto& midi = *r.block.midi;
    const int numSamples = r.block.numSamples;
    auto* const* buffers = r.buffers.getArrayOfWritePointers();
    const bool alone = r.pool == nullptr;   // the audio thread renders every op

    for (int index = begin; index < end; ++index)
    {
        const auto& op = r.ops[(size_t) index];
        if (op.owner >= 0 && r.groupSkipped[(size_t) op.owner] != 0)
        {
            // A skipped plug-in still keeps the releases it is sent.
            if (op.kind == Rendering::OpKind::process)
            {
                auto& step = r.steps[(size_t) op.a];
                if (step.takesMidi)
                    keepReleases (step, r.midiBuffers[(size_t) step.midi]);
            }
            continue;
        }
        if (op.source >= 0 && r.groupSkipped[(size_t) op.source] != 0)
        {
            // What a skipped group would have written is silence.
            if (op.kind == Rendering::OpKind::copy || op.kind == Rendering::OpKind::delayCopy)
                juce::FloatVectorOperations::clear (buffers[op.b], numSamples);
            else if (op.kind == Rendering::OpKind::clearIfSkipped)
                juce::FloatVectorOperations::clear (buffers[op.a], numSamples);
            continue;
        }

        switch (op.kind)
        {
            case Rendering::OpKind::clearIfSkipped:
                break;
            case Rendering::OpKind::clear:
                juce::FloatVectorOperations::clear (buffers[op.a], numSamples);
                break;
            case Rendering::OpKind::copy:
                juce::FloatVectorOperations::copy (buffers[op.b], buffers[op.a], numSamples);
                break;
            case Rendering::OpKind::add:
                juce::FloatVectorOperations::add (buffers[op.b], buffers[op.a], numSamples);
                break;
            case Rendering::OpKind::delayCopy:
                r.delays[(size_t) op.c]->process (buffers[op.a], buffers[op.b], numSamples, false);
                break;
            case Rendering::OpKind::delayAdd:
                r.delays[(size_t) op.c]->process (buffers[op.a], buffers[op.b], numSamples, true);
                break;
            case Rendering::OpKind::fromInput:
                if (op.a < audio.getNumChannels())
                    juce::FloatVectorOperations::copy (buffers[op.b], audio.getReadPointer (op.a), numSamples);
                else
                    juce::FloatVectorOperations::clear (buffers[op.b], numSamples);
                break;
            case Rendering::OpKind::toOutput:
                if (op.b < r.output.getNumChannels())
                    juce::FloatVectorOperations::add (r.output.getWritePointer (op.b), buffers[op.a], numSamples);
                break;
            case Rendering::OpKind::delayToOutput:
                if (op.b < r.output.getNumChannels())
                    r.delays[(size_t) op.c]->process (buffers[op.a], r.output.getWritePointer (op.b), numSamples, true);
                break;
            case Rendering::OpKind::midiClear:
                r.midiBuffers[(size_t) op.a].clear();
                break;
            case Rendering::OpKind::midiCopy:
                r.midiBuffers[(size_t) op.b].clear();
                r.midiBuffers[(size_t) op.b].addEvents (r.midiBuffers[(size_t) op.a], 0, numSamples, 0);
                break;
            case Rendering::OpKind::midiAdd:
                r.midiBuffers[(size_t) op.b].addEvents (r.midiBuffers[(size_t) op.a], 0, numSamples, 0);
                break;
            case Rendering::OpKind::midiFromInput:
                r.midiBuffers[(size_t) op.b].clear();
                r.midiBuffers[(size_t) op.b].addEvents (midi, 0, numSamples, 0);
                break;
            case Rendering::OpKind::midiToOutput:
                r.midiOutput.addEvents (r.midiBuffers[(size_t) op.a], 0, numSamples, 0);
                break;
            case Rendering::OpKind::process:
            {
                auto& step = r.steps[(size_t) op.a];
                auto& processor = *step.processor;
                prefetchStep (r, (size_t) op.a + 1);
                prefetchStep (r, (size_t) op.a + 2);
                auto* const* channels = r.channelPointers.data() + step.firstChannel;
                juce::AudioBuffer<float> block (channels, step.numChannels, numSamples);
                auto& stepMidi = r.midiBuffers[(size_t) step.midi];

                // The callback lock is held by the message thread while it
                // suspends, resets or prepares this processor: the node sits
                // this block out rather than wait, and keeps the releases it
                // missed for its next block. Our own unlocked stages need none
                // of it (see UnlockedStage).
                struct Held
                {
                    const juce::CriticalSection* lock = nullptr;
                    ~Held()
                    {
                        if (lock != nullptr)
                            lock->exit();
                    }
                } held;
                bool sitsOut = false;
                if (! step.unlocked)
                {
                    const auto& processorLock = processor.getCallbackLock();
                    if (processorLock.tryEnter())
                        held.lock = &processorLock;
                    sitsOut = held.lock == nullptr || processor.isSuspended();
                }
                if (sitsOut)
                {
                    // A plug-in kept out and bypassed (it once stopped
                    // answering) lets its input through, as a bypass does.
                    const int through = held.lock != nullptr && step.node->isBypassed() ? processor.getTotalNumInputChannels() : 0;
                    for (int ch = through; ch < block.getNumChannels(); ++ch)
                        block.clear (ch, 0, numSamples);
                    keepReleases (step, stepMidi);
                }
                else
                {
                    if (step.owes)
                    {
                        // What it missed ends first, then this block's own
                        // events, within the room reserved up front.
                        auto& merged = scratch.midiMerged;
                        merged.clear();
                        step.kept->deliverInto (merged, 0, midiBytesReserved - (int) stepMidi.data.size());
                        step.owes = ! step.kept->isEmpty();
                        merged.addEvents (stepMidi, 0, numSamples, 0);
                        stepMidi.swapWith (merged);
                    }
                    const auto start = step.cost != nullptr ? PluginClock::now() : 0;
                    // Several threads may be inside plug-ins at once: each one
                    // puts back what it found when it leaves, so a plug-in
                    // that never returns stays named once the others have left.
                    // With one rendering thread there is no other writer: a
                    // load and a store do what the exchange does.
                    juce::uint32 found = 0;
                    if (start != 0)
                    {
                        if (alone)
                        {
                            found = nodeInProcess.load (std::memory_order_relaxed);
                            nodeInProcess.store (step.uid, std::memory_order_relaxed);
                        }
                        else
                        {
                            found = nodeInProcess.exchange (step.uid, std::memory_order_relaxed);
                        }
                    }
                    // One with a bypass parameter of its own is bypassed through it.
                    const bool bypassed = step.bypassed;
                    if (step.controllersApart && mixesControllersAndNotes (stepMidi))
                        playInPieces (scratch, step, channels, stepMidi, numSamples, bypassed);
                    else if (bypassed)
                        processor.processBlockBypassed (block, stepMidi);
                    else
                        processor.processBlock (block, stepMidi);
                    if (start != 0)
                    {
                        if (alone)
                        {
                            if (nodeInProcess.load (std::memory_order_relaxed) == step.uid)
                                nodeInProcess.store (found, std::memory_order_relaxed);
                        }
                        else
                        {
                            auto mine = step.uid;
                            nodeInProcess.compare_exchange_strong (mine, found, std::memory_order_relaxed);
                        }
                        const auto spent = PluginClock::now() - start;
                        auto& total = step.cost->ticks;
                        total.store (total.load (std::memory_order_relaxed) + spent, std::memory_order_relaxed);
                        scratch.pluginTicks += spent;
                    }
                }
                break;
            }
        }
    }
}

void RackGraph::renderLane (void* context, int lane, int participant) noexcept
{
    // Every thread renders with denormals flushed, so where a lane runs
    // never changes a sample.
    const juce::ScopedNoDenormals noDenormals;
    auto& r = *static_cast<Rendering*> (context);
    r.graph->runOps (r, participant, r.laneStarts[(size_t) lane], r.laneStarts[(size_t) lane + 1]);
}

void RackGraph::render (Rendering& r, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    const int numSamples = audio.getNumSamples();
    r.output.clear (0, numSamples);
    r.midiOutput.clear();
    r.block = { &audio, &midi, numSamples, timingPlugins.load (std::memory_order_relaxed) };
    r.graph = this;

    // The nodes' play heads are the graph's to give: given to every step of
    // a rendering on its first block, and again only when the graph's own
    // changes, instead of a call into each processor on every block.
    if (auto* head = getPlayHead(); ! r.headGiven || head != r.givenHead)
    {
        for (auto& step : r.steps)
            step.processor->setPlayHead (head);
        r.givenHead = head;
        r.headGiven = true;
    }
    // Each step's bypass, read from the nodes only when one has changed
    // (see setNodeBypassed), before any lane is handed out.
    if (const auto changes = bypassChanges.load (std::memory_order_acquire); ! r.bypassRead || changes != r.bypassChangesSeen)
    {
        for (auto& step : r.steps)
            step.bypassed = ! step.unlocked && ! step.bypassesItself && step.node->isBypassed();
        r.bypassChangesSeen = changes;
        r.bypassRead = true;
    }
    for (auto& scratch : r.scratch)
        scratch.pluginTicks = 0;

    for (size_t g = 0; g < r.groupFlags.size(); ++g)
        r.groupSkipped[g] = r.groupFlags[g]->load (std::memory_order_acquire) ? 1 : 0;

    // The lanes read only the head and write only buffers of their own; the
    // tail starts once the pool says every lane has finished (see RenderPool).
    // Alone, the audio thread runs head, lanes and tail in one go under this
    // block's guard (the lanes are contiguous, in order).
    const juce::ScopedNoDenormals noDenormals;
    if (r.pool != nullptr)
    {
        runOps (r, 0, 0, r.headEnd);
        r.pool->run (&RackGraph::renderLane, &r, (int) r.laneStarts.size() - 1);
        runOps (r, 0, r.laneStarts.back(), (int) r.ops.size());
    }
    else
    {
        runOps (r, 0, 0, (int) r.ops.size());
    }

    for (int i = 0; i < audio.getNumChannels(); ++i)
    {
        if (i < r.output.getNumChannels())
            audio.copyFrom (i, 0, r.output, i, 0, numSamples);
        else
            audio.clear (i, 0, numSamples);
    }
    midi.clear();
    midi.addEvents (r.midiOutput, 0, numSamples, 0);

    if (r.block.timing)
    {
        juce::int64 pluginTicks = 0;
        for (auto& scratch : r.scratch)
            pluginTicks += scratch.pluginTicks;
        const double toMicroseconds = 1.0e6 / PluginClock::ticksPerSecond();
        pluginMicroseconds.store (pluginMicroseconds.load (std::memory_order_relaxed) + toMicroseconds * (double) pluginTicks,
                                  std::memory_order_relaxed);
        callerPluginMicroseconds.store (callerPluginMicroseconds.load (std::memory_order_relaxed)
                                            + toMicroseconds * (double) r.scratch.front().pluginTicks,
                                        std::memory_order_relaxed);
    }
}
} // namespace brenvik
