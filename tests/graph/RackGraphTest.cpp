// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's graph rendering, held against a rendering worked out sample by
// sample and against the framework's own graph: random topologies must give
// the same samples and the same MIDI.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <atomic>
#include <set>
#include <tuple>
#include <vector>
#include <chrono>
#include <thread>

#include "engine/InternalProcessor.h"
#include "graph/RackGraph.h"

using brenvik::RackGraph;
using Graph = juce::AudioProcessorGraph;
using NodeID = Graph::NodeID;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;

// Two in, two out: adds an offset of its own, scales, mixes the channels a
// little (so channel mix-ups show), delays by a latency it reports, and
// passes MIDI on with one event of its own.
struct Box : brenvik::InternalProcessor
{
    Box (float offsetIn, float gainIn, int latencyIn, std::atomic<int>* deathsIn = nullptr)
        : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                           .withOutput ("out", juce::AudioChannelSet::stereo())),
          offset (offsetIn), gain (gainIn), latency (latencyIn), deaths (deathsIn)
    {
        setLatencySamples (latency);
    }
    ~Box() override
    {
        if (deaths != nullptr)
            ++*deaths;
    }

    void prepareToPlay (double, int) override
    {
        history.setSize (2, latency + 1);
        history.clear();
        position = 0;
    }

    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float l = audio.getSample (0, i), r = audio.getSample (1, i);
            float outL = gain * (l + 0.25f * r) + offset;
            float outR = gain * (r - 0.125f * l) - offset;
            if (latency > 0)
            {
                const int slot = position;
                std::swap (outL, *history.getWritePointer (0, slot));
                std::swap (outR, *history.getWritePointer (1, slot));
                position = (position + 1) % latency;
            }
            audio.setSample (0, i, outL);
            audio.setSample (1, i, outR);
        }
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, juce::jlimit (0, 127, (int) (offset * 10.0f) + 60)), 3);
    }

    const juce::String getName() const override { return "Box"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    float offset, gain;
    int latency;
    std::atomic<int>* deaths;
    juce::AudioBuffer<float> history;
    int position = 0;
};

struct Edge
{
    int from, fromChannel, to, toChannel;
};

// A random acyclic topology over `boxes` boxes plus the graph's four IO nodes.
struct Topology
{
    struct Spec
    {
        float offset, gain;
        int latency;
    };
    std::vector<Spec> boxes;
    std::vector<Edge> audio;   // indices: -1 audio in, -2 audio out, boxes 0..n-1
    std::vector<std::pair<int, int>> midi;   // -3 MIDI in, -4 MIDI out
    std::vector<int> groups;   // per box, a latency group (0: none); empty: none
    bool sleeping = false;     // groups take turns to sleep (suspended strips)

    static Topology random (juce::Random& rng, int count, bool withLatency)
    {
        Topology t;
        for (int i = 0; i < count; ++i)
            t.boxes.push_back ({ (float) rng.nextInt (9) * 0.1f - 0.4f, 0.5f + rng.nextFloat(),
                                 withLatency && rng.nextInt (3) == 0 ? 1 + rng.nextInt (40) : 0 });

        for (int to = 0; to < count; ++to)
        {
            const int inputs = rng.nextInt (4);
            for (int k = 0; k < inputs; ++k)
            {
                const int from = rng.nextInt (to + 1) - 1;   // -1: the device input
                t.audio.push_back ({ from, rng.nextInt (2), to, rng.nextInt (2) });
            }
            if (rng.nextInt (3) == 0)
                t.midi.push_back ({ to == 0 || rng.nextBool() ? -3 : rng.nextInt (to), to });
        }
        for (int k = 0; k < 3 + count / 4; ++k)
            t.audio.push_back ({ rng.nextInt (count), rng.nextInt (2), -2, rng.nextInt (2) });
        t.audio.push_back ({ -1, 0, -2, 1 });
        for (int k = 0; k < 2; ++k)
            t.midi.push_back ({ rng.nextInt (count), -4 });
        return t;
    }

