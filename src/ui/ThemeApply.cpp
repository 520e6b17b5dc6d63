// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ThemeApply.h"
#include "show/IslandTabs.h"
#include "ui/AppLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

namespace brenvik
{
int applyThemeToWindow (const juce::String& themeId, juce::Component& root, IslandTabs* tabs,
                        juce::ComboBox* themeSelector, const juce::Array<juce::Component*>& pages)
{
    int index = themeIndexForId (themeId);
    if (auto* lf = dynamic_cast<AppLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        index = lf->selectTheme (themeId);
    else
        setCurrentThemeIndex (index);

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    if (tabs != nullptr)
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            tabs->setTabBackgroundColour (i, background);
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (root.getTopLevelComponent()))
        window->setBackgroundColour (background);

    refreshComponentsForTheme (pages);
    root.sendLookAndFeelChange();
    applyThemeRecursively (root);

    if (themeSelector != nullptr)
        themeSelector->setSelectedId (index + 1, juce::dontSendNotification);
    if (tabs != nullptr)
        tabs->refreshTabs();

    root.resized();
    root.repaint();
    return index;
}
} // namespace brenvik
