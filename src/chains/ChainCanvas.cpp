// SPDX-License-Identifier: GPL-3.0-or-later
#include "chains/ChainCanvas.h"

#include "chains/ChainCategories.h"
#include "engine/BuiltinPlugins.h"
#include "graph/NodeCanvas.h"
#include "plugins/PluginFilter.h"
#include "plugins/PluginPalette.h"
#include "ui/ColourChooserGrid.h"
#include "ui/Dialogs.h"
#include "ui/Theme.h"

#include <cmath>

namespace brenvik
{
namespace
{
// Width of the stroke that linkAt builds around each cable route, so a press up to 7 pixels from a
// cable's centreline counts as a hit.
constexpr float cableHitWidth = 14.0f;
// Distance in pixels from a port's centre within which a press starts a connection in mouseDown,
// or a release picks its target in mouseUp.
constexpr int portReach = 16;
// Distance the pointer must move from the press point before a node move or a cable reshape
// begins, so a plain click never nudges anything.
constexpr int dragThreshold = 5;

// Distance from p to the closest point of segment a–b; insertBendPoint uses it to pick the stretch
// of a route that a new bend belongs to. The nearest point is filled in but not used.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    juce::Point<float> nearest;
    return juce::Line<float> (a, b).getDistanceFromPoint (p, nearest);
}
} // namespace

// A curved route of exactly four points becomes one cubic curve from points[0] to points[3], with
// points[1] and points[2] as control points. Every other route is drawn as a rounded polyline
// through its points.
juce::Path CableRoute::toPath() const
{
    if (curved && points.size() == 4)
    {
        juce::Path path;
        path.startNewSubPath (points[0]);
        path.cubicTo (points[1], points[2], points[3]);
        return path;
    }
    return NodeGraphPage::Canvas::roundedPolyline ({ points.begin(), points.end() });
}

// Spreads parallel automatic routes apart with a fixed offset of -12, -6, 0, 6 or 12 pixels taken
// from the two end ids. The "+ 5) % 5" keeps the remainder non-negative when the sum is negative.
// Example: from 1 to 2 gives 7 + 26 + 140 = 173, and 173 % 5 = 3, so (3 − 2) × 6 = 6.
int chainLaneOffset (int from, int to)
{
    return ((((from * 7 + to * 13 + 140) % 5) + 5) % 5 - 2) * 6;
}

// The node canvas's shapes, so cables look alike on both pages.
CableRoute routeChainCable (juce::Point<float> start, juce::Point<float> end, const juce::Array<juce::Point<int>>& bends,
                            bool orthogonal, int laneOffset)
{
    CableRoute route;
    // With no bends, the automatic route uses the lane offset. Otherwise the route passes through
    // the stored bends.
    const auto points = bends.isEmpty() ? NodeGraphPage::Canvas::autoRoute (start, end, laneOffset, orthogonal)
                                        : NodeGraphPage::Canvas::bentRoute (start, end, bends, orthogonal);
    // Only an automatic, non-orthogonal route is flagged as curved, which is the case toPath turns
    // into a single cubic.
    route.curved = bends.isEmpty() && ! orthogonal;
    route.points.addArray (points.data(), (int) points.size());
    return route;
}

//==============================================================================
ChainPage::Canvas::Canvas (ChainPage& p) : page (p)
{
    // Keyboard focus lets keyPressed receive Delete, Backspace and Escape for the selected cable;
    // mouseDown grabs focus on each press.
    setWantsKeyboardFocus (true);
}

// Vertical line the two end boxes are centred on: halfway between the highest and lowest node
// tops, plus half a node's height. With nodes at y = 40 and y = 120 it gives (160 + nodeHeight) /
// 2. It uses nodeBox, so a node being dragged moves it live. With no nodes the line sits at 110.
int ChainPage::Canvas::middle() const
{
    const auto& nodes = page.getNodes();
    if (nodes.empty())
        return 110;
    int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
    for (auto& n : nodes)
    {
        const auto box = nodeBox (*n);
        top = juce::jmin (top, box.getY());
        bottom = juce::jmax (bottom, box.getY());
    }
    return (top + bottom + nodeHeight) / 2;
}