    // Shaped like a rack: strips of a few boxes tagged with their group,
    // some with two branches summed, fed by the device input, the MIDI
    // input or an untagged source several strips read (as the transport
    // feeds backing strips), some reading another strip (a side chain),
    // all summed in a master.
    static Topology rackShaped (juce::Random& rng, int strips, bool withLatency)
    {
        Topology t;
        const auto addBox = [&] (int group)
        {
            t.boxes.push_back ({ (float) rng.nextInt (9) * 0.1f - 0.4f, 0.3f + 0.5f * rng.nextFloat(),
                                 withLatency && rng.nextInt (4) == 0 ? 1 + rng.nextInt (40) : 0 });
            t.groups.push_back (group);
            return (int) t.boxes.size() - 1;
        };
        const auto stereo = [&] (int from, int to)
        {
            t.audio.push_back ({ from, 0, to, 0 });
            t.audio.push_back ({ from, 1, to, 1 });
        };

        const int shared = addBox (0);
        std::vector<int> lasts;
        for (int s = 0; s < strips; ++s)
        {
            const int group = s + 1;
            int last = addBox (group);
            switch (rng.nextInt (3))
            {
                case 0: stereo (-1, last); break;
                case 1: stereo (shared, last); break;
                default: t.midi.push_back ({ -3, last }); break;
            }
            for (int k = rng.nextInt (4); k > 0; --k)
            {
                if (rng.nextInt (3) == 0)
                {
                    const int a = addBox (group), b = addBox (group), sum = addBox (group);
                    stereo (last, a);
                    stereo (last, b);
                    stereo (a, sum);
                    stereo (b, sum);
                    t.midi.push_back ({ a, sum });
                    last = sum;
                }
                else
                {
                    const int next = addBox (group);
                    stereo (last, next);
                    if (rng.nextBool())
                        t.midi.push_back ({ last, next });
                    last = next;
                }
            }
            if (! lasts.empty() && rng.nextInt (6) == 0)
                t.audio.push_back ({ lasts[(size_t) rng.nextInt ((int) lasts.size())], 0, last, 1 });
            lasts.push_back (last);
        }

        const int master = addBox (strips + 1);
        for (int last : lasts)
            stereo (last, master);
        stereo (master, -2);
        t.midi.push_back ({ master, -4 });
        t.midi.push_back ({ lasts.front(), -4 });
        return t;
    }

    // Builds the topology in `graph` and renders `blocks` blocks of a fixed
    // input; returns every output sample and every MIDI event as text. Our
    // graph renders on `threads` threads.
    std::pair<std::vector<float>, juce::StringArray> render (Graph& graph, int blocks, int threads = 1) const
    {
        auto* rack = dynamic_cast<RackGraph*> (&graph);
        if (rack != nullptr)
            rack->setRenderThreads (threads);
        graph.setPlayConfigDetails (2, 2, rate, block);
        const auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
        const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
        const auto midiIn = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::midiInputNode))->nodeID;
        const auto midiOut = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::midiOutputNode))->nodeID;
        std::vector<NodeID> ids;
        for (auto& b : boxes)
            ids.push_back (graph.addNode (std::make_unique<Box> (b.offset, b.gain, b.latency))->nodeID);

        auto id = [&] (int i) { return i == -1 ? in : i == -2 ? out : i == -3 ? midiIn : i == -4 ? midiOut : ids[(size_t) i]; };
        for (auto& e : audio)
            graph.addConnection ({ { id (e.from), e.fromChannel }, { id (e.to), e.toChannel } });
        for (auto& m : midi)
            graph.addConnection ({ { id (m.first), Graph::midiChannelIndex }, { id (m.second), Graph::midiChannelIndex } });

        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i] != 0)
                graph.getNodeForId (ids[i])->properties.set (RackGraph::latencyGroupProperty, groups[i]);

        graph.prepareToPlay (rate, block);
        if (rack != nullptr)
            rack->rebuildRendering();

        std::vector<float> samples;
        juce::StringArray events;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midiBuffer;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block; ++i)
            {
                buffer.setSample (0, i, std::sin ((float) (b * block + i) * 0.05f));
                buffer.setSample (1, i, 0.5f * std::cos ((float) (b * block + i) * 0.03f));
            }
            midiBuffer.clear();
            midiBuffer.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 40, (juce::uint8) 90), b % block);
            if (rack != nullptr && sleeping)
                for (int g = 1; g <= (int) groups.size(); ++g)
                    rack->setGroupSkipped (g, (b / 2 + g) % 3 == 0);
            graph.processBlock (buffer, midiBuffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    samples.push_back (buffer.getSample (c, i));
            // Order of events at the same position is not defined: sort them.
            juce::StringArray blockEvents;
            for (const auto m : midiBuffer)
                blockEvents.add (juce::String (m.samplePosition) + ":" + juce::String::toHexString (m.data, m.numBytes));
            blockEvents.sort (false);
            events.addArray (blockEvents);
        }
        graph.releaseResources();
        return { samples, events };
    }
};

