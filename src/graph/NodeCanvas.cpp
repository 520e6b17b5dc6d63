// SPDX-License-Identifier: GPL-3.0-or-later
#include "graph/NodeCanvas.h"

#include "graph/GroupMenus.h"
#include "plugins/PluginPalette.h"
#include "show/Show.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{
namespace
{
    using Point = juce::Point<float>;

    // Projects p onto a-b with t clamped to 0..1, so points past an end measure to that end; a
    // zero-length segment measures to a. Example: a=(0,0), b=(10,0), p=(15,3) gives t=1.5, clamped
    // to 1, distance to (10,0) about 5.83.
    float distanceToSegment (Point p, Point a, Point b)
    {
        const auto ab = b - a;
        const auto lengthSquared = ab.x * ab.x + ab.y * ab.y;
        if (lengthSquared <= 0.0f)
            return p.getDistanceFrom (a);
        const auto t = juce::jlimit (0.0f, 1.0f, ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / lengthSquared);
        return p.getDistanceFrom (a + ab * t);
    }

    // Only strictly smaller distances replace the best, so ties go to the earlier segment; fewer
    // than two points leave 0.
    int nearestSegment (const std::vector<Point>& points, Point p)
    {
        int best = 0;
        float bestDistance = std::numeric_limits<float>::max();
        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto d = distanceToSegment (p, points[i], points[i + 1]);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = (int) i;
            }
        }
        return best;
    }

    // Integer division rounds each coordinate down to a multiple of grid, and jmax keeps it at 0
    // or above. With a grid of 10, (37, -5) becomes (30, 0).
    juce::Point<int> onGrid (juce::Point<int> p)
    {
        auto snap = [] (int v) { return juce::jmax (0, (v / NodeGraphPage::Canvas::grid) * NodeGraphPage::Canvas::grid); };
        return { snap (p.x), snap (p.y) };
    }

    const Theme& theme() { return currentTheme(); }
} // namespace

//==============================================================================
NodeGraphPage::Canvas::Canvas (RackEngine& r, Show& s, std::function<void (const juce::String&)> statusSink)
    : rack (r), show (s), status (std::move (statusSink))
{
    // Needed so Delete, Backspace and Escape reach keyPressed.
    setWantsKeyboardFocus (true);
}

NodeGraphPage::Canvas::~Canvas() = default;

void NodeGraphPage::Canvas::say (const juce::String& text)
{
    // Messages are dropped when no sink was given.
    if (status)
        status (text);
}

//==============================================================================
int NodeGraphPage::Canvas::laneOffset (juce::uint32 from, juce::uint32 to) noexcept
{
    // Keys carry bits 30 and 31: worked in unsigned 64 bits so nothing wraps
    // and the remainder is never negative.
    const auto mix = (juce::uint64) from * 7u + (juce::uint64) to * 13u;
    // The result is one of -12, -6, 0, 6 or 12. Example: from=1, to=2 gives 7+26=33, 33%5=3,
    // (3-2)*6=6.
    return ((int) (mix % 5u) - 2) * 6;
}

// Routes a cable with no bends. In curved mode it returns four cubic Bezier points; in orthogonal
// mode three straight runs forward, or a five-run detour when the target is behind or closer than
// 36 px.
std::vector<Point> NodeGraphPage::Canvas::autoRoute (Point start, Point end, int lane, bool orthogonal)
{
    if (! orthogonal)
    {
        // The handle is 45% of the horizontal gap but never under 40 px: a 200 px gap gives 90.
        const auto d = juce::jmax (40.0f, 0.45f * std::abs (end.x - start.x));
        return { start, { start.x + d, start.y }, { end.x - d, end.y }, end };
    }

    const auto o = (float) lane;
    if (end.x - start.x >= 36.0f)
    {
        // The vertical run sits at the midpoint shifted by the lane, kept 9 px inside each end.
        // Example: start.x=100, end.x=140, lane 12 gives 132, clamped to 131.
        const auto x = juce::jlimit (start.x + 9.0f, end.x - 9.0f, (start.x + end.x) / 2.0f + o);
        return { start, { x, start.y }, { x, end.y }, end };
    }

    // Backwards or too close: a detour below (or between) the two boxes.
    const auto e = std::abs (o);
    // Boxes within 60 px vertically: the detour runs 50 px plus the lane size below the lower one;
    // otherwise at the mean height shifted by the lane.
    const auto y = std::abs (start.y - end.y) < 60.0f ? juce::jmax (start.y, end.y) + 50.0f + e
                                                      : (start.y + end.y) / 2.0f + o;
    // Out 18 px plus the lane size to the right of the start, across at y, and back in from 18 px
    // plus the lane size left of the end.
    return { start, { start.x + 18.0f + e, start.y }, { start.x + 18.0f + e, y },
             { end.x - 18.0f - e, y }, { end.x - 18.0f - e, end.y }, end };
}

std::vector<Point> NodeGraphPage::Canvas::bentRoute (Point start, Point end, const juce::Array<juce::Point<int>>& bends, bool orthogonal)
{
    // Fixed 14 px stubs after the start and before the end make the cable leave and enter its
    // ports horizontally, whatever the bends are.
    std::vector<Point> points { start, { start.x + 14.0f, start.y } };
    for (auto& b : bends)
        points.push_back (b.toFloat());
    points.push_back ({ end.x - 14.0f, end.y });
    points.push_back (end);
    if (! orthogonal)
        return points;

    // Elbows keep every step horizontal or vertical; the one into the point
    // before the end turns first, so the cable enters its port level.
    std::vector<Point> result { points.front() };
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto prev = points[i - 1], next = points[i];
        // Steps already straight within 0.5 px need no elbow.
        if (std::abs (next.x - prev.x) > 0.5f && std::abs (next.y - prev.y) > 0.5f)
            result.push_back (i == points.size() - 2 ? Point { prev.x, next.y } : Point { next.x, prev.y });
        result.push_back (next);
    }
    return result;
}

// Rounds each interior corner with a quadratic curve. The cut is at most 8 px and at most half of
// each adjoining segment, so two roundings never overlap; segments of 10 and 30 px give a cut of
// 5.
juce::Path NodeGraphPage::Canvas::roundedPolyline (const std::vector<Point>& points)
{
    juce::Path path;
    if (points.empty())
        return path;
    path.startNewSubPath (points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        const auto prev = points[i - 1], corner = points[i], next = points[i + 1];
        const auto cut = juce::jmin (8.0f, prev.getDistanceFrom (corner) / 2.0f, corner.getDistanceFrom (next) / 2.0f);
        // Corners on very short segments stay sharp; this also keeps the division in `towards`
        // from working on near-zero lengths.
        if (cut <= 0.5f)
        {
            path.lineTo (corner);
            continue;
        }
        auto towards = [&] (Point from, Point to)
        {
            const auto length = from.getDistanceFrom (to);
            return from + (to - from) * (cut / length);
        };
        path.lineTo (towards (corner, prev));
        path.quadraticTo (corner, towards (corner, next));
    }
    // A single point leaves just the started subpath.
    if (points.size() > 1)
        path.lineTo (points.back());
    return path;
}

