// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/IconButton.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brenvik
{
// The on-screen keyboard that floats over the Rack page: notes 24 to 108 on
// the rack's keyboard state, which hands them to the graph the way a MIDI
// device's notes go, so zones, held-note tracking and panic treat them
// alike. Dragged by its title strip, never out of its parent. It never takes
// the keyboard focus, so the computer keys stay with the page (and LIVE).
// Message thread only; the keyboard state is thread-safe on its own.
class FloatingKeyboard : public juce::Component
{
public:
    static constexpr int lowestNote = 24;
    static constexpr int highestNote = 108;
    static constexpr int totalHeight = 126;
    static constexpr int titleHeight = 24;

    explicit FloatingKeyboard (juce::MidiKeyboardState&);
    ~FloatingKeyboard() override;

    // Called after the close button hid the keyboard.
    std::function<void()> onClose;

    juce::MidiKeyboardComponent& getKeyboard() noexcept { return keyboard; }
    IconButton& getCloseButton() noexcept { return close; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::MidiKeyboardComponent keyboard;
    IconButton close { Icon::close };
    juce::DropShadower shadow { juce::DropShadow (juce::Colours::black.withAlpha (0.45f), 16, { 0, 4 }) };
    juce::ComponentBoundsConstrainer constrainer;
    juce::ComponentDragger dragger;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingKeyboard)
};
} // namespace brenvik