// Once a drag has passed the threshold, the dragged node's box follows dragPosition, and its
// stored x and y change only on mouseUp. So ports, cables, end boxes and canvas size all follow
// the drag while it happens.
juce::Rectangle<int> ChainPage::Canvas::nodeBox (const ChainNode& n) const
{
    if (dragNode == n.id && dragMoved)
        return { dragPosition.x, dragPosition.y, nodeWidth, nodeHeight };
    return { n.x, n.y, nodeWidth, nodeHeight };
}

juce::Rectangle<int> ChainPage::Canvas::inputBox() const
{
    return { 30, middle() - 29, endWidth, nodeHeight };
}

// Placed 80 pixels right of the rightmost node edge, but never left of x = 300 (220 + 80). A
// rightmost edge at 500 puts the box at x = 580.
juce::Rectangle<int> ChainPage::Canvas::outputBox() const
{
    const auto& nodes = page.getNodes();
    if (nodes.empty())
        return { 300, middle() - 29, endWidth, nodeHeight };
    int right = 220;
    for (auto& n : nodes)
        right = juce::jmax (right, nodeBox (*n).getRight());
    return { right + 80, middle() - 29, endWidth, nodeHeight };
}

// Maps an end id to its box. inputId and outputId are the two fixed ends. An id that is neither of
// them and no node gives an empty rectangle, so its ports fall at the origin.
juce::Rectangle<int> ChainPage::Canvas::boxOf (int end) const
{
    if (end == inputId)
        return inputBox();
    if (end == outputId)
        return outputBox();
    if (auto* n = page.findNode (end))
        return nodeBox (*n);
    return {};
}

juce::Point<int> ChainPage::Canvas::outputPort (int end) const
{
    const auto box = boxOf (end);
    return { box.getRight(), box.getCentreY() };
}

juce::Point<int> ChainPage::Canvas::inputPort (int end) const
{
    const auto box = boxOf (end);
    return { box.getX(), box.getCentreY() };
}

// Rebuilt on every call from the link's stored bend points, if it has a style entry, and from the
// current port positions. Painting and hit-testing therefore always agree with the live layout.
juce::Path ChainPage::Canvas::routeOf (Link link) const
{
    juce::Array<juce::Point<int>> bends;
    if (auto style = page.getCableStyles().find (link); style != page.getCableStyles().end())
        bends = style->second.points;
    return routeChainCable (outputPort (link.first).toFloat(), inputPort (link.second).toFloat(), bends, page.getOrthogonalCables(),
                            chainLaneOffset (link.first, link.second))
        .toPath();
}

// Strokes each route at cableHitWidth and tests whether the point lies inside. The first link in
// getLinks order that contains it wins, so where cables overlap the earlier one is chosen.
std::optional<ChainPage::Link> ChainPage::Canvas::linkAt (juce::Point<int> p) const
{
    for (auto& link : page.getLinks())
    {
        juce::Path hit;
        juce::PathStrokeType (cableHitWidth).createStrokedPath (hit, routeOf (link));
        if (hit.contains (p.toFloat()))
            return link;
    }
    return std::nullopt;
}

// Content size: 460 × 278 when there are no nodes. Otherwise it reaches 240 past the rightmost
// node and 110 below the lower of the node bottoms and the end boxes' bottom. Bend points widen it
// further with a 40-pixel margin. It is never smaller than the visible area, so the canvas always
// fills its viewport.
juce::Rectangle<int> ChainPage::Canvas::wantedBounds (juce::Rectangle<int> viewArea) const
{
    const auto& nodes = page.getNodes();
    int width = 460, height = 278;
    if (! nodes.empty())
    {
        int right = 220, bottom = 0;
        for (auto& n : nodes)
        {
            right = juce::jmax (right, nodeBox (*n).getRight());
            bottom = juce::jmax (bottom, nodeBox (*n).getBottom());
        }
        width = right + 240;
        height = juce::jmax (middle() + nodeHeight, bottom) + 110;
    }
    for (auto& [link, style] : page.getCableStyles())
        for (auto p : style.points)
        {
            width = juce::jmax (width, p.x + 40);
            height = juce::jmax (height, p.y + 40);
        }
    return { 0, 0, juce::jmax (width, viewArea.getWidth()), juce::jmax (height, viewArea.getHeight()) };
}

