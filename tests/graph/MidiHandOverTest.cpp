// SPDX-License-Identifier: GPL-3.0-or-later
// Live MIDI on its way to the audio thread: nothing lost after a stalled
// callback, order kept, a block's room respected, releases kept when full.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "graph/MidiHandOver.h"
#include "support/RackFixture.h"

#include <set>
#include <thread>

using namespace brenvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;

struct Pulled
{
    std::vector<juce::MidiMessage> messages;
    std::vector<int> positions;
};

Pulled pull (MidiHandOver& handOver, int maxBytes = 1 << 20)
{
    juce::MidiBuffer buffer;
    handOver.pull (buffer, block, rate, maxBytes);
    Pulled p;
    for (const auto m : buffer)
    {
        p.messages.push_back (m.getMessage());
        p.positions.push_back (m.samplePosition);
    }
    return p;
}

// Keys held after playing everything pulled, in order.
std::set<std::pair<int, int>> held (const std::vector<juce::MidiMessage>& messages)
{
    std::set<std::pair<int, int>> keys;
    for (auto& m : messages)
    {
        if (m.isNoteOn())
            keys.insert ({ m.getChannel(), m.getNoteNumber() });
        else if (m.isNoteOff())
            keys.erase ({ m.getChannel(), m.getNoteNumber() });
        else if (m.isAllNotesOff())
            for (auto it = keys.begin(); it != keys.end();)
                it = it->first == m.getChannel() ? keys.erase (it) : std::next (it);
    }
    return keys;
}
} // namespace

