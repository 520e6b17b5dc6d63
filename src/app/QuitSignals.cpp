// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace brenvik
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // Both ends stay -1 until installation succeeds. The read end doubles as the "installed"
    // marker that install and remove check.
    int pipeFds[2] = { -1, -1 };
    std::function<void()> quitCallback;

    // Only async-signal-safe work here: one byte into the pipe.
    extern "C" void onQuitSignal (int)
    {
        if (pipeFds[1] >= 0)
        {
            const char byte = 'q';
            // The write end is non-blocking, so a full pipe makes this write fail instead of
            // stalling the handler. One pending byte is enough because the reader drains
            // everything.
            [[maybe_unused]] auto written = ::write (pipeFds[1], &byte, 1);
        }
    }
} // namespace

void installQuitSignalHandlers (std::function<void()> onQuitRequest)
{
    // A second install keeps the first callback and pipe.
    if (pipeFds[0] >= 0)
        return;

    if (::pipe (pipeFds) != 0)
        return;

    // Non-blocking reads let the drain loop below end once the pipe is empty. CLOEXEC keeps both
    // ends out of any program this process executes.
    for (auto fd : pipeFds)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    quitCallback = std::move (onQuitRequest);

    juce::LinuxEventLoop::registerFdCallback (pipeFds[0], [] (int fd)
    {
        char buffer[16];
        // Several signals that arrive before the message loop runs are drained together and give
        // one callback.
        while (::read (fd, buffer, sizeof (buffer)) > 0) {}

        if (quitCallback)
            quitCallback();
    });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

void removeQuitSignalHandlers()
{
    if (pipeFds[0] < 0)
        return;

    // The default handlers go back first, so no handler can write into the pipe after it is closed
    // below.
    signal (SIGTERM, SIG_DFL);
    signal (SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (pipeFds[0]);
    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
    quitCallback = nullptr;
}
#else
// Elsewhere the framework already turns the system's quit request into
// systemRequestedQuit.
void installQuitSignalHandlers (std::function<void()>) {}
void removeQuitSignalHandlers() {}
#endif
} // namespace brenvik
