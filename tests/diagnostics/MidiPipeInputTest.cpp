// SPDX-License-Identifier: GPL-3.0-or-later
// The raw MIDI pipe: bytes as a device sends them become whole messages, and
// a writer on one thread reaches the callbacks on the pipe's own thread.
#include <gtest/gtest.h>

#include "diagnostics/MidiPipeInput.h"
#include "support/TestServers.h"

#include <array>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace brenvik;

namespace
{
std::vector<juce::uint8> bytesOf (std::initializer_list<int> values)
{
    std::vector<juce::uint8> out;
    for (auto v : values)
        out.push_back ((juce::uint8) v);
    return out;
}

juce::String describe (const juce::MidiMessage& m)
{
    return juce::String::toHexString (m.getRawData(), m.getRawDataSize(), 0);
}

// Records what arrives on the pipe's thread without locks or allocation:
// a slot is written, then the count published (release); the test reads the
// count (acquire) and only the slots below it.
struct Recorder : juce::MidiInputCallback
{
    static constexpr int capacity = 4096;
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
    {
        const int n = count.load (std::memory_order_relaxed);
        if (n >= capacity)
            return;
        auto& slot = slots[(size_t) n];
        slot.size = juce::jmin (3, m.getRawDataSize());
        std::memcpy (slot.bytes.data(), m.getRawData(), (size_t) slot.size);
        slot.stamped = m.getTimeStamp() > 0.0;
        count.store (n + 1, std::memory_order_release);
    }
    struct Slot { std::array<juce::uint8, 3> bytes {}; int size = 0; bool stamped = false; };
    std::vector<Slot> slots = std::vector<Slot> (capacity);
    std::atomic<int> count { 0 };
};
} // namespace

TEST (MidiPipeParser, TurnsByteStreamsIntoWholeMessages)
{
    struct Case { const char* what; std::vector<juce::uint8> bytes; juce::StringArray expected; };
    const Case cases[] = {
        { "note on and off", bytesOf ({ 0x90, 60, 100, 0x80, 60, 0 }), { "903c64", "803c00" } },
        { "running status", bytesOf ({ 0x90, 60, 100, 62, 100, 60, 0 }), { "903c64", "903e64", "903c00" } },
        { "clock inside a message", bytesOf ({ 0xb0, 0xf8, 80, 127 }), { "f8", "b0507f" } },
        { "program change, one data byte", bytesOf ({ 0xc1, 5, 7 }), { "c105", "c107" } },
        { "system exclusive skipped", bytesOf ({ 0xf0, 1, 2, 3, 0xf7, 0x90, 64, 1 }), { "904001" } },
        { "data before any status ignored", bytesOf ({ 60, 100, 0xb0, 80, 0 }), { "b05000" } },
        { "a new status drops a half message", bytesOf ({ 0x90, 60, 0xb0, 80, 127 }), { "b0507f" } },
        { "song select, then no running status", bytesOf ({ 0xf3, 2, 5, 0xfa }), { "f302", "fa" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Whole, and one byte at a time: a split anywhere changes nothing.
        for (const bool byteByByte : { false, true })
        {
            MidiPipeInput::Parser parser;
            juce::StringArray got;
            const auto emit = [&got] (const juce::MidiMessage& m) { got.add (describe (m)); };
            if (byteByByte)
                for (auto b : c.bytes)
                    parser.feed (&b, 1, emit);
            else
                parser.feed (c.bytes.data(), c.bytes.size(), emit);
            EXPECT_EQ (got, c.expected) << (byteByByte ? "byte by byte" : "whole");
        }
    }
}

// A keyboard's worth of notes written from one thread in uneven pieces
// arrives whole, in order and time-stamped on the pipe's thread, to every
// callback in turn; the pipe's end is found only when it is one.
TEST (MidiPipeInput, DeliversWhatAnotherThreadWritesToEveryCallback)
{
    const auto folder = juce::File::createTempFile ("midi-pipe");
    ASSERT_TRUE (folder.createDirectory());
    const auto pipe = folder.getChildFile ("in");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    Recorder first, second;
    constexpr int notes = 500;
    {
        MidiPipeInput input (pipe, { &first, &second });
        ASSERT_TRUE (input.isOpen());

        std::thread writer ([&pipe]
        {
            const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE (fd, 0);
            std::vector<juce::uint8> stream;
            for (int i = 0; i < notes; ++i)
            {
                // Running status for every second note, as keyboards send.
                if (i % 2 == 0)
                    stream.push_back (0x90);
                stream.push_back ((juce::uint8) (i % 128));
                stream.push_back ((juce::uint8) (1 + i % 126));
            }
            for (size_t at = 0, piece = 1; at < stream.size(); at += piece, piece = piece % 7 + 1)
            {
                const auto n = std::min (piece, stream.size() - at);
                ASSERT_EQ (::write (fd, stream.data() + at, n), (ssize_t) n);
                if (at % 97 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            ::close (fd);
        });
        writer.join();
        EXPECT_TRUE (test::waitUntil ([&] { return second.count.load() >= notes; }, 10000));
    }

    for (auto* r : { &first, &second })
    {
        ASSERT_EQ (r->count.load(), notes);
        for (int i = 0; i < notes; ++i)
        {
            SCOPED_TRACE (i);
            const auto& slot = r->slots[(size_t) i];
            ASSERT_EQ (slot.size, 3);
            EXPECT_EQ (slot.bytes[0], 0x90);
            EXPECT_EQ (slot.bytes[1], i % 128);
            EXPECT_EQ (slot.bytes[2], 1 + i % 126);
            EXPECT_TRUE (slot.stamped);
        }
    }

    // A plain file is no pipe: nothing is opened for it.
    ::setenv (MidiPipeInput::environmentVariable, folder.getChildFile ("plain").getFullPathName().toRawUTF8(), 1);
    folder.getChildFile ("plain").replaceWithText ("x");
    EXPECT_EQ (MidiPipeInput::fromEnvironment ({ &first }), nullptr);
    ::unsetenv (MidiPipeInput::environmentVariable);
    EXPECT_EQ (MidiPipeInput::fromEnvironment ({ &first }), nullptr);
    folder.deleteRecursively();
}