//==============================================================================
juce::uint32 NodeGraphPage::Canvas::layoutKey (juce::uint32 key) const noexcept
{
    // In the simple view, positions, colours and cable styles are stored under the key with
    // simpleViewBit set, so each view keeps its own layout of the same node.
    return simpleView ? (key | RackEngine::simpleViewBit) : key;
}

RackEngine::CableKey NodeGraphPage::Canvas::styleKey (const ViewCable& c) const noexcept
{
    // Kind times two plus a sidechain bit: a sidechain cable and a plain cable of the same kind
    // between the same boxes keep separate styles.
    return { layoutKey (c.from), layoutKey (c.to), c.kind * 2 + (c.toSidechain != 0 ? 1 : 0) };
}

RackEngine::CableStyle NodeGraphPage::Canvas::styleOf (const ViewCable& c) const
{
    const auto& styles = rack.getCableStyles();
    auto found = styles.find (styleKey (c));
    // A cable with no stored style gets a default-constructed CableStyle.
    return found != styles.end() ? found->second : RackEngine::CableStyle {};
}

void NodeGraphPage::Canvas::storeStyle (const ViewCable& c, const RackEngine::CableStyle& style)
{
    rack.setCableStyle (styleKey (c), style);
    updatePaths();
    updateSize();
    repaint();
}

juce::Rectangle<int> NodeGraphPage::Canvas::boxBounds (const ViewNode& n) const
{
    const int height = simpleView ? simpleBoxHeight : fullBoxHeight;
    juce::Point<int> at;
    // A box being dragged past the threshold shows its live position; otherwise the stored one,
    // else a grid from its column and row. Example: column 2, row 1 in the full view gives (452,
    // 116).
    if (draggedBox == n.node && boxMoved)
        at = dragPosition;
    else if (auto stored = rack.nodePosition (layoutKey (n.node)))
        at = *stored;
    else
        at = { n.column * (simpleView ? 250 : 214) + 24, n.row * (simpleView ? 62 : 92) + 24 };
    return { at.x, at.y, boxWidth, height };
}

const ViewNode* NodeGraphPage::Canvas::findBox (juce::uint32 key) const
{
    auto found = index.find (key);
    // `index` maps node keys to positions in `nodes`, and is only valid after rebuild refills
    // both.
    return found != index.end() ? &nodes[found->second] : nullptr;
}

int NodeGraphPage::Canvas::selectedStripId() const
{
    auto* n = findBox (selectedBox);
    // 0 when nothing is selected or the selected box is not shown.
    return n != nullptr ? n->stripId : 0;
}

//==============================================================================
void NodeGraphPage::Canvas::rebuild()
{
    // Order matters: the full graph is built, then cut to the page and group filter, then
    // simplified; makeSimpleView fills inputKeys, which mouseUp uses to redirect connections.
    buildView (rack, nodes, cables);
    filterViewForPage (nodes, cables, rack, show, &groupFilter);
    inputKeys.clear();
    if (simpleView)
        makeSimpleView (nodes, cables, rack, &inputKeys);

    index.clear();
    for (size_t i = 0; i < nodes.size(); ++i)
        index[nodes[i].node] = i;

    // A selection or hover whose box vanished is dropped; a chosen cable is dropped when no cable
    // in the new list matches all its fields.
    if (! boxShown (selectedBox))
        selectedBox = 0;
    if (! boxShown (hoveredBox))
        hoveredBox = 0;
    if (cableChosen && cableIndexOf (chosenCable) < 0)
        cableChosen = false;

    // Laid out only after `index` is refilled, since routes find their boxes through it.
    layOut();
}

void NodeGraphPage::Canvas::layOut()
{
    updatePaths();
    // Recomputed because cable indices change whenever the cable list is rebuilt.
    selectedPath = pathOf (selectedBox);
    updateSize();
    repaint();
}

void NodeGraphPage::Canvas::updateSize()
{
    int w = 0, h = 0;
    for (auto& n : nodes)
    {
        const auto b = boxBounds (n);
        w = juce::jmax (w, b.getRight());
        // Box bottoms are estimated as top plus 44 px, plus 14 more in the full view; bends add a
        // 20 px margin, and 24 px more is added on each axis below.
        h = juce::jmax (h, b.getY() + 44 + (simpleView ? 0 : 14));
    }
    for (auto& [key, style] : rack.getCableStyles())
        for (auto& p : style.points)
        {
            w = juce::jmax (w, p.x + 20);
            h = juce::jmax (h, p.y + 20);
        }
    w += 24;
    h += 24;
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        // Never smaller than the viewport's visible area, so the canvas always fills it.
        w = juce::jmax (w, viewport->getMaximumVisibleWidth());
        h = juce::jmax (h, viewport->getMaximumVisibleHeight());
    }
    // setSize is only called when the size really changes.
    if (w != getWidth() || h != getHeight())
        setSize (w, h);
}

std::vector<Point> NodeGraphPage::Canvas::routeOf (const ViewCable& c) const
{
    auto* from = findBox (c.from);
    auto* to = findBox (c.to);
    if (from == nullptr || to == nullptr)
        return {};
    const auto start = outputPort (*from).toFloat();
    // A cable ends on the sidechain port when toSidechain is non-zero, otherwise on the normal
    // input.
    const auto end = (c.toSidechain != 0 ? sidechainPort (*to) : inputPort (*to)).toFloat();
    const auto style = styleOf (c);
    if (! style.points.isEmpty())
        return bentRoute (start, end, style.points, orthogonalCables);
    // The lane comes from the raw keys, so it is the same in both views.
    return autoRoute (start, end, laneOffset (c.from, c.to), orthogonalCables);
}

void NodeGraphPage::Canvas::updatePaths()
{
    // `drawn` runs parallel to `cables`, index for index; a cable whose box is not found keeps an
    // empty entry, which painting and hit tests skip.
    drawn.assign (cables.size(), {});
    for (size_t i = 0; i < cables.size(); ++i)
    {
        auto& d = drawn[i];
        d.points = routeOf (cables[i]);
        if (d.points.empty())
            continue;
        // Only cables without bends in curved mode use the cubic from autoRoute's four points;
        // bent routes are always rounded polylines.
        d.curved = ! orthogonalCables && styleOf (cables[i]).points.isEmpty();
        if (d.curved)
        {
            d.path.startNewSubPath (d.points[0]);
            d.path.cubicTo (d.points[1], d.points[2], d.points[3]);
        }
        else
        {
            d.path = roundedPolyline (d.points);
        }
        // Padded by 12 px so the 10 px hit stroke fits inside the quick rejection box.
        d.bounds = d.path.getBounds().expanded (12.0f);
    }
}

