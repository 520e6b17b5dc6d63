// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include "X11Probe.h"
#include "support/TestServers.h"

#include <cstdlib>

namespace brenvik::test
{
// A test of the program's window content with its settings in a scratch
// home on the private display: HOME points there for the test, and back
// afterwards.
struct ScratchHomeTest : ::testing::Test
{
    bool displayReady = ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    IsolatedHome home;
    juce::String previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        ::setenv ("HOME", home.getHome().getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }
    void TearDown() override { ::setenv ("HOME", previousHome.toRawUTF8(), 1); }
};
} // namespace brenvik::test
