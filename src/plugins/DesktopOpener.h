// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
// Opens a file with the desktop's default program for it. On Linux that is
// xdg-open, started with an argument vector: the framework's
// File::startAsProcess goes through "/bin/sh -c", where "$", backquotes and
// quotes in a path would be interpreted. Other platforms use the framework's
// call. Message thread only; watches its children with a timer only while
// one runs.
class DesktopOpener : private juce::Timer
{
public:
    enum class Outcome
    {
        started,
        fileMissing,
        programMissing,
        couldNotStart
    };

    DesktopOpener() = default;
    ~DesktopOpener() override;

    Outcome open (const juce::File&);

    // Called when a started opener ends with a non-zero exit code.
    std::function<void (const juce::File&, int exitCode)> onFailure;

    // The first executable file called `name` in the folders of `searchPath`
    // (":"-separated, like PATH); none when there is none.
    static juce::File findProgram (const juce::String& name, const juce::String& searchPath);

    static constexpr int pollMs = 250;

private:
    void timerCallback() override;

    struct Running
    {
        std::unique_ptr<juce::ChildProcess> process;
        juce::File file;
    };
    std::vector<Running> running;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DesktopOpener)
};
} // namespace brenvik
