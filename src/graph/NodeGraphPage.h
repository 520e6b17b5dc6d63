// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/RackEngine.h"
#include "graph/VolumeMixer.h"
#include "plugins/PluginPalette.h"
#include "show/Show.h"
#include "ui/CollapsiblePanel.h"
#include "ui/ShowingWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>

namespace brenvik
{
class RackEngine;
class Show;

// The "Nodos" page: the current Set Up's rack as a signal-flow graph that is
// rewired by hand, with a toolbar, group chips, a Set Up selector, a status
// line, the instrument palette on the right and the levels of what is in
// view at the bottom. The page owns no model.
//
// It listens to the rack and the show and only marks the canvas stale; a
// slow timer, running only while the page is on screen, rebuilds it then,
// never in the middle of a gesture. Message thread only.
class NodeGraphPage : public juce::Component,
                      public juce::DragAndDropContainer,
                      private juce::Timer,
                      private RackEngine::Listener,
                      private Show::Listener
{
public:
    class Canvas;

    static constexpr int margin = 12;
    static constexpr int sidePanelWidth = 250;
    static constexpr int mixerPanelHeight = 220;
    static constexpr int tickMs = 333;

    NodeGraphPage (RackEngine&, Show&);
    ~NodeGraphPage() override;

    // The header texts of the levels panel for the current Set Up; empty
    // title when it does not exist.
    struct MixerHeader
    {
        juce::String title, subtitle;
        juce::StringArray lines;
    };
    MixerHeader mixerHeader() const;

    // One tick's work: chips, the Set Up list, the canvas when stale, the levels panel.
    void refresh();
    void setStatus (const juce::String& text);
    // What the view switch does: the canvas's view, its selection cleared, and the texts.
    void setSimpleView (bool simple);

    //==============================================================================
    // Read by the tests and the pictures.
    Canvas& getCanvas() noexcept { return *canvas; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Label& helpLabel() noexcept { return help; }
    juce::Label& statusLabel() noexcept { return status; }
    juce::ComboBox& setUpBox() noexcept { return setUps; }
    juce::TextButton& arrangeButton() noexcept { return arrange; }
    juce::TextButton& viewButton() noexcept { return viewSwitch; }
    juce::TextButton& cableButton() noexcept { return cableSwitch; }
    juce::TextButton& groupsButton() noexcept { return groupsMenu; }
    const juce::OwnedArray<juce::TextButton>& getChips() const noexcept { return chips; }
    PluginPalette& getPalette() noexcept { return palette; }
    CollapsiblePanel& getPluginsSide() noexcept { return pluginsSide; }
    CollapsiblePanel& getMixerSide() noexcept { return mixerSide; }
    VolumeMixer& getMixer() noexcept { return mixer; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void rackChanged() override { stale = true; }
    void stripChanged (int) override { stale = true; }
    void showChanged() override { stale = true; }

    void rebuildGroupChips();
    void refreshChipStates();
    void chipClicked (int groupId);
    void refillSetUps();
    void rebuildCanvas();
    void updateViewTexts();
    // Hands the strips in view and the header to the levels panel.
    void updateFxMixer();

    RackEngine& rack;
    Show& show;
    bool stale = true;

    juce::Label help, status, setUpCaption { {}, "Set Up:" }, showCaption { {}, "Mostrar:" };
    juce::ComboBox setUps;
    juce::StringArray setUpNames;
    juce::TextButton arrange { "Ordenar automaticamente" }, viewSwitch, cableSwitch, groupsMenu { "Grupos..." };
    juce::OwnedArray<juce::TextButton> chips;
    juce::String chipSignature;

    std::unique_ptr<Canvas> canvas;
    juce::Viewport viewport;
    PluginPalette palette;
    CollapsiblePanel pluginsSide;
    VolumeMixer mixer;
    CollapsiblePanel mixerSide;
    // Last: it may refresh at once. Coming on screen, the canvas is made
    // again only when the rack or the show changed meanwhile.
    TimerWhileShowing refreshWhileShowing { *this, *this, tickMs, [this] { refresh(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeGraphPage)
};
} // namespace brenvik