// Drops references to cables and nodes that the page no longer has, so later mouse and key
// handlers do not act on stale ids. Only a positive connectFrom is checked against the nodes;
// other values are kept.
void ChainPage::Canvas::graphChanged()
{
    if (selectedCable.has_value())
    {
        const auto& links = page.getLinks();
        if (std::find (links.begin(), links.end(), *selectedCable) == links.end())
            selectedCable.reset();
    }
    if (page.findNode (dragNode) == nullptr)
        dragNode = 0;
    if (connectFrom > 0 && page.findNode (connectFrom) == nullptr)
        connectFrom = 0;
}

//==============================================================================
void ChainPage::Canvas::paintPort (juce::Graphics& g, juce::Point<int> at)
{
    // Ports are drawn larger on every box while a connection is being dragged, and on the hovered
    // box's ports at other times. A background-coloured disc goes under a smaller ink dot.
    const bool big = connectFrom != 0 || (hovered != 0 && (outputPort (hovered) == at || inputPort (hovered) == at));
    const auto outer = big ? 16.0f : 11.0f, inner = big ? 13.0f : 8.0f;
    g.setColour (findColour (juce::ResizableWindow::backgroundColourId, true));
    g.fillEllipse (juce::Rectangle<float> (outer, outer).withCentre (at.toFloat()));
    g.setColour (juce::Colour (currentTheme().ink).withAlpha (0.6f));
    g.fillEllipse (juce::Rectangle<float> (inner, inner).withCentre (at.toFloat()));
}

void ChainPage::Canvas::paintEndBox (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& title,
                                     const juce::String& subtitle, juce::Colour bar)
{
    const auto& t = currentTheme();
    const auto area = box.toFloat();
    g.setColour (juce::Colour (t.slot));
    g.fillRoundedRectangle (area, t.cornerRadius);
    juce::Path accent;
    accent.addRoundedRectangle (area.getX(), area.getY(), 5.0f, area.getHeight(), t.cornerRadius, t.cornerRadius, true, false, true, false);
    g.setColour (bar);
    g.fillPath (accent);
    g.setColour (juce::Colour (t.ink));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (title, box.withTrimmedLeft (14).withHeight (30).withY (box.getY() + 6), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (t.ink).withAlpha (0.6f));
    g.setFont (juce::Font (12.0f));
    g.drawText (subtitle, box.withTrimmedLeft (14).withTrimmedTop (30).withHeight (20), juce::Justification::centredLeft, true);
}

