// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PlaceholderPage.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace brenvik
{
PlaceholderPage::PlaceholderPage (const juce::String& name)
    : pageName (name)
{
    setName (name);
}

juce::String PlaceholderPage::getMessage() const
{
    return "La pagina " + pageName + " todavia no esta disponible.";
}

void PlaceholderPage::paint (juce::Graphics& g)
{
    paintAppBackground (g, *this);

    // The card is at most 560 x 140 and leaves at least 20 pixels on every side. A page 40 pixels
    // or less in either direction gives an empty card, and nothing more is drawn.
    const auto card = getLocalBounds().withSizeKeepingCentre (juce::jmin (560, getWidth() - 40), juce::jmin (140, getHeight() - 40));
    if (card.isEmpty())
        return;
    paintCard (g, card.toFloat(), 16.0f);

    auto inner = card.reduced (24, 18);
    // The top 24 pixels hold the upper-case page name. The message fills the rest in up to two
    // lines.
    paintCaption (g, pageName.toUpperCase(), inner.removeFromTop (24), juce::Justification::centredLeft);
    g.setColour (juce::Colour (currentTheme().ink));
    g.setFont (juce::Font (18.0f));
    g.drawFittedText (getMessage(), inner, juce::Justification::centredLeft, 2);
}
} // namespace brenvik
