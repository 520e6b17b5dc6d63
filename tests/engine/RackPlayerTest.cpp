// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's own device player: the same samples as the framework's player
// for every channel layout, prepare and release with the device, and a
// processor swapped while the audio thread plays is never played after the
// swap returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <juce_audio_utils/juce_audio_utils.h>

#include "engine/InternalProcessor.h"
#include "engine/RackPlayer.h"
#include "support/OfflineAudioDevice.h"

using namespace brenvik;
using test::OfflineAudioIODevice;

namespace
{
// Leaves a fingerprint of every channel it is given: its input halved plus a
// per-channel offset, so lost, swapped or unzeroed channels show. Counts
// what the player does to it, and flags a block played when it may not be.
struct Probe : InternalProcessor
{
    Probe() : InternalProcessor (BusesProperties().withInput ("in", juce::AudioChannelSet::stereo())
                                                  .withOutput ("out", juce::AudioChannelSet::stereo())) {}

    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
        ++prepares;
        prepared = true;
    }
    void releaseResources() override
    {
        ++releases;
        prepared = false;
    }

    using InternalProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer&) override
    {
        if (! prepared.load() || retired.load())
            ++misplayed;
        ++blocks;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.5f * audio.getSample (c, i) + 0.01f * (float) (c + 1));
    }
    const juce::String getName() const override { return "Probe"; }

    double preparedRate = 0.0;
    int preparedBlock = 0, prepares = 0, releases = 0;
    std::atomic<bool> prepared { false }, retired { false };
    std::atomic<int> misplayed { 0 }, blocks { 0 };
};

void feed (OfflineAudioIODevice& device)
{
    device.setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64 first)
    {
        for (int c = 0; c < in.getNumChannels(); ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (c, i, std::sin (0.01f * (float) (first + i) * (float) (c + 1)));
    });
}

juce::AudioBuffer<float> playThrough (juce::AudioIODeviceCallback& player, int ins, int outs)
{
    OfflineAudioIODevice device ("offline", { ins, outs, 48000.0, 64 });
    juce::BigInteger inBits, outBits;
    inBits.setRange (0, ins, true);
    outBits.setRange (0, outs, true);
    device.open (inBits, outBits, 48000.0, 64);
    feed (device);
    device.start (&player);
    auto out = device.render (64 * 4);
    device.stop();
    return out;
}
} // namespace

TEST (RackPlayer, PlaysEveryChannelLayoutAsTheFrameworkPlayer)
{
    struct Case { int ins, outs; };
    const Case cases[] = { { 2, 2 }, { 1, 2 }, { 0, 2 }, { 4, 2 }, { 2, 4 }, { 1, 1 }, { 3, 5 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.ins) + " in, " + juce::String (c.outs) + " out");
        Probe ours, theirs;
        RackPlayer player;
        player.setProcessor (&ours);
        juce::AudioProcessorPlayer reference;
        reference.setProcessor (&theirs);

        const auto actual = playThrough (player, c.ins, c.outs);
        const auto expected = playThrough (reference, c.ins, c.outs);
        player.setProcessor (nullptr);
        reference.setProcessor (nullptr);

        ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples());
        for (int ch = 0; ch < actual.getNumChannels(); ++ch)
            for (int i = 0; i < actual.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        EXPECT_EQ (ours.getTotalNumInputChannels(), theirs.getTotalNumInputChannels());
        EXPECT_EQ (ours.getTotalNumOutputChannels(), theirs.getTotalNumOutputChannels());
        EXPECT_EQ (ours.misplayed.load(), 0);
    }
}

TEST (RackPlayer, PreparesWithTheDeviceAndReleasesWhenItStops)
{
    Probe probe;
    RackPlayer player;
    player.setProcessor (&probe);
    EXPECT_EQ (probe.prepares, 0) << "no device yet: nothing to prepare for";

    OfflineAudioIODevice device ("offline", { 2, 2, 48000.0, 64 });
    juce::BigInteger two;
    two.setRange (0, 2, true);
    device.open (two, two, 44100.0, 128);
    device.start (&player);
    EXPECT_EQ (probe.prepares, 1);
    EXPECT_EQ (probe.preparedRate, 44100.0);
    EXPECT_EQ (probe.preparedBlock, 128);
    device.renderBlocks (3);
    EXPECT_EQ (probe.blocks.load(), 3);

    // Another format: released, then prepared for the new one.
    device.stop();
    EXPECT_EQ (probe.releases, 1);
    device.renderBlocks (2);
    EXPECT_EQ (probe.blocks.load(), 3) << "a stopped device plays nothing";
    device.open (two, two, 96000.0, 32);
    device.start (&player);
    EXPECT_EQ (probe.prepares, 2);
    EXPECT_EQ (probe.preparedRate, 96000.0);
    EXPECT_EQ (probe.preparedBlock, 32);

    // Taken away while running: released, and silent from then on.
    player.setProcessor (nullptr);
    EXPECT_EQ (probe.releases, 2);
    const auto out = device.render (64);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (probe.blocks.load(), 3);
    EXPECT_EQ (probe.misplayed.load(), 0);
    device.stop();
}

// Two real threads: a device thread that plays blocks back to back while the
// message thread swaps processors. Once setProcessor returns, the old
// processor is released and marked; a block played on it after that, or on
// one not prepared, counts as misplayed.
TEST (RackPlayer, AProcessorSwappedWhileTheDevicePlaysIsNeverPlayedAfterTheSwap)
{
    Probe a, b;
    RackPlayer player;
    OfflineAudioIODevice device ("offline", { 2, 2, 48000.0, 16 });
    juce::BigInteger two;
    two.setRange (0, 2, true);
    device.open (two, two, 48000.0, 16);
    device.start (&player);

    std::atomic<bool> done { false };
    std::atomic<int> played { 0 };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            device.renderBlocks (1);
            ++played;
        }
    });

    Probe* processors[] = { &a, &b, nullptr };
    for (int swap = 0; swap < 3000; ++swap)
    {
        auto* next = processors[swap % 3];
        if (next != nullptr)
            next->retired = false;
        auto* previous = dynamic_cast<Probe*> (player.getCurrentProcessor());
        player.setProcessor (next);
        if (previous != nullptr)
            previous->retired = true;
        // Let a few blocks through now and then.
        if (swap % 100 == 0)
            for (const int target = played.load() + 3; played.load() < target;)
                std::this_thread::yield();
    }
    done = true;
    audio.join();
    player.setProcessor (nullptr);
    device.stop();

    EXPECT_EQ (a.misplayed.load(), 0);
    EXPECT_EQ (b.misplayed.load(), 0);
    EXPECT_GT (a.blocks.load() + b.blocks.load(), 0);
    EXPECT_EQ (a.prepares, a.releases);
    EXPECT_EQ (b.prepares, b.releases);
}
