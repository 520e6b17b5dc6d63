// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ZoneEditor.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

#include <cmath>
#include <optional>

namespace brenvik
{
namespace
{
// A press within 7 px of a bar end grabs that edge, while the resize cursor already shows from 8
// px away.
constexpr int edgeGrabPixels = 7;    // a press this close to a bar end takes that edge
constexpr int edgeCursorPixels = 8;
constexpr float barRadius = 5.0f;
// Even a zone that lies wholly outside the shown keys keeps a bar at least 6 px wide that can
// still be seen and grabbed.
constexpr int minimumBarWidth = 6;

bool isBlackKey (int note)
{
    // The double modulo keeps negative notes in 0..11. For example, -1 gives 11, which is not a
    // black key.
    switch (((note % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

// "C3" for middle C.
juce::String octaveName (int note)
{
    // Integer division gives 60/12 - 2 = 3, so 60 is "C3", 36 is "C1" and 108 is "C7".
    return "C" + juce::String (note / 12 - 2);
}

juce::Colour ink (float alpha)
{
    return juce::Colour (currentTheme().ink).withAlpha (alpha);
}

// The outline an active strip wears in the rows, around a lane.
void paintActiveOutline (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // A flat theme gets a single 1 px outline at the panel radius. Otherwise four strokes fade
    // outward: alpha goes from 0.42 down to 0.105, the rectangle grows by 0.75, 2.05, 3.35 and
    // 4.65 px, and the corner radius shrinks from 5.5 to 2.5.
    const auto& t = currentTheme();
    if (t.flat)
    {
        g.setColour (colour.withAlpha (0.85f));
        g.drawRoundedRectangle (area.reduced (0.5f), t.panelRadius, 1.0f);
        return;
    }
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (colour.withAlpha ((1.0f - 0.25f * (float) i) * 0.42f));
        g.drawRoundedRectangle (area.expanded (1.3f * (float) i + 0.75f), juce::jmax (5.5f - (float) i, 1.0f), 1.4f);
    }
}
} // namespace

ZoneEditor::ZoneEditor (RackEngine& r, Show& s)
    : rack (r), show (s)
{
    // The item ids are the key counts, so onChange passes the selected id straight to
    // setKeyboardSize. Since the selection is set without notification, setKeyboardSize is not
    // called here.
    sizeSelector.addItem ("61 teclas", 61);
    sizeSelector.addItem ("76 teclas", 76);
    sizeSelector.addItem ("88 teclas", 88);
    sizeSelector.setSelectedId (61, juce::dontSendNotification);
    sizeSelector.setTooltip ("Cuantas teclas se ven arriba (las zonas pueden ir mas alla)");
    sizeSelector.onChange = [this] { setKeyboardSize (sizeSelector.getSelectedId()); };
    addAndMakeVisible (sizeSelector);

    // The destructor removes the two listeners in reverse order. It also cancels any pending async
    // update, so handleAsyncUpdate never runs after destruction.
    rack.addListener (this);
    show.addListener (this);
}

ZoneEditor::~ZoneEditor()
{
    show.removeListener (this);
    rack.removeListener (this);
    cancelPendingUpdate();
}

// Only instrument strips used in the current Set Up become lanes. Each such strip gives a lane
// with layerId 0 for its own instrument, then one lane per layer, in strip and layer order.
// paintLane's layer numbering counts on this order.
std::vector<ZoneEditor::Lane> ZoneEditor::lanesOf (const RackEngine& rack, const Show& show)
{
    std::vector<Lane> result;
    for (auto& s : rack.getStrips())
        if (s->kind == StripKind::instrument && show.isUsedInCurrentSetUp (s->id))
        {
            result.push_back ({ s->id, 0 });
            for (auto& layer : s->layers)
                result.push_back ({ s->id, layer->id });
        }
    return result;
}

void ZoneEditor::setLanes (std::vector<Lane> newLanes)
{
    // The drag state is cleared only when the lane list actually differs, so a rack change that
    // leaves the lanes as they were does not break an ongoing drag.
    if (newLanes != lanes)
    {
        // A drag over a lane that moved or went would edit the wrong one.
        dragLane = -1;
        grab = none;
    }
    lanes = std::move (newLanes);
    repaint();
}

void ZoneEditor::rebuildLanes()
{
    // Cancelling first means a rebuild made now is not followed by a second, redundant one from an
    // update already queued.
    cancelPendingUpdate();
    setLanes (lanesOf (rack, show));
}

void ZoneEditor::rackChanged()
{
    // Both rack and show notifications go through triggerAsyncUpdate, so a burst of changes leads
    // to one rebuild later on the message thread.
    triggerAsyncUpdate();
}

void ZoneEditor::showChanged()
{
    triggerAsyncUpdate();
}

void ZoneEditor::handleAsyncUpdate()
{
    rebuildLanes();
}

void ZoneEditor::stripChanged (int stripId)
{
    // Strip changes only repaint. The lanes are rebuilt only through rackChanged or showChanged. A
    // stripId of 0 repaints as long as any lane exists, and a hidden editor does nothing.
    if (! isVisible())
        return;
    for (auto& lane : lanes)
        if (stripId == 0 || lane.stripId == stripId)
        {
            repaint();
            return;
        }
}

void ZoneEditor::setKeyboardSize (int keys)
{
    // 88 keys show notes 21..108 and 76 keys show 28..103. Any other count, 61 included, shows
    // 36..96, which is 61 notes.
    switch (keys)
    {
        case 88: firstNote = 21, lastNote = 108; break;
        case 76: firstNote = 28, lastNote = 103; break;
        default: firstNote = 36, lastNote = 96; break;
    }
    repaint();
}

//==============================================================================
ZoneEditor::LaneState ZoneEditor::stateOf (const Lane& lane) const
{
    // A default LaneState has exists false. It is returned when the strip or the layer is gone,
    // and every caller checks exists before using the state.
    LaneState state;
    const auto* s = rack.findStrip (lane.stripId);
    if (s == nullptr)
        return state;
    const RackEngine::PluginSlot* instrument = nullptr;
    // Layer id 0 stands for the strip's own instrument, whose zone lives on the strip itself.
    if (lane.layerId == 0)
    {
        state.on = s->instrumentEnabled;
        state.channel = s->midiChannel, state.low = s->lowNote, state.high = s->highNote, state.transpose = s->transpose;
        instrument = s->instrument.get();
    }
    else if (auto* layer = s->findLayer (lane.layerId))
    {
        state.on = layer->enabled;
        state.channel = layer->midiChannel, state.low = layer->lowNote, state.high = layer->highNote;
        state.transpose = layer->transpose;
        instrument = layer->instrument.get();
    }
    else
    {
        return state;
    }
    state.exists = true;
    state.instrument = instrument != nullptr ? instrument->description.name : juce::String ("(sin VST)");
    state.strip = s->name;
    // A strip colour of 0 falls back to the colour of the strip's kind.
    state.colour = juce::Colour (s->colour != 0 ? s->colour : kindColour (s->kind));
    state.stripActive = s->active;
    return state;
}

void ZoneEditor::setZone (const Lane& lane, int channel, int low, int high, int transpose)
{
    // The editor repaints at once instead of waiting for any rack notification.
    rack.setZone (lane.stripId, lane.layerId, channel, low, high, transpose);
    repaint();
}

void ZoneEditor::toggle (const Lane& lane)
{
    const auto state = stateOf (lane);
    if (! state.exists)
        return;
    // The same call also switches the strip's own instrument, with layerId 0, on or off.
    rack.setLayerEnabled (lane.stripId, lane.layerId, ! state.on);
    repaint();
}

//==============================================================================
void ZoneEditor::resized()
{
    const int h = getHeight() - 16, w = getWidth() - 28;
    // The margins are 16 px vertically and 28 px horizontally. For example, 1000×496 gives h=480
    // and w=972, and so scale min(1.0, 0.972) = 0.972. A 600×300 window gives 0.59, which is
    // clamped to 0.75.
    scale = juce::jlimit (0.75f, 1.15f, juce::jmin ((float) h / 480.0f, (float) w / 1000.0f));

    auto content = juce::Rectangle<int> (16, 8, juce::jmax (0, w), juce::jmax (0, h));
    // The header is 28 px times the scale, with the scale floored at 0.85: a scale of 0.75 gives
    // 24 px and 1.15 gives 32 px. It never exceeds the content height.
    const auto headerHeight = juce::jmin (juce::roundToInt (juce::jmax (scale, 0.85f) * 28.0f), content.getHeight());
    headerArea = content.removeFromTop (headerHeight);
    // The selector is an eighth of the width, kept within 92..120 px, and placed at the header's
    // right end at a fixed y of 10.
    const auto selectorWidth = juce::jlimit (92, 120, w / 8);
    sizeSelector.setBounds (headerArea.getRight() - selectorWidth, 10, selectorWidth, juce::jmax (0, headerHeight - 4));
    content.removeFromTop (juce::jmin (6, content.getHeight()));

    // The label column is 22% of the width, kept within 120..260 px: w=972 gives 214. The keyboard
    // is 17% of the remaining height, kept within 40..84 px and never taller than what is left.
    labelWidth = juce::jlimit (120, 260, juce::roundToInt ((float) w * 0.22f));
    const auto rest = content.getHeight();
    const auto keyboardHeight = juce::jmin (juce::jlimit (40, 84, juce::roundToInt ((float) rest * 0.17f)), rest);
    keyboardArea = content.removeFromTop (keyboardHeight);
    content.removeFromTop (juce::jmin (6, content.getHeight()));
    lanesArea = content;

    // The gap between lanes is laneStep - laneHeight = 6 - c, so below scale 0.9 it shrinks to 4
    // px. For example, 300 px of lanes with 5 lanes gives 300/5 - 6 = 54, which is clamped to 46
    // with a step of 52. With many lanes, the 24 px minimum can push rows below lanesArea.
    const int c = scale < 0.9f ? 2 : 0;
    const auto n = juce::jmax ((int) lanes.size(), 1);
    laneHeight = juce::jlimit (24, 46, lanesArea.getHeight() / n + c - 6);
    laneStep = laneHeight - c + 6;
}

juce::Rectangle<int> ZoneEditor::laneBounds (int index) const
{
    // Rows are placed every laneStep pixels from the top of lanesArea and are not limited to its
    // height.
    return { lanesArea.getX(), lanesArea.getY() + index * laneStep, lanesArea.getWidth(), laneHeight };
}

juce::Rectangle<int> ZoneEditor::labelBounds (int index) const
{
    return laneBounds (index).withWidth (juce::jmin (labelWidth, lanesArea.getWidth()));
}

juce::Rectangle<int> ZoneEditor::barAreaBounds (int index) const
{
    return laneBounds (index).withTrimmedLeft (juce::jmin (labelWidth, lanesArea.getWidth()));
}

int ZoneEditor::xForNote (int note) const
{
    // The shown keys share the bar width evenly. Notes are clamped to firstNote..lastNote+1, so
    // zones beyond the shown keys pin to an end. For example, with 61 keys over 610 px, note 37
    // maps to left+10, note 97 to left+610, and note 0 to left.
    const auto left = lanesArea.getX() + labelWidth;
    const auto width = juce::jmax (1, lanesArea.getRight() - left);
    const auto count = lastNote - firstNote + 1;
    return left + juce::roundToInt ((double) (juce::jlimit (firstNote, lastNote + 1, note) - firstNote) * width / count);
}

// This inverts xForNote with floor. Positions left of the bars give 0 and positions at or past
// their right end give 127, so a drag past either end reaches the full MIDI range. For example,
// with 61 keys over 610 px, left+15 gives floor(1.5)=1, which is note 37.
int ZoneEditor::noteAtX (int x) const
{
    const auto left = lanesArea.getX() + labelWidth;
    const auto width = juce::jmax (1, lanesArea.getRight() - left);
    if (x < left)
        return 0;
    if (x >= left + width)
        return 127;
    const auto count = lastNote - firstNote + 1;
    return juce::jlimit (0, 127, firstNote + (int) std::floor ((double) (x - left) / width * count));
}

juce::Rectangle<int> ZoneEditor::zoneBarBounds (int index) const
{
    if (index < 0 || index >= (int) lanes.size())
        return {};
    const auto state = stateOf (lanes[(size_t) index]);
    const auto area = barAreaBounds (index).reduced (0, 2);
    const auto x1 = xForNote (state.low);
    // The bar runs from low to high+1, so a one-note zone spans one key. A zone above lastNote
    // starts at the right end and gets the 6 px minimum, reaching past the keys.
    const auto x2 = juce::jmax (xForNote (state.high + 1), x1 + minimumBarWidth);
    return { x1, area.getY(), x2 - x1, area.getHeight() };
}

int ZoneEditor::laneAt (juce::Point<int> p) const
{
    // This returns -1 for points outside every row, including the gaps between rows.
    for (int i = 0; i < (int) lanes.size(); ++i)
        if (laneBounds (i).contains (p))
            return i;
    return -1;
}

//==============================================================================
void ZoneEditor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto index = laneAt (p);
    auto shape = juce::MouseCursor::NormalCursor;
    // The label is checked first. Within a lane, the edge test comes before contains, so the
    // resize cursor wins near a bar's ends. The edge test looks only at x.
    if (index >= 0 && labelBounds (index).contains (p))
    {
        shape = juce::MouseCursor::PointingHandCursor;
    }
    else if (index >= 0)
    {
        const auto bar = zoneBarBounds (index);
        if (std::abs (p.x - bar.getX()) <= edgeCursorPixels || std::abs (p.x - bar.getRight()) <= edgeCursorPixels)
            shape = juce::MouseCursor::LeftRightResizeCursor;
        else if (bar.contains (p))
            shape = juce::MouseCursor::DraggingHandCursor;
    }
    setMouseCursor (shape);
}

void ZoneEditor::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ZoneEditor::mouseDown (const juce::MouseEvent& e)
{
    // The drag state is cleared on every press, so presses outside a lane, on the label, or on a
    // missing lane leave no drag behind.
    dragLane = -1;
    grab = none;
    const auto p = e.getPosition();
    const auto index = laneAt (p);
    if (index < 0)
        return;
    const auto lane = lanes[(size_t) index];

    if (labelBounds (index).contains (p))
    {
        // A plain click on the label toggles the lane. A popup-menu click on the label does
        // nothing.
        if (! e.mods.isPopupMenu())
            toggle (lane);
        return;
    }
    if (e.mods.isPopupMenu())
    {
        // A popup-menu click anywhere else in the row opens the menu at the pointer, anchored to a
        // 1×1 area.
        showLaneMenuAt (index, localAreaToGlobal (juce::Rectangle<int> (p.x, p.y, 1, 1)));
        return;
    }

    const auto state = stateOf (lane);
    if (! state.exists)
        return;
    const auto bar = zoneBarBounds (index);
    const auto note = noteAtX (p.x);
    int low = state.low, high = state.high;

    // Edges are tested first, then the bar's inside. A press outside the bar moves the nearer end
    // to the note under the pointer at once. For example, with zone 48..72, a press on note 40
    // makes it 40..72 and starts a low-edge drag. A press on note 80 makes it 48..80.
    if (std::abs (p.x - bar.getX()) <= edgeGrabPixels)
        grab = lowEdge;
    else if (std::abs (p.x - bar.getRight()) <= edgeGrabPixels)
        grab = highEdge;
    else if (p.x > bar.getX() && p.x < bar.getRight())
        grab = wholeBar;   // also in the bar's top and bottom margins: nothing jumps
    else if (p.x < bar.getX())
        grab = lowEdge, low = juce::jlimit (0, high, note);
    else
        grab = highEdge, high = juce::jlimit (low, 127, note);

    // The zone and note at the press are kept, so whole-bar drags shift from them rather than from
    // the zone as already moved, and shifts do not add up from one event to the next.
    dragLane = index;
    grabNote = note;
    grabLow = low;
    grabHigh = high;
    if (low != state.low || high != state.high)
        setZone (lane, state.channel, low, high, state.transpose);
}

void ZoneEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragLane < 0 || dragLane >= (int) lanes.size() || grab == none)
        return;
    const auto lane = lanes[(size_t) dragLane];
    const auto state = stateOf (lane);
    if (! state.exists)
        return;
    const auto note = noteAtX (e.getPosition().x);
    int low = state.low, high = state.high;
    switch (grab)
    {
        // Each edge is clamped by the other, so low never passes high.
        case lowEdge:  low = juce::jlimit (0, high, note); break;
        case highEdge: high = juce::jlimit (low, 127, note); break;
        case wholeBar:
        {
            // The shift is clamped so the whole zone stays within 0..127 and keeps its width. For
            // example, zone 100..120 grabbed at note 110 and dragged to note 125 gives a raw shift
            // of 15, limited to 127-120=7, so the zone becomes 107..127.
            const auto shift = juce::jlimit (-grabLow, 127 - grabHigh, note - grabNote);
            low = grabLow + shift;
            high = grabHigh + shift;
            break;
        }
        case none: break;
    }
    // The rack is written only when the zone changes, not for every pixel moved within the same
    // note.
    if (low != state.low || high != state.high)
        setZone (lane, state.channel, low, high, state.transpose);
}

void ZoneEditor::mouseUp (const juce::MouseEvent&)
{
    dragLane = -1;
    grab = none;
}

void ZoneEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto index = laneAt (p);
    // Whatever the presses of the double click changed, the zone ends as 0..127, keeping its
    // channel and transposition.
    if (index < 0 || labelBounds (index).contains (p) || e.mods.isPopupMenu())
        return;
    const auto state = stateOf (lanes[(size_t) index]);
    if (state.exists)
        setZone (lanes[(size_t) index], state.channel, 0, 127, state.transpose);
}