juce::Point<float> NodeGraphPage::Canvas::middleOf (const ViewCable& c) const
{
    const int i = cableIndexOf (c);
    if (i < 0 || drawn[(size_t) i].path.isEmpty())
        return {};
    const auto& path = drawn[(size_t) i].path;
    // Halfway along the path's length, where the MIDI channel badge and the label are centred.
    return path.getPointAlongPath (path.getLength() / 2.0f);
}

// A cable is found again only when every listed field matches; -1 means it is gone, for example
// after removal.
int NodeGraphPage::Canvas::cableIndexOf (const ViewCable& c) const
{
    for (size_t i = 0; i < cables.size(); ++i)
    {
        const auto& o = cables[i];
        if (o.from == c.from && o.to == c.to && o.kind == c.kind && o.toSidechain == c.toSidechain
            && o.freeIndex == c.freeIndex && o.stripId == c.stripId && o.fromSlot == c.fromSlot && o.toSlot == c.toSlot
            && o.busId == c.busId && o.effectIndex == c.effectIndex && o.isStripOutput == c.isStripOutput)
            return (int) i;
    }
    return -1;
}

// Collects every cable downstream and upstream of the box. Each direction is a walk with its own
// `seen` set, so loops end. Example: with A->B->C, selecting B gives both cables.
std::set<size_t> NodeGraphPage::Canvas::pathOf (juce::uint32 box) const
{
    std::set<size_t> path;
    if (box == 0)
        return path;
    auto follow = [&] (bool forwards)
    {
        std::set<juce::uint32> seen { box };
        std::vector<juce::uint32> queue { box };
        while (! queue.empty())
        {
            const auto at = queue.back();
            queue.pop_back();
            for (size_t i = 0; i < cables.size(); ++i)
            {
                const auto& c = cables[i];
                const auto from = forwards ? c.from : c.to;
                const auto to = forwards ? c.to : c.from;
                if (from != at)
                    continue;
                path.insert (i);
                if (seen.insert (to).second)
                    queue.push_back (to);
            }
        }
    };
    follow (true);
    follow (false);
    return path;
}

bool NodeGraphPage::Canvas::countsForHits (size_t i) const
{
    const auto& c = cables[i];
    if (! boxShown (c.from) || ! boxShown (c.to) || drawn[i].path.isEmpty())
        return false;
    // In the simple view, sends and sidechains are only hit when on the selected path, the same
    // rule paint uses to draw them.
    if (simpleView && (c.kind == ViewCableKind::send || c.kind == ViewCableKind::sidechain))
        return selectedPath.count (i) > 0;
    return true;
}

std::optional<ViewCable> NodeGraphPage::Canvas::cableAt (Point p) const
{
    // Searched from the last cable back; the bounds test is done first so the 10 px stroke is only
    // built for likely hits.
    for (size_t i = cables.size(); i-- > 0;)
    {
        if (! countsForHits (i) || ! drawn[i].bounds.contains (p))
            continue;
        juce::Path stroke;
        juce::PathStrokeType (10.0f).createStrokedPath (stroke, drawn[i].path);
        if (stroke.contains (p))
            return cables[i];
    }
    return std::nullopt;
}

const ViewNode* NodeGraphPage::Canvas::boxAt (juce::Point<int> p) const
{
    // Last box first, as later boxes are painted over earlier ones.
    for (size_t i = nodes.size(); i-- > 0;)
        if (boxBounds (nodes[i]).contains (p))
            return &nodes[i];
    return nullptr;
}

juce::String NodeGraphPage::Canvas::describe (const ViewCable& c) const
{
    auto title = [this] (juce::uint32 key)
    {
        auto* n = findBox (key);
        return n != nullptr ? n->title : juce::String ("?");
    };
    juce::String prefix;
    // Kind prefixes come first; "salida " is only used for the remaining kinds flagged
    // isStripOutput.
    if (c.kind == ViewCableKind::midi)
        prefix = "MIDI ";
    else if (c.kind == ViewCableKind::send)
        prefix = "envio ";
    else if (c.kind == ViewCableKind::sidechain)
        prefix = "sidechain ";
    else if (c.kind == ViewCableKind::free)
        prefix = "cable libre ";
    else if (c.isStripOutput)
        prefix = "salida ";
    return prefix + title (c.from) + " -> " + title (c.to);
}

int NodeGraphPage::Canvas::listenedChannel (int stripId) const
{
    auto* s = rack.findStrip (stripId);
    // 0 means all channels, as in the channel menu; a missing strip also gives 0.
    return s != nullptr ? s->midiChannel : 0;
}

juce::Rectangle<int> NodeGraphPage::Canvas::midiBadge (const ViewNode& n) const
{
    const auto b = boxBounds (n);
    // 40x16 at the box's bottom right, 6 px in from the right edge; the same rectangle is painted
    // and hit-tested.
    return { b.getRight() - 46, b.getBottom() - 20, 40, 16 };
}

//==============================================================================
void NodeGraphPage::Canvas::setSimpleView (bool simple)
{
    if (simple == simpleView)
        return;
    simpleView = simple;
    // The simple view builds a different set of boxes and cables, so the old selection is cleared
    // before rebuilding.
    clearSelection();
    rebuild();
}

void NodeGraphPage::Canvas::setOrthogonalCables (bool orthogonal)
{
    if (orthogonal == orthogonalCables)
        return;
    orthogonalCables = orthogonal;
    // The cables themselves are unchanged; only their routes need redoing.
    layOut();
}

void NodeGraphPage::Canvas::setGroupFilter (std::set<int> filter)
{
    // Strips are hidden by filterViewForPage according to this set on the next rebuild.
    groupFilter = std::move (filter);
    rebuild();
}

void NodeGraphPage::Canvas::clearSelection()
{
    selectedBox = 0;
    cableChosen = false;
    selectedPath.clear();
    repaint();
}

void NodeGraphPage::Canvas::selectBox (juce::uint32 key)
{
    // A key that is not shown clears the selection instead.
    selectedBox = boxShown (key) ? key : 0;
    cableChosen = false;
    selectedPath = pathOf (selectedBox);
    repaint();
}

bool NodeGraphPage::Canvas::isInGesture() const noexcept
{
    // True while connecting, dragging a box, shaping a cable or hovering a plugin drag.
    return connectFrom != 0 || draggedBox != 0 || shaping || pressedOnCable || dropHighlight;
}

void NodeGraphPage::Canvas::chooseCable (const ViewCable& c)
{
    chosenCable = c;
    cableChosen = true;
    repaint();
}

