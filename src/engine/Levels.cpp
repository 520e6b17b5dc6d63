// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Levels.h"

#include <cmath>

namespace brenvik
{
float gainFromDb (float db) noexcept
{
    return db <= silenceDb ? 0.0f : std::pow (10.0f, db / 20.0f);
}

float dbFromGain (float gain) noexcept
{
    // Written so that NaN fails the test and lands on the floor.
    if (! (gain > 0.0f))
        return silenceDb;
    return juce::jmax (silenceDb, 20.0f * std::log10 (gain));
}

float meterFractionFromGain (float gain) noexcept
{
    return juce::jlimit (0.0f, 1.0f, (dbFromGain (gain) - silenceDb) / -silenceDb);
}

double FaderLaw::skew() const noexcept
{
    // The exponent that puts faderMidDb at mid travel: position^(1/skew) is
    // the fraction of the dB span, as in the framework's skewed ranges.
    const double span = (double) topDb - (double) bottomDb;
    const double midFraction = ((double) faderMidDb - (double) bottomDb) / span;
    if (! (midFraction > 0.0 && midFraction < 1.0))
        return 1.0;
    return std::log (0.5) / std::log (midFraction);
}

float FaderLaw::dbAt (float position) const noexcept
{
    if (! (position > 0.0f))
        return bottomDb;
    const double p = juce::jmin (1.0, (double) position);
    return (float) (((double) topDb - (double) bottomDb) * std::pow (p, 1.0 / skew()) + (double) bottomDb);
}

float FaderLaw::positionOf (float db) const noexcept
{
    if (! (db > bottomDb))
        return 0.0f;
    const double fraction = juce::jmin (1.0, ((double) db - (double) bottomDb) / ((double) topDb - (double) bottomDb));
    return (float) std::pow (fraction, skew());
}

juce::NormalisableRange<double> FaderLaw::range (double interval) const
{
    return { (double) bottomDb, (double) topDb, interval, skew() };
}
} // namespace brenvik