//==============================================================================
void ZoneEditor::showLaneMenu (int laneIndex)
{
    // The index is checked here, while showLaneMenuAt expects a valid index from its callers. This
    // menu is anchored at the lane's bar.
    if (laneIndex >= 0 && laneIndex < (int) lanes.size())
        showLaneMenuAt (laneIndex, localAreaToGlobal (zoneBarBounds (laneIndex)));
}

void ZoneEditor::showLaneMenuAt (int laneIndex, juce::Rectangle<int> screenArea)
{
    const auto lane = lanes[(size_t) laneIndex];
    const auto state = stateOf (lane);
    if (! state.exists)
        return;

    // Item ids: 1 to 4 are the actions, 100 is all channels, 101..116 are channels 1..16, and
    // 300+value are the transpositions, 276..324. The ranges in the callback match these.
    juce::PopupMenu menu;
    menu.addItem (1, state.on ? "Apagar en esta parte" : "Encender en esta parte");
    menu.addItem (2, "Todo el teclado");
    menu.addItem (3, "Desde Do central (C3) hacia arriba");
    menu.addItem (4, "Hasta Si bajo el Do central (B2)");
    menu.addSeparator();

    juce::PopupMenu channels;
    channels.addItem (100, "Todos los canales", true, state.channel == 0);
    for (int n = 1; n <= 16; ++n)
        channels.addItem (100 + n, "Canal " + juce::String (n), true, state.channel == n);
    menu.addSubMenu ("Canal MIDI", channels);

    juce::PopupMenu transposes;
    for (int value : { -24, -12, -7, -5, 0, 5, 7, 12, 24 })
        transposes.addItem (300 + value, (value > 0 ? "+" : "") + juce::String (value) + " semitonos", true,
                            state.transpose == value);
    menu.addSubMenu ("Transponer", transposes);

    // The lane is named by its ids: the lanes may be rebuilt while the menu is up.
    juce::Component::SafePointer<ZoneEditor> self (this);
    // The state is read again in the callback, because the zone may have changed while the menu
    // was open. A result of 0 means the menu was dismissed.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (screenArea), [self, lane] (int result)
    {
        // Items 3 and 4 split the keyboard at note 60 (C3 in octaveName's naming): 60..127 and
        // 0..59. result-100 gives channel 0 for "all", or 1..16.
        if (self == nullptr || result == 0)
            return;
        const auto now = self->stateOf (lane);
        if (! now.exists)
            return;
        if (result == 1)
            self->toggle (lane);
        else if (result == 2)
            self->setZone (lane, now.channel, 0, 127, now.transpose);
        else if (result == 3)
            self->setZone (lane, now.channel, 60, 127, now.transpose);
        else if (result == 4)
            self->setZone (lane, now.channel, 0, 59, now.transpose);
        else if (result >= 100 && result <= 116)
            self->setZone (lane, result - 100, now.low, now.high, now.transpose);
        else if (result >= 300 - 24 && result <= 300 + 24)
            self->setZone (lane, now.channel, now.low, now.high, result - 300);
    });
}

