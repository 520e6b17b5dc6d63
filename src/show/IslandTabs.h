// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brenvik
{
// The page tab strip: a compact tab row at the top left with a highlight
// island behind the current tab that glides (flat themes) or springs (glass
// theme) to a newly chosen tab, and in the glass theme a second island behind
// the header controls. The island is published to the tab bar as the
// properties "islandX" and "islandW", which the look-and-feel draws.
class IslandTabs : public juce::TabbedComponent,
                   private juce::Timer
{
public:
    static constexpr int barDepth = 60;
    static constexpr int rowHeight = 40;
    static constexpr double glideMs = 180.0;

    IslandTabs();
    ~IslandTabs() override;

    // Re-applies the theme-dependent settings and snaps the island; call after
    // adding the tabs and after every theme change.
    void refreshTabs();

    // The header island (glass theme), set by the main window's layout.
    void setHeaderIsland (juce::Rectangle<int>);
    juce::Rectangle<int> getHeaderIsland() const noexcept { return headerIsland; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;

    // One animation step at `nowMs` (high-resolution milliseconds); the
    // timer calls it at 120 Hz.
    void animationStep (double nowMs);
    bool isAnimating() const { return isTimerRunning(); }
    float getIslandX() const noexcept { return islandX; }
    float getIslandW() const noexcept { return islandW; }
    double getGlideStart() const noexcept { return glideStart; }

    // The glide's timing curve: cubic Bezier with control points (0.23, 1)
    // and (0.32, 1), t and result in 0..1.
    static float easeGlide (float t);

private:
    void timerCallback() override;
    void snapIsland();
    void publishIsland();
    juce::TabBarButton* currentButton();

    juce::Rectangle<int> headerIsland;
    juce::Rectangle<int> lastBarBounds, lastBounds;
    float islandX = -1.0f, islandW = 0.0f;
    float velocityX = 0.0f, velocityW = 0.0f;
    float fromX = -1.0f, fromW = 0.0f;
    double glideStart = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IslandTabs)
};
} // namespace brenvik
