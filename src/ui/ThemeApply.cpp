// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThemeApply.h"
#include "show/IslandTabs.h"
#include "ui/AppLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
namespace
{
// Property key on a page whose restyle was put off because it was out of view.
constexpr const char* themeBehindProperty = "themeBehind";

// In view within `root`: in its tree, and it and every parent below `root`
// visible (whether the window itself is up does not matter here).
bool inView (const juce::Component& c, const juce::Component& root)
{
    // Walks up from c; reaching root first means every component below it was visible, while a
    // hidden one or leaving the tree gives false. Root's own visibility is never checked.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p == &root)
            return true;
        if (! p->isVisible())
            return false;
    }
    return false;
}

void restyle (juce::Component& c)
{
    // JUCE's look-and-feel notice for c and its children first, then applyThemeRecursively over
    // the same tree.
    c.sendLookAndFeelChange();
    applyThemeRecursively (c);
}

// As restyle, but the pages in `later` are only marked, and nothing below them is touched.
void restyleAllBut (juce::Component& c, const juce::Array<juce::Component*>& later)
{
    // A postponed page itself is left untouched, with its whole subtree.
    if (later.contains (&c))
        return;
    bool holdsOne = false;
    for (auto* page : later)
        holdsOne = holdsOne || c.isParentOf (page);
    // No postponed page below c, so its whole subtree is restyled in one go.
    if (! holdsOne)
    {
        restyle (c);
        return;
    }

    // What sendLookAndFeelChange does to this component itself.
    const juce::Component::SafePointer<juce::Component> safe (&c);
    // Only c itself is notified here, because its children are visited one by one below.
    c.repaint();
    c.lookAndFeelChanged();
    // lookAndFeelChanged may delete c; stop before touching it again.
    if (safe == nullptr)
        return;
    c.colourChanged();
    applyThemeRole (c);
    // Children are held as SafePointers before recursing, so one deleted while a sibling is
    // restyled is skipped, and changes to the child list do not disturb the loop.
    juce::Array<juce::Component::SafePointer<juce::Component>> children;
    for (auto* child : c.getChildren())
        children.add (child);
    for (auto& child : children)
        if (child != nullptr)
            restyleAllBut (*child, later);
}
} // namespace

int applyThemeToWindow (const juce::String& themeId, juce::Component& root, IslandTabs* tabs,
                        juce::ComboBox* themeSelector, const juce::Array<juce::Component*>& pages)
{
    // When the default look and feel is AppLookAndFeel, its selectTheme gives the index; otherwise
    // the table index is set directly.
    int index = themeIndexForId (themeId);
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        index = lf->selectTheme (themeId);
    else
        setCurrentThemeIndex (index);

    // Read after the theme is chosen, so tabs and window get the new theme's background.
    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    if (tabs != nullptr)
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            tabs->setTabBackgroundColour (i, background);
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (root.getTopLevelComponent()))
        window->setBackgroundColour (background);

    juce::Array<juce::Component*> later;
    // Null entries are skipped; pages out of view are only marked, after the rest is done.
    for (auto* page : pages)
        if (page != nullptr && ! inView (*page, root))
            later.add (page);

    // Other windows (plug-in editors, dialogs, menus) change at once; the
    // main window's tree once, without the pages out of view.
    auto* top = root.getTopLevelComponent();
    auto& desktop = juce::Desktop::getInstance();
    // Counts down over desktop windows, skipping the main window, which is handled once below.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && window != top)
            restyle (*window);
    restyleAllBut (*top, later);
    for (auto* page : later)
        page->getProperties().set (themeBehindProperty, true);

    if (themeSelector != nullptr)
        themeSelector->setSelectedId (index + 1, juce::dontSendNotification);
    if (tabs != nullptr)
        tabs->refreshTabs();

    root.resized();
    root.repaint();
    // Returns the index that was actually chosen, which is 0 for an unknown id.
    return index;
}

bool isThemeBehind (const juce::Component& page)
{
    // A missing property converts to false.
    return page.getProperties()[themeBehindProperty];
}

void catchUpTheme (juce::Component& page)
{
    // Pages that are not behind are left alone; the mark is removed before restyling, so each
    // postponed restyle runs once.
    if (! isThemeBehind (page))
        return;
    page.getProperties().remove (themeBehindProperty);
    restyle (page);
}

//==============================================================================
ThemeCatchUp::ThemeCatchUp (juce::Array<juce::Component*> p, juce::Array<juce::Component*> c, juce::Component& r)
    : pages (std::move (p)), containers (std::move (c)), root (r)
{
    // Containers are watched too, since showing or moving a parent can bring a page into view;
    // every pointer must outlive this object, as the destructor uses them.
    for (auto* page : pages)
        page->addComponentListener (this);
    for (auto* container : containers)
        container->addComponentListener (this);
}

ThemeCatchUp::~ThemeCatchUp()
{
    for (auto* container : containers)
        container->removeComponentListener (this);
    for (auto* page : pages)
        page->removeComponentListener (this);
}

void ThemeCatchUp::componentVisibilityChanged (juce::Component&)
{
    // The component that changed is ignored; every page is checked again.
    catchUpPagesInView();
}

void ThemeCatchUp::componentParentHierarchyChanged (juce::Component&)
{
    catchUpPagesInView();
}

void ThemeCatchUp::catchUpPagesInView()
{
    // Only pages both behind and now in view catch up; the rest wait for a later change.
    for (auto* page : pages)
        if (isThemeBehind (*page) && inView (*page, root))
            catchUpTheme (*page);
}
} // namespace brenvik
