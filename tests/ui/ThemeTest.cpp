// SPDX-License-Identifier: GPL-3.0-or-later
// The theme table, theme selection and settings, zoom steps, theme roles,
// fonts and the shared painting helpers.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "app/SettingsStore.h"
#include "ui/FontResolver.h"
#include "ui/PaintHelpers.h"
#include "ui/ThemeApply.h"
#include "ui/ThemeRoles.h"
#include "show/IslandTabs.h"

#include <cmath>
#include <functional>

using namespace brenvik;

namespace
{
// Pins the theme system down from its data to its pixels. It covers the five-entry theme table and
// its colours, flags and radii, selection by id with a fallback to the first theme, and storage of
// theme and zoom in a settings file. It also covers zoom snapping, named colour roles set on
// components, font resolution, and the background, island and tag painters. Most tests install a
// look and feel through ScopedAppLookAndFeel and call selectTheme, which changes what currentTheme
// returns, so expected colours are read from currentTheme after each selection. themeById goes
// through themeIndexForId, so an unknown id yields the first theme instead of an error.
const Theme& themeById (const juce::String& id)
{
    return themeTable()[(size_t) themeIndexForId (id)];
}

juce::Image paintToImage (int w, int h, std::function<void (juce::Graphics&)> painter)
{
    // The last argument clears the image, so anything a painter leaves untouched stays
    // transparent; the tag checks rely on this.
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    painter (g);
    return image;
}

struct TempSettings
{
    juce::TemporaryFile temp { ".settings" };
    // Each call opens the same temporary file again, so a second PropertiesFile reads what the
    // first one saved when it was destroyed.
    std::unique_ptr<juce::PropertiesFile> open() { return openSettings (temp.getFile()); }
};
} // namespace

//==============================================================================
TEST (ThemeTable, FiveThemesInSelectorOrder)
{
    const auto& table = themeTable();
    // Table order is selector order: selector ids elsewhere are index plus one.
    ASSERT_EQ (table.size(), 5u);

    const char* expected[][3] = {
        { "linear", "Linear medianoche", "Segoe UI Variable Text" },
        { "linear-claro", "Linear claro", "Segoe UI Variable Text" },
        { "vanguard-aurora", "Vanguard aurora", "Segoe UI Variable Display" },
        { "galeria-claro", "Galeria claro", "Segoe UI Variable Display" },
        { "galeria-oscuro", "Galeria oscuro", "Segoe UI Variable Display" },
    };
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].id, expected[i][0]);
        EXPECT_EQ (table[i].displayName, expected[i][1]);
        EXPECT_EQ (table[i].fontName, expected[i][2]);
    }
}

TEST (ThemeTable, ColourSpotChecks)
{
    using UI = juce::LookAndFeel_V4::ColourScheme;
    struct Case
    {
        const char* theme;
        const char* field;
        std::function<juce::uint32 (const Theme&)> get;
        juce::uint32 expected;
    };
    // Builds a getter for one ColourScheme entry, so scheme colours and plain Theme fields share
    // one case table.
    auto scheme = [] (UI::UIColour c) { return [c] (const Theme& t) { return t.scheme.getUIColour (c).getARGB(); }; };

    const Case cases[] = {
        { "linear", "windowBackground", scheme (UI::windowBackground), 0xff08090a },
        { "linear", "accent", [] (const Theme& t) { return t.accent; }, 0xffe4f222 },
        { "linear", "glass (flat themes clear it)", [] (const Theme& t) { return t.glass; }, 0x00000000 },
        { "linear-claro", "highlightedFill", scheme (UI::highlightedFill), 0xffc8da12 },
        { "linear-claro", "meterMid", [] (const Theme& t) { return t.meterMid; }, 0xffd49a00 },
        { "linear-claro", "sheen", [] (const Theme& t) { return t.sheen; }, 0x99ffffff },
        { "vanguard-aurora", "menuBackground", scheme (UI::menuBackground), 0xf20e0c14 },
        { "vanguard-aurora", "outline", scheme (UI::outline), 0x1fffffff },
        { "vanguard-aurora", "aurora2", [] (const Theme& t) { return t.aurora2; }, 0xff9c3a86 },
        { "vanguard-aurora", "glass", [] (const Theme& t) { return t.glass; }, 0x08ffffff },
        { "vanguard-aurora", "panel", [] (const Theme& t) { return t.panel; }, 0xe60c0b12 },
        { "vanguard-aurora", "raisedFill (default)", [] (const Theme& t) { return t.raisedFill; }, 0xff161718 },
        { "galeria-claro", "highlight", [] (const Theme& t) { return t.highlight; }, 0xff0071e3 },
        { "galeria-claro", "editorBorder", [] (const Theme& t) { return t.editorBorder; }, 0xffd2d2d7 },
        { "galeria-claro", "meterLow", [] (const Theme& t) { return t.meterLow; }, 0xff34c759 },
        { "galeria-oscuro", "highlightedText", scheme (UI::highlightedText), 0xff04101e },
        { "galeria-oscuro", "well", [] (const Theme& t) { return t.well; }, 0xff0e0e0f },
        { "galeria-oscuro", "controlFill", [] (const Theme& t) { return t.controlFill; }, 0x0fffffff },
        { "galeria-oscuro", "knobTrack", [] (const Theme& t) { return t.knobTrack; }, 0xff3a3a3c },
    };

    for (auto& c : cases)
        EXPECT_EQ (c.get (themeById (c.theme)), c.expected) << c.theme << " " << c.field;
}

