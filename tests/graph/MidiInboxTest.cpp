// SPDX-License-Identifier: GPL-3.0-or-later
// The queue every MIDI input writes into: several writer threads at once,
// one reader, nothing lost or torn while there is room, and a refusal
// instead of a wait when there is none.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "graph/MidiInbox.h"

using brenvik::MidiInbox;

namespace
{
struct Piece
{
    int writer = -1, message = -1, index = -1, length = 0;
};
} // namespace

TEST (MidiInbox, RunsFromThreeWritersArriveWholeAndInEachWritersOrder)
{
    constexpr int writers = 3, messagesEach = 30000;
    MidiInbox<Piece> inbox (64);   // small, so writers find it full and the reader laps it often

    std::atomic<int> refusals { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&inbox, &refusals, w]
        {
            for (int m = 0; m < messagesEach; ++m)
            {
                const int length = 1 + (m * 7 + w) % 4;   // one to four items, like a long event
                while (! inbox.pushWith ((size_t) length, [&] (size_t i, Piece& p) noexcept { p = { w, m, (int) i, length }; }))
                {
                    refusals.fetch_add (1);
                    std::this_thread::yield();
                }
            }
        });

    std::array<int, writers> nextMessage {};
    int received = 0;
    while (received < writers * messagesEach)
    {
        const auto* head = inbox.front();
        if (head == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        const Piece first = *head;
        ASSERT_EQ (first.index, 0) << "a run must start at its first item";
        ASSERT_TRUE (juce::isPositiveAndBelow (first.writer, writers));
        ASSERT_EQ (first.message, nextMessage[(size_t) first.writer]) << "writer " << first.writer;
        for (int i = 1; i < first.length; ++i)
        {
            const auto& p = inbox.peek ((size_t) i);
            ASSERT_EQ (p.writer, first.writer);
            ASSERT_EQ (p.message, first.message);
            ASSERT_EQ (p.index, i);
        }
        inbox.pop ((size_t) first.length);
        ++nextMessage[(size_t) first.writer];
        ++received;
    }
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (inbox.front(), nullptr);
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ (nextMessage[(size_t) w], messagesEach);
    // The queue was small enough to fill: the refusal path ran too.
    EXPECT_GT (refusals.load(), 0);
}

TEST (MidiInbox, AFullQueueRefusesWholeRunsAndTakesThemAgainOnceRead)
{
    MidiInbox<int> inbox (4);
    ASSERT_EQ (inbox.getCapacity(), 4u);
    const int four[] = { 1, 2, 3, 4 };
    auto copyOf = [] (const int* from) { return [from] (size_t i, int& into) noexcept { into = from[i]; }; };

    EXPECT_TRUE (inbox.pushWith (3, copyOf (four)));
    EXPECT_FALSE (inbox.pushWith (2, copyOf (four)));   // one free: a run of two is refused whole
    EXPECT_TRUE (inbox.push (9));
    EXPECT_FALSE (inbox.push (10));
    EXPECT_FALSE (inbox.pushWith (5, copyOf (four)));   // longer than the queue: never fits

    int value = 0;
    ASSERT_TRUE (inbox.pop (value));
    EXPECT_EQ (value, 1);
    inbox.pop (1);
    EXPECT_TRUE (inbox.pushWith (2, copyOf (four + 2)));   // wraps round the end
    std::vector<int> rest;
    while (inbox.pop (value))
        rest.push_back (value);
    EXPECT_EQ (rest, (std::vector<int> { 3, 9, 3, 4 }));
}
