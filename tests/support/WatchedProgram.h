// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/TestServers.h"

namespace brenvik::test
{
// What a start of the real program finds in its settings folder: a rack of
// test plug-ins (see BigRack), the JACK server as its audio device, and
// optionally a theme and a short autosave interval.
struct StagedSession
{
    int strips = 8;
    int activeStrips = 1000;   // the strips after these are switched off
    float load = 0.0f;
    int autosaveSeconds = 0;   // 0: the program's default
    juce::String theme;
};

// Builds the rack in this process on a scratch device and saves it as the
// program would, then writes the settings. Empty when it went well, else why not.
juce::String writeStagedSession (const juce::File& appFolder, const JackDummyServer&, const StagedSession&);

// The real program, watched from outside: lines through its control pipe
// (see OutsideControl), its message-thread watch on, its output and its CPU
// time read while it runs.
class WatchedProgram
{
public:
    WatchedProgram (const IsolatedHome&, const juce::String& display, const juce::File& program = {});
    ~WatchedProgram();

    // Starts it; stalls of the message thread above `stallLimitMs` are reported in its output.
    bool start (int stallLimitMs = 500, const juce::StringPairArray& environment = {});
    // Writes a line to the control pipe and waits for its acknowledgement.
    bool send (const juce::String& line, int timeoutMs = 10000);
    // Asks "restored" until the session restore has ended.
    bool waitForRestore (int timeoutMs);

    juce::String output() const { return run.getOutputFile().loadFileAsString(); }
    ChildProcessLauncher& process() { return run.process(); }
    // User plus system CPU time of the process so far, in seconds.
    double cpuSeconds();
    // Ends it as a user would (SIGTERM); its exit code, or -1 when it had to be killed.
    int stop (int timeoutMs = 60000);

private:
    AppRun run;
    juce::File pipe;
    int pipeFd = -1;
};
} // namespace brenvik::test
