// SPDX-License-Identifier: GPL-3.0-or-later
// Strips switched off and on: gates, tails, suspension and reset, on rendered
// sound with the test plug-ins. Time is injected into tick(); nothing sleeps.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/GainProcessor.h"
#include "engine/MidiFilterProcessor.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Each test starts from one "Piano" strip with the synth loaded. `now` is the clock passed to
// tick(), moved only by the test.
struct Activity : ::testing::Test, test::RackFixture
{
    int piano = 0;
    juce::uint32 now = 0;

    void SetUp() override
    {
        piano = rack.addStrip (StripKind::instrument, "Piano");
        ASSERT_TRUE (load (piano, true, describe (paths::synth)).isEmpty());
    }

    juce::AudioPluginInstance& synth() { return *instance (*strip (piano).instrument); }
    // value() throws if the plug-in gives no probe counters, which fails the test.
    testplugins::ProbeCounters probe (juce::AudioPluginInstance& p) { return testplugins::readProbe (p).value(); }

    // Switches the strip and starts the injected clock where the engine's did.
    void switchOff (int id, bool tails)
    {
        rack.setStripTails (id, tails);
        rack.setStripActive (id, false);
        // Later ticks measure tails and delays from the moment the engine recorded, not from zero.
        now = strip (id).phaseStartMs;
    }

    // Renders 50 ms and runs the activity machine once, as the timer would.
    juce::AudioBuffer<float> step()
    {
        // Audio is rendered before the clock moves, so each tick sees the block it follows.
        auto out = renderMs (50);
        now += 50;
        rack.tick (now);
        return out;
    }
};
} // namespace

TEST_F (Activity, WithTailsAHeldNoteRingsNewNotesAreBlockedAndTheReleaseEndsIt)
{
    noteOn (60);
    EXPECT_GT (test::peakOf (renderMs (100)), 0.1f);

    switchOff (piano, true);
    EXPECT_EQ (strip (piano).tailPhase, TailPhase::ringingOut);
    EXPECT_GT (test::peakOf (step()), 0.1f);

    noteOn (64);
    step();
    // The second note never reached the synth while it was ringing out.
    EXPECT_EQ (probe (synth()).noteOns, 1);

    noteOff (60);
    step();
    // The first step renders the release and the second must be silent. Silence alone does not
    // suspend the strip yet.
    auto out = step();
    EXPECT_LT (test::peakOf (out), 1.0e-4f);
    EXPECT_EQ (probe (synth()).voices, 0);
    EXPECT_FALSE (strip (piano).suspended);
}

TEST_F (Activity, AnEchoTailDelaysSuspensionUntilSilenceLastedLongEnough)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_TRUE (load (voice, false, describe (paths::echo)).isEmpty());
    auto& echo = *instance (*strip (voice).effects[0]);
    ASSERT_TRUE (setParameter (echo, "Feedback", 0.7f / 0.99f));
    ASSERT_TRUE (setParameter (echo, "Mix", 1.0f));

    // A short burst, then steady noise just under the silence level.
    juce::Random random (7);
    devices.device().setInputGenerator ([&random] (juce::AudioBuffer<float>& in, juce::int64 first)
    {
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const auto n = first + i;
            // A loud burst for the first 2400 samples, then noise no louder than 0.003 that must
            // count as silent.
            in.setSample (0, i, n < 2400 ? 0.5f : (random.nextFloat() * 2.0f - 1.0f) * 0.003f);
        }
    });
    renderMs (50);

    switchOff (voice, true);
    const auto start = now;
    juce::uint32 lastLoud = start, suspendedAt = 0;
    // At most 400 steps, which is 20 s of injected time.
    for (int i = 0; i < 400 && suspendedAt == 0; ++i)
    {
        // The strip's own output is what entered its fader: gain 0 dB, centred.
        if (test::peakOf (step()) >= RackEngine::silenceLevel)
            lastLoud = now;
        if (strip (voice).suspended)
            suspendedAt = now;
    }

    ASSERT_NE (suspendedAt, 0u);
    EXPECT_GT (lastLoud - start, 1000u) << "the echo should ring for a while";
    const auto quietFor = suspendedAt - lastLoud;
    EXPECT_GE (quietFor, RackEngine::silenceNeededMs + RackEngine::suspendDelayMs);
    // Time moves in 50 ms steps, so suspension may come up to three steps after the earliest
    // allowed moment.
    EXPECT_LE (quietFor, RackEngine::silenceNeededMs + RackEngine::suspendDelayMs + 150);
}

TEST_F (Activity, ANoteHeldForeverIsReleasedAfterThirtySeconds)
{
    noteOn (60);
    renderMs (50);
    switchOff (piano, true);
    const auto start = now;

    // A held note keeps the strip ringing whatever the level.
    while (now - start < RackEngine::longestTailMs - 50)
    {
        // Ticks without rendering up to 50 ms before the limit. The note is still held, so the
        // strip never leaves ringingOut.
        rack.tick (now += 50);
        ASSERT_EQ (strip (piano).tailPhase, TailPhase::ringingOut);
    }
    step();
    step();
    EXPECT_EQ (strip (piano).tailPhase, TailPhase::awaitingSuspend);
    // Renders so the forced release reaches the plug-in: exactly one note-off and no voices left.
    renderMs (20);
    EXPECT_EQ (probe (synth()).noteOffs, 1);
    EXPECT_EQ (probe (synth()).voices, 0);

    for (int i = 0; i < 3; ++i)
        step();
    EXPECT_TRUE (strip (piano).suspended);
}