// The same topology worked out sample by sample over the whole run, each
// input lined up with the latest of its sources: what any rendering must give.
std::vector<float> straightforwardRendering (const Topology& t, int blocks)
{
    const int length = blocks * block;
    const int n = (int) t.boxes.size();
    auto input = [&] (int c, int i) { return c == 0 ? std::sin ((float) i * 0.05f) : 0.5f * std::cos ((float) i * 0.03f); };

    std::vector<std::array<std::vector<float>, 2>> out ((size_t) n);
    std::vector<int> latency ((size_t) n, 0);
    auto sourceLatency = [&] (int from) { return from < 0 ? 0 : latency[(size_t) from]; };
    auto sourceSample = [&] (int from, int c, int i) { return i < 0 ? 0.0f : from == -1 ? input (c, i) : out[(size_t) from][(size_t) c][(size_t) i]; };

    auto gather = [&] (int to, std::array<std::vector<float>, 2>& in)
    {
        int latest = 0;
        for (auto& e : t.audio)
            if (e.to == to)
                latest = std::max (latest, sourceLatency (e.from));
        for (auto& m : t.midi)
            if (m.second == to && m.first >= 0)
                latest = std::max (latest, sourceLatency (m.first));

        // The framework graph keeps one connection of each kind.
        std::set<std::tuple<int, int, int>> seen;
        for (auto& c : in)
            c.assign ((size_t) length, 0.0f);
        for (auto& e : t.audio)
            if (e.to == to && seen.insert ({ e.from, e.fromChannel, e.toChannel }).second)
                for (int i = 0; i < length; ++i)
                    in[(size_t) e.toChannel][(size_t) i] += sourceSample (e.from, e.fromChannel, i - (latest - sourceLatency (e.from)));
        return latest;
    };

    for (int b = 0; b < n; ++b)
    {
        std::array<std::vector<float>, 2> in;
        const int latest = gather (b, in);
        const auto& spec = t.boxes[(size_t) b];
        latency[(size_t) b] = latest + spec.latency;
        for (auto& c : out[(size_t) b])
            c.assign ((size_t) length, 0.0f);
        for (int i = spec.latency; i < length; ++i)
        {
            const float l = in[0][(size_t) (i - spec.latency)], r = in[1][(size_t) (i - spec.latency)];
            out[(size_t) b][0][(size_t) i] = spec.gain * (l + 0.25f * r) + spec.offset;
            out[(size_t) b][1][(size_t) i] = spec.gain * (r - 0.125f * l) - spec.offset;
        }
    }

    std::array<std::vector<float>, 2> result;
    gather (-2, result);
    std::vector<float> samples;
    for (int bl = 0; bl < blocks; ++bl)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                samples.push_back (result[(size_t) c][(size_t) (bl * block + i)]);
    return samples;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = a.size() == b.size() ? 0.0f : 1e9f;
    for (size_t i = 0; i < juce::jmin (a.size(), b.size()); ++i)
        worst = juce::jmax (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

// With latencies the framework's graph (7.0.5) misaligns some branches that
// fan out, so there only the worked-out rendering is the measure.
TEST (RackGraphRendering, RandomTopologiesRenderAsWorkedOutAndAsTheFrameworkGraph)
{
    struct Case { int boxes; bool latency; int seeds; };
    const Case cases[] = { { 3, false, 20 }, { 12, false, 20 }, { 40, false, 5 }, { 12, true, 20 }, { 40, true, 5 } };

    for (const auto& c : cases)
        for (int seed = 1; seed <= c.seeds; ++seed)
        {
            SCOPED_TRACE (juce::String (c.boxes) + " boxes, latency " + juce::String ((int) c.latency) + ", seed " + juce::String (seed));
            juce::Random rng (seed * 1000 + c.boxes);
            const auto topology = Topology::random (rng, c.boxes, c.latency);

            Graph reference;
            RackGraph ours;
            const auto expected = topology.render (reference, 6);
            const auto actual = topology.render (ours, 6);

            const auto worked = straightforwardRendering (topology, 6);
            EXPECT_LE (largestDifference (worked, actual.first), 1e-4f);
            if (! c.latency)
                EXPECT_LE (largestDifference (expected.first, actual.first), 1e-5f);
            EXPECT_EQ (expected.second, actual.second);
        }
}

// Strips rendered side by side on several threads give the samples and the
// MIDI of one thread, bit for bit: with latency groups, sleeping groups, side
// chains and MIDI between strips, and on topologies with no strips at all.
TEST (RackGraphRendering, SeveralThreadsRenderExactlyWhatOneThreadRenders)
{
    struct Case { bool rackShaped; int size; bool latency, sleeping; int seeds; };
    const Case cases[] = { { true, 8, false, false, 10 }, { true, 16, true, false, 10 }, { true, 24, true, true, 10 },
                           { true, 3, false, true, 10 }, { false, 12, false, false, 10 }, { false, 40, true, false, 5 } };

    // Small racks would be rendered on one thread: hand every block out.
    const brenvik::RenderPool::ScopedAlwaysShare share;
    juce::int64 lanesOnWorkers = 0;
    for (const auto& c : cases)
        for (int seed = 1; seed <= c.seeds; ++seed)
        {
            SCOPED_TRACE (juce::String (c.rackShaped ? "rack of " : "random, ") + juce::String (c.size)
                          + (c.latency ? ", latency" : "") + (c.sleeping ? ", sleeping" : "") + ", seed " + juce::String (seed));
            juce::Random rng (seed * 7919 + c.size);
            auto topology = c.rackShaped ? Topology::rackShaped (rng, c.size, c.latency) : Topology::random (rng, c.size, c.latency);
            topology.sleeping = c.sleeping;

            RackGraph single, parallel;
            const auto expected = topology.render (single, 12, 1);
            const auto actual = topology.render (parallel, 12, 3);
            ASSERT_EQ (parallel.getRenderThreads(), 3);
            // A one-box strip that reads another strip has no lane of its own.
            if (c.rackShaped)
                EXPECT_GE (parallel.getLaneCount(), c.size / 2);

            ASSERT_EQ (expected.first.size(), actual.first.size());
            EXPECT_EQ (largestDifference (expected.first, actual.first), 0.0f);
            EXPECT_TRUE (expected.first == actual.first);
            EXPECT_EQ (expected.second, actual.second);
            lanesOnWorkers += parallel.getLanesRenderedByWorkers();
        }
    EXPECT_GT (lanesOnWorkers, 0) << "the workers never rendered a lane: the comparison proved nothing";
}

TEST (RackGraphRendering, ALargerBlockThanPreparedIsRenderedInPieces)
{
    juce::Random rng (7);
    const auto topology = Topology::random (rng, 10, true);
    RackGraph graph;
    topology.render (graph, 1);

    // Prepared for 64; a 200-sample block must equal four smaller ones.
    graph.prepareToPlay (rate, block);
    juce::AudioBuffer<float> big (2, 200);
    for (int i = 0; i < 200; ++i)
        big.setSample (0, i, (float) i * 0.001f), big.setSample (1, i, -(float) i * 0.002f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 150);
    graph.processBlock (big, midi);

    graph.releaseResources();            // fresh processor state
    graph.prepareToPlay (rate, block);
    juce::AudioBuffer<float> small (2, 200);
    juce::MidiBuffer smallMidi, collected;
    for (int start = 0; start < 200; start += 50)
    {
        juce::AudioBuffer<float> piece (2, 50);
        for (int i = 0; i < 50; ++i)
            piece.setSample (0, i, (float) (start + i) * 0.001f), piece.setSample (1, i, -(float) (start + i) * 0.002f);
        smallMidi.clear();
        if (start == 150)
            smallMidi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        graph.processBlock (piece, smallMidi);
        for (int c = 0; c < 2; ++c)
            small.copyFrom (c, start, piece, c, 0, 50);
        collected.addEvents (smallMidi, 0, 50, start);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 200; ++i)
            ASSERT_NEAR (big.getSample (c, i), small.getSample (c, i), 1e-5f) << c << " " << i;
    EXPECT_EQ (midi.getNumEvents(), collected.getNumEvents());
}

TEST (RackGraphRendering, ANodeHeldByAnotherThreadSitsTheBlockOutInsteadOfWaiting)
{
    RackGraph graph;
    graph.setPlayConfigDetails (2, 2, rate, block);
    const auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    auto held = graph.addNode (std::make_unique<Box> (0.5f, 1.0f, 0));
    auto free = graph.addNode (std::make_unique<Box> (0.25f, 1.0f, 0));
    for (auto node : { held->nodeID, free->nodeID })
    {
        graph.addConnection ({ { in, 0 }, { node, 0 } });
        graph.addConnection ({ { node, 0 }, { out, 0 } });
    }
    graph.prepareToPlay (rate, block);

    std::atomic<bool> locked { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock lock (held->getProcessor()->getCallbackLock());
        locked = true;
        while (! release)
            std::this_thread::yield();
    });
    while (! locked)
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);   // must return: no wait on the held lock
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.25f);   // only the free box played

    release = true;
    holder.join();
    buffer.clear();
    graph.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.75f);
    graph.releaseResources();
}