// A bypassed node is drawn at 45% alpha throughout. The accent bar is brown for level nodes. Other
// nodes use the effect-type colour when the library has that option on, or a fixed blue-grey
// otherwise, and either is then brightened.
void ChainPage::Canvas::paintNode (juce::Graphics& g, const ChainNode& n)
{
    const auto& t = currentTheme();
    const auto box = nodeBox (n);
    const auto area = box.toFloat();
    auto& library = page.getLibrary();
    const float alpha = n.bypassed ? 0.45f : 1.0f;

    g.setColour ((n.colour != 0 ? juce::Colour (n.colour) : juce::Colour (t.slot)).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (area, t.cornerRadius);

    juce::Colour bar (0xff8d6e63);
    if (! n.isLevel())
    {
        const auto c = library.getColourByEffectType()
                           ? juce::Colour (library.effectTypeColour (effectTypeOf (n.description))).darker (0.35f)
                           : juce::Colour (0xff37474f);
        bar = c.brighter (0.35f);
    }
    juce::Path accent;
    accent.addRoundedRectangle (area.getX(), area.getY(), 5.0f, area.getHeight(), t.cornerRadius, t.cornerRadius, true, false, true, false);
    g.setColour (bar.withMultipliedAlpha (alpha));
    g.fillPath (accent);

    // A node with its own fill colour gets white text; other nodes use the theme ink.
    const auto titleColour = n.colour != 0 ? juce::Colours::white : juce::Colour (t.ink);
    g.setColour (titleColour.withMultipliedAlpha (alpha));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    auto text = box.withTrimmedLeft (14).withTrimmedRight (8);
    g.drawText (n.description.name, text.withY (box.getY() + 6).withHeight (24), juce::Justification::centredLeft, true);
    g.setColour (titleColour.withMultipliedAlpha (alpha * 0.6f));
    g.setFont (juce::Font (12.0f));
    g.drawText (n.isLevel() ? juce::String ("nivel de la rama") : PluginFilter::companyOf (n.description),
                text.withY (box.getY() + 32).withHeight (18), juce::Justification::centredLeft, true);

    // The outline is highlighted for the selected node and for a node that is actually being
    // moved.
    const bool highlighted = n.id == page.getSelectedNode() || (n.id == dragNode && dragMoved);
    g.setColour (highlighted ? juce::Colour (t.highlight) : titleColour.withAlpha (0.15f));
    g.drawRoundedRectangle (area.reduced (0.5f), t.cornerRadius, highlighted ? 2.0f : 1.0f);

    // Badges from the right edge.
    auto badges = box.reduced (4).withHeight (14);
    // Badges are placed leftwards from the node's right edge, each no wider than 64 pixels, with a
    // 3-pixel gap between them. The "CARGANDO" badge takes priority, so a loading node never also
    // shows "EDITANDO".
    auto badge = [&] (const juce::String& label, juce::uint32 colour)
    {
        const int width = juce::jmin (64, juce::Font (10.0f, juce::Font::bold).getStringWidth (label) + 10);
        auto b = badges.removeFromRight (width);
        badges.removeFromRight (3);
        g.setColour (juce::Colour (colour));
        g.fillRoundedRectangle (b.toFloat(), 3.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (label, b, juce::Justification::centred, true);
    };
    if (n.bypassed)
        badge ("BYPASS", 0xff8d6e63);
    if (n.loading)
        badge ("CARGANDO", 0xff546e7a);
    else if (n.editorWindow != nullptr)
        badge ("EDITANDO", 0xff1565c0);

    // Ports are painted after the node body so they stay visible on its edges.
    paintPort (g, inputPort (n.id));
    paintPort (g, outputPort (n.id));
}

void ChainPage::Canvas::paint (juce::Graphics& g)
{
    const auto& t = currentTheme();
    const auto knob = juce::Colour (t.knobFill);

    // Cables are painted first, so the boxes drawn later cover the cable ends.
    for (auto& link : page.getLinks())
    {
        const auto style = page.getCableStyles().find (link);
        const bool styled = style != page.getCableStyles().end();
        const bool selected = selectedCable == link;
        const bool dropping = dropHighlight == link;
        const auto own = styled ? style->second.colour : 0u;
        auto colour = own != 0 ? juce::Colour (own) : knob;
        // A drop target, or a selected cable with no colour of its own, is drawn in the highlight
        // colour. A selected cable that has its own colour keeps it, and only the thicker stroke
        // shows the selection. Other cables fade more when their source node is bypassed.
        if (dropping || (selected && own == 0))
            colour = juce::Colour (t.highlight);
        else
        {
            auto* source = page.findNode (link.first);
            colour = colour.withMultipliedAlpha (source != nullptr && source->bypassed ? 0.35f : 0.8f);
        }
        const auto path = routeOf (link);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (selected || dropping ? 3.5f : 2.0f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
        if (styled && style->second.label.isNotEmpty())
        {
            // The label is centred on the point halfway along the route's length, lifted 10 pixels
            // above it.
            const auto middlePoint = path.getPointAlongPath (path.getLength() * 0.5f);
            g.setColour (own != 0 ? juce::Colour (own) : knob.darker (0.3f));
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.drawText (style->second.label, juce::Rectangle<float> (160.0f, 16.0f).withCentre (middlePoint.translated (0.0f, -10.0f)),
                        juce::Justification::centred, true);
        }
        // Bend handles are drawn only on the selected cable, the only cable whose bends mouseDown
        // will pick up.
        if (selected && styled)
            for (auto p : style->second.points)
            {
                g.setColour (juce::Colours::black.withAlpha (0.6f));
                g.fillEllipse (juce::Rectangle<float> (11.0f, 11.0f).withCentre (p.toFloat()));
                g.setColour (juce::Colour (t.highlight));
                g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p.toFloat()));
            }
    }

    // The pending connection is drawn as an automatic route with lane 0, from the source's output
    // port to the pointer.
    if (connectFrom != 0)
    {
        g.setColour (juce::Colour (t.highlight));
        g.strokePath (routeChainCable (outputPort (connectFrom).toFloat(), connectPointer.toFloat(), {}, page.getOrthogonalCables(), 0).toPath(),
                      juce::PathStrokeType (2.0f));
    }

    paintEndBox (g, inputBox(), "Entrada", "la senal de la tira", knob);
    paintPort (g, outputPort (inputId));
    paintEndBox (g, outputBox(), "Salida", "hacia el fader", juce::Colour (t.danger));
    paintPort (g, inputPort (outputId));

    // Nodes are painted in list order, so later nodes cover earlier ones. For that reason
    // mouseDown, mouseDoubleClick and showContextMenu scan the list in reverse, to pick the node
    // drawn on top.
    for (auto& n : page.getNodes())
        paintNode (g, *n);

    if (page.getNodes().empty())
    {
        g.setColour (juce::Colour (t.ink).withAlpha (0.45f));
        g.setFont (juce::Font (15.0f));
        g.drawFittedText ("Arrastra efectos desde el panel de plugins (sobre un cable se insertan en el),\n"
                          "usa \"+ Efecto\" o captura la cadena de una tira con \"Capturar de una tira...\".",
                          juce::Rectangle<int> (20, middle() + 78, juce::jmax (0, getWidth() - 40), 60), juce::Justification::centred, 3);
    }
}

//==============================================================================
void ChainPage::Canvas::mouseMove (const juce::MouseEvent& e)
{
    // Boxes are widened by 16 pixels on each side so that ports on their edges count as hovering.
    // A later match replaces an earlier one, so a node wins over an end box, and the last matching
    // node wins over the others.
    int now = 0;
    auto widened = [] (juce::Rectangle<int> r) { return r.expanded (16, 0); };
    if (widened (inputBox()).contains (e.getPosition()))
        now = inputId;
    if (widened (outputBox()).contains (e.getPosition()))
        now = outputId;
    for (auto& n : page.getNodes())
        if (widened (nodeBox (*n)).contains (e.getPosition()))
            now = n->id;
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
}

void ChainPage::Canvas::mouseExit (const juce::MouseEvent&)
{
    if (hovered != 0)
    {
        hovered = 0;
        repaint();
    }
}

// Returns the index of a bend within distance of p, searching from the last index down, so where
// bends overlap the highest index wins. Returns -1 when the link has no style or no bend is close
// enough.
int ChainPage::Canvas::bendPointNear (Link link, juce::Point<int> p, float distance) const
{
    auto style = page.getCableStyles().find (link);
    if (style == page.getCableStyles().end())
        return -1;
    const auto& points = style->second.points;
    for (int i = points.size(); --i >= 0;)
        if (points[i].toFloat().getDistanceFrom (p.toFloat()) <= distance)
            return i;
    return -1;
}

void ChainPage::Canvas::insertBendPoint (Link link, juce::Point<int> p)
{
    RackEngine::CableStyle style;
    if (auto found = page.getCableStyles().find (link); found != page.getCableStyles().end())
        style = found->second;
    // Snapped to a 4-pixel grid and clamped at 0. Integer division truncates, so (37, -3) becomes
    // (36, 0).
    const juce::Point<int> snapped { juce::jmax (0, p.x / 4 * 4), juce::jmax (0, p.y / 4 * 4) };

    // The new point goes between the points around the route segment nearest the press.
    juce::Array<juce::Point<float>> chain { outputPort (link.first).toFloat() };
    for (auto b : style.points)
        chain.add (b.toFloat());
    chain.add (inputPort (link.second).toFloat());
    int best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (int i = 0; i + 1 < chain.size(); ++i)
    {
        const auto d = distanceToSegment (p.toFloat(), chain[i], chain[i + 1]);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    style.points.insert (best, snapped);
    // Marks the new bend as dragged, so a mouseDrag that follows moves it.
    draggedBend = best;
    page.setChainCableStyle (link, style);
}

// Handled in priority order: popup menu, a bend handle on the selected cable, output ports (the
// input end first, then the nodes), the topmost node, the end boxes, then cables. The per-press
// state is reset before any of them.
void ChainPage::Canvas::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    pressPoint = p;
    dragMoved = false;
    pressedOnCable = false;
    draggedBend = -1;
    if (isShowing())
        grabKeyboardFocus();

    if (e.mods.isPopupMenu())
    {
        showContextMenu (p);
        return;
    }

    if (selectedCable.has_value())
        if (const int bend = bendPointNear (*selectedCable, p, 8.0f); bend >= 0)
        {
            draggedBend = bend;
            return;
        }

    // Only output ports start a connection. mouseUp then looks for an input port or box to connect
    // to.
    auto nearPort = [&] (int end) { return outputPort (end).getDistanceFrom (p) <= portReach; };
    if (nearPort (inputId))
    {
        connectFrom = inputId;
        connectPointer = p;
        return;
    }
    for (auto& n : page.getNodes())
        if (nearPort (n->id))
        {
            connectFrom = n->id;
            connectPointer = p;
            return;
        }

    int under = 0;
    const auto& nodes = page.getNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (nodeBox (**it).contains (p))
        {
            under = (*it)->id;
            break;
        }
    // Any press that reaches this point clears the cable selection and selects the node under the
    // pointer, or selects 0 when there is none.
    selectedCable.reset();
    page.setSelectedNode (under);
    if (under != 0)
    {
        auto* n = page.findNode (under);
        dragNode = under;
        dragPosition = { n->x, n->y };
        // Keeping the offset between pointer and node corner stops the node from jumping to the
        // pointer when the drag starts.
        grabOffset = p - dragPosition;
        return;
    }

    // A press on an end box only leaves everything deselected.
    if (inputBox().contains (p) || outputBox().contains (p))
    {
        repaint();
        return;
    }
    if (auto link = linkAt (p))
    {
        selectedCable = link;
        // Records that the press landed on the cable body, so a drag that follows can create a
        // bend at the press point.
        pressedOnCable = true;
        page.setStatus ("Cable elegido. Arrastralo para darle forma, doble clic agrega un punto, clic derecho: nombre y color. Suprimir lo quita.");
    }
    repaint();
}

void ChainPage::Canvas::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A connection drag only moves the rubber-band end. Nothing is committed until mouseUp.
    if (connectFrom != 0)
    {
        connectPointer = p;
        repaint();
        return;
    }
    if (dragNode != 0)
    {
        if (! dragMoved && p.getDistanceFrom (pressPoint) < dragThreshold)
            return;
        dragMoved = true;
        auto at = p - grabOffset;
        // Floors to a multiple of 4, also for negative values: -5 gives ((-1) + 4) % 4 = 3, so -8.
        // A value of 13 gives 12.
        at = { at.x - ((at.x % 4) + 4) % 4, at.y - ((at.y % 4) + 4) % 4 };
        // Positions close to the left or top stop snap onto it, which keeps nodes from going past
        // the edge.
        if (at.x < leftStop + 2)
            at.x = leftStop;
        if (at.y < topStop + 4)
            at.y = topStop;
        dragPosition = at;
        // Lets wantedBounds grow the canvas while a node is dragged toward its right or bottom
        // edge.
        page.resizeCanvas();
        repaint();
        return;
    }
    if (! selectedCable.has_value())
        return;
    // A drag that started on the cable body, not on a handle, becomes a new bend at the original
    // press point once it passes the threshold. The branch below then moves that bend.
    if (draggedBend < 0 && pressedOnCable)
    {
        if (p.getDistanceFrom (pressPoint) < dragThreshold)
            return;
        pressedOnCable = false;
        insertBendPoint (*selectedCable, pressPoint);
    }
    if (draggedBend >= 0)
    {
        auto style = page.getCableStyles().find (*selectedCable);
        // The style can be missing, or shorter than draggedBend, if the cable changed while
        // dragging; in that case nothing is moved.
        if (style == page.getCableStyles().end() || draggedBend >= style->second.points.size())
            return;
        auto changed = style->second;
        // Each step stores the whole style through setChainCableStyle, snapped and clamped as in
        // insertBendPoint.
        changed.points.set (draggedBend, { juce::jmax (0, p.x / 4 * 4), juce::jmax (0, p.y / 4 * 4) });
        page.setChainCableStyle (*selectedCable, changed);
    }
}

