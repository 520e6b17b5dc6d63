// SPDX-License-Identifier: GPL-3.0-or-later
// The chain editor's graph: the input, the output and the effect nodes with
// the cables between them. It draws the page's working copy and turns mouse
// gestures, keys and palette drops into the page's graph operations; it
// keeps only what a gesture in progress needs. Message thread only.
#pragma once

#include "chains/ChainPage.h"

#include <optional>

namespace brenvik
{
// The route of one cable from an output port to an input port, as a
// polyline (or, for a curved cable without bend points, the four points of
// one cubic Bezier with `curved` set). One function so that the chain
// canvas and the node canvas can share the same cable shapes.
struct CableRoute
{
    juce::Array<juce::Point<float>> points;
    bool curved = false;

    juce::Path toPath() const;
};
CableRoute routeChainCable (juce::Point<float> start, juce::Point<float> end, const juce::Array<juce::Point<int>>& bends,
                            bool orthogonal, int laneOffset);

// Spreads parallel cables: one of -12, -6, 0, 6, 12 for any pair of ends,
// the input (-1) and output (-2) included.
int chainLaneOffset (int from, int to);

class ChainPage::Canvas : public juce::Component,
                          public juce::DragAndDropTarget
{
public:
    static constexpr int nodeWidth = 168, nodeHeight = 58;
    static constexpr int endWidth = 130;

    explicit Canvas (ChainPage&);

    // Geometry of the current graph (canvas units).
    int middle() const;
    juce::Rectangle<int> inputBox() const;
    juce::Rectangle<int> outputBox() const;
    juce::Rectangle<int> nodeBox (const ChainNode&) const;
    juce::Rectangle<int> boxOf (int end) const;
    juce::Point<int> outputPort (int end) const;
    juce::Point<int> inputPort (int end) const;
    juce::Path routeOf (Link) const;
    // The first link whose route, stroked 14 wide, holds the point; nothing: {0, 0}.
    std::optional<Link> linkAt (juce::Point<int>) const;
    juce::Rectangle<int> wantedBounds (juce::Rectangle<int> viewArea) const;

    std::optional<Link> getSelectedCable() const { return selectedCable; }
    int getHovered() const noexcept { return hovered; }

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The graph changed under the canvas: drop gesture state that names what is gone.
    void graphChanged();

private:
    void showContextMenu (juce::Point<int>);
    void showCableMenu (Link, juce::Point<int>);
    int bendPointNear (Link, juce::Point<int>, float distance) const;
    void insertBendPoint (Link, juce::Point<int>);
    void paintEndBox (juce::Graphics&, juce::Rectangle<int>, const juce::String& title, const juce::String& subtitle, juce::Colour bar);
    void paintNode (juce::Graphics&, const ChainNode&);
    void paintPort (juce::Graphics&, juce::Point<int>);

    ChainPage& page;
    int hovered = 0;

    int connectFrom = 0;
    juce::Point<int> connectPointer;

    int dragNode = 0;
    juce::Point<int> dragPosition, grabOffset, pressPoint;
    bool dragMoved = false;

    std::optional<Link> selectedCable;
    int draggedBend = -1;
    bool pressedOnCable = false;

    std::optional<Link> dropHighlight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Canvas)
};
} // namespace brenvik
