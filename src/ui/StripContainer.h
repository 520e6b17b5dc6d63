// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "show/Show.h"
#include "ui/StripComponent.h"
#include "ui/StripHost.h"
#include "ui/ShowingWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{
class ChainLibrary;

// The rows view: one StripComponent per ordinary strip of the current Set Up,
// stacked in rack order inside a viewport. It takes row drags ("strip:" +
// id) and plug-in drags on the space between and below the rows, and runs
// the rows' plug-in menu and drops. It listens to the models: a change of
// the rack's structure or of the show rebuilds the rows once,
// asynchronously, so a row never goes away inside its own callback (and
// only when the rows are in view: hidden rows are marked stale and made
// again when they show, so switching views does not remake 64 rows); a
// strip's changed settings refresh its row at once. Only the meters are
// read on a 20 Hz timer, which runs only while the rows are on screen. Messages go to the
// page's message line through onMessage. Needs a juce::DragAndDropContainer
// among its parents for drags to start. Message thread only.
class StripContainer : public juce::Component,
                       public juce::DragAndDropTarget,
                       public StripHost,
                       private RackEngine::Listener,
                       private Show::Listener,
                       private juce::Timer,
                       private juce::AsyncUpdater
{
public:
    StripContainer (RackEngine&, Show&, ChainLibrary&, std::function<void (const juce::String&)> onMessage);
    ~StripContainer() override;

    static constexpr int minimumRowWidth = 850;
    static constexpr int widthPerBus = 66;
    static constexpr int refreshIntervalMs = 50;

    // Makes the rows again from the models (keeping the vertical scroll).
    void rebuild();
    // Makes them again only when a change came while they were hidden.
    void rebuildIfStale();
    bool isStale() const noexcept { return stale; }
    // Sizes and stacks the rows for the viewport's visible width.
    void layoutRows();

    const std::vector<std::unique_ptr<StripComponent>>& getRows() const noexcept { return rows; }
    StripComponent* rowFor (int stripId) const;
    // The row a drop at y would go before (the number of rows below them all).
    int insertIndexAt (int y) const;
    int getDropInsertIndex() const noexcept { return dropInsertIndex; }
    // The rack position a drop before row `rowIndex` stands for: rows of
    // strips that this Set Up does not use are not shown, so the two differ.
    int rackIndexForRow (int rowIndex) const;

    // One tick of the meters: each falls back gently and jumps up to the strip's level.
    void refreshMeters();
    // True while the meter timer runs (the rows on screen).
    bool isMetering() const { return isTimerRunning(); }

    //==============================================================================
    // StripHost
    void setStatus (const juce::String&) override;
    void showPluginMenu (bool instruments, juce::Component* anchor,
                         std::function<void (const juce::PluginDescription&)> onChosen) override;
    void dropPluginOnStrip (const juce::PluginDescription&, int stripId, int position) override;
    ChainLibrary& getChainLibrary() override { return chains; }

    // An instrument becomes a new strip (moved to `position` when it is 0 or
    // more); an effect only gets a hint.
    void addPluginAsNewStrip (const juce::PluginDescription&, int position);

    // The plug-in menu's content: the known plug-ins of one kind sorted by
    // name, and the menu grouping them by company (item id = position + 1).
    static juce::Array<juce::PluginDescription> sortedPlugins (const juce::KnownPluginList&);
    static juce::PopupMenu buildPluginMenu (const juce::Array<juce::PluginDescription>& sorted, bool instruments);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void parentSizeChanged() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void rackChanged() override;
    void stripChanged (int stripId) override;
    void showChanged() override;
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void loadWithMessage (int stripId, bool asInstrument, const juce::PluginDescription&,
                          std::function<void()> afterSuccess = {});
    void setDropIndex (int);

    RackEngine& rack;
    Show& show;
    ChainLibrary& chains;
    std::function<void (const juce::String&)> onMessage;
    std::vector<std::unique_ptr<StripComponent>> rows;
    int dropInsertIndex = -1;
    bool stale = false;
    // Last: it may start the timer at once.
    TimerWhileShowing metersWhileShowing { *this, *this, refreshIntervalMs, [this] { rebuildIfStale(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StripContainer)
};
} // namespace brenvik