//==============================================================================
void ZoneEditor::paint (juce::Graphics& g)
{
    // The drawing order is island, accent tag, header, keyboard, octave lines, then lanes. With no
    // lanes, only the message is drawn below the keyboard.
    const auto bounds = getLocalBounds().toFloat();
    paintIsland (g, bounds, 12.0f, juce::Colours::transparentBlack);
    paintColourTag (g, bounds, juce::Colour (currentTheme().accent), true);

    paintHeader (g);
    paintKeyboard (g);

    if (lanes.empty())
    {
        g.setColour (ink (0.5f));
        g.setFont (juce::Font (15.0f * scale));
        g.drawFittedText ("Este Set Up no tiene tiras de instrumento. Agrega una en la vista Filas.",
                          lanesArea.reduced (8), juce::Justification::centred, 2);
        return;
    }

    // A faint line marks each C across the lanes, behind the bars.
    g.setColour (ink (0.08f));
    for (int note = firstNote; note <= lastNote; ++note)
        if (note % 12 == 0)
            g.fillRect ((float) xForNote (note), (float) lanesArea.getY(), 1.0f, (float) lanesArea.getHeight());

    // A lane whose top lies at or below the bottom of lanesArea is skipped. A lane that starts
    // inside is drawn whole.
    for (int i = 0; i < (int) lanes.size(); ++i)
        if (laneBounds (i).getY() < lanesArea.getBottom())
            paintLane (g, i);
}