void ChainPage::Canvas::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    draggedBend = -1;
    pressedOnCable = false;

    if (dragNode != 0)
    {
        // dragNode is cleared before the commit, so nodeBox reads the node's stored position from
        // now on. A press without movement leaves the node exactly where it was.
        const int id = std::exchange (dragNode, 0);
        if (dragMoved)
        {
            dragMoved = false;
            if (auto* n = page.findNode (id))
            {
                n->x = dragPosition.x;
                n->y = dragPosition.y;
            }
            page.chainChanged (true);
        }
        return;
    }

    if (connectFrom != 0)
    {
        const int source = std::exchange (connectFrom, 0);
        int target = 0;
        // A release counts on a target's input port or anywhere on its box. The output end is
        // tried first, then nodes other than the source, so releasing on the source itself
        // connects nothing.
        auto hits = [&] (int end) { return inputPort (end).getDistanceFrom (p) <= portReach || boxOf (end).contains (p); };
        if (hits (outputId))
            target = outputId;
        else
            for (auto& n : page.getNodes())
                if (n->id != source && hits (n->id))
                {
                    target = n->id;
                    break;
                }
        if (target != 0)
        {
            // The page answers with a status text that is shown as it is returned.
            const auto refusal = page.connectInChain (source, target);
            page.setStatus (refusal);
        }
        repaint();
    }
}

