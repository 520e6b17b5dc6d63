// SPDX-License-Identifier: GPL-3.0-or-later
// A processor's values cross to the audio thread as one published value:
// a reader on another thread sees one moment's zone or mix, never a blend.
#include <gtest/gtest.h>

#include "engine/GainProcessor.h"
#include "engine/MidiFilterProcessor.h"

#include <atomic>
#include <thread>

using namespace brenvik;

TEST (PublishedValues, AReaderNeverSeesHalfAZoneOrHalfAMix)
{
    MidiFilterProcessor filter;
    GainProcessor fader;
    // The two zones differ in every field (channel 1 against 16, notes 0–59 against 60–127,
    // transpose 0 against −12, enabled against disabled), so a read that took some fields from
    // each can never equal either one.
    const MidiFilterProcessor::Zone zones[2] = { { 1, 0, 59, 0, true }, { 16, 60, 127, -12, false } };
    // The mixes also differ in every field, so any torn read shows up as a mismatch.
    const GainProcessor::Mix mixes[2] = { { 1.0f, -1.0f, false }, { 0.25f, 0.5f, true } };
    filter.setZone (zones[0]);
    fader.setMix (mixes[0]);

    std::atomic<bool> done { false };
    std::atomic<int> blends { 0 }, reads { 0 };
    std::thread audio ([&]
    {
        while (! done.load())
        {
            const auto z = filter.getZone();
            const auto m = fader.getMix();
            const bool zoneWhole = z == zones[0] || z == zones[1];
            // Each field of the mix is checked against the same candidate, so a gain from one mix
            // paired with a pan from the other counts as a blend.
            const bool mixWhole = (m.gain == mixes[0].gain && m.pan == mixes[0].pan && m.muted == mixes[0].muted)
                               || (m.gain == mixes[1].gain && m.pan == mixes[1].pan && m.muted == mixes[1].muted);
            if (! zoneWhole || ! mixWhole)
                blends.fetch_add (1);
            reads.fetch_add (1);
        }
    });

    // The message thread switching parts as fast as it can.
    for (int i = 0; i < 200000; ++i)
    {
        filter.setZone (zones[i & 1]);
        fader.setMix (mixes[i & 1]);
    }
    // The writer loop can finish before the reader has started, so this wait makes sure at least
    // 1000 reads happened before the result is trusted.
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ (blends.load(), 0) << "of " << reads.load() << " reads";
}

TEST (PublishedValues, ValuesOutsideTheirRangesAreClampedNotWrapped)
{
    MidiFilterProcessor filter;
    // Each out-of-range value is pinned to the nearest end of its range rather than wrapped:
    // channel 40 becomes 16, note −5 becomes 0, note 300 becomes 127 and transpose 99 becomes 48.
    filter.setZone ({ 40, -5, 300, 99, true });
    const auto z = filter.getZone();
    EXPECT_EQ (z.channel, 16);
    EXPECT_EQ (z.lowNote, 0);
    EXPECT_EQ (z.highNote, 127);
    EXPECT_EQ (z.transpose, 48);

    GainProcessor fader;
    fader.setMix ({ -1.0f, 0.0f, false });
    EXPECT_EQ (fader.getGain(), 0.0f) << "a negative gain would read as muted";
    EXPECT_FALSE (fader.isMuted());
    // A NaN gain also becomes 0, and the mute flag still passes through unchanged.
    fader.setMix ({ std::numeric_limits<float>::quiet_NaN(), 0.0f, true });
    EXPECT_EQ (fader.getGain(), 0.0f);
    EXPECT_TRUE (fader.isMuted());
}
