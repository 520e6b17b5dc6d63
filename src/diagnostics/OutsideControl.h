// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

namespace brenvik
{
// Lines written into a named pipe, run one by one on the message thread. A
// measuring or random-input run uses it to change page, view and theme while
// it watches the program from outside; a normal start has none
// (BRENVIK_CONTROL_PIPE names the pipe). A thread of its own sleeps in poll()
// until a line or the end comes, so it costs nothing while nothing is said.
class OutsideControl : private juce::Thread,
                       private juce::AsyncUpdater
{
public:
    // Creates the pipe when missing; `onLine` runs on the message thread.
    OutsideControl (const juce::File& pipe, std::function<void (const juce::String&)> onLine);
    ~OutsideControl() override;

    bool isOpen() const noexcept { return fd >= 0; }

    // The pipe the environment names, or an empty file.
    static juce::File pipeFromEnvironment();

private:
    void run() override;
    void handleAsyncUpdate() override;

    const std::function<void (const juce::String&)> onLine;
    int fd = -1;
    int wakePipe[2] { -1, -1 };
    // Lines go from the reading thread to the message thread under this lock;
    // each side holds it only to append or to swap the list, never while it
    // reads the pipe or runs a line, so neither waits on the other's work.
    juce::CriticalSection lock;
    juce::StringArray pending;
    std::string partial;   // reading thread only
};
} // namespace brenvik
