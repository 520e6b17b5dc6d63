// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
class IslandTabs;

// Everything a theme change does to the main window, except storing it:
// makes the theme current in the default look-and-feel (the first theme for
// an unknown id), gives the tabs and the window the new background colour,
// lets every desktop window hear of it and re-resolves the theme roles of
// their trees, shows the theme in the selector without notifying (item id =
// table index + 1), rebuilds the tab strip, and lays the window out again.
// Returns the theme's index.
//
// Of `pages`, those in view now (in the tree, they and their parents up to
// `root` visible) change with the window; the others (behind another tab,
// under the LIVE view) are only marked, and `catchUpTheme` restyles them
// when they come into view (see ThemeCatchUp). Restyling every page of a
// large rack in one go held the message thread for half a second.
int applyThemeToWindow (const juce::String& themeId, juce::Component& root, IslandTabs* tabs,
                        juce::ComboBox* themeSelector, const juce::Array<juce::Component*>& pages);

// True when the page missed a theme change while out of view.
bool isThemeBehind (const juce::Component& page);
// Restyles a page that missed a theme change; does nothing otherwise.
void catchUpTheme (juce::Component& page);

// Catches pages up when they come into view: a page shown by its tab, or
// any listed container made visible again (the tabs when the LIVE view
// leaves). Listens to the pages and the containers, which must outlive it.
class ThemeCatchUp : private juce::ComponentListener
{
public:
    ThemeCatchUp (juce::Array<juce::Component*> pages, juce::Array<juce::Component*> containers, juce::Component& root);
    ~ThemeCatchUp() override;

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void catchUpPagesInView();

    juce::Array<juce::Component*> pages, containers;
    juce::Component& root;
};
} // namespace brenvik