void NodeGraphPage::Canvas::removeCable (const ViewCable& c)
{
    const auto description = describe (c);
    // An empty return means success; otherwise its text is shown instead of the hint.
    const auto error = removeViewCable (rack, c);
    cableChosen = false;
    say (error.isNotEmpty() ? error
                            : "Quitado: " + description + ". Para volver a unirlo, arrastra desde el punto derecho del origen hasta el destino.");
    rebuild();
}

void NodeGraphPage::Canvas::insertBendAt (const ViewCable& c, juce::Point<int> at)
{
    auto style = styleOf (c);
    const auto* from = findBox (c.from);
    const auto* to = findBox (c.to);
    if (from == nullptr || to == nullptr)
        return;
    // The segments of the plain route through the bends (no elbows), so the
    // index says between which bends the new one goes.
    const auto start = outputPort (*from).toFloat();
    const auto end = (c.toSidechain != 0 ? sidechainPort (*to) : inputPort (*to)).toFloat();
    const auto plain = bentRoute (start, end, style.points, false);
    // The plain route is start, stub, bends, stub, end, so segment k lies between bends k-2 and
    // k-1 and the bend goes in at k-1, clamped. Example: two bends and a click nearest segment 2
    // (between them) gives position 1; with no bends it is always 0.
    const int segment = style.points.isEmpty() ? 0 : nearestSegment (plain, at.toFloat());
    const int position = juce::jlimit (0, style.points.size(), segment - 1);
    style.points.insert (position, onGrid (at));
    storeStyle (c, style);
    // Left on the new bend so a drag that follows moves it.
    bendIndex = position;
}

//==============================================================================
juce::Colour NodeGraphPage::Canvas::cableColour (const ViewCable& c, bool onPath, bool somethingSelected) const
{
    const auto& t = theme();
    const auto style = styleOf (c);
    juce::Colour colour;
    // A cable's own colour wins over the path highlight, which wins over the kind's colour.
    if (style.colour != 0)
        colour = juce::Colour (style.colour);
    else if (onPath)
        colour = t.colour (t.highlight);
    else
        switch (c.kind)
        {
            case ViewCableKind::send:      colour = t.colour (t.warning).withMultipliedAlpha (0.6f); break;
            case ViewCableKind::midi:      colour = t.colour (t.knobFill).withMultipliedAlpha (0.6f); break;
            case ViewCableKind::sidechain: colour = juce::Colour (0xffba68c8); break;
            case ViewCableKind::free:      colour = t.colour (t.highlight); break;
            default:                       colour = t.colour (t.ink).withMultipliedAlpha (0.3f); break;
        }

    if (auto* from = findBox (c.from))
    {
        auto* s = rack.findStrip (from->stripId);
        // Dimming stacks: a muted source off the selected path ends at 0.35 x 0.35, about 12% of
        // its alpha.
        if (from->inactive || (s != nullptr && s->muted))
            colour = colour.withMultipliedAlpha (0.35f);
    }
    if (somethingSelected && ! onPath)
        colour = colour.withMultipliedAlpha (0.35f);
    return colour;
}

