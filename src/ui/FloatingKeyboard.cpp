// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FloatingKeyboard.h"
#include "ui/Theme.h"

#include <limits>

namespace brenvik
{
FloatingKeyboard::FloatingKeyboard (juce::MidiKeyboardState& state)
    : keyboard (state, juce::MidiKeyboardComponent::horizontalKeyboard)
{
    // Playable keys are 24 to 108, with 24 shown leftmost. The scroll buttons are hidden, so the
    // whole range has to fit the width set at the end of the constructor.
    keyboard.setAvailableRange (lowestNote, highestNote);
    keyboard.setLowestVisibleKey (lowestNote);
    keyboard.setScrollButtonsVisible (false);
    // A click on a key must not take the keys from the page or the LIVE view.
    keyboard.setWantsKeyboardFocus (false);
    keyboard.setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (keyboard);

    close.setTooltip ("Ocultar el teclado");
    // The close button and the panel itself also refuse focus, for the same reason as the keys.
    close.setWantsKeyboardFocus (false);
    close.setMouseClickGrabsKeyboardFocus (false);
    close.onClick = [this]
    {
        // The keyboard hides itself before onClose runs, so the callback already sees it hidden.
        setVisible (false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible (close);

    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Wholly inside the parent: every side must stay on it in full.
    const auto all = std::numeric_limits<int>::max() / 4;
    // An amount far larger than any panel means all of each side must stay on the parent while
    // dragging.
    constrainer.setMinimumOnscreenAmounts (all, all, all, all);

    // The width is all the keys plus 6 pixels on each side, matching resized(), so every key is
    // visible without scrolling.
    setSize (juce::roundToInt (keyboard.getTotalKeyboardWidth()) + 12, totalHeight);
    shadow.setOwner (this);
}

FloatingKeyboard::~FloatingKeyboard() = default;

void FloatingKeyboard::resized()
{
    // A 20 x 20 close button sits 2 pixels in from the top-right corner, inside the 24-pixel title
    // strip.
    close.setBounds (getWidth() - 22, 2, 20, 20);
    // The keys sit below the title strip with 6-pixel side margins. Height minus 30 is the
    // 24-pixel title, a 2-pixel gap and 4 pixels below, so 126 gives 96 pixels of keys. jmax keeps
    // sizes from going negative.
    keyboard.setBounds (6, titleHeight + 2, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 30));
}

void FloatingKeyboard::paint (juce::Graphics& g)
{
    const auto ink = juce::Colour (currentTheme().ink);
    const auto area = getLocalBounds().toFloat();
    g.setColour (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).brighter (0.06f));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (ink.withAlpha (0.18f));
    g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, 1.0f);

    g.setColour (ink.withAlpha (0.45f));
    // The grip is two rows of four dots at the left of the title strip.
    for (auto y : { 9.5f, 14.5f })
        for (auto x : { 8.0f, 13.0f, 18.0f, 23.0f })
            g.fillEllipse (x - 1.25f, y - 1.25f, 2.5f, 2.5f);

    g.setColour (ink.withAlpha (0.8f));
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    // The title starts at x 34, after the grip, and stops 26 pixels short of the right edge to
    // stay clear of the close button. It is cut with an ellipsis when too long.
    g.drawText ("Teclado", juce::Rectangle<int> (34, 0, juce::jmax (0, getWidth() - 34 - 26), titleHeight),
                juce::Justification::centredLeft, true);
}

void FloatingKeyboard::mouseDown (const juce::MouseEvent& e)
{
    // Each press decides for itself: only a press in the title strip moves the panel. Presses on
    // the keys go to the keyboard child.
    dragging = e.y < titleHeight;
    if (dragging)
        dragger.startDraggingComponent (this, e);
}

void FloatingKeyboard::mouseMove (const juce::MouseEvent& e)
{
    // The same title-strip test as mouseDown, so the hand cursor appears exactly where a press
    // would drag.
    setMouseCursor (e.y < titleHeight ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

void FloatingKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent (this, e, &constrainer);
}

void FloatingKeyboard::mouseUp (const juce::MouseEvent&)
{
    // Cleared so nothing moves the panel again until a new press lands in the title strip.
    dragging = false;
}
} // namespace brenvik