TEST (MidiHandOver, ANoteOffQueuedDuringAStalledCallbackStillArrives)
{
    // The framework's collector throws away what waited over 32 blocks
    // (43 ms here) and the note would hang.
    MidiHandOver handOver;
    handOver.push (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_EQ (pull (handOver).messages.size(), 1u);

    handOver.push (juce::MidiMessage::noteOff (1, 60));
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    const auto p = pull (handOver);
    ASSERT_EQ (p.messages.size(), 1u);
    EXPECT_TRUE (p.messages[0].isNoteOff());
    EXPECT_EQ (handOver.getDroppedCount(), 0);
}

TEST (MidiHandOver, EventsKeepTheirOrderAndWhatDoesNotFitWaitsForTheNextBlock)
{
    MidiHandOver handOver;
    for (int i = 0; i < 100; ++i)
        handOver.push (juce::MidiMessage::controllerEvent (1 + i % 16, 7, i));

    // Room for 30 three-byte events (6 bytes of the buffer's own beside each).
    std::vector<juce::MidiMessage> all;
    std::vector<size_t> perBlock;
    for (int b = 0; b < 5; ++b)
    {
        const auto p = pull (handOver, 30 * 9);
        perBlock.push_back (p.messages.size());
        EXPECT_TRUE (std::is_sorted (p.positions.begin(), p.positions.end()));
        for (int pos : p.positions)
            EXPECT_TRUE (pos >= 0 && pos < block) << pos;
        all.insert (all.end(), p.messages.begin(), p.messages.end());
    }
    EXPECT_EQ (perBlock, (std::vector<size_t> { 30, 30, 30, 10, 0 }));
    ASSERT_EQ (all.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (all[(size_t) i].getControllerValue(), i);
}

TEST (MidiHandOver, AFullQueueLosesNotesButNeverTheirReleases)
{
    struct Case
    {
        const char* name;
        juce::MidiMessage release;
        std::function<bool (const juce::MidiMessage&)> isRelease;
    };
    const std::vector<Case> cases {
        { "note-off", juce::MidiMessage::noteOff (3, 64), [] (auto& m) { return m.isNoteOff() && m.getNoteNumber() == 64; } },
        { "note-on at velocity 0", juce::MidiMessage::noteOn (3, 64, (juce::uint8) 0), [] (auto& m) { return m.isNoteOff() && m.getNoteNumber() == 64; } },
        { "sustain up", juce::MidiMessage::controllerEvent (3, 64, 0), [] (auto& m) { return m.isSustainPedalOff(); } },
        { "all notes off", juce::MidiMessage::allNotesOff (3), [] (auto& m) { return m.isAllNotesOff(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MidiHandOver handOver (1024);
        handOver.push (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90));
        handOver.push (juce::MidiMessage::controllerEvent (3, 64, 127));
        // Fills the queue, then the release and more notes are lost to it.
        for (int i = 0; i < 200; ++i)
            handOver.push (juce::MidiMessage::pitchWheel (3, i));
        handOver.push (c.release);
        handOver.push (juce::MidiMessage::noteOn (5, 70, (juce::uint8) 90));
        EXPECT_GT (handOver.getDroppedCount(), 0);

        std::vector<juce::MidiMessage> all;
        for (int b = 0; b < 20; ++b)
        {
            const auto p = pull (handOver, 400);
            all.insert (all.end(), p.messages.begin(), p.messages.end());
        }
        ASSERT_FALSE (all.empty());
        EXPECT_TRUE (all.front().isNoteOn());
        // The release comes after everything that was queued before it.
        EXPECT_TRUE (c.isRelease (all.back())) << all.back().getDescription();
        EXPECT_EQ (std::count_if (all.begin(), all.end(), [] (auto& m) { return m.getChannel() == 5; }), 0);

        // After the drain the queue takes events again.
        handOver.push (juce::MidiMessage::noteOn (5, 70, (juce::uint8) 90));
        EXPECT_EQ (pull (handOver).messages.size(), 1u);
    }
}

TEST (MidiHandOver, WhatArrivesWhileNothingPlaysIsDroppedButItsReleasesAreSent)
{
    MidiHandOver handOver;
    handOver.push (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_EQ (pull (handOver).messages.size(), 1u);
    handOver.push (juce::MidiMessage::noteOff (1, 60));
    handOver.push (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    handOver.discard();

    const auto p = pull (handOver);
    ASSERT_EQ (p.messages.size(), 1u);
    EXPECT_TRUE (p.messages[0].isNoteOff());
    EXPECT_EQ (p.messages[0].getNoteNumber(), 60);
}

TEST (MidiHandOver, AfterTheDeviceWasStoppedOnlyReleasesArePlayedLate)
{
    // Notes played while no audio ran must not all sound at once when it
    // starts again; what they released still must arrive.
    MidiHandOver handOver (1 << 16, 50.0);
    handOver.push (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_EQ (pull (handOver).messages.size(), 1u);
    handOver.push (juce::MidiMessage::noteOff (1, 60));
    handOver.push (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100));
    handOver.push (juce::MidiMessage::controllerEvent (1, 64, 0));
    std::this_thread::sleep_for (std::chrono::milliseconds (120));
    handOver.push (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100));

    const auto p = pull (handOver);
    ASSERT_EQ (p.messages.size(), 3u);
    EXPECT_TRUE (p.messages[0].isNoteOff());
    EXPECT_TRUE (p.messages[1].isSustainPedalOff());
    EXPECT_TRUE (p.messages[2].isNoteOn());
    EXPECT_EQ (p.messages[2].getNoteNumber(), 67);
}

TEST (MidiHandOver, ASenderThreadAndTheAudioThreadAtOnce)
{
    // A release owed while a block reads the queue must not overtake the
    // note it ends, still queued behind; the window is small, so the run is
    // repeated with a queue small enough to overflow most of the time.
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE (round);
        MidiHandOver handOver (4096);
        constexpr int events = 20000;
        std::atomic<bool> done { false };
        std::thread sender ([&handOver, &done]
        {
            for (int i = 0; i < events; ++i)
            {
                handOver.push (i % 2 == 0 ? juce::MidiMessage::noteOn (1 + (i / 2) % 16, (i / 32) % 128, (juce::uint8) 100)
                                          : juce::MidiMessage::noteOff (1 + (i / 2) % 16, (i / 32) % 128));
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
            done = true;
        });

        // Until the sender has finished and a block finds nothing left.
        std::vector<juce::MidiMessage> all;
        for (;;)
        {
            const bool finished = done.load();
            const auto p = pull (handOver, 8192);
            all.insert (all.end(), p.messages.begin(), p.messages.end());
            if (finished && p.messages.empty())
                break;
        }
        sender.join();

        ASSERT_TRUE (held (all).empty());
        if (handOver.getDroppedCount() == 0)
        {
            ASSERT_EQ (all.size(), (size_t) events);
            for (int i = 0; i < events; ++i)
                ASSERT_EQ (all[(size_t) i].isNoteOn(), i % 2 == 0) << i;
        }
    }
}

TEST (MidiHandOver, TheRackReleasesANoteSentWhileItsCallbackStalled)
{
    test::RackFixture f;
    const int keys = f.rack.addStrip (StripKind::instrument, "Teclas");
    ASSERT_TRUE (f.load (keys, true, test::RackFixture::describe (testplugins::paths::synth)).isEmpty());
    auto& synth = *f.instance (*f.strip (keys).instrument);

    f.noteOn (60);
    f.renderMs (50);
    ASSERT_EQ (testplugins::readProbe (synth)->heldNotes, 1);

    f.noteOff (60);
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    f.renderMs (20);
    EXPECT_EQ (testplugins::readProbe (synth)->heldNotes, 0);
    f.renderMs (2000);
    EXPECT_LT (test::peakOf (f.renderMs (50)), 1.0e-6f);
}