void NodeGraphPage::Canvas::paintCable (juce::Graphics& g, size_t i, bool onPath, bool selected, bool somethingSelected)
{
    const auto& c = cables[i];
    const auto& d = drawn[i];
    const auto style = styleOf (c);
    const auto colour = cableColour (c, onPath, somethingSelected);

    // MIDI cables stay thinner than audio ones when chosen (3.0 against 3.5); coloured, free or
    // on-path audio cables get 2.2.
    float width = 1.2f;
    if (c.kind == ViewCableKind::midi)
        width = selected ? 3.0f : onPath ? 2.0f : 1.2f;
    else if (selected)
        width = 3.5f;
    else if (style.colour != 0 || c.kind == ViewCableKind::free || onPath)
        width = 2.2f;

    // Non-flat themes draw a faint glow four times the width under the cable.
    if (! theme().flat)
    {
        g.setColour (colour.withMultipliedAlpha (0.18f));
        g.strokePath (d.path, juce::PathStrokeType (width * 4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (colour);
    if (c.kind == ViewCableKind::midi)
    {
        juce::Path dashed;
        const float dashes[] = { 6.0f, 5.0f };
        // Dashes of 6 px with 5 px gaps.
        juce::PathStrokeType (width).createDashedStroke (dashed, d.path, dashes, 2);
        g.fillPath (dashed);

        // The badge only shows when the destination strip listens to one channel.
        if (auto* to = findBox (c.to))
            if (const int channel = listenedChannel (to->stripId); channel > 0)
            {
                const auto badge = juce::Rectangle<float> (40.0f, 16.0f).withCentre (middleOf (c));
                g.setColour (theme().colour (theme().slot));
                g.fillRoundedRectangle (badge, 8.0f);
                g.setColour (colour.withAlpha (1.0f));
                g.drawRoundedRectangle (badge, 8.0f, 1.0f);
                g.setFont (juce::Font (11.0f, juce::Font::bold));
                g.drawText ("Ch " + juce::String (channel), badge, juce::Justification::centred);
            }
    }
    else
    {
        g.strokePath (d.path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (style.label.isNotEmpty())
    {
        const auto labelColour = style.colour != 0 ? juce::Colour (style.colour) : theme().colour (theme().knobFill).darker (0.3f);
        g.setColour (labelColour);
        g.setFont (juce::Font (12.0f, juce::Font::bold));
        const auto at = middleOf (c);
        // 10 px above the middle, in a 160 px box, shrunk to fit.
        g.drawText (style.label, juce::Rectangle<float> (160.0f, 16.0f).withCentre (at.translated (0.0f, -10.0f)),
                    juce::Justification::centred, true);
    }

    // Bend handles are only drawn on the chosen cable.
    if (selected)
        for (auto& p : style.points)
        {
            g.setColour (theme().colour (theme().ink));
            g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (p.toFloat()));
            g.setColour (theme().colour (theme().highlight));
            g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p.toFloat()));
        }
}

void NodeGraphPage::Canvas::paintBox (juce::Graphics& g, const ViewNode& n)
{
    const auto& t = theme();
    const auto bounds = boxBounds (n).toFloat();
    auto* s = rack.findStrip (n.stripId);

    const RackEngine::Group* group = nullptr;
    // The last group with the strip's id is used; group 0 means none.
    if (s != nullptr && s->group != 0)
        for (auto& gr : rack.getGroups())
            if (gr.id == s->group)
                group = &gr;

    juce::Colour fill = t.colour (t.slot);
    bool ownOrGroup = false;
    // A node's own colour replaces the group tint, which is laid at 35% over the slot colour.
    if (const auto own = rack.nodeColour (layoutKey (n.node)); own != 0)
    {
        fill = juce::Colour (own);
        ownOrGroup = true;
    }
    else if (group != nullptr && group->colour != 0)
    {
        fill = t.colour (t.slot).overlaidWith (juce::Colour (group->colour).withAlpha (0.35f));
        ownOrGroup = true;
    }

    juce::Graphics::ScopedSaveState state (g);
    // Inactive boxes are drawn into a 40% layer that ends before the outline, so the selection
    // outline stays at full strength.
    if (n.inactive)
        g.beginTransparencyLayer (0.4f);

    if (t.flat)
    {
        g.setColour (ownOrGroup ? fill.darker (0.2f) : fill);
        g.fillRoundedRectangle (bounds, t.cornerRadius);
    }
    else
    {
        g.setColour (juce::Colours::black.withAlpha (0.25f));
        g.fillRoundedRectangle (bounds.translated (0.0f, 3.0f).expanded (1.0f), 10.0f);
        g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.25f), bounds.getY(), fill.darker (0.1f), bounds.getBottom()));
        g.fillRoundedRectangle (bounds, 10.0f);
        g.setColour (t.colour (t.hairline));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 10.0f, 1.0f);
    }

    // Accent by kind.
    std::optional<juce::Colour> accent;
    switch (n.kind)
    {
        case ViewNodeKind::midiInput:
        case ViewNodeKind::source: accent = t.colour (t.knobFill); break;
        case ViewNodeKind::bus:    accent = t.colour (t.warning); break;
        case ViewNodeKind::master: accent = juce::Colour (0xff26a69a); break;
        case ViewNodeKind::output: accent = t.colour (t.danger); break;
        default:
            // Among the remaining kinds only a strip's main slot (-1) gets an accent.
            if (n.slot == -1)
                accent = t.colour (t.knobFill);
            break;
    }
    if (accent.has_value())
    {
        g.setColour (*accent);
        g.fillRoundedRectangle (bounds.getX() + 6.0f, bounds.getY() + 4.0f, 3.0f, bounds.getHeight() - 8.0f, 1.5f);
    }

    const auto ink = t.colour (t.ink);
    auto text = bounds.reduced (14.0f, 4.0f);
    if (group != nullptr)
    {
        g.setColour (juce::Colour (group->colour).withAlpha (1.0f).interpolatedWith (ink, 0.35f));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (group->name, text.removeFromTop (11.0f), juce::Justification::topRight, true);
        // The group name takes 11 px; the simple view's shorter box pulls the rest up by 5.
        if (simpleView)
            text.translate (0.0f, -5.0f);
    }
    g.setColour (ink);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (n.title, text.removeFromTop (18.0f).toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);
    g.setColour (ink.withMultipliedAlpha (0.6f));
    g.setFont (juce::Font (12.0f));
    auto subtitleArea = text.removeFromTop (16.0f);
    // Same conditions mouseDown uses to open the channel menu from the badge; the subtitle is
    // narrowed by 44 px so it stops short of it.
    const bool badge = simpleView && n.slot == -1 && s != nullptr && s->kind == StripKind::instrument;
    if (badge)
        subtitleArea.removeFromRight (44.0f);
    g.drawFittedText (n.subtitle, subtitleArea.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);

    // Ports.
    auto port = [&] (juce::Point<int> at, juce::Colour colour)
    {
        const auto r = juce::Rectangle<float> (10.0f, 10.0f).withCentre (at.toFloat());
        g.setColour (t.colour (t.slot).darker (0.4f));
        g.fillEllipse (r);
        g.setColour (colour);
        g.drawEllipse (r, 2.0f);
    };
    if (n.hasInput)
        port (inputPort (n), ink.withMultipliedAlpha (0.7f));
    if (n.hasOutput)
        port (outputPort (n), t.colour (t.highlight));
    if (n.sidechainInput)
    {
        port (sidechainPort (n), juce::Colour (0xffba68c8));
        g.setColour (juce::Colour (0xffba68c8));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText ("SC", juce::Rectangle<float> ((float) sidechainPort (n).x + 7.0f, (float) sidechainPort (n).y - 12.0f, 16.0f, 10.0f),
                    juce::Justification::centredLeft);
    }

    if (badge)
    {
        const auto r = midiBadge (n).toFloat();
        const juce::String text2 = ! s->midiIn ? "sin MIDI" : s->midiChannel > 0 ? "Ch " + juce::String (s->midiChannel) : "MIDI";
        g.setColour (t.colour (t.knobFill).withMultipliedAlpha (s->midiIn ? 0.85f : 0.35f));
        g.fillRoundedRectangle (r, 8.0f);
        g.setColour (t.light ? juce::Colours::white : juce::Colours::black);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawFittedText (text2, r.toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }

    if (n.inactive)
        g.endTransparencyLayer();

    // Outlined when selected, moved by a drag, or under a plugin being dragged over it.
    const bool outlined = n.node == selectedBox || (n.node == draggedBox && boxMoved)
                          || (dropHighlight && boxBounds (n).contains (dropPointer));
    if (outlined)
    {
        const auto highlight = t.colour (t.highlight);
        if (! t.flat)
        {
            g.setColour (highlight.withAlpha (0.25f));
            g.drawRoundedRectangle (bounds.expanded (2.0f), 12.0f, 4.0f);
        }
        g.setColour (highlight);
        g.drawRoundedRectangle (bounds, t.flat ? t.cornerRadius : 10.0f, 2.0f);
    }
    else if (n.node == hoveredBox)
    {
        g.setColour (t.colour (t.highlight).withAlpha (0.35f));
        g.drawRoundedRectangle (bounds, t.flat ? t.cornerRadius : 10.0f, 1.0f);
    }
}

void NodeGraphPage::Canvas::paint (juce::Graphics& g)
{
    // Widened by 4 px so cables and boxes touching the edge of the dirty area are still drawn.
    const auto clip = g.getClipBounds().toFloat().expanded (4.0f);
    const bool somethingSelected = selectedBox != 0 || cableChosen;
    const int chosenIndex = cableChosen ? cableIndexOf (chosenCable) : -1;

    auto drawable = [&] (size_t i)
    {
        const auto& c = cables[i];
        if (! boxShown (c.from) || ! boxShown (c.to) || drawn[i].path.isEmpty())
            return false;
        // Same rule as countsForHits, so what can be clicked is what is visible.
        if (simpleView && (c.kind == ViewCableKind::send || c.kind == ViewCableKind::sidechain) && selectedPath.count (i) == 0)
            return false;
        return drawn[i].bounds.intersects (clip);
    };

    // Others first, then the path, the chosen cable last.
    for (int pass = 0; pass < 3; ++pass)
        for (size_t i = 0; i < cables.size(); ++i)
        {
            const bool onPath = selectedPath.count (i) > 0;
            const bool chosen = (int) i == chosenIndex;
            // 0 for other cables, 1 for the selected path, 2 for the chosen cable.
            const int wanted = chosen ? 2 : onPath ? 1 : 0;
            if (wanted != pass || ! drawable (i))
                continue;
            paintCable (g, i, onPath, chosen, somethingSelected);
        }

    // While connecting, a live cable runs from the output port to the pointer on the automatic
    // route, lane 0.
    if (connectFrom != 0)
        if (auto* from = findBox (connectFrom))
        {
            const auto start = outputPort (*from).toFloat();
            const auto end = connectPointer.toFloat();
            auto points = autoRoute (start, end, 0, orthogonalCables);
            juce::Path path;
            if (orthogonalCables)
                path = roundedPolyline (points);
            else
            {
                path.startNewSubPath (points[0]);
                path.cubicTo (points[1], points[2], points[3]);
            }
            g.setColour (theme().colour (theme().highlight));
            g.strokePath (path, juce::PathStrokeType (2.0f));
        }

    // Boxes come after cables so they cover the cable ends.
    for (auto& n : nodes)
        if (boxBounds (n).toFloat().expanded (6.0f).intersects (clip))
            paintBox (g, n);
}