TEST (RackGraphRendering, ARemovedNodeLivesUntilTheAudioThreadHasLeftItsRendering)
{
    std::atomic<int> deaths { 0 };
    RackGraph graph;
    graph.setPlayConfigDetails (2, 2, rate, block);
    const auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    const auto box = graph.addNode (std::make_unique<Box> (0.5f, 1.0f, 0, &deaths))->nodeID;
    graph.addConnection ({ { in, 0 }, { box, 0 } });
    graph.addConnection ({ { box, 0 }, { out, 0 } });
    graph.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);   // the audio thread now plays the rendering with the box

    graph.removeNode (box);
    EXPECT_EQ (deaths.load(), 0);        // still in the live rendering
    graph.rebuildRendering();
    EXPECT_EQ (deaths.load(), 0);        // the new rendering is published but not yet taken

    buffer.clear();
    graph.processBlock (buffer, midi);   // takes the new one
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.0f);
    graph.rebuildRendering();            // the message thread may now delete the old one
    EXPECT_EQ (deaths.load(), 1);
    graph.releaseResources();
}

namespace
{
// A processor whose memory outlives it: its destructor marks it dead and
// its storage is kept, so a rendering that plays it after its death finds
// the mark instead of memory that something else may have taken over.
struct Watched : brenvik::InternalProcessor
{
    static constexpr juce::uint32 aliveMark = 0xa11fe, deadMark = 0xdead;

    explicit Watched (std::atomic<int>& usedDeadIn)
        : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                           .withOutput ("out", juce::AudioChannelSet::stereo())),
          usedDead (usedDeadIn)
    {
    }
    ~Watched() override { mark = deadMark; }
    void prepareToPlay (double, int) override {}

    static void* operator new (size_t size)
    {
        auto* memory = ::operator new (size);
        graveyard().push_back (memory);
        return memory;
    }
    static void operator delete (void*) noexcept {}
    static std::vector<void*>& graveyard()
    {
        static std::vector<void*> kept;
        return kept;
    }
    static void buryAll()
    {
        for (auto* memory : graveyard())
            ::operator delete (memory);
        graveyard().clear();
    }

    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        if (mark != aliveMark)
            usedDead.fetch_add (1);
        audio.applyGain (0.5f);
    }
    const juce::String getName() const override { return "Watched"; }

    std::atomic<int>& usedDead;
    volatile juce::uint32 mark = aliveMark;
};
} // namespace

