// SPDX-License-Identifier: GPL-3.0-or-later
// The tools of runs that watch the program from outside: the message-thread
// watch and the control pipe, each with the message thread (this test's
// main thread) and a thread of its own, as in the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/ProgramContext.h"
#include "app/SettingsStore.h"
#include "diagnostics/MessageThreadWatch.h"
#include "diagnostics/OutsideControl.h"
#include "support/TestServers.h"

using namespace brenvik;

namespace
{
struct Reports
{
    std::mutex lock;
    std::vector<std::pair<int, bool>> seen;

    void add (int ms, bool ongoing)
    {
        const std::lock_guard<std::mutex> l (lock);
        seen.emplace_back (ms, ongoing);
    }
    std::vector<std::pair<int, bool>> get()
    {
        const std::lock_guard<std::mutex> l (lock);
        return seen;
    }
};

void runMessageLoopFor (int ms)
{
    test::waitUntil ([] { return false; }, ms);
}
} // namespace

TEST (MessageThreadWatch, ReportsAStallOnceWhileItLastsAndItsLengthAfterButNotABusyLoop)
{
    Reports reports;
    MessageThreadWatch watch (300, [&reports] (int ms, bool ongoing) { reports.add (ms, ongoing); });

    // Answering all along: nothing to say.
    runMessageLoopFor (800);
    EXPECT_TRUE (reports.get().empty());
    EXPECT_EQ (watch.getLongestStallMs(), 0);

    // The message thread held for 900 ms: one report while it lasts, one after.
    std::this_thread::sleep_for (std::chrono::milliseconds (900));
    runMessageLoopFor (400);
    const auto seen = reports.get();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_TRUE (seen[0].second);
    EXPECT_GT (seen[0].first, 300);
    EXPECT_FALSE (seen[1].second);
    EXPECT_GE (seen[1].first, 700);
    EXPECT_LE (seen[1].first, 1100);
    EXPECT_EQ (watch.getLongestStallMs(), seen[1].first);

    // A stall shorter than the limit is not one.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    runMessageLoopFor (300);
    EXPECT_EQ (reports.get().size(), 2u);
}

TEST (OutsideControl, LinesFromAnotherThreadRunInOrderOnTheMessageThread)
{
    const auto folder = juce::File::createTempFile ("control");
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = folder.getChildFile ("control.fifo");

    juce::StringArray received;
    bool allOnMessageThread = true;
    {
        OutsideControl control (pipe, [&] (const juce::String& line)
        {
            allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            received.add (line);
        });
        ASSERT_TRUE (control.isOpen());

        // Written in pieces that split lines, as a pipe may deliver them.
        std::thread writer ([&pipe]
        {
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
            for (int i = 0; i < 200; ++i)
            {
                const auto text = "linea " + juce::String (i) + (i % 3 == 0 ? "\n\n" : "\n");
                const auto half = text.getNumBytesAsUTF8() / 2;
                [[maybe_unused]] auto a = ::write (fd, text.toRawUTF8(), half);
                [[maybe_unused]] auto b = ::write (fd, text.toRawUTF8() + half, text.getNumBytesAsUTF8() - half);
            }
            ::close (fd);
        });
        EXPECT_TRUE (test::waitUntil ([&] { return received.size() >= 200; }, 20000));
        writer.join();
        runMessageLoopFor (100);
    }
    ASSERT_EQ (received.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (received[i], "linea " + juce::String (i));
    EXPECT_TRUE (allOnMessageThread);

    // An ordinary file under the pipe's name is neither read nor replaced.
    const auto plain = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("page Rack\n", false, false, "\n"));
    {
        OutsideControl control (plain, [&] (const juce::String& line) { received.add (line); });
        EXPECT_FALSE (control.isOpen());
        runMessageLoopFor (100);
    }
    EXPECT_EQ (received.size(), 200);
    EXPECT_EQ (plain.loadFileAsString(), juce::String ("page Rack\n"));
    folder.deleteRecursively();
}

TEST (ProgramContext, AutosaveIntervalComesFromTheSettingsWithinBounds)
{
    struct Case { const char* stored; int ms; };
    const Case cases[] = { { nullptr, ProgramContext::autosaveIntervalMs }, { "", ProgramContext::autosaveIntervalMs },
                           { "3", 3000 }, { "0", 2000 }, { "1", 2000 }, { "3600", 3600000 }, { "99999999999", 3600000 },
                           { "-5", ProgramContext::autosaveIntervalMs }, { "ten", ProgramContext::autosaveIntervalMs },
                           { "3.5", ProgramContext::autosaveIntervalMs } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored != nullptr ? c.stored : "(missing)");
        juce::PropertySet settings;
        if (c.stored != nullptr)
            settings.setValue (SettingsKeys::autosaveSeconds, c.stored);
        EXPECT_EQ (ProgramContext::autosaveIntervalMsFrom (settings), c.ms);
    }
}
