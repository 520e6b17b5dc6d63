// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brenvik
{
// Examines each plug-in file in a child copy of the program ("--scan-plugin"),
// so a plug-in that crashes or hangs while being examined only takes the
// child down; the framework then blacklists the file.
class OutOfProcessScanner : public juce::KnownPluginList::CustomScanner
{
public:
    // `executable` is the program to start as the child (this program unless
    // a caller such as a test names another copy of it).
    explicit OutOfProcessScanner (juce::File executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                  juce::uint32 timeLimitMs = defaultTimeLimitMs,
                                  juce::File resultFolder = {});

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override;

    static constexpr juce::uint32 defaultTimeLimitMs = 120000;
    static constexpr int pollMs = 20;

    // A private folder for the result files (the system temp folder is shared
    // between users).
    static juce::File resultFolder();

    // Bounds on a result file, far beyond any real plug-in file (a shell
    // holds a few hundred types).
    static constexpr juce::int64 maxResultFileBytes = 64 * 1024 * 1024;
    static constexpr int maxTypesPerFile = 10000;

    // Reads a SCAN result document: one description per readable PLUGIN child.
    static void readResults (const juce::File& resultFile, juce::OwnedArray<juce::PluginDescription>& results);

    // True once more than `limitMs` have passed since `startMs`, measured as
    // the unsigned difference so the counter's wrap-around does not matter.
    static bool timedOut (juce::uint32 startMs, juce::uint32 nowMs, juce::uint32 limitMs) noexcept
    {
        return nowMs - startMs > limitMs;
    }

private:
    juce::File executable;
    juce::uint32 timeLimitMs;
    juce::File ownResultFolder;
};
} // namespace brenvik