// The message thread rebuilds and publishes as fast as it can while another
// thread renders blocks as fast as it can: no rendering may be freed while
// the audio thread is playing or about to play it, and so no processor may
// be played after its death.
TEST (RackGraphRendering, RenderingsPublishedWhileAnotherThreadPlaysAreNeverFreedUnderIt)
{
    std::atomic<int> usedDead { 0 };
    std::atomic<long> blocks { 0 };
    {
        RackGraph graph;
        graph.setPlayConfigDetails (2, 2, rate, block);
        const auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
        const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
        graph.prepareToPlay (rate, block);

        std::atomic<bool> stop { false };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                graph.processBlock (buffer, midi);
                blocks.fetch_add (1);
            }
        });

        // Each rendering holds the last reference to its node: once the
        // rendering is gone, so is the processor.
        for (int i = 0; i < 300000 && usedDead.load() == 0; ++i)
        {
            const auto node = graph.addNode (std::make_unique<Watched> (usedDead))->nodeID;
            graph.addConnection ({ { in, 0 }, { node, 0 } });
            graph.addConnection ({ { node, 0 }, { out, 0 } });
            graph.rebuildRendering();
            graph.removeNode (node);
        }
        stop = true;
        audio.join();
        graph.releaseResources();
    }
    Watched::buryAll();
    EXPECT_EQ (usedDead.load(), 0);
    EXPECT_GT (blocks.load(), 1000);
}

namespace
{
// An instrument reduced to what can hang: the notes it holds, with the
// sustain pedal, counted after every block it plays.
struct VoiceCounter : brenvik::InternalProcessor
{
    VoiceCounter() : InternalProcessor (BusesProperties().withOutput ("out", juce::AudioChannelSet::stereo())) {}
    void prepareToPlay (double, int) override {}

    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override
    {
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            const int channel = message.getChannel() - 1;
            auto voicesOf = [&] (int ch) { return ch * 128; };
            if (message.isNoteOn())
                held[(size_t) (voicesOf (channel) + message.getNoteNumber())] = 1;
            else if (message.isNoteOff())
                held[(size_t) (voicesOf (channel) + message.getNoteNumber())] = pedal[(size_t) channel] ? 2 : 0;
            else if (message.isSustainPedalOn())
                pedal[(size_t) channel] = true;
            else if (message.isSustainPedalOff())
            {
                pedal[(size_t) channel] = false;
                for (int n = 0; n < 128; ++n)
                    if (held[(size_t) (voicesOf (channel) + n)] == 2)
                        held[(size_t) (voicesOf (channel) + n)] = 0;
            }
            else if (message.isAllNotesOff() || message.isAllSoundOff())
                for (int n = 0; n < 128; ++n)
                    held[(size_t) (voicesOf (channel) + n)] = 0;
        }
        int count = 0;
        for (auto h : held)
            count += h != 0 ? 1 : 0;
        sounding.store (count);
        played.fetch_add (1);
        audio.clear();
    }
    const juce::String getName() const override { return "VoiceCounter"; }
    bool acceptsMidi() const override { return true; }

    std::array<juce::uint8, 16 * 128> held {};   // 0 off, 1 held, 2 held by the pedal
    std::array<bool, 16> pedal {};
    std::atomic<int> sounding { 0 }, played { 0 };
};
} // namespace

