// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Theme.h"
#include "app/SettingsStore.h"

#include <cmath>

namespace brenvik
{
namespace
{
using Scheme = juce::LookAndFeel_V4::ColourScheme;

// Every colour of one column of the table, in the record's field order.
struct Column
{
    // Columns below are filled by position, so these fields must stay in the same order as every
    // initializer; inserting one shifts every later value.
    const char* id;
    const char* displayName;
    const char* fontName;
    // Nine scheme colours, handed to the ColourScheme constructor in this order.
    juce::uint32 scheme[9];
    juce::uint32 ink, accent, onAccent, highlight, warning, danger, positive, meterLow, meterMid, meterHot,
                 knobFill, knobBody, knobTrack, slot, pageBackground, well;
    juce::uint32 aurora1, aurora2, aurora3, glass, hairline, sheen, panel;
    bool light, flat;
    juce::uint32 raisedFill, hoverFill, hoverBorder, strong, arrow, brightText, controlFill, editorFill, editorBorder;
    float cornerRadius, panelRadius;
    bool accentTabs;
    float glowStrength, auroraStrength;
};

// Takes the base by value and overwrites each field the column carries; any Theme field the column
// lacks keeps the base's value.
Theme fromColumn (Theme t, const Column& c)
{
    t.id = c.id;
    t.displayName = c.displayName;
    t.fontName = c.fontName;
    t.scheme = Scheme (c.scheme[0], c.scheme[1], c.scheme[2], c.scheme[3], c.scheme[4],
                       c.scheme[5], c.scheme[6], c.scheme[7], c.scheme[8]);
    t.ink = c.ink; t.accent = c.accent; t.onAccent = c.onAccent; t.highlight = c.highlight;
    t.warning = c.warning; t.danger = c.danger; t.positive = c.positive;
    t.meterLow = c.meterLow; t.meterMid = c.meterMid; t.meterHot = c.meterHot;
    t.knobFill = c.knobFill; t.knobBody = c.knobBody; t.knobTrack = c.knobTrack;
    t.slot = c.slot; t.pageBackground = c.pageBackground; t.well = c.well;
    t.aurora1 = c.aurora1; t.aurora2 = c.aurora2; t.aurora3 = c.aurora3;
    t.glass = c.glass; t.hairline = c.hairline; t.sheen = c.sheen; t.panel = c.panel;
    t.light = c.light; t.flat = c.flat;
    t.raisedFill = c.raisedFill; t.hoverFill = c.hoverFill; t.hoverBorder = c.hoverBorder;
    t.strong = c.strong; t.arrow = c.arrow; t.brightText = c.brightText;
    t.controlFill = c.controlFill; t.editorFill = c.editorFill; t.editorBorder = c.editorBorder;
    t.cornerRadius = c.cornerRadius; t.panelRadius = c.panelRadius;
    t.accentTabs = c.accentTabs;
    t.glowStrength = c.glowStrength; t.auroraStrength = c.auroraStrength;
    return t;
}

// clang-format off
const Column linearColumn {
    "linear", "Linear medianoche", "Segoe UI Variable Text",
    { 0xff08090a, 0xff141517, 0xff0f1011, 0xff23252a, 0xffd0d6e0, 0xffd0d6e0, 0xff08090a, 0xffe4f222, 0xffd0d6e0 },
    0xffe5e5e6, 0xffe4f222, 0xff08090a, 0xff02b8cc, 0xfff2c94c, 0xffeb5757, 0xff27a644, 0xff27a644, 0xfff2c94c, 0xffeb5757,
    0xffd0d6e0, 0xff161718, 0xff23252a, 0xff0f1011, 0xff0f1011, 0xff050506,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xff23252a, 0x0affffff, 0xff0f1011,
    false, true,
    0xff161718, 0xff23252a, 0xff383b3f, 0xffd0d6e0, 0xff8a8f98, 0xffffffff, 0x0dffffff, 0xff0c0d0e, 0x14ffffff,
    6.0f, 12.0f, false, 1.0f, 1.0f
};

const Column linearClaroColumn {
    "linear-claro", "Linear claro", "Segoe UI Variable Text",
    { 0xfff7f7f8, 0xfff3f4f6, 0xfffcfcfd, 0xffe1e3e7, 0xff2b2d31, 0xff2b2d31, 0xff0f1011, 0xffc8da12, 0xff2b2d31 },
    0xff1b1c1f, 0xffc8da12, 0xff0f1011, 0xff0a8fa3, 0xffb7791f, 0xffd93f3f, 0xff1f9a3e, 0xff1f9a3e, 0xffd49a00, 0xffe04848,
    0xff2b2d31, 0xfff1f2f4, 0xffdcdee2, 0xfffcfcfd, 0xfffcfcfd, 0xffe8e9ec,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xffe1e3e7, 0x99ffffff, 0xfffcfcfd,
    true, true,
    0xffeff0f2, 0xffe3e5e8, 0xffc4c8ce, 0xff2b2d31, 0xff686d76, 0xff0f1011, 0x08000000, 0xfffdfdfe, 0x1f000000,
    6.0f, 12.0f, false, 1.0f, 1.0f
};

// The one column with flat false, non-zero aurora colours and glow and aurora strengths below 1;
// buildTable gives it the plain defaults as base.
const Column vanguardColumn {
    "vanguard-aurora", "Vanguard aurora", "Segoe UI Variable Display",
    { 0xff07060b, 0xff15131c, 0xf20e0c14, 0x1fffffff, 0xffeceaf2, 0xffa796ff, 0xfffbfaff, 0xff7357e8, 0xffeceaf2 },
    0xffeceaf2, 0xff7357e8, 0xfffbfaff, 0xffb5a6ff, 0xfff2c94c, 0xfff0506e, 0xff3ecf8e, 0xff3ecf8e, 0xfff2c94c, 0xfff0506e,
    0xffa796ff, 0xff1a1822, 0x14ffffff, 0xff121019, 0xff0c0b11, 0xff030205,
    0xff6d4fe0, 0xff9c3a86, 0xff2c5ccf, 0x08ffffff, 0x1affffff, 0x1affffff, 0xe60c0b12,
    false, false,
    0xff161718, 0xff23252a, 0xff383b3f, 0xffd0d6e0, 0xff8a8f98, 0xffffffff, 0x0dffffff, 0xff0c0d0e, 0x14ffffff,
    6.0f, 12.0f, false, 0.45f, 0.6f
};

// Like the dark Galeria column, it has accentTabs on and larger radii (10 and 16).
const Column galeriaClaroColumn {
    "galeria-claro", "Galeria claro", "Segoe UI Variable Display",
    { 0xfff5f5f7, 0xfff0f0f3, 0xfffdfdfd, 0xffdedee3, 0xff1d1d1f, 0xff0066cc, 0xfffbfbfd, 0xff0066cc, 0xff1d1d1f },
    0xff1d1d1f, 0xff0066cc, 0xfffbfbfd, 0xff0071e3, 0xffb35c00, 0xffd70015, 0xff248a3d, 0xff34c759, 0xffff9f0a, 0xffff3b30,
    0xff0066cc, 0xfff2f2f5, 0xffdcdce1, 0xfffdfdfd, 0xfffdfdfd, 0xffe8e8ed,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xffdedee3, 0x99ffffff, 0xfffdfdfd,
    true, true,
    0xffebebef, 0xffe1e1e6, 0xffc7c7cc, 0xff3a3a3c, 0xff6e6e73, 0xff111112, 0x08000000, 0xfffdfdfd, 0xffd2d2d7,
    10.0f, 16.0f, true, 1.0f, 1.0f
};

const Column galeriaOscuroColumn {
    "galeria-oscuro", "Galeria oscuro", "Segoe UI Variable Display",
    { 0xff161617, 0xff232325, 0xff1f1f21, 0xff2f2f32, 0xffe5e5ea, 0xff2997ff, 0xff04101e, 0xff2997ff, 0xffe5e5ea },
    0xfff5f5f7, 0xff2997ff, 0xff04101e, 0xff64b5ff, 0xffff9f0a, 0xffff453a, 0xff30d158, 0xff30d158, 0xffff9f0a, 0xffff453a,
    0xff2997ff, 0xff2c2c2e, 0xff3a3a3c, 0xff1f1f21, 0xff1f1f21, 0xff0e0e0f,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xff2f2f32, 0x0dffffff, 0xff1f1f21,
    false, true,
    0xff2c2c2e, 0xff3a3a3c, 0xff545458, 0xffe5e5ea, 0xff98989d, 0xfffafafa, 0x0fffffff, 0xff19191b, 0x1fffffff,
    10.0f, 16.0f, true, 1.0f, 1.0f
};
// clang-format on

std::vector<Theme> buildTable()
{
    // Theme's in-class initializers supply every value here.
    const Theme defaults;

    // Base for the flat columns: flat on and no glass tint before the column is applied.
    auto flatBase = defaults;
    flatBase.flat = true;
    flatBase.glass = 0;

    std::vector<Theme> table;
    // Push order is the selector order and the index order used by themeIndexForId and
    // setCurrentThemeIndex; entry 0 is the fallback for unknown ids.
    table.push_back (fromColumn (flatBase, linearColumn));
    table.push_back (fromColumn (flatBase, linearClaroColumn));
    table.push_back (fromColumn (defaults, vanguardColumn));
    table.push_back (fromColumn (flatBase, galeriaClaroColumn));
    // fromColumn's by-value parameter copies back() before push_back runs, so a reallocation
    // cannot leave it pointing at freed storage.
    table.push_back (fromColumn (table.back(), galeriaOscuroColumn)); // starts as a copy of the light one
    return table;
}

// Starts at 0 so currentTheme works before any choice; only setCurrentThemeIndex changes it,
// always to a valid index.
int currentIndex = 0;
} // namespace

const std::vector<Theme>& themeTable()
{
    // A function-local static: built on the first call, the same table afterwards.
    static const std::vector<Theme> table = buildTable();
    return table;
}

int themeIndexForId (const juce::String& themeId)
{
    const auto& table = themeTable();
    // Linear scan over the table; the first equal id wins.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == themeId)
            return (int) i;
    return 0;
}

const Theme& currentTheme()
{
    // Indexing needs no check because currentIndex is always kept inside the table.
    return themeTable()[(size_t) currentIndex];
}

int currentThemeIndex()
{
    return currentIndex;
}

void setCurrentThemeIndex (int index)
{
    // With five themes, 4 stays 4, while 5 or -1 fall back to 0.
    currentIndex = juce::isPositiveAndBelow (index, (int) themeTable().size()) ? index : 0;
}

//==============================================================================
const std::vector<float>& zoomSteps()
{
    // Ascending order; index 2 holds 1.0, the default zoom.
    static const std::vector<float> steps { 0.75f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f };
    return steps;
}

float snapZoom (float requested)
{
    const auto& steps = zoomSteps();
    // NaN or infinity would win no comparison below, so they map straight to 1.0.
    if (! std::isfinite (requested))
        return 1.0f;

    // Keeps the closest step; the strict comparison leaves an exact tie with the smaller step. So
    // 1.3 gives 1.25, 5.0 gives 1.5 and 0.0 gives 0.75.
    auto best = steps.front();
    for (auto step : steps)
        if (std::abs (step - requested) < std::abs (best - requested))
            best = step;
    return best;
}

int zoomStepIndex (float zoom)
{
    // snapZoom returns a copy of a step, so the equality test below matches exactly.
    const auto snapped = snapZoom (zoom);
    const auto& steps = zoomSteps();
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i] == snapped)
            return (int) i;
    // 2 is the index of 1.0.
    return 2;
}