void ChainPage::Canvas::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto& nodes = page.getNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (nodeBox (**it).contains (p))
        {
            page.openEditor ((*it)->id);
            return;
        }
    auto link = linkAt (p);
    if (! link.has_value())
        return;
    selectedCable = link;
    // A double-click on an existing bend removes it, and anywhere else on the cable inserts one.
    // at() is reached only when bendPointNear found a bend, which means the style entry exists.
    if (const int bend = bendPointNear (*link, p, 8.0f); bend >= 0)
    {
        auto style = page.getCableStyles().at (*link);
        style.points.remove (bend);
        page.setChainCableStyle (*link, style);
    }
    else
    {
        insertBendPoint (*link, p);
    }
    // Cleared so that the bend just inserted is not dragged by a later mouse movement.
    draggedBend = -1;
    repaint();
}

bool ChainPage::Canvas::keyPressed (const juce::KeyPress& key)
{
    if ((key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) && selectedCable.has_value())
    {
        const auto link = *selectedCable;
        // The selection is cleared before removeLink, so the canvas does not keep pointing at the
        // removed link.
        selectedCable.reset();
        page.removeLink (link);
        return true;
    }
    if (key == juce::KeyPress::escapeKey && selectedCable.has_value())
    {
        selectedCable.reset();
        repaint();
        return true;
    }
    // Keys not handled here return false so they pass on to other components.
    return false;
}