//==============================================================================
void NodeGraphPage::Canvas::mouseDown (const juce::MouseEvent& e)
{
    // Taken on every click so Delete and Escape work afterwards.
    grabKeyboardFocus();
    const auto p = e.getPosition();

    // A right-click opens a box's menu, else a cable's, else nothing; the selection stays except
    // that the cable menu chooses its cable.
    if (e.mods.isPopupMenu())
    {
        if (auto* box = boxAt (p))
            showNodeMenu (box->node);
        else if (auto hit = cableAt (p.toFloat()))
            showCableMenu (*hit, p);
        return;
    }

    // 1. A bend point of the chosen cable.
    if (cableChosen)
    {
        const auto style = styleOf (chosenCable);
        // A bend within 8 px, the last one first.
        for (int i = style.points.size(); --i >= 0;)
            if (style.points[i].getDistanceFrom (p) <= 8)
            {
                shapedCable = chosenCable;
                shaping = true;
                bendIndex = i;
                return;
            }
    }

    // 2. An output port starts a connection.
    for (size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].hasOutput && outputPort (nodes[i]).getDistanceFrom (p) <= portRadius)
        {
            // Output ports come before boxes, so pressing a port connects instead of dragging.
            connectFrom = nodes[i].node;
            connectPointer = p;
            return;
        }

    // 3. The MIDI badge of an instrument strip in the simple view.
    if (simpleView)
        for (auto& n : nodes)
            if (n.slot == -1 && midiBadge (n).contains (p))
                if (auto* s = rack.findStrip (n.stripId); s != nullptr && s->kind == StripKind::instrument)
                {
                    showMidiChannelMenuFor (n.stripId);
                    return;
                }

    // 4. A box: chosen, and ready to be dragged.
    if (auto* box = boxAt (p))
    {
        selectedBox = box->node;
        cableChosen = false;
        selectedPath = pathOf (selectedBox);
        draggedBox = box->node;
        // grabOffset keeps the pointer on the same spot of the box; dragPosition is only used once
        // the box has moved past the threshold.
        grabOffset = p - boxBounds (*box).getTopLeft();
        dragPosition = boxBounds (*box).getTopLeft();
        boxMoved = false;
        repaint();
        return;
    }

    // 5. A cable, or nothing. The hit is looked for before the box's path is
    // dropped: in the simple view a send is only there on that path.
    const auto hit = cableAt (p.toFloat());
    // Selection is cleared whether or not a cable was hit.
    selectedBox = 0;
    selectedPath.clear();
    cableChosen = false;
    if (hit.has_value())
    {
        chooseCable (*hit);
        say ("Cable elegido: " + describe (*hit)
             + ". Arrastralo para darle forma, doble clic agrega un punto, clic derecho: nombre y color. Suprimir lo quita.");
        shapedCable = *hit;
        // The bend is only inserted once the pointer moves past the drag threshold in mouseDrag,
        // so a plain click just chooses the cable.
        pressedOnCable = true;
        pressPoint = p;
    }
    repaint();
}

void NodeGraphPage::Canvas::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (connectFrom != 0)
    {
        connectPointer = p;
        repaint();
        return;
    }

    if (draggedBox != 0)
    {
        // Small movements below the threshold count as a click, not a move.
        if (! boxMoved && e.getDistanceFromDragStart() < dragThreshold)
            return;
        boxMoved = true;
        dragPosition = onGrid (p - grabOffset);
        // Routes are redone on each move so the cables follow the box.
        updatePaths();
        updateSize();
        repaint();
        return;
    }

    if (pressedOnCable && ! shaping)
    {
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        // The new bend is placed where the press was, then the block below moves it to the pointer
        // in the same call.
        insertBendAt (shapedCable, pressPoint);
        shaping = true;
    }

    if (shaping && bendIndex >= 0)
    {
        auto style = styleOf (shapedCable);
        // The index is checked against the style as it is now.
        if (bendIndex < style.points.size())
        {
            style.points.set (bendIndex, onGrid (p));
            storeStyle (shapedCable, style);
        }
    }
}

void NodeGraphPage::Canvas::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (connectFrom != 0)
    {
        const auto source = connectFrom;
        connectFrom = 0;
        juce::uint32 target = 0;
        bool sidechain = false;
        // An instrument has no audio input but takes the MIDI input's cable.
        const bool fromMidi = source == rack.getMidiInputNode().uid;
        // Topmost box first; the search stops at the first target.
        for (size_t i = nodes.size(); i-- > 0 && target == 0;)
        {
            const auto& n = nodes[i];
            if (n.node == source)
                continue;
            const bool takes = n.hasInput || (fromMidi && n.slot == -1);
            // A sidechain port is preferred; a normal input takes a drop on the port or anywhere
            // on the box.
            if (n.sidechainInput && sidechainPort (n).getDistanceFrom (p) <= portRadius)
            {
                target = n.node;
                sidechain = true;
            }
            else if (takes && (inputPort (n).getDistanceFrom (p) <= portRadius || boxBounds (n).contains (p)))
            {
                target = n.node;
            }
        }
        if (target != 0)
        {
            // In the simple view a shown box may stand for another node; inputKeys leads to the
            // node that really takes the input. Sidechain drops are not redirected.
            if (simpleView && ! sidechain)
                if (auto found = inputKeys.find (target); found != inputKeys.end())
                    target = found->second;
            // The engine's answer is shown as status.
            say (rack.connectNodes (source, target, sidechain));
        }
        // Rebuilt even with no target, which also clears the live cable.
        rebuild();
        return;
    }

    if (draggedBox != 0)
    {
        const auto key = draggedBox;
        const bool moved = boxMoved;
        const auto position = dragPosition;
        draggedBox = 0;
        boxMoved = false;
        // A click without a move stores nothing; the stored key carries the view bit.
        if (moved)
            rack.setNodePosition (layoutKey (key), position);
        rebuild();
        return;
    }

    // Ends cable shaping; a rebuild only follows when a cable was pressed or shaped.
    const bool wasShaping = shaping || pressedOnCable;
    shaping = false;
    pressedOnCable = false;
    bendIndex = -1;
    if (wasShaping)
        rebuild();
}

