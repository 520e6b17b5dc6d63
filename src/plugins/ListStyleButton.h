// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The small icon button every plug-in list carries: on while the program-wide
// list style is detailed; a click toggles that style for all lists at once.
// The owner keeps the button's state in step with the style (it listens to
// the setting anyway for its row heights).
class ListStyleButton : public juce::TextButton
{
public:
    ListStyleButton();

    static constexpr const char* tooltipText =
        "Lista detallada (encendido) o compacta, la de siempre, que usa menos recursos";

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListStyleButton)
};
} // namespace brenvik
