// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ColourChooserGrid.h"
#include "ui/Theme.h"

namespace brenvik
{
// A popup grid of sixteen fixed swatches, two rows of eight, plus a row for the default colour. A
// click reports the colour through onChosen and then dismisses any CallOutBox that holds the grid.
// The default row reports 0. The swatch table is built once on first use and returned by
// reference.
const std::array<juce::uint32, 16>& ColourChooserGrid::swatches()
{
    static const std::array<juce::uint32, 16> colours {
        0xff4a90d9, 0xff4fc3f7, 0xff26a69a, 0xff5cb85c, 0xff9ccc65, 0xffd4e157, 0xffffca28, 0xffffa726,
        0xffd98c4a, 0xffef5350, 0xffec407a, 0xffab47bc, 0xff8e5bd0, 0xff5c6bc0, 0xff8d6e63, 0xff90a4ae
    };
    return colours;
}

ColourChooserGrid::ColourChooserGrid (std::function<void (juce::uint32)> chosen, juce::uint32 currentColour)
    : onChosen (std::move (chosen)), current (currentColour)
{
    setSize (gridWidth, gridHeight);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Rectangle<int> ColourChooserGrid::swatchBounds (int index)
{
    // Each 24 px swatch sits 3 px inside a 30 px cell that starts at 8. Index 9 (column 1, row 1)
    // lands at 41,41.
    return { 30 * (index % 8) + 11, 30 * (index / 8) + 11, 24, 24 };
}

std::optional<juce::uint32> ColourChooserGrid::colourAt (juce::Point<int> p) const
{
    for (int i = 0; i < (int) swatches().size(); ++i)
        if (juce::Rectangle<int> (30 * (i % 8) + 8, 30 * (i / 8) + 8, 30, 30).contains (p))
            return swatches()[(size_t) i];
    if (defaultRowBounds().contains (p))
        return 0u;
    return std::nullopt;
}

void ColourChooserGrid::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    for (int i = 0; i < (int) swatches().size(); ++i)
    {
        const auto area = swatchBounds (i).toFloat();
        g.setColour (juce::Colour (swatches()[(size_t) i]));
        g.fillRoundedRectangle (area, 4.0f);
        // A ring is drawn only when the current colour exactly equals a swatch; 0 or any other
        // value rings none.
        if (swatches()[(size_t) i] == current)
        {
            // The strip's own colour, ringed so the musician sees what is chosen.
            g.setColour (juce::Colour (t.ink));
            g.drawRoundedRectangle (area.expanded (2.5f), 6.0f, 1.5f);
        }
    }

    const auto row = defaultRowBounds().toFloat();
    g.setColour (juce::Colour (t.ink).withAlpha (0.8f));
    g.drawRoundedRectangle (row.reduced (0.5f), 4.0f, 1.0f);
    g.setFont (juce::Font (13.0f));
    g.drawText ("Color por defecto", defaultRowBounds(), juce::Justification::centred, true);
}

void ColourChooserGrid::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends over a swatch chooses nothing.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    const auto colour = colourAt (e.getPosition());
    if (! colour.has_value())
        return;

    // The SafePointer lets the code check whether the grid still exists after onChosen, since the
    // callback can delete it. The box is then dismissed only while the grid is alive.
    juce::Component::SafePointer<ColourChooserGrid> self (this);
    if (onChosen)
        onChosen (*colour);
    if (self != nullptr)
        if (auto* box = self->findParentComponentOfClass<juce::CallOutBox>())
            box->dismiss();
}
} // namespace brenvik
