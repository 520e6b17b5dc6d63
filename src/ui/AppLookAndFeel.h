// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The program's look-and-feel, alive for the whole process. Themes are
// applied to it by the main component.
class AppLookAndFeel : public juce::LookAndFeel_V4
{
public:
    AppLookAndFeel();
};
} // namespace brenvik
