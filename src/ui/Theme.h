// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace brenvik
{
// One entry of the theme table: named colours, a font and a few geometry
// numbers. Colours are 0xAARRGGBB.
struct Theme
{
    juce::String id;
    juce::String displayName;
    juce::LookAndFeel_V4::ColourScheme scheme = juce::LookAndFeel_V4::getDarkColourScheme();

    // Role colours.
    juce::uint32 ink = 0xffffffff;
    juce::uint32 accent = 0xff2e7d32;
    juce::uint32 onAccent = 0xffffffff;
    juce::uint32 highlight = 0xffffd54f;
    juce::uint32 warning = 0xffffa500;
    juce::uint32 danger = 0xffb20000;
    juce::uint32 positive = 0xff9ccc65;
    juce::uint32 meterLow = 0xff32cd32;
    juce::uint32 meterMid = 0xffffa500;
    juce::uint32 meterHot = 0xffff0000;
    juce::uint32 knobFill = 0xff4fc3f7;
    juce::uint32 knobBody = 0xff2b3138;
    juce::uint32 knobTrack = 0x80000000;
    juce::uint32 slot = 0xff23303a;
    juce::uint32 pageBackground = 0x33000000;
    juce::uint32 well = 0x73000000;

    juce::String fontName;

    // Glass colours.
    juce::uint32 aurora1 = 0;
    juce::uint32 aurora2 = 0;
    juce::uint32 aurora3 = 0;
    juce::uint32 glass = 0x0affffff;
    juce::uint32 hairline = 0x1affffff;
    juce::uint32 sheen = 0x26ffffff;
    juce::uint32 panel = 0xff0c0c0e;

    bool light = false;
    bool flat = false;

    // Flat-control colours.
    juce::uint32 raisedFill = 0xff161718;
    juce::uint32 hoverFill = 0xff23252a;
    juce::uint32 hoverBorder = 0xff383b3f;
    juce::uint32 strong = 0xffd0d6e0;
    juce::uint32 arrow = 0xff8a8f98;
    juce::uint32 brightText = 0xffffffff;
    juce::uint32 controlFill = 0x0dffffff;
    juce::uint32 editorFill = 0xff0c0d0e;
    juce::uint32 editorBorder = 0x14ffffff;

    float cornerRadius = 6.0f;
    float panelRadius = 12.0f;
    bool accentTabs = false;
    float glowStrength = 1.0f;
    float auroraStrength = 1.0f;

    // Convenience for painting code.
    juce::Colour colour (juce::uint32 argb) const { return juce::Colour (argb); }
    juce::Colour schemeColour (juce::LookAndFeel_V4::ColourScheme::UIColour c) const { return scheme.getUIColour (c); }
};

// The five built-in themes in selector order; built once.
const std::vector<Theme>& themeTable();

// Index of the entry whose id equals `themeId`, 0 when none does.
int themeIndexForId (const juce::String& themeId);

// The current theme (message thread only). Index 0 until one is chosen.
const Theme& currentTheme();
int currentThemeIndex();
// Sets the current index (out-of-range values select 0). Message thread only.
void setCurrentThemeIndex (int index);

//==============================================================================
// Interface zoom: six steps; any request snaps to the nearest.
const std::vector<float>& zoomSteps();
float snapZoom (float requested);
// The step's index in zoomSteps() (0..5) for an already snapped value.
int zoomStepIndex (float zoom);
// "75 %", "90 %", ...
juce::String zoomStepText (float step);

//==============================================================================
// The theme and zoom stored in the settings (keys "uiThemeLinear", "uiZoom").
// Reading never fails: an unknown theme gives the first entry's id, a missing
// or odd zoom the nearest step (default 1.0).
juce::String readStoredThemeId (const juce::PropertySet& settings);
float readStoredZoom (const juce::PropertySet& settings);
void storeThemeId (juce::PropertiesFile& settings, const juce::String& themeId);
void storeZoom (juce::PropertiesFile& settings, float zoom);
} // namespace brenvik