TEST (ThemeTable, FlagsAndGeometry)
{
    // vanguard-aurora is the only non-flat theme and the only one with glow and aurora strengths
    // below 1; only the two galeria themes use accent tabs and the larger 10/16 radii.
    struct Case { const char* theme; bool light, flat, accentTabs; float corner, panel, glow, aurora; };
    const Case cases[] = {
        { "linear", false, true, false, 6, 12, 1, 1 },
        { "linear-claro", true, true, false, 6, 12, 1, 1 },
        { "vanguard-aurora", false, false, false, 6, 12, 0.45f, 0.6f },
        { "galeria-claro", true, true, true, 10, 16, 1, 1 },
        { "galeria-oscuro", false, true, true, 10, 16, 1, 1 },
    };
    for (auto& c : cases)
    {
        const auto& t = themeById (c.theme);
        EXPECT_EQ (t.id, c.theme);
        EXPECT_EQ (t.light, c.light) << c.theme;
        EXPECT_EQ (t.flat, c.flat) << c.theme;
        EXPECT_EQ (t.accentTabs, c.accentTabs) << c.theme;
        EXPECT_FLOAT_EQ (t.cornerRadius, c.corner) << c.theme;
        EXPECT_FLOAT_EQ (t.panelRadius, c.panel) << c.theme;
        EXPECT_FLOAT_EQ (t.glowStrength, c.glow) << c.theme;
        EXPECT_FLOAT_EQ (t.auroraStrength, c.aurora) << c.theme;
    }
}

TEST (ThemeTable, ARecordBuiltWithoutTheTableHasTheDefaults)
{
    // Fields a table entry does not set keep these values; the scheme is compared with JUCE's dark
    // scheme on windowBackground only.
    const Theme t;
    EXPECT_EQ (t.accent, 0xff2e7d32u);
    EXPECT_EQ (t.knobTrack, 0x80000000u);
    EXPECT_EQ (t.panel, 0xff0c0c0eu);
    EXPECT_EQ (t.editorBorder, 0x14ffffffu);
    EXPECT_FALSE (t.flat);
    EXPECT_FLOAT_EQ (t.panelRadius, 12.0f);
    EXPECT_EQ (t.scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
               juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
}

TEST (ThemeSelection, UnknownIdSelectsTheFirstTheme)
{
    test::ScopedAppLookAndFeel laf;

    // selectTheme returns the index it ended on: 4 for galeria-oscuro, and 0 for an unknown id.
    EXPECT_EQ (laf.lookAndFeel.selectTheme ("galeria-oscuro"), 4);
    EXPECT_EQ (currentTheme().id, "galeria-oscuro");
    EXPECT_EQ (laf.lookAndFeel.selectTheme ("no-existe"), 0);
    EXPECT_EQ (currentTheme().id, "linear");
    EXPECT_EQ (themeIndexForId ("Linear"), 0); // ids are compared exactly
    EXPECT_EQ (themeIndexForId ("vanguard-aurora"), 2);
}

TEST (ThemeSelection, TheLookAndFeelTakesTheThemesColourIds)
{
    test::ScopedAppLookAndFeel laf;
    auto& lf = laf.lookAndFeel;

    // In linear, popup highlight, focused outline and editor background come straight from
    // raisedFill, strong and editorFill.
    lf.selectTheme ("linear");
    auto t = &currentTheme();
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff08090au);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), t->raisedFill);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), t->strong);
    EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId).getARGB(), t->editorFill);

    // In vanguard-aurora the highlight and focus outline are instead derived from the accent at
    // alpha 0.18 and 0.65.
    lf.selectTheme ("vanguard-aurora");
    t = &currentTheme();
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff07060bu);
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (t->accent).withAlpha (0.18f));
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (t->accent).withAlpha (0.65f));
    // The table gives this theme's menuBackground alpha 0xf2, yet the menu colour must come back
    // fully opaque.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId).getAlpha(), 255); // the menu colour at alpha 1
    EXPECT_EQ (lf.findColour (juce::Slider::rotarySliderFillColourId).getARGB(), t->knobFill);
}

