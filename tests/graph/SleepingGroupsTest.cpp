// SPDX-License-Identifier: GPL-3.0-or-later
// A group of nodes put to sleep while another thread renders: each block
// either plays the group or hears silence from it, never a mix of the two
// and never what its buffers held from an earlier block.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/InternalProcessor.h"
#include "graph/RackGraph.h"

using brenvik::RackGraph;
using Graph = juce::AudioProcessorGraph;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 32;

// Writes how many blocks it has played (from 1), adds a constant to what
// comes in, or passes it on: so the output tells which ran in each block.
struct Stage : brenvik::InternalProcessor
{
    enum Kind { counter, pass, offset };
    explicit Stage (Kind k)
        : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::mono())
                                           .withOutput ("out", juce::AudioChannelSet::mono())),
          kind (k)
    {
    }
    void prepareToPlay (double, int) override {}

    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        if (kind == counter)
            audio.clear();
        const float add = kind == counter ? (float) ++played : kind == offset ? 1000.0f : 0.0f;
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, audio.getSample (0, i) + add);
    }
    const juce::String getName() const override { return "Stage"; }

    const Kind kind;
    int played = 0;
};
} // namespace

// Counter and pass in group 1, the offset in group 2 taking over their
// buffer. Asleep, group 1 must give exactly 1000; awake, 1000 plus a count
// one above the last one heard.
TEST (SleepingGroups, ABlockHearsTheGroupWholeOrNotAtAllWhileAnotherThreadToggles)
{
    RackGraph graph;
    graph.setPlayConfigDetails (1, 1, rate, block);
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    auto addStage = [&] (Stage::Kind kind, int group)
    {
        auto node = graph.addNode (std::make_unique<Stage> (kind));
        node->properties.set (RackGraph::latencyGroupProperty, group);
        return node->nodeID;
    };
    const auto counter = addStage (Stage::counter, 1);
    const auto pass = addStage (Stage::pass, 1);
    const auto offset = addStage (Stage::offset, 2);
    graph.addConnection ({ { counter, 0 }, { pass, 0 } });
    graph.addConnection ({ { pass, 0 }, { offset, 0 } });
    graph.addConnection ({ { offset, 0 }, { out, 0 } });
    graph.prepareToPlay (rate, block);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, asleep { 0 }, wrong { 0 };
    std::atomic<float> firstWrong { 0.0f };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (1, block);
        juce::MidiBuffer midi;
        float lastCount = 0.0f;
        while (! stop.load())
        {
            buffer.clear();
            graph.processBlock (buffer, midi);
            const float heard = buffer.getSample (0, 0) - 1000.0f;
            bool sound = heard == 0.0f || heard == lastCount + 1.0f;
            for (int i = 1; i < block; ++i)
                sound = sound && buffer.getSample (0, i) == buffer.getSample (0, 0);
            if (! sound && wrong.fetch_add (1) == 0)
                firstWrong = heard;
            if (heard == 0.0f)
                asleep.fetch_add (1);
            else
                lastCount = heard;
            blocks.fetch_add (1);
        }
    });

    // Until both states were heard, not only a block count: on a loaded
    // machine the rendering thread can run 20,000 blocks before this one is
    // scheduled at all.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;
    auto heardBoth = [&] { return asleep.load() > 0 && blocks.load() - asleep.load() > 0; };
    for (int i = 0; (blocks.load() < 20000 || ! heardBoth()) && wrong.load() == 0
                    && juce::Time::getMillisecondCounter() < giveUpAt; ++i)
    {
        graph.setGroupSkipped (1, i % 2 == 0);
        std::this_thread::yield();
    }
    graph.setGroupSkipped (1, false);
    const long before = blocks.load();
    while (blocks.load() < before + 100)
        std::this_thread::yield();
    stop = true;
    audio.join();
    graph.releaseResources();

    EXPECT_EQ (wrong.load(), 0) << "first wrong count heard: " << firstWrong.load();
    EXPECT_GT (asleep.load(), 0);
    EXPECT_GT (blocks.load() - asleep.load(), 0);
}

// A node bypassed and taken back while another thread renders: the rendering
// keeps each node's bypass with its step and reads the nodes again only when
// the graph's count of changes moved, so every block must hear the offset
// stage either played or passed through (the counter always), and each
// change must land within a block of being made, never be missed.
TEST (NodeBypass, ABlockHearsTheNodeBypassedOrNotWhileAnotherThreadToggles)
{
    RackGraph graph;
    graph.setPlayConfigDetails (1, 1, rate, block);
    const auto out = graph.addNode (std::make_unique<Graph::AudioGraphIOProcessor> (Graph::AudioGraphIOProcessor::audioOutputNode))->nodeID;
    const auto counter = graph.addNode (std::make_unique<Stage> (Stage::counter))->nodeID;
    const auto offset = graph.addNode (std::make_unique<Stage> (Stage::offset))->nodeID;
    graph.addConnection ({ { counter, 0 }, { offset, 0 } });
    graph.addConnection ({ { offset, 0 }, { out, 0 } });
    graph.prepareToPlay (rate, block);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, bypassedBlocks { 0 }, wrong { 0 };
    std::atomic<int> lastHeard { -1 };   // 1: played, 0: passed through
    std::atomic<float> firstWrong { 0.0f };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (1, block);
        juce::MidiBuffer midi;
        float count = 0.0f;
        while (! stop.load())
        {
            buffer.clear();
            graph.processBlock (buffer, midi);
            const float first = buffer.getSample (0, 0);
            if (count == 0.0f && first == 0.0f)
                continue;   // no rendering taken yet
            // The counter soon passes the offset: what it should read next
            // tells the two apart.
            const bool played = count == 0.0f ? first >= 1000.0f : first == count + 1001.0f;
            const float heard = first - (played ? 1000.0f : 0.0f);
            bool sound = count == 0.0f ? heard >= 1.0f : heard == count + 1.0f;
            for (int i = 1; i < block; ++i)
                sound = sound && buffer.getSample (0, i) == first;
            if (! sound && wrong.fetch_add (1) == 0)
                firstWrong = heard;
            count = heard;
            if (! played)
                bypassedBlocks.fetch_add (1);
            lastHeard = played ? 1 : 0;
            blocks.fetch_add (1);
        }
    });

    // Waits until the audio thread has finished two more blocks: the first
    // may have begun before the change.
    const auto twoBlocksOn = [&]
    {
        const long from = blocks.load();
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 10000;
        while (blocks.load() < from + 2 && juce::Time::getMillisecondCounter() < giveUpAt)
            std::this_thread::yield();
    };

    int missed = 0;
    for (int i = 0; i < 300 && wrong.load() == 0; ++i)
    {
        const bool bypass = i % 2 == 0;
        graph.setNodeBypassed (offset, bypass);
        twoBlocksOn();
        if (lastHeard.load() != (bypass ? 0 : 1))
            ++missed;
        // Some changes land while a block renders.
        for (int k = 0; k < i % 5; ++k)
            graph.setNodeBypassed (offset, k % 2 == 0);
        graph.setNodeBypassed (offset, bypass);
    }
    stop = true;
    audio.join();
    graph.releaseResources();

    EXPECT_EQ (wrong.load(), 0) << "first wrong count heard: " << firstWrong.load();
    EXPECT_EQ (missed, 0);
    EXPECT_GT (bypassedBlocks.load(), 0);
    EXPECT_GT (blocks.load() - bypassedBlocks.load(), 0);
}
