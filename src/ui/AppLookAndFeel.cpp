// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AppLookAndFeel.h"

namespace brenvik
{
AppLookAndFeel::AppLookAndFeel()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
}
} // namespace brenvik
