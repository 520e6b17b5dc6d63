// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/InternalProcessor.h"

#include <cmath>
#include <limits>

namespace brenvik
{
void LinearRamp::prepare (int lengthInSamples, float value) noexcept
{
    // A negative length is taken as 0, and with a length of 0 every later setTarget jumps straight
    // to the new value.
    length = juce::jmax (0, lengthInSamples);
    jumpTo (value);
}

void LinearRamp::jumpTo (float value) noexcept
{
    current = target = value;
    remaining = 0;
    step = 0.0f;
}

void LinearRamp::setTarget (float newTarget) noexcept
{
    // An unchanged target returns early, so a caller that sets the target every block does not
    // restart a ramp already under way.
    if (std::abs (newTarget - target) <= std::numeric_limits<float>::epsilon())
        return;

    if (length <= 0)
    {
        jumpTo (newTarget);
        return;
    }

    target = newTarget;
    remaining = length;
    step = (target - current) / (float) length;
}

float LinearRamp::advance (int numSamples) noexcept
{
    if (remaining > 0 && numSamples > 0)
    {
        if (numSamples >= remaining)
        {
            // The last stretch lands exactly on the target instead of adding the step, so float
            // rounding never leaves the ramp short of it or past it.
            current = target;
            remaining = 0;
        }
        else
        {
            current += step * (float) numSamples;
            remaining -= numSamples;
        }
    }
    return current;
}

InternalProcessor::InternalProcessor (const BusesProperties& buses)
    : juce::AudioProcessor (buses)
{
}
} // namespace brenvik
