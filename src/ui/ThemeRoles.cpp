// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThemeRoles.h"
#include "ui/Theme.h"

namespace brenvik
{
// Storing the role before applying it lets a later applyThemeRecursively pass resolve the same
// role again against whichever theme is current then.
void setThemeRole (juce::Component& component, const juce::String& role)
{
    component.getProperties().set (themeRoleProperty, role);
    applyThemeRole (component);
}

// The role is read back from the component's properties on every call, so calling this again after
// a theme change picks up the new theme's colours. A role only sets the colour ids named in its
// own branch.
void applyThemeRole (juce::Component& c)
{
    const auto role = c.getProperties()[themeRoleProperty].toString();
    const auto& t = currentTheme();
    const juce::Colour ink (t.ink);

    if (role == "accentOn")
        c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (t.accent));
    else if (role == "dangerOn")
        c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (t.danger));
    else if (role == "soloOn")
    {
        // The same amber in every theme, so solo reads the same on any stage.
        c.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffe0a800));
        c.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    }
    else if (role == "accentFill")
    {
        c.setColour (juce::TextButton::buttonColourId, juce::Colour (t.accent));
        c.setColour (juce::TextButton::textColourOffId, juce::Colour (t.onAccent));
    }
    else if (role == "dangerFill")
    {
        c.setColour (juce::TextButton::buttonColourId, juce::Colour (t.danger));
        c.setColour (juce::TextButton::textColourOffId, juce::Colour (t.onAccent));
    }
    else if (role == "warningText")
        c.setColour (juce::Label::textColourId, juce::Colour (t.warning));
    else if (role == "warningChoice")
        c.setColour (juce::ComboBox::textColourId, juce::Colour (t.warning));
    else if (role == "mutedText")
        c.setColour (juce::TextButton::textColourOffId, ink.withAlpha (0.45f));
    else if (role == "highlightText")
        c.setColour (juce::TextButton::textColourOffId, juce::Colour (t.highlight));
    else if (role == "faderTrack")
        c.setColour (juce::Slider::trackColourId, ink.withAlpha (0.25f));
    else if (role.startsWith ("ink:"))
    {
        // Lenient: text that is not a number counts as 0.
        const auto alpha = juce::jlimit (0.0f, 1.0f, role.fromFirstOccurrenceOf (":", false, false).getFloatValue());
        // For example, "ink:0.7" gives the ink at alpha 0.7, "ink:2" is clamped to full ink, and
        // "ink:x" parses as 0 and leaves the label text fully transparent.
        c.setColour (juce::Label::textColourId, ink.withAlpha (alpha));
    }
    else if (role == "slot")
    {
        c.setColour (juce::TextButton::buttonColourId, juce::Colour (t.slot));
        c.setColour (juce::TextButton::textColourOffId, ink);
    }
    else if (role == "slotMuted")
    {
        c.setColour (juce::TextButton::buttonColourId, juce::Colour (t.slot));
        c.setColour (juce::TextButton::textColourOffId, ink.withAlpha (0.45f));
    }

    // The repaint runs for every component, with or without a role, so a theme pass also redraws
    // components that paint straight from the current theme.
    c.repaint();
}

void applyThemeRecursively (juce::Component& c)
{
    // The component's own role comes first, then each child depth-first, so every component of the
    // subtree is resolved and repainted.
    applyThemeRole (c);

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
    {
        // New text then follows the look-and-feel; text already there is recoloured.
        editor->removeColour (juce::TextEditor::textColourId);
        // With its own colour removed, findColour returns the look-and-feel's value. The false
        // keeps this call from setting the editor's colour for new text again, so new text goes on
        // following the look-and-feel.
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);
    }

    for (auto* child : c.getChildren())
        applyThemeRecursively (*child);
}
} // namespace brenvik