// While the message thread suspends and resets a plug-in over and over, the
// audio thread plays notes, the pedal and their releases into it: the node
// sits some blocks out, and every release it missed must still reach it.
TEST (RackGraphRendering, ANodeThatSitsBlocksOutStillGetsEveryReleaseItMissed)
{
    RackGraph graph;
    graph.setPlayConfigDetails (0, 2, rate, block);
    const auto midiIn = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::midiInputNode))->nodeID;
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    auto* counter = new VoiceCounter();
    const auto node = graph.addNode (std::unique_ptr<VoiceCounter> (counter))->nodeID;
    graph.addConnection ({ { midiIn, Graph::midiChannelIndex }, { node, Graph::midiChannelIndex } });
    graph.addConnection ({ { node, 0 }, { out, 0 } });
    graph.prepareToPlay (rate, block);

    std::atomic<bool> playing { true };
    std::atomic<int> satOut { 0 }, switches { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (27);
        std::vector<std::pair<int, int>> down;   // channel, note
        bool pedal = false;
        // At least 60,000 blocks and 300 suspensions, however the two
        // threads happen to be scheduled; then four blocks that end it all.
        int last = -1;
        for (int i = 0; last < 0 || i <= last; ++i)
        {
            if (last < 0 && i >= 60000 && switches.load() >= 300)
                last = i + 4;
            midi.clear();
            // Events in time order, so a release never comes before its note.
            int at = 0;
            for (int e = random.nextInt (4); e-- > 0;)
            {
                at = juce::jmin (block - 1, at + random.nextInt (block / 2));
                const int what = random.nextInt (10);
                if (what < 4 && down.size() < 24)
                {
                    const int channel = 1 + random.nextInt (2), note = 36 + random.nextInt (48);
                    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 90), at);
                    down.emplace_back (channel, note);
                }
                else if (what < 8 && ! down.empty())
                {
                    const auto [channel, note] = down.front();
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note), at);
                    down.erase (down.begin());
                }
                else
                {
                    pedal = ! pedal;
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, pedal ? 127 : 0), at);
                }
            }
            // The last blocks release everything that is still down.
            if (last >= 0)
            {
                for (auto [channel, note] : down)
                    midi.addEvent (juce::MidiMessage::noteOff (channel, note), block - 1);
                down.clear();
                if (pedal)
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), block - 1);
                pedal = false;
            }
            const int playedBefore = counter->played.load();
            graph.processBlock (buffer, midi);
            if (counter->played.load() == playedBefore)
                satOut.fetch_add (1);
        }
        playing = false;
    });

    // The message thread's side: suspensions and resets, as strips are
    // switched off and on and tails end.
    while (playing.load())
    {
        counter->suspendProcessing (true);
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        counter->reset();
        counter->suspendProcessing (false);
        switches.fetch_add (1);
        std::this_thread::sleep_for (std::chrono::microseconds (150));
    }
    audio.join();

    // Suspended at the end or not, the next played block delivers what is owed.
    counter->suspendProcessing (false);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer none;
    graph.processBlock (buffer, none);

    EXPECT_GT (satOut.load(), 100) << "the node should have sat many blocks out";
    EXPECT_EQ (counter->sounding.load(), 0);
    graph.releaseResources();
}

// Releases a node missed while suspended are owed to it by whichever
// rendering plays it next: a rewire between the sleep and the wake must not
// lose them (each rendering tracks what it owes beside its steps).
TEST (RackGraphRendering, ReleasesKeptBeforeARewireReachTheNodeAfterIt)
{
    RackGraph graph;
    graph.setPlayConfigDetails (0, 2, rate, block);
    const auto midiIn = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::midiInputNode))->nodeID;
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    auto* counter = new VoiceCounter();
    const auto node = graph.addNode (std::unique_ptr<VoiceCounter> (counter))->nodeID;
    graph.addConnection ({ { midiIn, Graph::midiChannelIndex }, { node, Graph::midiChannelIndex } });
    graph.addConnection ({ { node, 0 }, { out, 0 } });
    graph.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90), 1);
    graph.processBlock (buffer, midi);
    ASSERT_EQ (counter->sounding.load(), 2);

    counter->suspendProcessing (true);
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
    midi.addEvent (juce::MidiMessage::noteOff (2, 64), 6);
    graph.processBlock (buffer, midi);

    // A rewire: another node joins, and a new rendering plays from here on.
    const auto other = graph.addNode (std::make_unique<Box> (0.1f, 1.0f, 0))->nodeID;
    graph.addConnection ({ { other, 0 }, { out, 1 } });
    graph.rebuildRendering();
    midi.clear();
    graph.processBlock (buffer, midi);
    EXPECT_EQ (counter->sounding.load(), 2) << "still asleep";

    counter->suspendProcessing (false);
    midi.clear();
    graph.processBlock (buffer, midi);
    EXPECT_EQ (counter->sounding.load(), 0);
    graph.releaseResources();
}

namespace
{
// Remembers the play head it was given when it last played.
struct HeadWatcher : brenvik::InternalProcessor
{
    HeadWatcher()
        : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                           .withOutput ("out", juce::AudioChannelSet::stereo())) {}
    void prepareToPlay (double, int) override {}
    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { seen = getPlayHead(); }
    const juce::String getName() const override { return "HeadWatcher"; }
    juce::AudioPlayHead* seen = nullptr;
};

struct StillHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};
} // namespace

// Every node plays with the graph's play head: the one it had when the
// rendering was built, the one it was given since, and a node that joins
// with the next rendering too.
TEST (RackGraphRendering, NodesPlayWithTheGraphsCurrentPlayHead)
{
    RackGraph graph;
    graph.setPlayConfigDetails (2, 2, rate, block);
    const auto in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    auto* first = new HeadWatcher();
    const auto firstId = graph.addNode (std::unique_ptr<HeadWatcher> (first))->nodeID;
    graph.addConnection ({ { in, 0 }, { firstId, 0 } });
    graph.addConnection ({ { firstId, 0 }, { out, 0 } });

    StillHead a, b;
    graph.setPlayHead (&a);
    graph.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    graph.processBlock (buffer, midi);
    EXPECT_EQ (first->seen, &a);

    graph.setPlayHead (&b);
    graph.processBlock (buffer, midi);
    EXPECT_EQ (first->seen, &b);

    auto* second = new HeadWatcher();
    const auto secondId = graph.addNode (std::unique_ptr<HeadWatcher> (second))->nodeID;
    graph.addConnection ({ { firstId, 0 }, { secondId, 0 } });
    graph.addConnection ({ { secondId, 0 }, { out, 1 } });
    graph.rebuildRendering();
    graph.processBlock (buffer, midi);
    EXPECT_EQ (first->seen, &b);
    EXPECT_EQ (second->seen, &b);

    graph.setPlayHead (nullptr);
    graph.processBlock (buffer, midi);
    EXPECT_EQ (first->seen, nullptr);
    EXPECT_EQ (second->seen, nullptr);
    graph.releaseResources();
}

