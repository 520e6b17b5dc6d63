// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace brenvik;

// Each case pairs an argument list with the start mode it should give and whether that mode lets a
// second copy of the program run alongside another.
TEST (CommandLine, SwitchesNeedTheirArgumentCount)
{
    struct Case { juce::StringArray args; StartMode mode; bool manyInstances; };
    // A switch counts only as the first argument, matched case-sensitively, and only with its full
    // argument count; trailing extras still count as a match. Among these cases, only theme
    // screens allows no second instance.
    const Case cases[] = {
        { {}, StartMode::normal, false },
        { { "--scan-plugin", "VST3", "/a.vst3" }, StartMode::normal, false },
        { { "--scan-plugin", "VST3", "/a.vst3", "/r.strandelscan" }, StartMode::scanPlugin, true },
        { { "--scan-plugin", "VST3", "/a.vst3", "/r", "extra" }, StartMode::scanPlugin, true },
        { { "VST3", "--scan-plugin", "/a.vst3", "/r" }, StartMode::normal, false },
        { { "--icon-sheet" }, StartMode::normal, false },
        { { "--icon-sheet", "out.png" }, StartMode::iconSheet, true },
        { { "--self-test", "a.vst3" }, StartMode::normal, false },
        { { "--self-test", "a.vst3", "report.txt" }, StartMode::selfTest, true },
        { { "--self-test-rack", "a", "b" }, StartMode::normal, false },
        { { "--self-test-rack", "a", "b", "c" }, StartMode::selfTestRack, true },
        { { "--theme-screens" }, StartMode::normal, false },
        { { "--theme-screens", "/tmp/shots" }, StartMode::themeScreens, false },
        { { "--SCAN-PLUGIN", "VST3", "/a.vst3", "/r" }, StartMode::normal, false },
    };

    for (const auto& c : cases)
    {
        // The joined arguments label any failure, since every case runs inside this one test.
        SCOPED_TRACE (c.args.joinIntoString (" "));
        EXPECT_EQ (startModeFor (c.args), c.mode);
        EXPECT_EQ (allowsMoreThanOneInstance (startModeFor (c.args)), c.manyInstances);
    }
}
