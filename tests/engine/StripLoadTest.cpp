// SPDX-License-Identifier: GPL-3.0-or-later
// Overload: plug-ins that need more than the block's time. The renderer times
// each hosted plug-in and counts late blocks; the status line names the strip
// that costs most, read at its own pace while the audio thread renders.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestPluginPaths.h"
#include "engine/StripLoad.h"
#include "support/BigRack.h"
#include "support/RackFixture.h"

using namespace brenvik;

TEST (StripLoad, TheStripWhosePluginsOutrunTheBlockIsNamedAndItsBlocksCountLate)
{
    namespace paths = testplugins::paths;
    // A high rate makes each sample short, so the test plug-ins' fixed work
    // per sample ("Load" at full) is more than the sample lasts.
    constexpr double rate = 768000.0;
    constexpr int block = 256;

    for (const int heavyIndex : { 0, 1 })
    {
        SCOPED_TRACE ("heavy strip " + std::to_string (heavyIndex + 1));
        test::RackFixture fx ({ 2, 2, rate, block });
        int ids[2] {};
        for (int i = 0; i < 2; ++i)
        {
            ids[i] = fx.rack.addStrip (StripKind::instrument, i == 0 ? "Piano" : "Pad");
            ASSERT_EQ (fx.load (ids[i], true, test::RackFixture::describe (paths::synth)), "");
            for (int e = 0; e < 3; ++e)
                ASSERT_EQ (fx.load (ids[i], false, test::RackFixture::describe (paths::echo)), "");
            for (auto* slot : RackEngine::slotsOf (fx.strip (ids[i])))
                ASSERT_TRUE (test::RackFixture::setParameter (*fx.instance (*slot), "Load", i == heavyIndex ? 1.0f : 0.0f));
        }
        fx.renderMs (5);

        StripLoad overStretch (fx.rack), meanwhile (fx.rack);
        overStretch.read (0.0);
        const int lateBefore = fx.rack.getRackGraph().getLateBlockCount();

        // The audio thread renders while the message thread keeps reading:
        // the costs cross between them through atomics only.
        constexpr double renderedMs = 100.0;
        std::atomic<bool> rendering { true };
        std::thread audio ([&] { fx.renderMs (renderedMs); rendering = false; });
        int readings = 0;
        while (rendering)
        {
            const auto r = meanwhile.read();
            EXPECT_TRUE (r.stripId == 0 || r.stripId == ids[0] || r.stripId == ids[1]) << r.stripId;
            EXPECT_GE (r.percent, 0.0);
            ++readings;
            std::this_thread::yield();
        }
        audio.join();
        EXPECT_GT (readings, 0);

        // Over the audio's own length: the heavy strip needed more time than
        // the audio lasted, and the renderer saw its blocks come late.
        const auto r = overStretch.read (renderedMs);
        EXPECT_EQ (r.stripId, ids[heavyIndex]);
        EXPECT_EQ (r.stripName, heavyIndex == 0 ? "Piano" : "Pad");
        EXPECT_GT (r.percent, 100.0);
        EXPECT_GT (r.lateBlocks, lateBefore);
        EXPECT_EQ (r.lateBlocks, fx.rack.getRackGraph().getLateBlockCount());
        std::cout << "[ figures  ] heavy strip at " << juce::roundToInt (r.percent) << " % of the audio's time, "
                  << r.lateBlocks - lateBefore << " late blocks of " << juce::roundToInt (renderedMs * 0.001 * rate / block) << "\n";
    }
}
