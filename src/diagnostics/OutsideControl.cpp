// SPDX-License-Identifier: GPL-3.0-or-later
#include "diagnostics/OutsideControl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace brenvik
{
OutsideControl::OutsideControl (const juce::File& pipe, std::function<void (const juce::String&)> handler)
    : juce::Thread ("Control exterior"), onLine (std::move (handler))
{
    const auto path = pipe.getFullPathName();
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
        ::mkfifo (path.toRawUTF8(), 0600);
    else if (! S_ISFIFO (info.st_mode))
        return;   // never read or replace an ordinary file under that name
    // Read and write: opening never waits for a writer, and the pipe stays
    // open between the writers that come and go.
    fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
        return;
    startThread();
}

OutsideControl::~OutsideControl()
{
    signalThreadShouldExit();
    if (wakePipe[1] >= 0)
        [[maybe_unused]] const auto written = ::write (wakePipe[1], "x", 1);
    stopThread (2000);
    cancelPendingUpdate();
    for (int f : { fd, wakePipe[0], wakePipe[1] })
        if (f >= 0)
            ::close (f);
}

juce::File OutsideControl::pipeFromEnvironment()
{
    const char* text = std::getenv ("BRENVIK_CONTROL_PIPE");
    return text != nullptr && juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

void OutsideControl::run()
{
    pollfd watched[2] { { fd, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
    char buffer[512];
    while (! threadShouldExit())
    {
        if (::poll (watched, 2, -1) < 0 || (watched[1].revents & POLLIN) != 0)
            continue;
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            continue;
        // Bytes until a line ends, so a character split between reads stays whole.
        partial.append (buffer, (size_t) got);
        bool added = false;
        for (auto end = partial.find ('\n'); end != std::string::npos; end = partial.find ('\n'))
        {
            const auto line = juce::String::fromUTF8 (partial.data(), (int) end).trim();
            partial.erase (0, end + 1);
            if (line.isNotEmpty())
            {
                const juce::ScopedLock sl (lock);
                pending.add (line);
                added = true;
            }
        }
        // A bound on what a writer without line ends can make us keep.
        if (partial.size() > 4096)
            partial.clear();
        if (added)
            triggerAsyncUpdate();
    }
}

void OutsideControl::handleAsyncUpdate()
{
    juce::StringArray lines;
    {
        const juce::ScopedLock sl (lock);
        lines.swapWith (pending);
    }
    for (const auto& line : lines)
        if (onLine)
            onLine (line);
}
} // namespace brenvik
