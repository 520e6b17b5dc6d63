// SPDX-License-Identifier: GPL-3.0-or-later
// What a plug-in's latency delays, measured on rendered samples: a step goes
// into the device inputs and the tests look where it comes out.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/SettingsStore.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
constexpr int reportedLatency = 256;   // what the latency test plug-in reports

const char* latencyPlugin() { return paths::faulty[2]; }

// Device input n steps from silence to 0.1 * (n + 1) at `stepAt`.
struct LatencyRack : test::RackFixture
{
    explicit LatencyRack (double rate = 48000.0) : RackFixture ({ 4, 4, rate, 64 })
    {
        rack.useSettings (&settings);
        devices.device().setInputGenerator ([this] (juce::AudioBuffer<float>& in, juce::int64 first)
        {
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                for (int i = 0; i < in.getNumSamples(); ++i)
                    in.setSample (ch, i, first + i >= stepAt ? 0.1f * (float) (ch + 1) : 0.0f);
        });
    }

    // Output 1 from the step on, after the rack settled on silence.
    std::vector<float> stepResponse()
    {
        stepAt = std::numeric_limits<juce::int64>::max();
        renderMs (60);
        stepAt = devices.device().getSamplesRendered() + 640;
        const auto out = renderMs (40);
        std::vector<float> response;
        for (int i = 640; i < out.getNumSamples(); ++i)
            response.push_back (out.getSample (0, i));
        return response;
    }

    // Where the output first moves away from silence (-1: never).
    static int firstSound (const std::vector<float>& response)
    {
        for (size_t i = 0; i < response.size(); ++i)
            if (std::abs (response[i]) > 1.0e-4f)
                return (int) i;
        return -1;
    }

    int audioStrip (const juce::String& name, int input)
    {
        const int id = rack.addStrip (StripKind::audio, name);
        rack.setInput (id, input, false);
        return id;
    }

    juce::PropertySet settings;
    juce::int64 stepAt = std::numeric_limits<juce::int64>::max();
};
} // namespace

// The latency plug-in claims 256 samples but passes its input straight
// through, so whatever the host delays to match it shows on its own.
TEST (LatencyCompensation, AStripWaitsForAnotherOnlyUnderFullCompensation)
{
    LatencyRack r;
    const int slow = r.audioStrip ("Lenta", 0);   // 0.1
    const int dry = r.audioStrip ("Seca", 1);     // 0.2
    ASSERT_TRUE (r.load (slow, false, test::RackFixture::describe (latencyPlugin())).isEmpty());

    struct Case { bool full; float untilLatency; };
    const Case cases[] = {
        { false, 0.3f },   // the dry strip is heard at once
        { true, 0.1f },    // the dry strip waits for the slow one
        { false, 0.3f },   // and back
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.full ? "full compensation" : "local compensation");
        r.rack.setFullLatencyCompensation (c.full);
        EXPECT_EQ (r.settings.getBoolValue (SettingsKeys::fullLatencyCompensation, false), c.full);

        const auto response = r.stepResponse();
        EXPECT_EQ (LatencyRack::firstSound (response), 0);
        EXPECT_NEAR (response[0], c.untilLatency, 1.0e-4f);
        EXPECT_NEAR (response[reportedLatency - 1], c.untilLatency, 1.0e-4f);
        EXPECT_NEAR (response[reportedLatency], 0.3f, 1.0e-4f);
        EXPECT_NEAR (response.back(), 0.3f, 1.0e-4f);

        // Each strip shows only what its own plug-ins add.
        EXPECT_EQ (r.rack.stripLatencySamples (slow), reportedLatency);
        EXPECT_EQ (r.rack.stripLatencySamples (dry), 0);
        EXPECT_EQ (r.rack.stripLatencySamples (r.rack.getMasterId()), 0);
    }
}

TEST (LatencyCompensation, ParallelBranchesOfOneStripStayAligned)
{
    LatencyRack r;
    const int id = r.audioStrip ("Voz", 0);
    ASSERT_TRUE (r.load (id, false, test::RackFixture::describe (latencyPlugin())).isEmpty());
    const int fx = r.strip (id).effects.front()->id;
    // The slow effect beside a dry branch, both into the fader.
    r.rack.setLinks (id, { { RackEngine::chainSource, fx }, { fx, RackEngine::chainFader },
                           { RackEngine::chainSource, RackEngine::chainFader } });

    for (const bool full : { false, true })
    {
        SCOPED_TRACE (full ? "full compensation" : "local compensation");
        r.rack.setFullLatencyCompensation (full);
        // The dry branch waits exactly the latency the other one claims; a
        // branch that did not would sum early (a comb filter on real sound).
        const auto response = r.stepResponse();
        EXPECT_EQ (LatencyRack::firstSound (response), 0);
        EXPECT_NEAR (response[reportedLatency - 1], 0.1f, 1.0e-4f);
        EXPECT_NEAR (response[reportedLatency], 0.2f, 1.0e-4f);
        EXPECT_NEAR (response.back(), 0.2f, 1.0e-4f);
        EXPECT_EQ (r.rack.stripLatencySamples (id), reportedLatency);
    }
}

TEST (LatencyCompensation, ANoticeablySlowPluginIsReportedWhenLoaded)
{
    struct Case { double rate; bool warned; };
    // 256 samples: 5.3 ms at 48 kHz, 11.6 ms at 22.05 kHz.
    for (const auto& c : { Case { 48000.0, false }, Case { 22050.0, true } })
    {
        SCOPED_TRACE (c.rate);
        LatencyRack r (c.rate);
        juce::StringArray warnings;
        r.rack.onWarning = [&warnings] (const juce::String& text) { warnings.add (text); };
        const int id = r.audioStrip ("Voz", 0);
        ASSERT_TRUE (r.load (id, false, test::RackFixture::describe (latencyPlugin())).isEmpty());

        ASSERT_EQ (warnings.size(), c.warned ? 1 : 0);
        if (c.warned)
        {
            EXPECT_TRUE (warnings[0].contains ("Brenvik Fault Latency")) << warnings[0];
            EXPECT_TRUE (warnings[0].contains ("11.6 ms")) << warnings[0];
            EXPECT_TRUE (warnings[0].contains ("Voz")) << warnings[0];
        }
    }
}