void ZoneEditor::paintHeader (juce::Graphics& g)
{
    // From left to right, the header holds the caption, capped at a third of the width, then the
    // song and part, then the hint. The header stops 8 px before the selector.
    auto area = headerArea.withRight (sizeSelector.getX() - 8);
    if (area.getWidth() <= 0)
        return;

    const juce::String caption ("ZONAS MIDI DE LA PARTE");
    const juce::Font captionFont (12.0f * scale, juce::Font::bold);
    const auto captionWidth = juce::jmin (captionFont.getStringWidth (caption) + 14, getWidth() / 3);
    g.setColour (ink (0.5f));
    g.setFont (captionFont);
    g.drawText (caption, area.removeFromLeft (captionWidth), juce::Justification::centredLeft, true);

    juce::String where;
    if (auto* song = show.getCurrentSong())
        where = song->name;
    if (auto* part = show.getCurrentPart())
        where << "  /  " << part->name;
    const juce::Font whereFont (16.0f * scale, juce::Font::bold);
    const auto whereWidth = juce::jmin (whereFont.getStringWidth (where) + 4, area.getWidth());
    g.setColour (ink (1.0f));
    g.setFont (whereFont);
    g.drawText (where, area.removeFromLeft (whereWidth), juce::Justification::centredLeft, true);

    const juce::String hint ("Arrastra los bordes de cada barra. Doble clic: todo el teclado. Clic derecho: canal y transposicion.");
    const juce::Font hintFont (12.0f * scale);
    // The hint is drawn only when the whole string plus 12 px fits. Otherwise it is left out
    // instead of being cut short.
    if (hintFont.getStringWidth (hint) + 12 <= area.getWidth())
    {
        g.setColour (ink (0.55f));
        g.setFont (hintFont);
        g.drawText (hint, area, juce::Justification::centredRight, false);
    }
}

