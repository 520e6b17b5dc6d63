// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CollapsiblePanel.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace brenvik
{
// Implements the folding panel, with the side clamped to 0..2. setOpen is the only place the state
// changes: it hides or shows the content, swaps the button symbol, lays out, repaints, and then
// tells the owner. Both the header button and a plain click on a folded panel go through it. A
// folded left or right panel turns its whole header into the button, and its title is drawn
// rotated down the strip.
CollapsiblePanel::CollapsiblePanel (const juce::String& t, juce::Component& c, int s, int width)
    : title (t), content (c), side (juce::jlimit (0, 2, s)), openSize (width)
{
    toggle.setTooltip ("Plegar o desplegar el panel");
    toggle.onClick = [this] { setOpen (! open); };
    addAndMakeVisible (toggle);
    addAndMakeVisible (content);
    updateButton();
}

void CollapsiblePanel::setOpen (bool shouldBeOpen)
{
    // Returns early when nothing changes, so onToggle fires only on a real fold or unfold.
    if (open == shouldBeOpen)
        return;
    open = shouldBeOpen;
    content.setVisible (open);
    updateButton();
    resized();
    repaint();
    if (onToggle)
        onToggle();
}

void CollapsiblePanel::updateButton()
{
    juce::juce_wchar symbol;
    // Bottom panels swap between one pair of symbols. Side panels use the first symbol when folded
    // on the left or open on the right, and the second otherwise.
    if (side == bottom)
        symbol = open ? 0x25bc : 0x25b2;
    else
        symbol = ((! open && side == left) || (open && side == right)) ? 0x25b6 : 0x25c0;
    toggle.setButtonText (juce::String::charToString (symbol));
}

void CollapsiblePanel::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerSize);
    // A folded side panel uses its whole 30 px header as the button; in every other case the
    // button is a 24 px square at the header's right.
    if (! open && side != bottom)
        toggle.setBounds (header);
    else
        toggle.setBounds (header.removeFromRight (headerSize).withSizeKeepingCentre (24, 24));
    content.setBounds (area);
}

void CollapsiblePanel::paint (juce::Graphics& g)
{
    paintIsland (g, getLocalBounds().toFloat(), 12.0f, juce::Colours::transparentBlack);

    g.setColour (juce::Colour (currentTheme().ink));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    if (! open && side != bottom)
    {
        // Read from top to bottom in the folded strip under the header.
        const auto strip = getLocalBounds().withTrimmedTop (headerSize).toFloat();
        juce::Graphics::ScopedSaveState save (g);
        // Rotates a quarter turn about the strip's centre. The text box swaps the strip's width
        // and height, so after rotation it covers the strip exactly.
        g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi, strip.getCentreX(), strip.getCentreY()));
        const auto text = juce::Rectangle<float> (strip.getHeight(), strip.getWidth()).withCentre (strip.getCentre());
        g.drawText (title, text, juce::Justification::centred, true);
    }
    else
    {
        // The title starts 10 px in and stops before the button square, and the width is clamped
        // so a narrow panel never gets a negative width.
        g.drawText (title, juce::Rectangle<int> (10, 0, juce::jmax (0, getWidth() - 10 - headerSize), headerSize),
                    juce::Justification::centredLeft, true);
    }
}

void CollapsiblePanel::mouseUp (const juce::MouseEvent& e)
{
    // Only a click, not a drag, opens a folded panel; mouse-ups on an open panel do nothing here.
    if (! open && ! e.mouseWasDraggedSinceMouseDown())
        setOpen (true);
}
} // namespace brenvik
