// SPDX-License-Identifier: GPL-3.0-or-later
// The timing rules of a strip's tail, without a graph or a plug-in.
#include <gtest/gtest.h>

#include "engine/StripActivity.h"

using namespace brenvik;

namespace
{
constexpr float quiet = RackEngine::silenceLevel * 0.99f;
constexpr float loud = RackEngine::silenceLevel;
constexpr juce::uint32 nearWrap = 0xffffffffu - 700u;
} // namespace

TEST (TailTiming, OneTickOfEachPhase)
{
    struct Case
    {
        const char* what;
        TailPhase phase;
        juce::uint32 now, phaseStart, silenceStartBefore;
        float level;
        int held;
        TailStep step;
        juce::uint32 silenceStartAfter;
    };

    const std::vector<Case> cases {
        { "settled strips are left alone", TailPhase::settled, 100000, 0, 0, 1.0f, 3, TailStep::none, 0 },

        { "gates closed 149 ms ago: not yet", TailPhase::awaitingSuspend, 1149, 1000, 0, 0.0f, 0, TailStep::none, 0 },
        { "gates closed 150 ms ago: suspend", TailPhase::awaitingSuspend, 1150, 1000, 0, 0.0f, 0, TailStep::suspend, 0 },
        { "the delay counts across the clock's wrap", TailPhase::awaitingSuspend, 100, nearWrap, 0, 0.0f, 0, TailStep::suspend, 0 },

        { "first silent tick starts the count", TailPhase::ringingOut, 2000, 1000, 0, quiet, 0, TailStep::none, 2000 },
        { "silent for 1499 ms: still ringing", TailPhase::ringingOut, 3499, 1000, 2000, quiet, 0, TailStep::none, 2000 },
        { "silent for 1500 ms: the tail ends", TailPhase::ringingOut, 3500, 1000, 2000, quiet, 0, TailStep::endTail, 2000 },
        { "a peak at the silence level is sound", TailPhase::ringingOut, 3500, 1000, 2000, loud, 0, TailStep::none, 0 },
        { "a held note is sound whatever the level", TailPhase::ringingOut, 3500, 1000, 2000, 0.0f, 1, TailStep::none, 0 },
        { "silence counted across the clock's wrap", TailPhase::ringingOut, 900, nearWrap, nearWrap + 100, quiet, 0, TailStep::endTail, nearWrap + 100 },

        { "30 s since switched off ends a sounding tail", TailPhase::ringingOut, 31000, 1000, 0, 1.0f, 2, TailStep::endTail, 0 },
        { "29.999 s is not yet the limit", TailPhase::ringingOut, 30999, 1000, 0, 1.0f, 2, TailStep::none, 0 },
        { "the limit counts across the clock's wrap", TailPhase::ringingOut, 30000 - 701, nearWrap, 0, 1.0f, 0, TailStep::endTail, 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto silenceStart = c.silenceStartBefore;
        EXPECT_EQ (nextTailStep (c.phase, c.now, c.phaseStart, silenceStart, c.level, c.held), c.step);
        EXPECT_EQ (silenceStart, c.silenceStartAfter);
    }
}

// Steady noise just under the silence level ends a tail after exactly the
// silence that is needed, ticking as the timer does.
TEST (TailTiming, TicksOfNoiseEndTheTailOnTime)
{
    const juce::uint32 start = nearWrap;   // the clock wraps along the way
    juce::uint32 silenceStart = 0;
    juce::uint32 now = start;
    int ticks = 0;

    // One loud tick, then noise under the level.
    ASSERT_EQ (nextTailStep (TailPhase::ringingOut, now += 50, start, silenceStart, 0.5f, 0), TailStep::none);
    while (nextTailStep (TailPhase::ringingOut, now += 50, start, silenceStart, quiet, 0) == TailStep::none)
        ASSERT_LT (++ticks, 1000);

    // The first quiet tick starts the count; 30 more make 1500 ms.
    EXPECT_EQ (ticks, 30);
    EXPECT_EQ (now - silenceStart, RackEngine::silenceNeededMs);
}
