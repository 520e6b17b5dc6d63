// SPDX-License-Identifier: GPL-3.0-or-later
// A suspended strip's own nodes sit out of the rendering too; what the rack
// plays must not change for it, before, during or after the sleep.
#include <gtest/gtest.h>

#include "engine/GainProcessor.h"
#include "support/RackFixture.h"

using namespace brenvik;

namespace
{
// Two audio strips on two sines; the first is cut and switched on again.
struct TwoVoices
{
    TwoVoices()
    {
        r.devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64 first)
        {
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (ch, i, 0.3f * std::sin ((float) (first + i) * 0.01f * (float) (ch + 3)));
        });
        cut = r.rack.addStrip (StripKind::audio, "Cortada");
        other = r.rack.addStrip (StripKind::audio, "Otra");
        r.rack.setInput (other, 1, false);
        r.rack.setStripTails (cut, false);
    }

    GainProcessor& inputGain() { return *r.rack.gainProcessor (r.strip (cut).inputGainNode); }

    test::RackFixture r;
    int cut = 0, other = 0;
};

void appendTo (juce::AudioBuffer<float>& all, const juce::AudioBuffer<float>& more)
{
    const int start = all.getNumSamples();
    all.setSize (more.getNumChannels(), start + more.getNumSamples(), true);
    for (int ch = 0; ch < more.getNumChannels(); ++ch)
        all.copyFrom (ch, start, more, ch, 0, more.getNumSamples());
}
} // namespace

// The same rack twice, block for block: in one the cut strip is suspended
// (its nodes skipped), in the other it stays cut but awake. Every sample
// must match: while it sleeps, the rack hears silence from it and nothing
// stale from the buffers it left; when it wakes, its gates ramp up as they
// would have, with no click.
TEST (SuspendedStripRendering, SleepsWithoutTouchingTheRestAndWakesSampleExact)
{
    TwoVoices asleep, awake;
    juce::AudioBuffer<float> heardAsleep, heardAwake;
    const auto both = [&] (auto&& action)
    {
        action (asleep);
        action (awake);
    };
    const auto render = [&] (double ms)
    {
        appendTo (heardAsleep, asleep.r.renderMs (ms));
        appendTo (heardAwake, awake.r.renderMs (ms));
    };

    render (50);
    both ([] (TwoVoices& v) { v.r.rack.setStripActive (v.cut, false); });
    render (20);

    const auto suspendedAt = asleep.r.strip (asleep.cut).phaseStartMs + RackEngine::suspendDelayMs;
    asleep.r.rack.tick (suspendedAt);
    ASSERT_TRUE (asleep.r.strip (asleep.cut).suspended);
    ASSERT_FALSE (awake.r.strip (awake.cut).suspended);

    both ([] (TwoVoices& v) { v.inputGain().takeActivityPeak(); });
    render (100);
    // Its input stage saw the sine only where it was not skipped.
    EXPECT_EQ (asleep.inputGain().takeActivityPeak(), 0.0f);
    EXPECT_GT (awake.inputGain().takeActivityPeak(), 0.1f);

    both ([] (TwoVoices& v) { v.r.rack.setStripActive (v.cut, true); });
    render (100);

    ASSERT_EQ (heardAsleep.getNumSamples(), heardAwake.getNumSamples());
    int firstDifference = -1;
    for (int ch = 0; ch < heardAsleep.getNumChannels() && firstDifference < 0; ++ch)
        for (int i = 0; i < heardAsleep.getNumSamples(); ++i)
            if (heardAsleep.getSample (ch, i) != heardAwake.getSample (ch, i))
            {
                firstDifference = i;
                break;
            }
    EXPECT_EQ (firstDifference, -1) << "of " << heardAsleep.getNumSamples() << " samples";

    // And the strip is really back: both sines at the end.
    const int last = heardAsleep.getNumSamples() - 2400;
    EXPECT_GT (test::peakOf (heardAsleep, last), 0.4f);
}
