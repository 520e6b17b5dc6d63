// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "plugins/ListStyleButton.h"
#include "plugins/PluginFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace brenvik
{
// A dragged plug-in travels as "plugin:" + its identifier string.
inline constexpr const char* pluginDragPrefix = "plugin:";

// For drop targets: true when a drag description names a plug-in.
bool isPluginDrag (const juce::var& dragDescription);

// For drop targets: the known plug-in a drag description names; nothing when
// it is no plug-in drag or the plug-in is no longer in the list.
std::optional<juce::PluginDescription> pluginFromDrag (const juce::var& dragDescription,
                                                       const juce::KnownPluginList&);

// The drag description of one plug-in.
juce::String pluginDragDescription (const juce::PluginDescription&);

// A compact list of the known plug-ins to drag onto whatever accepts them.
// Host pages may fix it to instruments or effects. It needs a
// juce::DragAndDropContainer among its parents for dragging. Message thread only.
class PluginPalette : public juce::Component,
                      private juce::ListBoxModel,
                      private juce::ChangeListener
{
public:
    explicit PluginPalette (juce::KnownPluginList&);
    ~PluginPalette() override;

    // Type set by the host page: instruments or effects hide the type buttons;
    // PluginFilter::all lets the user choose again.
    void setFixedType (int type);
    bool isTypeFixed() const noexcept { return fixed; }
    int getType() const noexcept { return type; }

    void refreshList();
    void applyFilter();

    // What the list shows, in order.
    const juce::Array<juce::PluginDescription>& getShown() const noexcept { return shown; }

    static constexpr int compactRowHeight = 26;
    static constexpr int detailedRowHeight = 40;

    //==============================================================================
    // Controls, for the host's layout checks and for tests.
    juce::Label& getHintLabel() noexcept { return hint; }
    juce::TextButton& getTypeButton (int t) noexcept { return typeButtons[juce::jlimit (0, 2, t)]; }
    juce::ComboBox& getCompanyBox() noexcept { return companyBox; }
    juce::TextEditor& getSearchBox() noexcept { return search; }
    ListStyleButton& getStyleButton() noexcept { return styleButton; }
    juce::ListBox& getList() noexcept { return list; }

    void resized() override;

private:
    int getNumRows() override { return shown.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    // What a screen reader says for a row: the plug-in's name.
    juce::String getNameForRow (int row) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void setTypeFromButton (int t);
    void applyListStyle();
    void updateHint();

    juce::KnownPluginList& known;
    int type = PluginFilter::all;
    bool fixed = false;

    juce::Array<juce::PluginDescription> all, shown;
    juce::StringArray companies;   // company box entries from id 2 on

    juce::Label hint;
    juce::TextButton typeButtons[3];
    juce::ComboBox companyBox;
    juce::TextEditor search;
    ListStyleButton styleButton;
    juce::ListBox list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPalette)
};
} // namespace brenvik
