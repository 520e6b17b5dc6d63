// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
class IslandTabs;

// Everything a theme change does to the main window, except storing it:
// makes the theme current in the default look-and-feel (the first theme for
// an unknown id), gives the tabs and the window the new background colour,
// lets every desktop window and every page not on screen (`pages` may hold
// all pages; those in the tree are skipped) hear of it, re-resolves the theme
// roles of the whole tree, shows the theme in the selector without notifying
// (item id = table index + 1), rebuilds the tab strip, and lays the window
// out again. Returns the theme's index.
int applyThemeToWindow (const juce::String& themeId, juce::Component& root, IslandTabs* tabs,
                        juce::ComboBox* themeSelector, const juce::Array<juce::Component*>& pages);
} // namespace brenvik
