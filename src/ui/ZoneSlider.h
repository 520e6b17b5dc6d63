// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The increment/decrement slider of a key zone: buttons that can also be
// dragged vertically, a text box on the left, step 1. Note sliders show note
// names (middle C is "C3") and read back a typed name ("F#2", "c3") or number.
class ZoneSlider : public juce::Slider
{
public:
    enum Kind
    {
        note,
        transpose
    };

    ZoneSlider (Kind, int textBoxWidth, int textBoxHeight);

    // A note name or number typed into the box; -1 when it is neither.
    static int noteFromText (const juce::String&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoneSlider)
};
} // namespace brenvik