//==============================================================================
void ChainPage::Canvas::showContextMenu (juce::Point<int> p)
{
    // A right-click on a node shows the node menu, on a cable shows the cable menu, and elsewhere
    // does nothing.
    const auto& nodes = page.getNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (nodeBox (**it).contains (p))
        {
            const int id = (*it)->id;
            page.setSelectedNode (id);
            juce::PopupMenu menu;
            menu.addItem (1, "Abrir ventana");
            menu.addItem (2, "Bypass", true, (*it)->bypassed);
            menu.addItem (4, "Color del nodo...");
            menu.addItem (5, "Quitar el color propio", (*it)->colour != 0);
            menu.addSeparator();
            menu.addItem (3, "Quitar");
            // The menu result arrives later, so the callback holds only a safe pointer and the
            // node id. It gives up if the canvas is gone and looks the node up again in case it
            // was removed.
            juce::Component::SafePointer<Canvas> safe (this);
            const auto screen = localPointToGlobal (p);
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }), [safe, id, screen] (int result)
            {
                if (safe == nullptr)
                    return;
                auto& pg = safe->page;
                auto* n = pg.findNode (id);
                if (n == nullptr)
                    return;
                switch (result)
                {
                    case 1: pg.openEditor (id); break;
                    case 2: pg.toggleBypass (id); break;
                    case 3: pg.removeNode (id); break;
                    case 4: pg.chooseSlotColour (id, { screen.x, screen.y, 1, 1 }); break;
                    // The own colour is cleared directly on the node, then chainChanged records
                    // the change.
                    case 5: n->colour = 0; pg.chainChanged (true); break;
                    default: break;
                }
            });
            return;
        }
    if (auto link = linkAt (p))
        showCableMenu (*link, p);
}

