// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// A button that can also be dragged: once the mouse has moved more than 6
// pixels with the button held, it starts one drag of its description in the
// nearest drag container and remembers it, so that its owner can ignore the
// click that ends the drag. A new press forgets it. Message thread only.
class EffectButton : public juce::TextButton
{
public:
    EffectButton (const juce::String& text, const juce::String& dragDescription);

    const juce::String& getDragDescription() const noexcept { return description; }
    // True when the current or last press became a drag.
    bool wasDragged() const noexcept { return dragged; }

    static constexpr int dragThreshold = 6;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    juce::String description;
    bool dragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectButton)
};
} // namespace brenvik