TEST_F (Activity, WithoutTailsTheStripFallsSilentInOneRampAndSuspendsSoonAfter)
{
    noteOn (60);
    renderMs (100);
    switchOff (piano, false);

    auto out = renderMs (40);
    EXPECT_GT (test::peakOf (out, 0, 64), 0.05f);              // a fade, not a cut
    // The first 64 samples still carry sound, and from sample 832 on the output is silent.
    EXPECT_LT (test::peakOf (out, 768 + 64), 1.0e-6f);        // silent after the 15 ms ramp

    // Suspension comes exactly suspendDelayMs after the switch, and not a millisecond earlier.
    rack.tick (now + RackEngine::suspendDelayMs - 1);
    EXPECT_FALSE (strip (piano).suspended);
    rack.tick (now + RackEngine::suspendDelayMs);
    EXPECT_TRUE (strip (piano).suspended);

    const auto blocks = probe (synth()).blocks;
    renderMs (100);
    // The probe's block count does not move while the strip is suspended.
    EXPECT_EQ (probe (synth()).blocks, blocks) << "a suspended plug-in costs nothing";
}

TEST_F (Activity, OnlyACutAndSuspendedStripIsResetBeforeItPlaysAgain)
{
    struct Case { const char* name; bool tails; juce::uint32 waitMs; bool reset; };
    const Case cases[] = {
        { "cut and suspended", false, 200, true },
        { "cut but not yet suspended", false, 100, false },
        { "still ringing", true, 100, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        noteOn (60);
        renderMs (50);
        const auto activations = probe (synth()).activations;

        switchOff (piano, c.tails);
        // A single tick at the case's wait, then the strip is switched back on. It must come back
        // unsuspended and settled every time.
        rack.tick (now + c.waitMs);
        rack.setStripActive (piano, true);
        EXPECT_FALSE (strip (piano).suspended);
        EXPECT_EQ (strip (piano).tailPhase, TailPhase::settled);

        renderMs (50);
        // A reset shows up as one extra activation of the synth.
        EXPECT_EQ (probe (synth()).activations - activations, c.reset ? 1 : 0);
        // Releases the note so the next case starts with nothing held.
        noteOff (60);
        renderMs (50);
    }
}

TEST_F (Activity, AGlobalStripStaysOnAndReturnsIgnoreActivity)
{
    rack.setStripGlobal (piano, true);
    rack.setStripActive (piano, false);
    // A global strip ignores being switched off.
    EXPECT_TRUE (strip (piano).active);

    rack.setStripActive (piano, false);
    rack.setStripGlobal (piano, false);
    rack.setStripActive (piano, false);
    // Once the strip is no longer global, the same call switches it off.
    EXPECT_FALSE (strip (piano).active);

    // Switching a strip global switches it on.
    rack.setStripGlobal (piano, true);
    EXPECT_TRUE (strip (piano).active);

    auto* bus = rack.busStrips()[0];
    rack.setStripActive (bus->id, false);
    // Bus strips ignore activity as well.
    EXPECT_TRUE (bus->active);
}

TEST_F (Activity, PanicReleasesHangingNotesOnEveryInstrumentAndLayer)
{
    const int layer = rack.addLayer (piano);
    ASSERT_TRUE (loadLayer (piano, layer, describe (paths::synth)).isEmpty());
    auto& layerSynth = *instance (*strip (piano).layers[0]->instrument);

    noteOn (60);
    noteOn (72, 2);
    renderMs (50);
    EXPECT_EQ (probe (synth()).voices, 2);
    // Both notes reach the strip's synth and its layer, giving two voices in each.
    EXPECT_EQ (probe (layerSynth).voices, 2);

    rack.panic();
    renderMs (50);
    EXPECT_EQ (probe (synth()).voices, 0);
    EXPECT_EQ (probe (layerSynth).voices, 0);
    // Panic also clears the held-note counts in the zone filter and in the layer's filter.
    EXPECT_EQ (rack.midiFilter (strip (piano).zoneFilterNode)->heldCount.load(), 0);
    EXPECT_EQ (rack.midiFilter (strip (piano).layers[0]->filterNode)->heldCount.load(), 0);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
}

TEST_F (Activity, PluginsLoadedIntoASuspendedStripArriveSuspended)
{
    switchOff (piano, false);
    rack.tick (now + RackEngine::suspendDelayMs);
    ASSERT_TRUE (strip (piano).suspended);

    ASSERT_TRUE (load (piano, false, describe (paths::echo)).isEmpty());
    // An effect loaded while the strip is suspended starts out suspended. Switching the strip back
    // on wakes it along with the synth.
    EXPECT_TRUE (instance (*strip (piano).effects[0])->isSuspended());

    rack.setStripActive (piano, true);
    EXPECT_FALSE (instance (*strip (piano).effects[0])->isSuspended());
    EXPECT_FALSE (synth().isSuspended());
}
