// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/ViewModel.h"
#include "graph/NodeGraphPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brenvik
{
// The node page's drawing of the rack: boxes on a grid and cables between
// them, turned into rack operations by the mouse and the keyboard. Box
// positions, box colours and cable styles belong to the rack (and so to the
// session); the canvas only draws and edits them.
//
// Cable routes are worked out when the view or the layout changes, not in
// paint, and paint skips what lies outside the area being drawn, so
// scrolling a large rack only strokes what comes into view. Message thread only.
class NodeGraphPage::Canvas : public juce::Component,
                              public juce::DragAndDropTarget
{
public:
    static constexpr int boxWidth = 168;
    static constexpr int simpleBoxHeight = 44;
    static constexpr int fullBoxHeight = 58;
    static constexpr int portRadius = 16;   // how near a press must be to take a port
    static constexpr int dragThreshold = 5;
    static constexpr int grid = 4;

    Canvas (RackEngine&, Show&, std::function<void (const juce::String&)> status);
    ~Canvas() override;

    // Builds the view again from the rack and lays out the canvas.
    void rebuild();

    bool isSimpleView() const noexcept { return simpleView; }
    void setSimpleView (bool);
    bool hasOrthogonalCables() const noexcept { return orthogonalCables; }
    void setOrthogonalCables (bool);

    const std::set<int>& getGroupFilter() const noexcept { return groupFilter; }
    void setGroupFilter (std::set<int>);

    void clearSelection();
    // Chooses a box as a click does (0 = none), showing its signal path.
    void selectBox (juce::uint32 key);
    // A connection, box, bend-point or palette drag is under way.
    bool isInGesture() const noexcept;

    const std::vector<ViewNode>& getNodes() const noexcept { return nodes; }
    const std::vector<ViewCable>& getCables() const noexcept { return cables; }
    const ViewNode* findBox (juce::uint32 key) const;
    juce::uint32 getSelectedBox() const noexcept { return selectedBox; }
    const ViewCable* getSelectedCable() const noexcept { return cableChosen ? &chosenCable : nullptr; }
    // The strip of the selected box, 0 when none.
    int selectedStripId() const;

    // Geometry of a box in canvas coordinates.
    juce::Rectangle<int> boxBounds (const ViewNode&) const;
    juce::Point<int> outputPort (const ViewNode& n) const { return boxBounds (n).getTopLeft() + juce::Point<int> (boxWidth, 20); }
    juce::Point<int> inputPort (const ViewNode& n) const { return boxBounds (n).getTopLeft() + juce::Point<int> (0, 20); }
    juce::Point<int> sidechainPort (const ViewNode& n) const { return boxBounds (n).getTopLeft() + juce::Point<int> (0, 44); }
    // The key under which the rack keeps this box's position, colour and cable styles.
    juce::uint32 layoutKey (juce::uint32 key) const noexcept;
    RackEngine::CableKey styleKey (const ViewCable&) const noexcept;

    // The points of a cable's route as drawn, and a point on its middle.
    std::vector<juce::Point<float>> routeOf (const ViewCable&) const;
    juce::Point<float> middleOf (const ViewCable&) const;
    juce::String describe (const ViewCable&) const;

    // Spreads parallel cables apart: -12, -6, 0, 6 or 12 pixels from the two keys.
    static int laneOffset (juce::uint32 from, juce::uint32 to) noexcept;
    // The route between two ports without bend points; a curve as its four
    // Bezier points when not orthogonal.
    static std::vector<juce::Point<float>> autoRoute (juce::Point<float> start, juce::Point<float> end, int lane, bool orthogonal);
    // The route through bend points.
    static std::vector<juce::Point<float>> bentRoute (juce::Point<float> start, juce::Point<float> end,
                                                      const juce::Array<juce::Point<int>>& bends, bool orthogonal);
    // A polyline with its corners rounded (cut back by at most 8 pixels).
    static juce::Path roundedPolyline (const std::vector<juce::Point<float>>&);

    // The three menus.
    void showNodeMenu (juce::uint32 key);
    void showCableMenu (const ViewCable&, juce::Point<int> at);
    void showMidiChannelMenuFor (int stripId);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

private:
    struct DrawnCable
    {
        juce::Path path;
        juce::Rectangle<float> bounds;
        std::vector<juce::Point<float>> points;   // the polyline, or the curve's control points
        bool curved = false;
    };

    void layOut();
    void updateSize();
    void updatePaths();
    void say (const juce::String& text);
    void repaintBox (juce::uint32 key);
    void removeCable (const ViewCable&);
    void chooseCable (const ViewCable&);
    std::optional<ViewCable> cableAt (juce::Point<float>) const;
    const ViewNode* boxAt (juce::Point<int>) const;
    bool boxShown (juce::uint32 key) const { return index.count (key) > 0; }
    bool countsForHits (size_t cableIndex) const;
    std::set<size_t> pathOf (juce::uint32 box) const;
    int cableIndexOf (const ViewCable&) const;
    juce::Colour cableColour (const ViewCable&, bool onPath, bool somethingSelected) const;
    int listenedChannel (int stripId) const;
    juce::Rectangle<int> midiBadge (const ViewNode&) const;
    void insertBendAt (const ViewCable&, juce::Point<int>);
    void storeStyle (const ViewCable&, const RackEngine::CableStyle&);
    RackEngine::CableStyle styleOf (const ViewCable&) const;
    void paintBox (juce::Graphics&, const ViewNode&);
    void paintCable (juce::Graphics&, size_t cableIndex, bool onPath, bool selected, bool somethingSelected);

    RackEngine& rack;
    Show& show;
    std::function<void (const juce::String&)> status;

    std::set<int> groupFilter;
    std::vector<ViewNode> nodes;
    std::vector<ViewCable> cables;
    std::map<juce::uint32, juce::uint32> inputKeys;   // simple view: strip box -> its input box
    std::map<juce::uint32, size_t> index;             // key -> position in nodes
    std::vector<DrawnCable> drawn;                    // parallel to cables
    std::set<size_t> selectedPath;

    bool simpleView = true;
    bool orthogonalCables = true;

    juce::uint32 selectedBox = 0, hoveredBox = 0;
    ViewCable chosenCable;
    bool cableChosen = false;

    juce::uint32 connectFrom = 0;
    juce::Point<int> connectPointer;

    juce::uint32 draggedBox = 0;
    juce::Point<int> dragPosition, grabOffset;
    bool boxMoved = false;

    ViewCable shapedCable;
    bool shaping = false, pressedOnCable = false;
    int bendIndex = -1;
    juce::Point<int> pressPoint;

    bool dropHighlight = false;
    juce::Point<int> dropPointer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
};
} // namespace brenvik