void ChainPage::Canvas::showCableMenu (Link link, juce::Point<int> p)
{
    selectedCable = link;
    repaint();
    RackEngine::CableStyle style;
    if (auto found = page.getCableStyles().find (link); found != page.getCableStyles().end())
        style = found->second;

    // Colour items use ids 120 + swatch index, with the current colour ticked. Id 104 clears the
    // own colour and is enabled only when there is one.
    juce::PopupMenu colours;
    const auto& palette = ColourChooserGrid::swatches();
    for (int i = 0; i < (int) palette.size(); ++i)
        colours.addColouredItem (120 + i, "Color " + juce::String (i + 1), juce::Colour (palette[(size_t) i]), true, style.colour == palette[(size_t) i]);
    colours.addSeparator();
    colours.addItem (104, "El de siempre", style.colour != 0);

    juce::PopupMenu menu;
    menu.addItem (101, style.label.isEmpty() ? "Ponerle nombre..." : "Renombrar el cable...");
    menu.addSubMenu ("Color del cable", colours);
    menu.addItem (102, "Agregar un punto de quiebre aqui   (doble clic)");
    menu.addItem (103, "Ruta automatica (quitar los puntos)", ! style.points.isEmpty());
    menu.addSeparator();
    menu.addItem (1, "Quitar este cable   Supr");

    juce::Component::SafePointer<Canvas> safe (this);
    const auto screen = localPointToGlobal (p);
    // The style is captured when the menu opens and each edit starts from that copy. The callback
    // first checks that the link still exists.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }), [safe, link, p, style] (int result)
    {
        if (safe == nullptr || result <= 0)
            return;
        auto& pg = safe->page;
        const auto& links = pg.getLinks();
        if (std::find (links.begin(), links.end(), link) == links.end())
            return;
        auto changed = style;
        if (result == 1)
            pg.removeLink (link);
        else if (result == 101)
            askForText ("Nombre del cable", "Un nombre para reconocerlo en la cadena. Vacio = sin nombre.", style.label, safe.getComponent(),
                        [safe, link] (const juce::String& text)
                        {
                            if (safe == nullptr)
                                return;
                            // The rename dialog can finish later still, so it reads the link's
                            // current style again instead of the captured copy.
                            RackEngine::CableStyle s;
                            if (auto f = safe->page.getCableStyles().find (link); f != safe->page.getCableStyles().end())
                                s = f->second;
                            s.label = text.trim();
                            safe->page.setChainCableStyle (link, s);
                        });
        else if (result == 102)
            safe->insertBendPoint (link, p);
        else if (result == 103)
        {
            changed.points.clear();
            pg.setChainCableStyle (link, changed);
        }
        else if (result == 104)
        {
            changed.colour = 0;
            pg.setChainCableStyle (link, changed);
        }
        else if (result >= 120 && result < 136)
        {
            // The item id minus 120 is the swatch index: id 123 picks swatch 3.
            changed.colour = ColourChooserGrid::swatches()[(size_t) (result - 120)];
            pg.setChainCableStyle (link, changed);
        }
        // Cleared so that menu actions such as "insert a bend" do not leave a bend being dragged.
        safe->draggedBend = -1;
    });
}

//==============================================================================
bool ChainPage::Canvas::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts only plugin drags that name a known plugin which is not an instrument.
    if (! isPluginDrag (details.description))
        return false;
    auto plugin = pluginFromDrag (details.description, page.getRack().getKnownPlugins());
    return plugin.has_value() && ! plugin->isInstrument;
}

void ChainPage::Canvas::itemDragMove (const SourceDetails& details)
{
    // The cable under the pointer is highlighted as the place where the dropped effect would be
    // inserted. Repaint happens only when that cable changes.
    const auto now = linkAt (details.localPosition);
    if (now != dropHighlight)
    {
        dropHighlight = now;
        repaint();
    }
}

void ChainPage::Canvas::itemDragExit (const SourceDetails&)
{
    dropHighlight.reset();
    repaint();
}

void ChainPage::Canvas::itemDropped (const SourceDetails& details)
{
    dropHighlight.reset();
    auto plugin = pluginFromDrag (details.description, page.getRack().getKnownPlugins());
    if (! plugin.has_value() || plugin->isInstrument)
        return;
    // The new node's corner is placed up and to the left of the drop point by (84, 29).
    const auto at = details.localPosition - juce::Point<int> (84, 29);
    // A drop on a cable inserts the effect into that cable. Anywhere else, it adds an unconnected
    // node.
    if (auto link = linkAt (details.localPosition))
    {
        page.insertOnCable (*plugin, *link, at);
        return;
    }
    page.addNode (*plugin, at);
    page.chainChanged (true);
    page.setStatus (plugin->name + " agregado. Conectalo arrastrando desde su salida o hacia su entrada.");
}
} // namespace brenvik