void NodeGraphPage::Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (auto* box = boxAt (p))
    {
        // Plugin boxes and a strip's main box open their editor; other boxes do nothing.
        if (box->kind == ViewNodeKind::plugin || box->slot == -1)
            if (rack.findStrip (box->stripId) != nullptr)
                rack.openEditor (box->stripId, box->slot);
        return;
    }

    auto hit = cableAt (p.toFloat());
    if (! hit.has_value())
        return;
    auto style = styleOf (*hit);
    // Double-clicking a bend removes it; anywhere else on the cable adds one.
    for (int i = style.points.size(); --i >= 0;)
        if (style.points[i].getDistanceFrom (p) <= 8)
        {
            style.points.remove (i);
            storeStyle (*hit, style);
            chooseCable (*hit);
            return;
        }
    insertBendAt (*hit, p);
    // Cleared so no drag follows the double click.
    bendIndex = -1;
    chooseCable (*hit);
}

void NodeGraphPage::Canvas::mouseMove (const juce::MouseEvent& e)
{
    auto* box = boxAt (e.getPosition());
    const auto key = box != nullptr ? box->node : 0u;
    // Only the old and new hovered boxes are repainted.
    if (key != hoveredBox)
    {
        // Only the two outlines change.
        repaintBox (hoveredBox);
        hoveredBox = key;
        repaintBox (hoveredBox);
    }
}

void NodeGraphPage::Canvas::mouseExit (const juce::MouseEvent&)
{
    repaintBox (hoveredBox);
    hoveredBox = 0;
}

void NodeGraphPage::Canvas::repaintBox (juce::uint32 key)
{
    if (auto* n = findBox (key))
        repaint (boxBounds (*n).expanded (4));
}

bool NodeGraphPage::Canvas::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey)
    {
        if (cableChosen)
            removeCable (chosenCable);
        else
            say (selectedBox != 0 ? "Elige un cable (clic sobre el) para quitarlo con Suprimir." : juce::String());
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        clearSelection();
        return true;
    }
    return false;
}

//==============================================================================
void NodeGraphPage::Canvas::showNodeMenu (juce::uint32 key)
{
    auto* box = findBox (key);
    if (box == nullptr)
        return;
    // The key with the view bit and the strip id are captured by value, as the menu answers later.
    const auto boxKey = layoutKey (key);
    const int stripId = box->stripId;
    auto* s = rack.findStrip (stripId);

    juce::PopupMenu menu;
    menu.addSectionHeader (box->title);
    menu.addItem (1, "Color del nodo...");
    // Only enabled when the node has its own colour.
    menu.addItem (2, "Quitar el color propio", rack.nodeColour (boxKey) != 0);
    if (s != nullptr)
    {
        juce::PopupMenu output;
        output.addItem (20, "Master", true, s->output == OutputRoute::toMaster);
        output.addItem (21, "Salidas 1-2", true, s->output == OutputRoute::outputs12);
        output.addItem (22, "Salidas 3-4", true, s->output == OutputRoute::outputs34);
        // The output submenu is disabled for master and songmaster strips.
        menu.addSubMenu ("Salida de la tira", output, s->kind != StripKind::master && s->kind != StripKind::songmaster);
        menu.addItem (23, "Silenciar la tira", true, s->muted);
        menu.addSeparator();
        juce::PopupMenu groups;
        groups.addItem (1000, "Ninguno", true, s->group == 0);
        for (auto& g : rack.getGroups())
            groups.addColouredItem (1000 + g.id, g.name, juce::Colour (g.colour), true, s->group == g.id);
        groups.addSeparator();
        groups.addItem (3, "Nuevo grupo...");
        menu.addSubMenu ("Grupo de la tira", groups);
    }

    // The canvas may be deleted before the menu answers; each callback checks this first.
    juce::Component::SafePointer<Canvas> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ juce::Desktop::getMousePosition(), juce::Desktop::getMousePosition() }),
                        [safe, boxKey, stripId] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        auto& r = safe->rack;
        if (result == 1)
        {
            auto chooser = std::make_unique<ColourChooserGrid> ([safe, boxKey] (juce::uint32 colour)
            {
                if (safe == nullptr)
                    return;
                safe->rack.setNodeColour (boxKey, colour);
                safe->rebuild();
            }, r.nodeColour (boxKey));
            chooser->setSize (ColourChooserGrid::gridWidth, ColourChooserGrid::gridHeight);
            const auto at = juce::Desktop::getMousePosition();
            juce::CallOutBox::launchAsynchronously (std::move (chooser), { at.x, at.y, 1, 1 }, nullptr);
            return;
        }
        // Clearing the colour needs no strip; every later choice returns when the strip is gone.
        if (result == 2)
            r.setNodeColour (boxKey, 0);
        else if (r.findStrip (stripId) == nullptr)
            return;
        else if (result >= 20 && result <= 22)
            r.setStripOutput (stripId, (OutputRoute) (result - 20));
        else if (result == 23)
            r.setStripMuted (stripId, ! r.findStrip (stripId)->muted);
        else if (result >= 1000)
            r.setStripGroup (stripId, result - 1000);
        else if (result == 3)
        {
            // The rack is held weakly, as group creation answers later and may outlive it.
            juce::WeakReference<RackEngine> weakRack (&r);
            GroupMenus::createGroup (r, safe.getComponent(), [safe, weakRack, stripId] (int groupId)
            {
                if (weakRack != nullptr)
                    weakRack->setStripGroup (stripId, groupId);
                if (safe != nullptr)
                    safe->rebuild();
            });
        }
        // The colour chooser returned early and rebuilds in its own callback.
        safe->rebuild();
    });
}

namespace
{
    // Like askForText, but an empty answer counts: it clears the name.
    void askForCableName (const juce::String& current, juce::Component* attachedTo, std::function<void (const juce::String&)> onText)
    {
        // enterModalState is told to delete the window when it is dismissed.
        auto* window = new juce::AlertWindow ("Nombre del cable",
                                              "Un nombre para reconocerlo (por ejemplo \"Voz a reverb\"). Vacio = sin nombre.",
                                              juce::MessageBoxIconType::NoIcon, attachedTo);
        window->addTextEditor ("text", current);
        window->addButton ("Aceptar", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancelar", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
        juce::Component::SafePointer<juce::Component> target (attachedTo);
        window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, target, onText = std::move (onText)] (int result)
        {
            // Only Accept counts, and only while both window and canvas exist; an empty trimmed
            // answer clears the label.
            if (result == 1 && safeWindow != nullptr && target != nullptr)
                onText (safeWindow->getTextEditorContents ("text").trim());
        }), true);
    }
} // namespace

