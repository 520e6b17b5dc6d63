// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace brenvik
{
// Starts a program and watches it. Unlike the framework's ChildProcess on
// Linux, a child killed by a signal reports a non-zero exit code
// (128 + signal), so a crash is never mistaken for a clean exit.
class ChildProcessLauncher
{
public:
    ChildProcessLauncher() = default;
    ~ChildProcessLauncher();

    struct Options
    {
        // Variables to set (name -> value) on top of this process's environment.
        juce::StringPairArray environment;
        // Variables to remove from the inherited environment.
        juce::StringArray unsetEnvironment;
        // Where the child's standard output and error go; /dev/null when empty.
        juce::File outputFile;
        juce::File workingDirectory;
    };

    // args[0] is the program. Returns false when it could not be started.
    bool start (const juce::StringArray& args, const Options& options);
    bool start (const juce::StringArray& args) { return start (args, Options{}); }

    bool isRunning();

    // Waits up to timeoutMs (negative: forever). True when the child ended.
    bool waitForExit (int timeoutMs);

    // The exit code once ended: the program's own code, or 128 + signal.
    int getExitCode() const noexcept { return exitCode; }
    bool endedBySignal() const noexcept { return signalled; }

    void sendSignal (int signalNumber);
    // Kills the child (SIGKILL) and reaps it.
    void kill();

    int getPid() const noexcept { return pid; }

private:
    bool reap (bool block);

   #if JUCE_WINDOWS
    std::unique_ptr<juce::ChildProcess> fallback;
   #endif
    int pid = -1;
    int exitCode = -1;
    bool signalled = false;

    JUCE_DECLARE_NON_COPYABLE (ChildProcessLauncher)
};
} // namespace brenvik