// A rebuild reuses the memory of a rendering the audio thread has left. One
// graph rebuilt for topology after topology, small and large, must render
// each exactly as a graph that never had another one does: nothing of the
// earlier shapes (audio or MIDI) may leak into the later ones.
TEST (RackGraphRendering, AGraphRebuiltForManyTopologiesRendersWhatFreshGraphsRender)
{
    struct Case { int boxes; bool latency; bool rackShaped; };
    const Case cases[] = { { 40, false, false }, { 3, false, false }, { 12, true, true }, { 30, false, true },
                           { 5, true, false }, { 40, true, true }, { 8, false, false }, { 20, false, true } };

    RackGraph reused;
    int seed = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.boxes) + (c.rackShaped ? " strips" : " boxes") + ", latency " + juce::String ((int) c.latency));
        juce::Random rng (++seed * 77);
        auto topology = c.rackShaped ? Topology::rackShaped (rng, c.boxes, c.latency) : Topology::random (rng, c.boxes, c.latency);
        topology.sleeping = c.rackShaped;

        reused.clear();
        RackGraph fresh;
        const auto expected = topology.render (fresh, 5);
        const auto actual = topology.render (reused, 5);
        EXPECT_EQ (expected.first, actual.first);
        EXPECT_EQ (expected.second, actual.second);
    }
}

namespace
{
// Scales each channel by its own factor: holds no state, so what it plays
// after an edit depends only on the edit; its outputs can be narrowed.
struct Scaler : brenvik::InternalProcessor
{
    explicit Scaler (float factorIn)
        : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                           .withOutput ("out", juce::AudioChannelSet::stereo())),
          factor (factorIn) {}

    void prepareToPlay (double, int) override {}
    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            audio.applyGain (c, 0, audio.getNumSamples(), factor * (float) (c + 1));
    }
    const juce::String getName() const override { return "Scaler"; }
    void narrow()
    {
        auto layout = getBusesLayout();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        setBusesLayout (layout);
    }
    // Says it delays by this much while it does not: only the host's
    // alignment of the other inputs shows in the samples.
    void claimLatency (int samples) { setLatencySamples (samples); }

    float factor;
};

// Three scalers between the device's input and output: a and b in series in
// group 1 (a claims some latency), c alone in group 2, all heard at the
// output, so alignment, wiring and widths all show in the samples.
struct SmallRack
{
    SmallRack()
    {
        graph.setPlayConfigDetails (2, 2, rate, block);
        in = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioInputNode))->nodeID;
        out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
        a = add (0.5f, 1);
        b = add (-0.75f, 1);
        c = add (0.25f, 2);
        scaler (a).claimLatency (16);
        stereo (in, a);
        stereo (a, b);
        stereo (b, out);
        stereo (in, c);
        stereo (c, out);
    }

    NodeID add (float factor, int group)
    {
        auto node = graph.addNode (std::make_unique<Scaler> (factor));
        node->properties.set (RackGraph::latencyGroupProperty, group);
        return node->nodeID;
    }
    void stereo (NodeID from, NodeID to)
    {
        for (int ch = 0; ch < 2; ++ch)
            graph.addConnection ({ { from, ch }, { to, ch } });
    }
    Scaler& scaler (NodeID id) { return *dynamic_cast<Scaler*> (graph.getNodeForId (id)->getProcessor()); }

    // Renders blocks [first, first + count) of a fixed input; every sample.
    std::vector<float> render (int first, int count)
    {
        std::vector<float> samples;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int bl = first; bl < first + count; ++bl)
        {
            for (int i = 0; i < block; ++i)
            {
                buffer.setSample (0, i, std::sin ((float) (bl * block + i) * 0.05f));
                buffer.setSample (1, i, 0.5f * std::cos ((float) (bl * block + i) * 0.07f));
            }
            graph.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                samples.insert (samples.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block);
        }
        return samples;
    }

    RackGraph graph;
    NodeID in, out, a, b, c;
};
} // namespace