TEST (ThemeSettings, StoredThemeFallsBackToTheFirstAndRoundTrips)
{
    TempSettings temp;
    {
        auto settings = temp.open();
        // With no key stored, and again with an unknown id stored, the read falls back to "linear"
        // while the raw value stays as written.
        EXPECT_EQ (readStoredThemeId (*settings), "linear");
        settings->setValue (SettingsKeys::theme, "rosa-chicle");
        EXPECT_EQ (readStoredThemeId (*settings), "linear");
        storeThemeId (*settings, "galeria-claro");
        storeZoom (*settings, 1.25f);
    }
    // Reopening from disk proves that storeThemeId and storeZoom persisted. The raw stored value
    // and the value read back agree once the id is valid.
    auto reopened = temp.open();
    EXPECT_EQ (reopened->getValue (SettingsKeys::theme), "galeria-claro");
    EXPECT_EQ (readStoredThemeId (*reopened), "galeria-claro");
    EXPECT_FLOAT_EQ (readStoredZoom (*reopened), 1.25f);
}

//==============================================================================
TEST (Zoom, RequestsSnapToTheNearestStep)
{
    // Each request snaps to the nearest step, and values out of range clamp to the ends. 0.86 is
    // 0.04 from 0.9, 1.17 is 0.07 from 1.1 against 0.08 from 1.25, and 1.4 is 0.1 from 1.5 against
    // 0.15 from 1.25. A negative request gives 0.75 and NaN gives 1.0.
    const std::pair<float, float> cases[] = {
        { 1.2f, 1.25f }, { 0.8f, 0.75f }, { 0.5f, 0.75f }, { 3.0f, 1.5f }, { 1.0f, 1.0f },
        { 0.86f, 0.9f }, { 1.04f, 1.0f }, { 1.17f, 1.1f }, { 1.4f, 1.5f }, { -2.0f, 0.75f },
        { std::nanf (""), 1.0f },
    };
    for (auto [requested, expected] : cases)
        EXPECT_FLOAT_EQ (snapZoom (requested), expected) << requested;

    EXPECT_EQ (zoomSteps(), (std::vector<float> { 0.75f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f }));
    // 1.2 snaps to 1.25, which sits at index 4 of the step list.
    EXPECT_EQ (zoomStepIndex (1.2f), 4);
}

TEST (Zoom, StoredValuesAreSnappedWhenRead)
{
    // Stored strings are parsed and then snapped exactly like requests; nullptr means no key at
    // all, which reads as 1.0.
    const std::pair<const char*, float> cases[] = {
        { "1.2", 1.25f }, { "0.8", 0.75f }, { "0.5", 0.75f }, { "3.0", 1.5f }, { "1.1", 1.1f }, { nullptr, 1.0f },
    };
    for (auto [stored, expected] : cases)
    {
        // A plain PropertySet is enough: readStoredZoom needs no file behind it.
        juce::PropertySet settings;
        if (stored != nullptr)
            settings.setValue (SettingsKeys::zoom, stored);
        EXPECT_FLOAT_EQ (readStoredZoom (settings), expected) << (stored != nullptr ? stored : "(none)");
    }
}

TEST (Zoom, SelectorTexts)
{
    juce::StringArray texts;
    for (auto step : zoomSteps())
        texts.add (zoomStepText (step));
    EXPECT_EQ (texts.joinIntoString ("|"), "75 %|90 %|100 %|110 %|125 %|150 %");
}

