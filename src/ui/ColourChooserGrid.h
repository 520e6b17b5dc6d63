// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>

namespace brenvik
{
// Sixteen colour swatches and a "Color por defecto" row, for a call-out box.
// A click on a swatch gives its colour, on the default row 0; then the
// call-out around the grid closes. Message thread only.
class ColourChooserGrid : public juce::Component
{
public:
    static constexpr int gridWidth = 256;
    static constexpr int gridHeight = 106;
    static const std::array<juce::uint32, 16>& swatches();

    explicit ColourChooserGrid (std::function<void (juce::uint32)> onChosen, juce::uint32 current = 0);

    // The swatch cell (30 x 30, from 8 pixels in) or the default row: the
    // colour a click there gives, or nothing.
    std::optional<juce::uint32> colourAt (juce::Point<int>) const;
    static juce::Rectangle<int> swatchBounds (int index);
    static juce::Rectangle<int> defaultRowBounds() { return { 8, 72, 240, 26 }; }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    std::function<void (juce::uint32)> onChosen;
    juce::uint32 current = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourChooserGrid)
};
} // namespace brenvik
