// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The program's 25 icons, drawn as vector paths of its own.
namespace Icon
{
    enum : int
    {
        play = 1,
        stop = 2,
        backToStart = 3,
        metronome = 4,
        panic = 5,
        save = 6,
        addInstrument = 7,
        addAudio = 8,
        rowsView = 9,
        mixingDesk = 10,
        mute = 11,
        deleteItem = 12,
        addEffect = 13,
        addBus = 14,
        previous = 15,
        next = 16,
        up = 17,
        down = 18,
        rename = 19,
        midi = 20,
        instrument = 21,
        close = 22,
        effectChain = 23,
        backingTrack = 24,
        learn = 25
    };
    inline constexpr int count = 25;
} // namespace Icon

// Draws icon `number` (1..25) into the square `area` in `colour`; strokes are
// max(0.09 x size, 1.5) wide. Unknown numbers draw nothing. An icon sheet
// draws them all through this.
void paintIcon (juce::Graphics&, int number, juce::Rectangle<float> area, juce::Colour);

// A text button that draws one of the icons: centred when it has no text,
// else at the left with the text after it. The icon takes the button's
// text colours (on/off), faded when disabled, and sinks 1 pixel while pressed.
class IconButton : public juce::TextButton
{
public:
    explicit IconButton (int iconNumber, const juce::String& text = {});

    void setIcon (int number);
    int getIcon() const noexcept { return icon; }

    // Where the icon goes for the current size and text.
    juce::Rectangle<float> iconArea() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    int icon = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace brenvik