// A rebuild that finds nothing changed keeps the published rendering; every
// kind of change a rendering is made from must build a new one, and the
// edited graph must then sound exactly as a graph built with the change
// from the start.
TEST (RenderingKept, EveryChangeTheRenderingIsMadeOfBuildsItAgain)
{
    struct Case
    {
        const char* name;
        std::function<void (SmallRack&)> change;
    };
    const Case cases[] = {
        { "a node added and wired", [] (SmallRack& r) { const auto d = r.add (2.0f, 2); r.stereo (r.in, d); r.stereo (d, r.out); } },
        { "a node added, unwired", [] (SmallRack& r) { r.add (2.0f, 3); } },
        { "a node removed", [] (SmallRack& r) { r.graph.removeNode (r.b); } },
        { "a connection added", [] (SmallRack& r) { r.graph.addConnection ({ { r.c, 0 }, { r.b, 1 } }); } },
        { "a connection removed", [] (SmallRack& r) { r.graph.removeConnection ({ { r.c, 1 }, { r.out, 1 } }); } },
        { "a connection moved", [] (SmallRack& r)
          {
              r.graph.removeConnection ({ { r.c, 1 }, { r.out, 1 } });
              r.graph.addConnection ({ { r.c, 1 }, { r.out, 0 } });
          } },
        { "a node replaced under its id", [] (SmallRack& r)
          {
              r.graph.removeNode (r.c);
              r.graph.addNode (std::make_unique<Scaler> (3.0f), r.c)->properties.set (RackGraph::latencyGroupProperty, 2);
              r.stereo (r.in, r.c);
              r.stereo (r.c, r.out);
          } },
        { "a latency claimed", [] (SmallRack& r) { r.scaler (r.c).claimLatency (8); } },
        { "a latency dropped", [] (SmallRack& r) { r.scaler (r.a).claimLatency (0); } },
        { "a node's outputs narrowed", [] (SmallRack& r) { r.scaler (r.b).narrow(); } },
        { "a node moved to another group", [] (SmallRack& r) { r.graph.getNodeForId (r.c)->properties.set (RackGraph::latencyGroupProperty, 1); } },
        { "a node's group taken away", [] (SmallRack& r) { r.graph.getNodeForId (r.b)->properties.remove (RackGraph::latencyGroupProperty); } },
        { "full compensation", [] (SmallRack& r) { r.graph.setFullLatencyCompensation (true); } },
        { "more rendering threads", [] (SmallRack& r) { r.graph.setRenderThreads (3); } },
        { "another rate", [] (SmallRack& r) { r.graph.prepareToPlay (rate * 2.0, block); } },
        { "another block size", [] (SmallRack& r) { r.graph.prepareToPlay (rate, block * 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SmallRack edited;
        edited.graph.setRenderThreads (1);
        edited.graph.prepareToPlay (rate, block);
        edited.graph.rebuildRendering();
        const auto built = [] (SmallRack& r) { return r.graph.getRenderingBuildCount() - r.graph.getRenderingsKept(); };
        const int before = built (edited);
        edited.render (0, 3);

        c.change (edited);
        edited.graph.rebuildRendering();
        EXPECT_GT (built (edited), before) << "a change was left out of the rendering";

        // The same rack with the change made before its first rendering.
        SmallRack fresh;
        fresh.graph.setRenderThreads (1);
        c.change (fresh);
        if (fresh.graph.getRenderingBuildCount() == 0)
            fresh.graph.prepareToPlay (rate, block);
        fresh.graph.rebuildRendering();
        EXPECT_EQ (edited.render (3, 4), fresh.render (3, 4));
        // Asked again with nothing changed, the rendering stays.
        const int kept = edited.graph.getRenderingsKept();
        edited.graph.rebuildRendering();
        EXPECT_EQ (edited.graph.getRenderingsKept(), kept + 1);
        EXPECT_EQ (edited.render (7, 2), fresh.render (7, 2));
    }
}

// What the audio thread reads while it plays (bypass, a sleeping group)
// needs no new rendering: the one kept hears it as a fresh build does.
TEST (RenderingKept, WhatIsReadWhilePlayingNeedsNoNewRendering)
{
    struct Case
    {
        const char* name;
        std::function<void (SmallRack&)> change;
    };
    const Case cases[] = {
        { "nothing", [] (SmallRack&) {} },
        { "a node bypassed", [] (SmallRack& r) { r.graph.getNodeForId (r.b)->setBypassed (true); } },
        { "a group asleep", [] (SmallRack& r) { r.graph.setGroupSkipped (2, true); } },
        { "a claimed latency set again", [] (SmallRack& r) { r.scaler (r.a).claimLatency (16); } },
        { "a group written again", [] (SmallRack& r) { r.graph.getNodeForId (r.c)->properties.set (RackGraph::latencyGroupProperty, 2); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SmallRack edited;
        edited.graph.setRenderThreads (1);
        edited.graph.prepareToPlay (rate, block);
        edited.graph.rebuildRendering();
        const int kept = edited.graph.getRenderingsKept();
        edited.render (0, 3);

        c.change (edited);
        edited.graph.rebuildRendering();
        EXPECT_EQ (edited.graph.getRenderingsKept(), kept + 1);

        SmallRack fresh;
        fresh.graph.setRenderThreads (1);
        c.change (fresh);
        fresh.graph.prepareToPlay (rate, block);
        fresh.graph.rebuildRendering();
        // The kept rendering's delay lines still hold the block before; a
        // fresh one's start silent, so they agree from the second block on.
        auto playing = edited.render (3, 4), started = fresh.render (3, 4);
        playing.erase (playing.begin(), playing.begin() + 2 * block);
        started.erase (started.begin(), started.begin() + 2 * block);
        EXPECT_EQ (playing, started);
    }
}