void NodeGraphPage::Canvas::showCableMenu (const ViewCable& c, juce::Point<int> at)
{
    // Chosen first so the cable is highlighted while its menu is open.
    chooseCable (c);
    const auto style = styleOf (c);

    juce::PopupMenu menu;
    menu.addSectionHeader (describe (c));
    menu.addItem (101, style.label.isEmpty() ? "Ponerle nombre..." : "Renombrar el cable...");
    juce::PopupMenu colours;
    const auto& palette = GroupMenus::cablePalette();
    // Colours use ids 120 upwards; the answer handler accepts 120 to 135.
    for (int i = 0; i < (int) palette.size(); ++i)
        colours.addColouredItem (120 + i, "Color " + juce::String (i + 1), juce::Colour (palette[(size_t) i]), true,
                                 style.colour == palette[(size_t) i]);
    colours.addSeparator();
    colours.addItem (104, "El de siempre", style.colour != 0);
    menu.addSubMenu ("Color del cable", colours);
    menu.addItem (102, "Agregar un punto de quiebre aqui   (doble clic)");
    menu.addItem (103, "Ruta automatica (quitar los puntos)", ! style.points.isEmpty());
    menu.addSeparator();
    const auto* to = findBox (c.to);
    // The channel item is only enabled for a MIDI cable whose destination box is found.
    const int midiStrip = c.kind == ViewCableKind::midi && to != nullptr ? to->stripId : 0;
    menu.addItem (2, "Canal MIDI...", midiStrip != 0);
    menu.addItem (1, "Quitar este cable   Supr");

    juce::Component::SafePointer<Canvas> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ juce::Desktop::getMousePosition(), juce::Desktop::getMousePosition() }),
                        [safe, c, at, midiStrip] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        // The style is read again when the menu answers, as it may have changed meanwhile.
        auto current = safe->styleOf (c);
        switch (result)
        {
            case 1: safe->removeCable (c); return;
            case 2: safe->showMidiChannelMenuFor (midiStrip); return;
            case 101:
                askForCableName (current.label, safe.getComponent(), [safe, c] (const juce::String& text)
                {
                    if (safe == nullptr)
                        return;
                    auto s = safe->styleOf (c);
                    s.label = text;
                    safe->storeStyle (c, s);
                });
                return;
            // The bend goes at the right-click point; bendIndex is cleared so no drag moves it.
            case 102: safe->insertBendAt (c, at); safe->bendIndex = -1; break;
            case 103: current.points.clear(); safe->storeStyle (c, current); break;
            case 104: current.colour = 0; safe->storeStyle (c, current); break;
            default:
                if (result >= 120 && result < 136)
                {
                    current.colour = GroupMenus::cablePalette()[(size_t) (result - 120)];
                    safe->storeStyle (c, current);
                }
                break;
        }
        safe->rebuild();
    });
}

void NodeGraphPage::Canvas::showMidiChannelMenuFor (int stripId)
{
    auto* s = rack.findStrip (stripId);
    if (s == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addSectionHeader ("Canal MIDI: " + s->name);
    // Id 99 toggles MIDI in, 100 is all channels, 101 to 116 a single channel.
    menu.addItem (99, s->midiIn ? "Desconectar la entrada MIDI" : "Conectar la entrada MIDI");
    menu.addSeparator();
    menu.addItem (100, "Todos los canales", true, s->midiChannel == 0);
    menu.addSeparator();
    for (int ch = 1; ch <= 16; ++ch)
        menu.addItem (100 + ch, "Canal " + juce::String (ch), true, s->midiChannel == ch);

    juce::Component::SafePointer<Canvas> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ juce::Desktop::getMousePosition(), juce::Desktop::getMousePosition() }),
                        [safe, stripId] (int result)
    {
        if (safe == nullptr || result == 0)
            return;
        auto& r = safe->rack;
        auto* strip = r.findStrip (stripId);
        if (strip == nullptr)
            return;
        if (result == 99)
            r.setMidiIn (stripId, ! strip->midiIn);
        else if (result >= 100 && result <= 116)
        {
            const int channel = result - 100;
            // Only the channel changes; the strip's note range and transpose are passed back as
            // they are.
            r.setZone (stripId, 0, channel, strip->lowNote, strip->highNote, strip->transpose);
            safe->say (channel == 0 ? strip->name + ": recibe todos los canales"
                                    : strip->name + ": recibe solo el canal " + juce::String (channel));
        }
        safe->rebuild();
    });
}

//==============================================================================
bool NodeGraphPage::Canvas::isInterestedInDragSource (const SourceDetails& details)
{
    // Only plugin drags are taken.
    return isPluginDrag (details.description);
}

void NodeGraphPage::Canvas::itemDragEnter (const SourceDetails& details)
{
    dropHighlight = true;
    dropPointer = details.localPosition;
    repaint();
}

void NodeGraphPage::Canvas::itemDragMove (const SourceDetails& details)
{
    dropPointer = details.localPosition;
    repaint();
}

void NodeGraphPage::Canvas::itemDragExit (const SourceDetails&)
{
    dropHighlight = false;
    repaint();
}

void NodeGraphPage::Canvas::itemDropped (const SourceDetails& details)
{
    dropHighlight = false;
    repaint();
    // A drag that names no known plugin is ignored.
    auto description = pluginFromDrag (details.description, rack.getKnownPlugins());
    if (! description.has_value())
        return;

    // The strip exists before its plugin loads; the load answers through the callback.
    const int stripId = rack.addStrip (StripKind::instrument, description->name);
    say ("Cargando " + description->name + "...");
    // The drop point moved up-left by 84 and 29 px, never below 0.
    const auto place = juce::Point<int> (juce::jmax (0, details.localPosition.x - 84), juce::jmax (0, details.localPosition.y - 29));
    juce::Component::SafePointer<Canvas> safe (this);
    rack.loadPlugin (stripId, true, *description, {}, [safe, stripId, place] (const juce::String& error)
    {
        if (safe == nullptr)
            return;
        safe->say (error.isNotEmpty() ? "Error al cargar: " + error : juce::String());
        if (error.isEmpty())
            if (auto* s = safe->rack.findStrip (stripId); s != nullptr && s->instrument != nullptr)
            {
                // The simple view positions the fader node, the full view the instrument node,
                // each under the current view's key.
                const auto key = safe->simpleView ? s->faderNode.uid : s->instrument->node.uid;
                safe->rack.setNodePosition (safe->layoutKey (key), place);
            }
        safe->rebuild();
    });
    // Rebuilt at once so the new strip shows while its plugin loads.
    rebuild();
}
} // namespace brenvik