//==============================================================================
TEST (ThemeRoles, RolesResolveAgainstTheCurrentTheme)
{
    test::ScopedAppLookAndFeel laf;
    struct Case
    {
        const char* role;
        int colourId;
        std::function<juce::Colour (const Theme&)> expected;
    };
    // One role may set several colour ids: accentFill sets both the button fill and its off text.
    // "ink:" takes an alpha after the colon, so "ink:abc" yields alpha 0 and "ink:5" is expected
    // to give ink unchanged. soloOn uses fixed colours in every theme.
    const Case cases[] = {
        { "accentOn", juce::TextButton::buttonOnColourId, [] (const Theme& t) { return juce::Colour (t.accent); } },
        { "dangerOn", juce::TextButton::buttonOnColourId, [] (const Theme& t) { return juce::Colour (t.danger); } },
        { "accentFill", juce::TextButton::buttonColourId, [] (const Theme& t) { return juce::Colour (t.accent); } },
        { "accentFill", juce::TextButton::textColourOffId, [] (const Theme& t) { return juce::Colour (t.onAccent); } },
        { "dangerFill", juce::TextButton::buttonColourId, [] (const Theme& t) { return juce::Colour (t.danger); } },
        { "warningText", juce::Label::textColourId, [] (const Theme& t) { return juce::Colour (t.warning); } },
        { "mutedText", juce::TextButton::textColourOffId, [] (const Theme& t) { return juce::Colour (t.ink).withAlpha (0.45f); } },
        { "highlightText", juce::TextButton::textColourOffId, [] (const Theme& t) { return juce::Colour (t.highlight); } },
        { "faderTrack", juce::Slider::trackColourId, [] (const Theme& t) { return juce::Colour (t.ink).withAlpha (0.25f); } },
        { "ink:0.7", juce::Label::textColourId, [] (const Theme& t) { return juce::Colour (t.ink).withAlpha (0.7f); } },
        { "ink:abc", juce::Label::textColourId, [] (const Theme& t) { return juce::Colour (t.ink).withAlpha (0.0f); } },
        { "ink:5", juce::Label::textColourId, [] (const Theme& t) { return juce::Colour (t.ink); } },
        { "slot", juce::TextButton::buttonColourId, [] (const Theme& t) { return juce::Colour (t.slot); } },
        { "slotMuted", juce::TextButton::textColourOffId, [] (const Theme& t) { return juce::Colour (t.ink).withAlpha (0.45f); } },
        { "soloOn", juce::TextButton::buttonOnColourId, [] (const Theme&) { return juce::Colour (0xffe0a800); } },
        { "soloOn", juce::TextButton::textColourOnId, [] (const Theme&) { return juce::Colour (0xff000000); } },
    };

    // One dark and one light theme, so a role that ignored the current theme would fail one of the
    // two passes.
    for (auto* themeId : { "linear", "galeria-claro" })
    {
        laf.lookAndFeel.selectTheme (themeId);
        for (auto& c : cases)
        {
            // A fresh button per case, so colours set by an earlier role cannot leak into the next
            // one.
            juce::TextButton target;
            setThemeRole (target, c.role);
            // The colour must be set on the button itself, not merely found through the look and
            // feel.
            EXPECT_TRUE (target.isColourSpecified (c.colourId)) << themeId << " " << c.role;
            EXPECT_EQ (target.findColour (c.colourId), c.expected (currentTheme())) << themeId << " " << c.role;
        }
    }
}

TEST (ThemeRoles, UnknownRoleSetsNothing)
{
    juce::TextButton target;
    setThemeRole (target, "accent-on");
    for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                    (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId, (int) juce::Label::textColourId })
        EXPECT_FALSE (target.isColourSpecified (id));
    // An unknown role sets no colour, but its name is still kept in the component's properties.
    EXPECT_EQ (target.getProperties()[themeRoleProperty].toString(), "accent-on");
}

