// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace brenvik
{
class PluginCatalogue;

// "--self-test PLUGIN_FILE REPORT": every type in one plug-in file, created
// through the rack's own format manager, is put through what a live host
// relies on, at 48 kHz / 64 samples and at 44.1 kHz / 512. Runs in the
// process that asked for it: a plug-in that crashes or hangs takes this
// process with it, which the caller sees as it sees a failed scan.
class PluginSelfTest
{
public:
    // The exit code adds up the kinds of check that failed.
    enum Failure : int
    {
        nonFinite = 1,        // NaN or infinity in the output
        resetOrSuspend = 2,   // reset keeps the tail, or it sounds different after suspend and resume
        latency = 4,          // reported latency differs from the measured one, or the tail never ends
        state = 8,            // a saved state restored into a fresh instance renders differently
        bypassOrParameters = 16,
        notesOrTime = 32,     // notes that do not end, denormal stalls, slower than real time
        notLoaded = 64,       // no type in the file, or one could not be created
        reportNotWritten = 128
    };

    struct Line
    {
        juce::String text;
        int failure = 0;   // 0 when the check passed
    };

    struct Setup
    {
        double sampleRate;
        int blockSize;
    };
    static const std::vector<Setup>& setups();

    // Every check on every type in the file, one line each, with a heading
    // line (failure 0) before each type and setup.
    static std::vector<Line> run (PluginCatalogue&, const juce::String& pluginFile);

    static int exitCodeOf (const std::vector<Line>&);
    static juce::String reportText (const juce::String& pluginFile, const std::vector<Line>&);
};

// The mode itself: returns the exit code.
int runPluginSelfTest (const juce::String& pluginFile, const juce::File& report);
} // namespace brenvik
