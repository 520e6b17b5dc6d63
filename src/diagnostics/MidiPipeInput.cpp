// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/MidiPipeInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brenvik
{
MidiPipeInput::MidiPipeInput (const juce::File& pipe, std::vector<juce::MidiInputCallback*> receivers)
    : juce::Thread ("Brenvik MIDI pipe"), callbacks (std::move (receivers))
{
    // Read and write: a writer that closes then leaves no end-of-file behind
    // for poll to report for ever, and opening never waits for a writer.
    fd = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        startThread();
}

MidiPipeInput::~MidiPipeInput()
{
    // The thread looks at the flag at least every 100 ms.
    stopThread (2000);
    if (fd >= 0)
        ::close (fd);
}

std::unique_ptr<MidiPipeInput> MidiPipeInput::fromEnvironment (std::vector<juce::MidiInputCallback*> receivers)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! S_ISFIFO (info.st_mode))
        return nullptr;
    auto input = std::make_unique<MidiPipeInput> (juce::File (path), std::move (receivers));
    return input->isOpen() ? std::move (input) : nullptr;
}

void MidiPipeInput::run()
{
    // This thread plays the part of a MIDI device's input thread: the
    // callbacks are the ones the device manager calls from such a thread
    // (they only record what arrived and hand it on without blocking), and
    // they outlive this object, whose destructor stops the thread first.
    Parser parser;
    juce::uint8 buffer[256];
    while (! threadShouldExit())
    {
        pollfd wanted { fd, POLLIN, 0 };
        if (::poll (&wanted, 1, 100) <= 0)
            continue;
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            continue;
        parser.feed (buffer, (size_t) got, [this] (juce::MidiMessage message)
        {
            message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
            for (auto* callback : callbacks)
                callback->handleIncomingMidiMessage (nullptr, message);
        });
    }
}
} // namespace brenvik