TEST (ThemeRoles, ReapplyingRecoloursTheTreeAndTextAlreadyTyped)
{
    test::ScopedAppLookAndFeel laf;
    juce::Component root;
    juce::TextButton live ("LIVE");
    juce::TextEditor editor;
    root.addAndMakeVisible (live);
    root.addAndMakeVisible (editor);
    root.setSize (300, 60);
    live.setBounds (0, 0, 80, 30);
    editor.setBounds (100, 0, 200, 40);
    // A large bold font makes the glyphs cover enough pixels for the counts below.
    editor.setFont (juce::Font (30.0f, juce::Font::bold));

    setThemeRole (live, "dangerFill");
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::red);
    editor.setText ("MMMM");

    laf.lookAndFeel.selectTheme ("galeria-claro");
    // Reapplying after the theme change recolours the role-tagged button and clears the editor's
    // explicit text colour.
    applyThemeRecursively (root);

    EXPECT_EQ (live.findColour (juce::TextButton::buttonColourId).getARGB(), currentTheme().danger);
    EXPECT_FALSE (editor.isColourSpecified (juce::TextEditor::textColourId));
    const auto shot = editor.createComponentSnapshot (editor.getLocalBounds());
    // A tolerance of 120 against red must hold for every pixel, so no glyph is still drawn in the
    // old colour.
    EXPECT_EQ (test::pixelsUnlike (shot, shot.getBounds(), juce::Colours::red, 120), shot.getWidth() * shot.getHeight())
        << "text typed before the change keeps its old colour";
    // At least 20 pixels must differ from the editor fill, so an empty editor cannot pass the
    // check above.
    EXPECT_GT (test::pixelsUnlike (shot, shot.getBounds(), juce::Colour (currentTheme().editorFill), 60), 20)
        << "the text is drawn at all";
}

//==============================================================================
TEST (ThemeFonts, NamesResolveToInstalledFamiliesOrFallbacks)
{
    // The installed list and both fallbacks are parameters, so these cases do not depend on the
    // fonts of the machine running them.
    const juce::StringArray installed { "DejaVu Sans", "DejaVu Sans Mono", "Segoe UI" };
    struct Case { const char* name; const char* expected; };
    // Lookup ignores case and returns the installed spelling. Some unknown names fall back to the
    // mono family and the rest to sans, while an empty name stays empty.
    const Case cases[] = {
        { "dejavu sans", "DejaVu Sans" },          // case ignored, installed spelling returned
        { "Segoe UI", "Segoe UI" },
        { "Segoe UI Variable Text", "<sans>" },
        { "Segoe UI Variable Display", "<sans>" },
        { "Courier New", "<mono>" },
        { "Noto Sans Mono", "<mono>" },
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (resolveFontIn (c.name, installed, "<sans>", "<mono>"), c.expected) << c.name;
}

TEST (ThemeFonts, EveryThemeFontHasTheInterfaceGlyphs)
{
    const auto text = "Aa0 " + interfaceSymbols();
    for (auto& theme : themeTable())
    {
        // Against the real font list, each theme font must resolve to an installed family that
        // covers the sample letters and interface symbols.
        const auto family = resolveFont (theme.fontName);
        ASSERT_TRUE (family.isNotEmpty()) << theme.id;
        EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (family)) << family;
        EXPECT_TRUE (familyCoversText (family, text)) << family;
    }

    const auto mono = resolveFont ("Courier New");
    ASSERT_TRUE (mono.isNotEmpty());
    const juce::Font f (mono, 20.0f, juce::Font::plain);
    // Equal widths for "iiii" and "MMMM" are the monospace test for the mono fallback.
    EXPECT_FLOAT_EQ (f.getStringWidthFloat ("iiii"), f.getStringWidthFloat ("MMMM")) << mono << " is not monospaced";

    EXPECT_FALSE (familyCoversText ("Familia Que No Existe", "A"));
    EXPECT_FALSE (familyHasStyle (defaultSansFamily(), "Estilo Inventado"));
    EXPECT_TRUE (familyHasStyle (defaultSansFamily(), "bold"));
}

TEST (ThemeFonts, LabelsAndBoldButtonsDrawTextInEveryTheme)
{
    test::ScopedAppLookAndFeel laf;
    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        // The text mixes plain letters with non-ASCII symbols written as UTF-8 escapes, so each
        // theme's font must draw both.
        juce::Label label ({}, juce::String::fromUTF8 ("Rack \xe2\x96\xb6 \xc2\xb7 Nodos"));
        label.setFont (juce::Font (18.0f, juce::Font::bold));
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setSize (220, 30);
        // White bold text on black; more than 60 pixels far from black means glyphs were actually
        // drawn.
        const auto shot = paintToImage (220, 30, [&] (juce::Graphics& g) { g.fillAll (juce::Colours::black); label.paintEntireComponent (g, false); });
        EXPECT_GT (test::pixelsUnlike (shot, shot.getBounds(), juce::Colours::black, 200), 60) << theme.id << ": no glyphs drawn";
    }
}

