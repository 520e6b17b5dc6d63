// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/ThreadChecks.h"
#include "graph/RenderPool.h"
#include "support/AudioThreadGuard.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The test thread is the message thread, as in the program.
    juce::ScopedJuceInitialiser_GUI juce;
    // A model entry point reached from another thread fails the test it happens in.
    brenvik::setWrongThreadHandler ([] (const char* where)
    {
        ADD_FAILURE() << where << " was called from a thread that is not the message thread";
    });
    // Lanes a worker renders for the audio thread are watched like the
    // audio thread itself.
    brenvik::RenderPool::setLaneObserver ([] (bool entering) noexcept { brenvik::test::audiothread::setInside (entering); });
    return RUN_ALL_TESTS();
}
