// SPDX-License-Identifier: GPL-3.0-or-later
// What reading a session asks of the plug-ins beyond creating them: each is
// prepared once, as it arrives (not again at every rewire, and not all at
// once at the end), and the whole rack is rewired once, when its last
// plug-in is in.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "support/RackFixture.h"
#include "support/Waiting.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

TEST (RestoreWork, EachPluginIsPreparedOnceAndTheRackRewiredOnce)
{
    const auto synth = test::RackFixture::describe (paths::synth);
    const auto echo = test::RackFixture::describe (paths::echo);

    std::unique_ptr<juce::XmlElement> saved;
    {
        test::RackFixture source;
        for (int i = 0; i < 3; ++i)
        {
            const int piano = source.rack.addStrip (StripKind::instrument, "Piano " + juce::String (i));
            ASSERT_EQ (source.load (piano, true, synth), "");
            ASSERT_EQ (source.load (piano, false, echo), "");
            ASSERT_EQ (source.load (piano, false, echo), "");
        }
        saved = source.rack.writeSession (true);
    }

    test::RackFixture target;
    const int rewiresBefore = target.rack.getRebuildCount();

    // Each placement tells the rack's listeners; at that moment, before the
    // one rewire at the end, the plug-ins already in must be prepared (all
    // of them prepared in that rewire is one long stall of the window).
    struct PreparedOnArrival : RackEngine::Listener
    {
        test::RackFixture& fixture;
        int rewiresBefore;
        int placedSeen = 0, unpreparedSeen = 0;
        PreparedOnArrival (test::RackFixture& f, int before) : fixture (f), rewiresBefore (before) {}
        void rackChanged() override
        {
            if (fixture.rack.getRebuildCount() != rewiresBefore)
                return;
            for (auto& s : fixture.rack.getStrips())
                for (auto* slot : { s->instrument.get(), s->effects.empty() ? nullptr : s->effects.front().get() })
                    if (auto* instance = slot != nullptr ? fixture.instance (*slot) : nullptr)
                    {
                        ++placedSeen;
                        const auto probe = testplugins::readProbe (*instance);
                        if (! probe.has_value() || probe->activations != 1)
                            ++unpreparedSeen;
                    }
        }
    } arrivals (target, rewiresBefore);
    target.rack.addListener (&arrivals);
    const auto result = test::waitForCompletion ([&] (const test::Completion& done)
    {
        target.rack.readSession (*saved, done);
    });
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, "");
    EXPECT_EQ (target.rack.getRebuildCount() - rewiresBefore, 1);
    target.rack.removeListener (&arrivals);
    EXPECT_GT (arrivals.placedSeen, 0);
    EXPECT_EQ (arrivals.unpreparedSeen, 0);

    int plugins = 0;
    for (auto& s : target.rack.getStrips())
    {
        std::vector<const RackEngine::PluginSlot*> slots;
        if (s->instrument != nullptr)
            slots.push_back (s->instrument.get());
        for (auto& fx : s->effects)
            slots.push_back (fx.get());

        for (auto* slot : slots)
        {
            SCOPED_TRACE ((s->name + " / " + slot->description.name).toStdString());
            auto* instance = target.instance (*slot);
            ASSERT_NE (instance, nullptr);
            const auto probe = testplugins::readProbe (*instance);
            ASSERT_TRUE (probe.has_value());
            EXPECT_EQ (probe->activations, 1);
            ++plugins;
        }
    }
    EXPECT_EQ (plugins, 9);
}