//==============================================================================
TEST (ThemePainting, FlatThemesPaintOnlyTheWindowColour)
{
    test::ScopedAppLookAndFeel laf;
    juce::Component page;
    page.setSize (160, 120);

    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        const auto shot = paintToImage (160, 120, [&] (juce::Graphics& g) { paintAppBackground (g, page); });
        const auto background = theme.scheme.getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground);
        // With a tolerance of 0, a flat theme must paint nothing but the window background. The
        // non-flat theme must change more than half of the 9600 pixels.
        const auto unlike = test::pixelsUnlike (shot, shot.getBounds(), background, 0);
        if (theme.flat)
            EXPECT_EQ (unlike, 0) << theme.id;
        else
            EXPECT_GT (unlike, 160 * 120 / 2) << theme.id << ": aurora and grain missing";
    }
}

TEST (ThemePainting, GlassBackgroundContinuesAcrossNeighbours)
{
    test::ScopedAppLookAndFeel laf;
    laf.lookAndFeel.selectTheme ("vanguard-aurora");

    juce::Component window, left, right;
    window.setSize (400, 300);
    window.addAndMakeVisible (left);
    window.addAndMakeVisible (right);
    left.setBounds (0, 0, 200, 300);
    right.setBounds (200, 0, 200, 300);

    // The right child painted on its own must match the right half of the whole window within 3
    // per channel on a 5×7 pixel grid. That shows the background depends on where the component
    // sits in the window.
    const auto whole = paintToImage (400, 300, [&] (juce::Graphics& g) { paintAppBackground (g, window); });
    const auto part = paintToImage (200, 300, [&] (juce::Graphics& g) { paintAppBackground (g, right); });

    auto close = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= 3 && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= 3
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= 3;
    };
    int differing = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 200; x += 5)
            if (! close (part.getPixelAt (x, y), whole.getPixelAt (x + 200, y)))
                ++differing;
    EXPECT_EQ (differing, 0);
    // Nonzero variance ensures the two images did not match merely by both being one flat colour.
    EXPECT_GT (test::brightnessVariance (whole), 0.0);
}

TEST (ThemePainting, FlatIslandsUseThePanelRadiusAndTagsSitAtFixedInsets)
{
    test::ScopedAppLookAndFeel laf;
    laf.lookAndFeel.selectTheme ("galeria-claro"); // panel radius 16
    const auto& t = currentTheme();
    const auto ground = juce::Colours::magenta;

    auto island = [&] (float radius)
    {
        // Islands are painted over magenta so that corner pixels left unpainted show up.
        return paintToImage (120, 80, [&] (juce::Graphics& g) { g.fillAll (ground); paintIsland (g, { 0, 0, 120, 80 }, radius, {}); });
    };
    // Radii 2 and 40 give identical pixels, and the point (2,2) stays uncovered, so in a flat
    // theme it is the theme's panel radius, not the argument, that shapes the corners.
    const auto small = island (2.0f), large = island (40.0f);
    EXPECT_EQ (small.getPixelAt (2, 2), ground) << "the corner is rounded by the panel radius";
    EXPECT_EQ (small.getPixelAt (60, 40), juce::Colour (t.panel));
    for (int y = 0; y < 80; y += 3)
        for (int x = 0; x < 120; x += 3)
            ASSERT_EQ (small.getPixelAt (x, y), large.getPixelAt (x, y)) << x << "," << y;

    // For a 200×40 rect the tag is red at rows 6 and 7 of the middle column, clear by row 9, and
    // clear at x 6 and x 193 on row 6, so it keeps fixed insets from the edges.
    const auto tag = paintToImage (200, 40, [&] (juce::Graphics& g) { paintColourTag (g, { 0, 0, 200, 40 }, juce::Colours::red, false); });
    EXPECT_EQ (tag.getPixelAt (100, 6), juce::Colours::red);
    EXPECT_EQ (tag.getPixelAt (100, 7), juce::Colours::red);
    EXPECT_TRUE (tag.getPixelAt (100, 9).isTransparent());
    EXPECT_TRUE (tag.getPixelAt (6, 6).isTransparent());
    EXPECT_TRUE (tag.getPixelAt (193, 6).isTransparent());
}

