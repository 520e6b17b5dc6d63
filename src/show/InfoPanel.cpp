// SPDX-License-Identifier: GPL-3.0-or-later
#include "show/InfoPanel.h"
#include "ui/BrenvikLogo.h"
#include "ui/FontResolver.h"
#include "ui/Theme.h"

namespace brenvik
{
namespace
{
// Every text on the card goes through this helper, so size and weight are the only things that
// vary between lines.
juce::Font cardFont (float height, int style = juce::Font::plain)
{
    // Typewriter look of the card; falls back to the monospaced face.
    return resolvedFont ("Courier New", height, style);
}
} // namespace

InfoPanel::InfoPanel()
    : logo (decodeLogo())
{
    // The panel wants focus so that Esc reaches keyPressed. It stays hidden until showPanel is
    // called.
    setWantsKeyboardFocus (true);
    setVisible (false);
}

juce::Image InfoPanel::decodeLogo()
{
    // Decodes the embedded PNG bytes. If decoding fails the image is invalid, and paint then draws
    // only the dark square without the logo.
    return juce::ImageFileFormat::loadFrom (logo::png, logo::pngSize);
}

juce::String InfoPanel::titleText()
{
    // BRENVIK_VERSION comes from the build, not from this file.
    return "BRENVIK v" + juce::String (BRENVIK_VERSION);
}

const juce::String& InfoPanel::guideText()
{
    // A function-local static, built and joined with "\n" on the first call only. Every paint
    // reuses it, and the returned reference stays valid for the program's life.
    static const juce::String text = juce::StringArray {
        "RACK:",
        " - Filas: una tira por instrumento, entrada o backing track. FX: efectos.",
        " - Mesa: consola. M silencia, S deja solo esa tira, Activa la decide la parte.",
        " - Mezcla del Set Up: volumenes de sus tiras y master; FX lleva al Fx Mixer.",
        "",
        "SETLIST:",
        " - Set Ups y partes: cada parte guarda que tiras suenan y sus niveles.",
        " - Pedal o CC por MIDI para parte o Set Up siguiente/anterior.",
        " - LIVE: vista de escenario con el Set Up y la parte en grande.",
        "",
        "NODOS Y FX MIXER:",
        " - Nodos: grafo del Set Up en curso. Cables a 90 grados o curvos.",
        " - Fx Mixer: cadenas de efectos en serie o paralelas, colores por tipo.",
        "",
        "CONTROLES:",
        " - MIDI Learn: toca un control y mueve un CC. Clic derecho: quitar.",
        " - Panico: apaga todas las notas. Colas: deja sonar al cambiar de parte.",
        "",
        "QUORVANE // MUSICA EN VIVO SIN CORTES" }.joinIntoString ("\n");
    return text;
}

void InfoPanel::showPanel()
{
    setVisible (true);
    // Raises the panel above its siblings, then takes the focus so Esc lands here and not on the
    // page underneath.
    toFront (true);
    grabKeyboardFocus();
}

void InfoPanel::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const juce::Colour ink (t.ink), highlight (t.highlight);
    const auto paper = t.schemeColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground);

    const auto bounds = getLocalBounds().toFloat();
    // The card is centred in the component. For example, a panel 1060 wide gives cardX = 100 +
    // (1060 - 860) / 2 relative to bounds.getX(), that is 100.
    const auto cardX = bounds.getX() + (bounds.getWidth() - cardWidth) / 2.0f;
    const auto cardY = bounds.getY() + (bounds.getHeight() - cardHeight) / 2.0f;
    const juce::Rectangle<float> card (cardX, cardY, cardWidth, cardHeight);

    // Dims the whole window under the card, including the parts outside it.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    {
        juce::Graphics::ScopedSaveState state (g);
        // Shadow, paper and frame share one small rotation about a point inside the card, so they
        // tilt together. The saved state keeps the transform from reaching the drawing that
        // follows.
        g.addTransform (juce::AffineTransform::rotation (-0.006981317f, cardX + 430.0f, cardY + 250.0f));
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        // The shadow is the card shifted 6 right and 7 down, drawn before the paper so only its
        // offset edges show.
        g.fillRect (card.translated (6.0f, 7.0f));
        g.setColour (paper);
        g.fillRect (card);
        g.setColour (ink.withAlpha (0.15f));
        g.drawRect (card, 1.0f);
    }

    {
        juce::Graphics::ScopedSaveState state (g);
        // The tape gets its own, larger rotation about a point on the card's top edge. It starts
        // 12 above the card and is 26 tall, so it straddles the edge.
        g.addTransform (juce::AffineTransform::rotation (-0.034906585f, cardX + 430.0f, cardY + 1.0f));
        const juce::Rectangle<float> tape (cardX + 340.0f, cardY - 12.0f, 180.0f, 26.0f);
        g.setColour (juce::Colour (0xff7a7a7a).withAlpha (0.92f));
        g.fillRect (tape);
        g.setColour (juce::Colours::white);
        g.setFont (cardFont (15.0f, juce::Font::bold));
        g.drawText ("GUIA RAPIDA", tape, juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (0xff1d1d1f));
    // An 80-pixel dark rounded square holds the logo, which is drawn 4 pixels inside it as a 72 by
    // 72 image.
    g.fillRoundedRectangle ({ cardX + 18.0f, cardY + 18.0f, 80.0f, 80.0f }, 5.0f);
    if (logo.isValid())
        g.drawImage (logo, { cardX + 22.0f, cardY + 22.0f, 72.0f, 72.0f }, juce::RectanglePlacement::centred);

    g.setFont (cardFont (28.0f, juce::Font::bold));
    g.setColour (highlight.withAlpha (0.75f));
    // The title is drawn twice: first in the highlight colour at 75% alpha, shifted 2 right and
    // 1.2 down, then in ink on top, giving an offset shadow.
    g.drawText (titleText(), juce::Rectangle<float> (cardX + 116.0f, cardY + 29.2f, 726.0f, 34.0f), juce::Justification::centredLeft, false);
    g.setColour (ink);
    g.drawText (titleText(), juce::Rectangle<float> (cardX + 114.0f, cardY + 28.0f, 726.0f, 34.0f), juce::Justification::centredLeft, false);

    g.setFont (cardFont (13.5f, juce::Font::bold));
    g.setColour (ink.withAlpha (0.6f));
    g.drawText ("HOST VST3 PARA DIRECTO", juce::Rectangle<float> (cardX + 114.0f, cardY + 64.0f, 726.0f, 18.0f),
                juce::Justification::centredLeft, false);

    g.setFont (cardFont (15.0f));
    g.setColour (ink);
    // Allows up to 30 lines, and a minimum horizontal scale of 1.0 keeps the guide from being
    // squashed sideways to fit.
    g.drawFittedText (guideText(), juce::Rectangle<float> (cardX + 28.0f, cardY + 126.0f, 804.0f, 346.0f).toNearestInt(),
                      juce::Justification::topLeft, 30, 1.0f);

    g.setFont (cardFont (12.0f));
    g.setColour (ink.withAlpha (0.45f));
    // The box is inset 14 and 8 from the card's left and top, and its size 832 by 484 leaves the
    // same margins at the right and bottom of the 860 by 500 card, so the hint sits 14 and 8 from
    // the corner.
    g.drawText ("clic o Esc para cerrar", juce::Rectangle<float> (cardX + 14.0f, cardY + 8.0f, 832.0f, 484.0f),
                juce::Justification::bottomRight, false);
}

void InfoPanel::mouseUp (const juce::MouseEvent&)
{
    // Any release of the mouse on the panel hides it, on or off the card.
    setVisible (false);
}

bool InfoPanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        setVisible (false);
        return true;
    }
    // Other keys return false so they travel on to the parent components.
    return false;
}
} // namespace brenvik