void ZoneEditor::paintKeyboard (juce::Graphics& g)
{
    if (keyboardArea.isEmpty())
        return;
    paintCaption (g, "CAPA / VST", keyboardArea.withWidth (labelWidth).reduced (6, 0), juce::Justification::centredLeft);

    // Each key takes the colour of the first sounding lane whose zone holds it.
    std::vector<LaneState> states;
    // The states are gathered once per paint, so colourOf does not call stateOf for each key and
    // each lane.
    for (auto& lane : lanes)
        states.push_back (stateOf (lane));
    // The first matching lane in lane order wins, so earlier strips colour keys where zones
    // overlap. Lanes that are off or missing never colour a key.
    auto colourOf = [&states] (int note) -> std::optional<juce::Colour>
    {
        for (auto& s : states)
            if (s.exists && s.on && note >= s.low && note <= s.high)
                return s.colour;
        return std::nullopt;
    };

    const auto top = (float) keyboardArea.getY(), height = (float) keyboardArea.getHeight();
    // Black keys take the top 62% of the height, and the white keys beside them show below. The
    // key base colours are fixed rather than taken from the theme.
    const auto blackHeight = height * 0.62f;
    const auto white = juce::Colour (0xfff4f4f2), black = juce::Colour (0xff1d1f22);
    for (int note = firstNote; note <= lastNote; ++note)
    {
        const auto x1 = (float) xForNote (note), x2 = (float) xForNote (note + 1);
        const auto covered = colourOf (note);
        // The lane's colour is laid over the key's own, so black keys stay dark in light themes too.
        auto fillKey = [&g, &covered] (juce::Colour base, juce::Colour tint, juce::Rectangle<float> r)
        {
            g.setColour (base);
            g.fillRect (r);
            if (covered)
            {
                g.setColour (tint);
                g.fillRect (r);
            }
        };
        if (isBlackKey (note))
        {
            // The white keys beside it reach under a black key.
            fillKey (white, covered.value_or (white).withAlpha (0.9f), { x1, top + blackHeight, x2 - x1, height - blackHeight });
            // The black key's tint is darkened by 0.7 and drawn at alpha 0.85, so it stays dark. A
            // 1 px ink line marks each side of the black part.
            fillKey (black, covered.value_or (black).darker (0.7f).withAlpha (0.85f), { x1, top, x2 - x1, blackHeight });
            g.setColour (ink (0.25f));
            g.fillRect (x1, top, 1.0f, blackHeight);
            g.fillRect (x2 - 1.0f, top, 1.0f, blackHeight);
        }
        else
        {
            fillKey (white, covered.value_or (white).withAlpha (0.9f), { x1, top, x2 - x1, height });
            const auto pitch = note % 12;
            // C and F have no black key to their left, so only they get a full-height line on
            // their left edge. Other white keys are set apart by the black keys' side lines.
            if (pitch == 0 || pitch == 5)   // B|C and E|F meet along the whole key
            {
                g.setColour (ink (0.25f));
                g.fillRect (x1, top, 1.0f, height);
            }
        }
    }

    // Octave names in a band along the bottom of the white keys.
    const auto keyWidth = (float) (xForNote (lastNote + 1) - xForNote (firstNote)) / (float) (lastNote - firstNote + 1);
    // The band is at least 9 px or 22% of the height, whichever is more. The font is 85% of the
    // band, kept within 8..12. For example, a 60 px keyboard gives a 13.2 px band and an 11.22 px
    // font.
    const auto band = juce::jmax (9.0f, height * (1.0f - 0.78f));
    const juce::Font labelFont (juce::jlimit (8.0f, 12.0f, band * 0.85f), juce::Font::bold);
    g.setFont (labelFont);
    const auto keysRight = xForNote (lastNote + 1);
    int shown = 0;
    for (int note = firstNote; note <= lastNote; ++note)
        if (note % 12 == 0)
        {
            // When keys are narrower than 6 px, every second C is skipped, starting with the
            // second one, since shown counts the Cs considered.
            if (keyWidth < 6.0f && shown++ % 2 == 1)
                continue;
            const auto x = (float) xForNote (note);
            if (x + 3.0f + (float) labelFont.getStringWidth (octaveName (note)) > (float) keysRight)
                continue;   // a half name at the right end reads as another note
            // Names over a tinted key use translucent black, and names over a plain white key use
            // a fixed grey.
            g.setColour (colourOf (note) ? juce::Colours::black.withAlpha (0.75f) : juce::Colour (0xff3a3d42));
            g.drawText (octaveName (note), juce::Rectangle<float> (x + 2.0f, top + height - band, 40.0f, band),
                        juce::Justification::centredLeft, false);
        }

    // The outline runs around all the shown keys.
    g.setColour (ink (0.25f));
    g.drawRect (juce::Rectangle<float> ((float) xForNote (firstNote), top,
                                        (float) (xForNote (lastNote + 1) - xForNote (firstNote)), height), 1.0f);
}