//==============================================================================
TEST (ThemeApply, ReachesTheSelectorTheTabsAndTheShownPageAtOnceAndOtherPagesWhenTheyShow)
{
    test::ScopedAppLookAndFeel laf;
    juce::Component root;
    IslandTabs tabs;
    juce::ComboBox selector;
    juce::Component shown, hidden;
    juce::TextButton shownButton, hiddenButton;
    shown.addAndMakeVisible (shownButton);
    hidden.addAndMakeVisible (hiddenButton);
    setThemeRole (shownButton, "accentFill");
    setThemeRole (hiddenButton, "accentFill");
    tabs.addTab ("Rack", juce::Colours::red, &shown, false);
    tabs.addTab ("Nodos", juce::Colours::red, &hidden, false);
    for (auto& t : themeTable())
        selector.addItem (t.displayName, selector.getNumItems() + 1);
    root.addAndMakeVisible (tabs);
    root.addAndMakeVisible (selector);
    root.setSize (800, 500);
    tabs.setSize (800, 500);
    tabs.refreshTabs();
    // A hidden tab's page is outside the component tree, so a recursive pass from root cannot
    // reach it.
    ASSERT_EQ (hidden.getParentComponent(), nullptr) << "the framework takes hidden pages out of the tree";
    // ThemeCatchUp is given both pages, the tabs and root; the checks below show it restyling a
    // page only when that page becomes visible.
    ThemeCatchUp catchUp ({ &shown, &hidden }, { &tabs }, root);
    const auto accentBefore = currentTheme().accent;
    auto accentOf = [] (juce::Component& c) { return c.findColour (juce::TextButton::buttonColourId).getARGB(); };

    // The return value is the applied theme's index (2), and the selector shows index plus one.
    // The tabs take the new window colour at once.
    EXPECT_EQ (applyThemeToWindow ("vanguard-aurora", root, &tabs, &selector, { &shown, &hidden }), 2);
    const auto& t = currentTheme();
    ASSERT_NE (t.accent, accentBefore);
    EXPECT_EQ (t.id, "vanguard-aurora");
    EXPECT_EQ (selector.getSelectedId(), 3);
    EXPECT_EQ (accentOf (shownButton), t.accent);
    EXPECT_FALSE (isThemeBehind (shown));
    EXPECT_EQ (tabs.getTabBackgroundColour (1).getARGB(), 0xff07060bu);
    // The hidden page keeps the old accent and is marked behind until it shows.
    EXPECT_EQ (accentOf (hiddenButton), accentBefore) << "a page behind its tab waits until it shows";
    EXPECT_TRUE (isThemeBehind (hidden));

    // Switching to the page brings it up to date, and the page left behind is not marked again.
    tabs.setCurrentTabIndex (1);
    EXPECT_EQ (accentOf (hiddenButton), t.accent);
    EXPECT_FALSE (isThemeBehind (hidden));
    EXPECT_FALSE (isThemeBehind (shown)) << "leaving a page does not mark it";

    // The shown page hidden with its container (as under the LIVE view) waits too.
    tabs.setVisible (false);
    // An unknown id falls back to index 0 (selector id 1). With the tabs invisible, both pages are
    // left behind.
    EXPECT_EQ (applyThemeToWindow ("desconocido", root, &tabs, &selector, { &shown, &hidden }), 0);
    EXPECT_EQ (selector.getSelectedId(), 1);
    EXPECT_TRUE (isThemeBehind (hidden));
    EXPECT_TRUE (isThemeBehind (shown));
    EXPECT_NE (accentOf (hiddenButton), currentTheme().accent);
    // Showing the tabs catches up only the current page (index 1); the other stays behind until it
    // is selected again.
    tabs.setVisible (true);
    EXPECT_EQ (accentOf (hiddenButton), currentTheme().accent);
    EXPECT_FALSE (isThemeBehind (hidden));
    EXPECT_TRUE (isThemeBehind (shown));
    tabs.setCurrentTabIndex (0);
    EXPECT_EQ (accentOf (shownButton), currentTheme().accent);
    EXPECT_FALSE (isThemeBehind (shown));
}
