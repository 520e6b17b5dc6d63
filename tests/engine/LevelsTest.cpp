// SPDX-License-Identifier: GPL-3.0-or-later
// Levels: dB and gain, the floor, meters and the fader law shared by
// faders, MIDI learn and the LIVE view.
#include <gtest/gtest.h>

#include "engine/Levels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

using namespace brenvik;

namespace
{
// NaN is fed to every conversion below. Each case expects the floor or an end of travel, never NaN
// back.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
}

TEST (LevelsTest, DecibelsAndGainMeetAtTheFloor)
{
    struct Case
    {
        float db, gain;
    };
    // At -60 dB and below, gain is exactly zero. Above that it is 10^(dB/20): -59 dB gives
    // 0.0011220, and -6.0206 dB gives 0.5.
    const Case toGain[] = { { -80.0f, 0.0f }, { -60.0f, 0.0f }, { -59.0f, 0.0011220f }, { -6.0206f, 0.5f },
                            { 0.0f, 1.0f }, { 6.0f, 1.9952623f }, { 12.0f, 3.9810717f } };
    for (const auto& c : toGain)
    {
        SCOPED_TRACE (c.db);
        EXPECT_NEAR (gainFromDb (c.db), c.gain, 1.0e-6f);
    }

    // Back to dB: silence, negatives and NaN sit on the floor, never below it.
    const Case toDb[] = { { -60.0f, 0.0f }, { -60.0f, -1.0f }, { -60.0f, notANumber }, { -60.0f, 1.0e-9f }, { -60.0f, 0.0009f },
                          { -59.0f, 0.0011220f }, { -6.0206f, 0.5f }, { 0.0f, 1.0f }, { 6.0206f, 2.0f } };
    // A gain of 0.0009 is about -60.9 dB, so it clamps to -60 just like zero and negatives do. The
    // tolerance is 1e-3 dB.
    for (const auto& c : toDb)
    {
        SCOPED_TRACE (c.gain);
        EXPECT_NEAR (dbFromGain (c.gain), c.db, 1.0e-3f);
    }
}

TEST (LevelsTest, MetersFillEvenlyInDecibelsUpToFullScale)
{
    // The fraction runs linearly in dB from -60 dB (0) to 0 dB (1). 0.0316228 is -30 dB, half way.
    // 0.5 is -6.0206 dB, so (60 - 6.0206) / 60 = 0.8996567. A gain of 4.0 (+12 dB) clamps to 1.
    const std::pair<float, float> cases[] = { { 0.0f, 0.0f }, { notANumber, 0.0f }, { 0.001f, 0.0f }, { 0.0316228f, 0.5f },
                                              { 0.5f, 0.8996567f }, { 1.0f, 1.0f }, { 4.0f, 1.0f } };
    for (auto [gain, fraction] : cases)
    {
        SCOPED_TRACE (gain);
        EXPECT_NEAR (meterFractionFromGain (gain), fraction, 1.0e-5f);
    }
}

TEST (LevelsTest, TheFaderLawPutsMinusTwelveAtMidTravel)
{
    struct Case
    {
        FaderLaw law;
        float position, db;
    };
    // The cases show the default strip law topping out at +6 dB and the effect law spanning -60 to
    // +12 dB. Both put -12 dB at mid travel.
    const FaderLaw strip, effect { silenceDb, highestLevelDb };
    const Case cases[] = {
        { strip, 0.0f, -60.0f }, { strip, -0.5f, -60.0f }, { strip, notANumber, -60.0f }, { strip, 0.5f, -12.0f },
        { strip, 64.0f / 127.0f, -11.83f }, { strip, 1.0f, 6.0f }, { strip, 2.0f, 6.0f },
        { effect, 0.0f, -60.0f }, { effect, 0.5f, -12.0f }, { effect, 1.0f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.law.topDb) + " dB top, position " + juce::String (c.position));
        EXPECT_NEAR (c.law.dbAt (c.position), c.db, 0.01f);
        // The reverse check only covers 0 to 1, because positions outside that range clamp to the
        // ends and cannot be recovered.
        if (c.position >= 0.0f && c.position <= 1.0f)
            EXPECT_NEAR (c.law.positionOf (c.db), c.position, 1.0e-3f);
    }

    // Levels beyond the ends stay at the ends.
    EXPECT_EQ (strip.positionOf (-100.0f), 0.0f);
    EXPECT_EQ (strip.positionOf (notANumber), 0.0f);
    EXPECT_EQ (strip.positionOf (20.0f), 1.0f);

    // Strictly rising, and each position comes back from its level.
    for (int i = 1; i <= 1000; ++i)
    {
        // Steps of 0.001 across the whole travel. A strict rise means each level maps to a single
        // position, so the round trip holds within 1e-5.
        const float p = (float) i / 1000.0f;
        ASSERT_GT (strip.dbAt (p), strip.dbAt (p - 0.001f)) << p;
        ASSERT_NEAR (strip.positionOf (strip.dbAt (p)), p, 1.0e-5f) << p;
    }
}

TEST (LevelsTest, ASliderOnTheFaderRangeFollowsTheLaw)
{
    for (const FaderLaw law : { FaderLaw {}, FaderLaw { silenceDb, highestLevelDb } })
    {
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
        // The slider takes the law's range, so its proportion of length must agree with
        // positionOf, and its value at a proportion must agree with dbAt.
        slider.setNormalisableRange (law.range());
        for (float db : { -60.0f, -48.0f, -30.0f, -12.0f, -6.0f, 0.0f, 6.0f })
        {
            SCOPED_TRACE (juce::String (law.topDb) + " dB top, at " + juce::String (db));
            EXPECT_NEAR (slider.valueToProportionOfLength (db), law.positionOf (db), 1.0e-4);
            const double p = law.positionOf (db);
            EXPECT_NEAR (slider.proportionOfLengthToValue (p), law.dbAt ((float) p), 0.01);
        }
    }
}