void ZoneEditor::paintLane (juce::Graphics& g, int index)
{
    // A lane whose strip or layer is gone leaves its row blank.
    const auto lane = lanes[(size_t) index];
    const auto state = stateOf (lane);
    if (! state.exists)
        return;
    const auto row = laneBounds (index);
    const auto& t = currentTheme();

    // Label column: the pill, the instrument, the strip (and which layer).
    auto label = labelBounds (index).reduced (6, 0);
    // The pill is 36 px wide, centred in a 40 px slot, at most 20 px high and 4 px lower than the
    // row.
    const auto pillHeight = juce::jmin (20, row.getHeight() - 4);
    const auto pill = label.removeFromLeft (40).withSizeKeepingCentre (36, pillHeight).toFloat();
    g.setColour (state.on ? juce::Colour (t.accent) : ink (0.12f));
    g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
    g.setColour (state.on ? juce::Colour (t.onAccent) : ink (0.6f));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (state.on ? "ON" : "OFF", pill, juce::Justification::centred, false);
    label.removeFromLeft (4);

    // Earlier lanes of the same strip are counted. The strip's own lane comes first, so it counts
    // as layer 1, and its first added layer shows as "capa 2".
    int layerNumber = 1;
    for (int i = 0; i < index; ++i)
        if (lanes[(size_t) i].stripId == lane.stripId)
            ++layerNumber;
    juce::String detail = state.strip;
    if (lane.layerId != 0)
        detail << " - capa " << layerNumber;
    if (! state.stripActive)
        detail << " (apagada en esta parte)";
    // The name font is min(14, 13×scale). The detail font is 26% of the row height, kept within
    // 9.5..12: a 46 px row gives 11.96.
    const juce::Font nameFont (juce::jmin (14.0f, 13.0f * scale), juce::Font::bold);
    const juce::Font detailFont (juce::jlimit (9.5f, 12.0f, 0.26f * (float) row.getHeight()));
    const auto detailColour = ink (state.on ? 0.6f : 0.35f);

    g.setColour (ink (state.on ? 1.0f : 0.55f));
    g.setFont (nameFont);
    // Rows of 34 px or more show the instrument over the strip detail on two lines.
    if (row.getHeight() >= 34)
    {
        auto lines = label.reduced (0, 3);
        g.drawText (state.instrument, lines.removeFromTop (lines.getHeight() / 2), juce::Justification::bottomLeft, true);
        g.setColour (detailColour);
        g.setFont (detailFont);
        g.drawText (detail, lines, juce::Justification::topLeft, true);
    }
    else
    {
        // Too low for two lines: the strip follows the instrument on one.
        const auto nameWidth = juce::jmin (nameFont.getStringWidth (state.instrument) + 8, label.getWidth());
        g.drawText (state.instrument, label.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);
        g.setColour (detailColour);
        g.setFont (detailFont);
        g.drawText (detail, label, juce::Justification::centredLeft, true);
    }

    // The bar, drawn clipped to the keys shown.
    const auto barArea = barAreaBounds (index);
    const auto bar = zoneBarBounds (index).toFloat();
    {
        // The clip cuts off bars that reach past the keys, such as a zone above lastNote whose 6
        // px minimum bar starts at the right end.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (barArea);
        g.setColour (ink (0.05f));
        g.fillRoundedRectangle (barArea.toFloat().reduced (0.0f, 2.0f), barRadius);
        g.setColour (state.colour.withAlpha (state.on ? 0.85f : 0.3f));
        g.fillRoundedRectangle (bar, barRadius);

        // Grips: two short strokes inside each end.
        const auto gripColour = (state.on ? state.colour.contrasting (1.0f) : ink (1.0f)).withAlpha (0.6f);
        g.setColour (gripColour);
        const auto gripHeight = juce::jmin (14.0f, bar.getHeight() * 0.5f);
        // Each end gets two strokes. Bars narrower than 16 px keep only the outer stroke at each
        // end: the one at x+3 and the one at right-4.
        for (auto x : { bar.getX() + 3.0f, bar.getX() + 6.0f, bar.getRight() - 4.0f, bar.getRight() - 7.0f })
            if (bar.getWidth() >= 16.0f || x < bar.getX() + 4.0f || x > bar.getRight() - 5.0f)
                g.fillRect (x, bar.getCentreY() - gripHeight * 0.5f, 1.0f, gripHeight);
    }

    // This reads like "<low> - <high>  +12 st  canal 2". A transposition of 0 and channel 0 (all
    // channels) are left out.
    juce::String zone = Show::noteName (state.low) + " - " + Show::noteName (state.high);
    if (state.transpose != 0)
        zone << "  " << (state.transpose > 0 ? "+" : "") << state.transpose << " st";
    if (state.channel != 0)
        zone << "  canal " << state.channel;
    const juce::Font zoneFont (juce::jlimit (10.0f, 13.0f, 12.0f * scale), juce::Font::bold);
    // The 24 px allow 12 px of padding on each side of the text inside the bar.
    const auto textWidth = zoneFont.getStringWidth (zone) + 24;
    const auto visibleBar = bar.toNearestInt().getIntersection (barArea);
    auto textArea = visibleBar.reduced (12, 0);
    auto textColour = state.on ? state.colour.contrasting (1.0f).withAlpha (0.9f) : ink (0.7f);
    // When the visible bar is too narrow, the text goes to its right if there is room, or else to
    // its left, ending 6 px before the bar. It then takes the ink colour, since it no longer sits
    // on the bar's colour.
    if (visibleBar.getWidth() < textWidth)
    {
        // A narrow bar: the text goes beside it, where there is room.
        textColour = ink (state.on ? 0.8f : 0.5f);
        if (barArea.getRight() - visibleBar.getRight() >= textWidth)
            textArea = barArea.withLeft (visibleBar.getRight() + 6);
        else
            textArea = barArea.withRight (visibleBar.getX() - 6).withLeft (barArea.getX());
    }
    g.setColour (textColour);
    g.setFont (zoneFont);
    // The text is right-justified only when it sits to the left of the bar, so it ends next to the
    // bar.
    g.drawText (zone, textArea, visibleBar.getWidth() < textWidth && textArea.getRight() <= visibleBar.getX()
                                    ? juce::Justification::centredRight : juce::Justification::centredLeft, true);

    // Only strips active in this part get the outline. It is drawn last, over the whole row.
    if (state.stripActive)
        paintActiveOutline (g, row.toFloat(), state.colour);
}
} // namespace brenvik
