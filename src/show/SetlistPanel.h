// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "show/Show.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/IconButton.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace brenvik
{

// The small call-out where the six performance actions get their pedal,
// button or key. It only calls the show's learning operations and listens to
// the show, so what the MIDI thread learned shows as soon as the show has
// taken it, without any click. Closing it (the call-out deletes it) ends a
// learning still waiting for its message. Message thread only.
class MidiActionsComponent : public juce::Component,
                             private Show::Listener
{
public:
    static constexpr int width = 520, height = 248;

    explicit MidiActionsComponent (Show&);
    ~MidiActionsComponent() override;

    // For a panel that goes before the call-out does: stop touching the show
    // (learning is cancelled now) and close the call-out.
    void release();

    juce::Label& bindingLabel (int action) { return rows[(size_t) action].binding; }
    juce::TextButton& learnButton (int action) { return rows[(size_t) action].learn; }
    juce::TextButton& clearButton (int action) { return rows[(size_t) action].clear; }

    // Rewrites the six rows from the show.
    void refreshRows();

    void resized() override;

private:
    void showChanged() override { refreshRows(); }
    // Stops listening and ends a learning in progress; the show is not touched after.
    void detach();

    struct Row
    {
        juce::Label name, binding;
        juce::TextButton learn { "Aprender" }, clear { "Borrar" };
    };

    Show* show;
    juce::Label instruction;
    std::array<Row, 6> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiActionsComponent)
};

// The Rack page's setlist panel: every Set Up with its parts beneath it, the
// current part marked; buttons to step, add, rename, delete, move Set Ups and
// open the MIDI actions call-out; Set Ups reorder by dragging their rows.
// It edits only through the show's operations and redraws when the show
// says something changed. Drags start from the nearest drag container above
// it (the Rack page). Message thread only.
class SetlistPanel : public juce::Component,
                     public juce::DragAndDropTarget,
                     public juce::ListBoxModel,
                     private Show::Listener
{
public:
    static constexpr int rowHeight = 28;

    // One list row: a Set Up and one of its parts, or -1 for its header.
    struct Row
    {
        int song = 0;
        int part = -1;
        bool isHeader() const noexcept { return part < 0; }
        bool operator== (const Row& o) const noexcept { return song == o.song && part == o.part; }
    };

    explicit SetlistPanel (Show&);
    ~SetlistPanel() override;

    // Rebuilds the rows from the show and marks the current part.
    void refresh();

    //==============================================================================
    // Read by the page, its tests and its pictures.
    const std::vector<Row>& getRows() const noexcept { return rows; }
    juce::ListBox& getList() noexcept { return list; }
    int getDropIndicatorRow() const noexcept { return dropRow; }
    // The open MIDI actions call-out's content, or nullptr.
    MidiActionsComponent* getOpenActions() const { return openActions.getComponent(); }

    juce::TextButton& previousButton() noexcept { return previous; }
    juce::TextButton& nextButton() noexcept { return next; }
    juce::TextButton& addSongButton() noexcept { return addSong; }
    juce::TextButton& addPartButton() noexcept { return addPart; }
    juce::TextButton& renameButton() noexcept { return rename; }
    juce::TextButton& deleteButton() noexcept { return remove; }
    juce::TextButton& moveUpButton() noexcept { return moveUp; }
    juce::TextButton& moveDownButton() noexcept { return moveDown; }
    juce::TextButton& midiButton() noexcept { return midi; }

    // The row menu of a list row, as the right click shows it.
    juce::PopupMenu rowMenu (int row) const;
    // Where a Set Up dragged over `row` would land: the row before which it
    // goes (part rows move down to the next header), and the slot that is.
    int insertionRowFor (int row) const;
    int slotForInsertionRow (int insertionRow) const;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // ListBoxModel
    int getNumRows() override { return (int) rows.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    juce::String getTooltipForRow (int row) override;

    // DragAndDropTarget
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    void showChanged() override;
    void askForName (Row);
    void askToDelete (Row);
    void deleteCurrent();
    void showRowMenu (int row);
    void openMidiActions();
    void setDropRow (int row);
    int rowOfCurrentPart() const;
    int rowUnder (juce::Point<int> inPanel) const;

    Show& show;
    std::vector<Row> rows;
    int dropRow = -1;

    juce::ListBox list;
    juce::TextButton addSong { "+ Set Up" }, addPart { "+ Parte" };
    IconButton previous { Icon::previous }, next { Icon::next }, rename { Icon::rename }, remove { Icon::deleteItem },
        moveUp { Icon::up }, moveDown { Icon::down }, midi { Icon::midi };
    juce::Component::SafePointer<MidiActionsComponent> openActions;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SetlistPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetlistPanel)
};
} // namespace brenvik