juce::String zoomStepText (float step)
{
    // 1.25 gives "125 %"; rounding keeps 0.9f * 100 at "90 %".
    return juce::String (juce::roundToInt (step * 100.0f)) + " %";
}

//==============================================================================
juce::String readStoredThemeId (const juce::PropertySet& settings)
{
    // A missing key reads as the first theme's id; the lookup then turns any unknown stored id
    // into that id too.
    const auto stored = settings.getValue (SettingsKeys::theme, themeTable().front().id);
    return themeTable()[(size_t) themeIndexForId (stored)].id;
}

float readStoredZoom (const juce::PropertySet& settings)
{
    // A missing key reads as 1.0; any number read back snaps to a step, so a stored 2.0 becomes
    // 1.5.
    return snapZoom ((float) settings.getDoubleValue (SettingsKeys::zoom, 1.0));
}

void storeThemeId (juce::PropertiesFile& settings, const juce::String& themeId)
{
    // The id is normalised before storing, so an unknown id stores the first theme's; each call
    // saves the file at once.
    settings.setValue (SettingsKeys::theme, themeTable()[(size_t) themeIndexForId (themeId)].id);
    settings.save();
}

void storeZoom (juce::PropertiesFile& settings, float zoom)
{
    // Only a snapped step is ever written, so a later read returns the same value.
    settings.setValue (SettingsKeys::zoom, (double) snapZoom (zoom));
    settings.save();
}
} // namespace brenvik
