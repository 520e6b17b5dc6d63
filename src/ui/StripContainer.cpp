// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StripContainer.h"
#include "plugins/PluginPalette.h"
#include "show/Show.h"
#include "ui/Dialogs.h"
#include "ui/Theme.h"

#include <algorithm>
#include <map>
#include <set>

namespace brenvik
{
namespace
{
// Row drags carry this prefix followed by the strip id, the same text StripComponent puts on drags
// it starts.
constexpr const char* stripDragPrefix = "strip:";

// Any description whose text begins with the prefix counts as a row drag, even if the id after it
// is malformed; stripIdFromDrag sorts that out.
bool isStripDrag (const juce::var& description)
{
    return description.toString().startsWith (stripDragPrefix);
}

// The id in "strip:<id>", or 0.
int stripIdFromDrag (const juce::var& description)
{
    // Without the prefix this yields an empty string. Only plain digits under ten characters are
    // accepted, so the value fits an int: "strip:12" gives 12, while "strip:-3", "strip:" and
    // "strip:x7" give 0.
    const auto text = description.toString().fromFirstOccurrenceOf (stripDragPrefix, false, false);
    return text.isNotEmpty() && text.containsOnly ("0123456789") && text.length() < 10 ? text.getIntValue() : 0;
}
} // namespace

// Rows are built before the listeners are added, so the first layout never waits for an async
// update.
StripContainer::StripContainer (RackEngine& r, Show& s, ChainLibrary& c, std::function<void (const juce::String&)> message)
    : rack (r), show (s), chains (c), onMessage (std::move (message))
{
    rebuild();
    rack.addListener (this);
    show.addListener (this);
}

StripContainer::~StripContainer()
{
    // Listeners go first so that no callback can queue a new update after the pending one is
    // cancelled.
    show.removeListener (this);
    rack.removeListener (this);
    cancelPendingUpdate();
    stopTimer();
    rows.clear();
}

void StripContainer::rackChanged()
{
    // The AsyncUpdater merges several rack changes in one message-loop turn into a single rebuild.
    triggerAsyncUpdate();
}

void StripContainer::showChanged()
{
    // The current Set Up decides which strips have rows.
    triggerAsyncUpdate();
}

void StripContainer::stripChanged (int stripId)
{
    // Values only: rows keep their children, so this is safe even from
    // inside a row's own control callback.
    for (auto& row : rows)
        if (stripId == 0 || row->getStripId() == stripId)
            row->refreshFromModel();
}

void StripContainer::handleAsyncUpdate()
{
    // A hidden page only marks itself stale; rebuildIfStale does the work later, when called.
    if (isHiddenOnItsWindow (*this))
        stale = true;
    else
        rebuild();
}

void StripContainer::rebuildIfStale()
{
    if (stale)
        rebuild();
}

void StripContainer::rebuild()
{
    // This rebuild covers any queued update, so that update is dropped.
    cancelPendingUpdate();
    stale = false;
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    // The scroll offset is saved because clearing rows and resizing can move the viewport.
    const auto scroll = viewport != nullptr ? viewport->getViewPositionY() : 0;

    rows.clear();
    // Rows follow rack order and exist only for ordinary kinds used in the current Set Up.
    for (auto& strip : rack.getStrips())
        if (isOrdinaryKind (strip->kind) && show.isUsedInCurrentSetUp (strip->id))
        {
            // The container passes itself as each row's StripHost.
            rows.push_back (std::make_unique<StripComponent> (*this, rack, strip->id));
            addAndMakeVisible (*rows.back());
        }
    // Any drop indicator refers to the old rows, so it is hidden.
    dropInsertIndex = -1;
    layoutRows();

    if (viewport != nullptr)
        viewport->setViewPosition (viewport->getViewPositionX(), scroll);
    repaint();
}

void StripContainer::layoutRows()
{
    // The visible area comes from the viewport if there is one, otherwise from the parent,
    // otherwise from this component itself.
    int visibleWidth = getWidth(), visibleHeight = getHeight();
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
    {
        visibleWidth = viewport->getMaximumVisibleWidth();
        visibleHeight = viewport->getMaximumVisibleHeight();
    }
    else if (auto* parent = getParentComponent())
    {
        visibleWidth = parent->getWidth();
        visibleHeight = parent->getHeight();
    }

    // Each bus strip widens the minimum by widthPerBus. With 3 bus strips the width is the larger
    // of the visible width and minimumRowWidth + 3 × widthPerBus, and a narrower window scrolls
    // sideways.
    const auto width = juce::jmax (visibleWidth, minimumRowWidth + widthPerBus * (int) rack.busStrips().size());
    int y = 0;
    for (auto& row : rows)
    {
        // heightFor takes the pointer that findStrip returns, which may be null.
        const auto h = StripComponent::heightFor (rack.findStrip (row->getStripId()));
        row->setBounds (0, y, width, h);
        y += h;
    }
    // The height is at least the visible height, so the empty space below the last row still takes
    // drops.
    setSize (width, juce::jmax (y, visibleHeight));
}

void StripContainer::parentSizeChanged()
{
    layoutRows();
}

// Linear search; returns nullptr when the strip has no row.
StripComponent* StripContainer::rowFor (int stripId) const
{
    for (auto& row : rows)
        if (row->getStripId() == stripId)
            return row.get();
    return nullptr;
}

//==============================================================================
void StripContainer::timerCallback()
{
    // A minimised window says nothing to its components; nothing is drawn.
    if (isShowing())
        refreshMeters();
}

void StripContainer::refreshMeters()
{
    // Each tick keeps the larger of 0.8 × the shown level and the strip's current level, so peaks
    // fall smoothly. After a peak of 1.0 followed by silence the meter shows 0.8, 0.64, then
    // 0.512.
    for (auto& row : rows)
        row->setMeterLevel (juce::jmax (row->getMeterLevel() * 0.8f, rack.stripLevel (row->getStripId())));
}

//==============================================================================
void StripContainer::setStatus (const juce::String& text)
{
    if (onMessage)
        onMessage (text);
}

juce::Array<juce::PluginDescription> StripContainer::sortedPlugins (const juce::KnownPluginList& known)
{
    auto list = known.getTypes();
    // A stable sort, so names equal apart from case keep the known list's order.
    std::stable_sort (list.begin(), list.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });
    return list;
}

// Each item id is its index in `sorted` plus one, since a popup result of 0 means dismissed;
// showPluginMenu maps the result back.
juce::PopupMenu StripContainer::buildPluginMenu (const juce::Array<juce::PluginDescription>& sorted, bool instruments)
{
    // Companies in plain character order, so upper-case names come first.
    struct ByCharacters
    {
        bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
    };
    // Companies are ordered by character code, so "Zeta" sorts before "acme".
    std::map<juce::String, juce::PopupMenu, ByCharacters> companies;
    for (int i = 0; i < sorted.size(); ++i)
    {
        const auto& d = sorted.getReference (i);
        if (d.isInstrument != instruments)
            continue;
        // Plugins with no manufacturer are grouped under one fixed label.
        const auto company = d.manufacturerName.isEmpty() ? juce::String ("(sin fabricante)") : d.manufacturerName;
        companies[company].addItem (i + 1, d.name);
    }
    juce::PopupMenu menu;
    for (auto& [company, items] : companies)
        menu.addSubMenu (company, items);
    return menu;
}

void StripContainer::showPluginMenu (bool instruments, juce::Component* anchor,
                                     std::function<void (const juce::PluginDescription&)> onChosen)
{
    auto& known = rack.getKnownPlugins();
    const auto sorted = sortedPlugins (known);
    auto menu = buildPluginMenu (sorted, instruments);
    // An empty menu opens nothing; the status line says whether the list is empty or only lacks
    // this kind.
    if (menu.getNumItems() == 0)
    {
        if (known.getNumTypes() == 0)
            setStatus ("No hay plugins en la lista. Ve a la pestana Plugins > Options > Scan for new or updated VST3 plug-ins.");
        else
            setStatus (instruments ? "No hay instrumentos en la lista de plugins." : "No hay efectos en la lista de plugins.");
        return;
    }

    juce::Component::SafePointer<StripContainer> self (this);
    auto options = juce::PopupMenu::Options();
    if (anchor != nullptr)
        options = options.withTargetComponent (anchor);
    // `sorted` is copied into the callback, so the result indexes the same array the menu was
    // built from. The SafePointer drops results that arrive after the container is gone.
    menu.showMenuAsync (options, [self, sorted, onChosen = std::move (onChosen)] (int result)
    {
        // Results outside 1..size, including 0 on dismissal, are ignored.
        if (self == nullptr || result < 1 || result > sorted.size() || ! onChosen)
            return;
        onChosen (sorted.getReference (result - 1));
    });
}

void StripContainer::loadWithMessage (int stripId, bool asInstrument, const juce::PluginDescription& description,
                                      std::function<void()> afterSuccess)
{
    setStatus ("Cargando " + description.name + "...");
    juce::Component::SafePointer<StripContainer> self (this);
    // An empty error string means success; only then does afterSuccess run, and only while the
    // container still exists.
    rack.loadPlugin (stripId, asInstrument, description, {}, [self, afterSuccess = std::move (afterSuccess)] (const juce::String& error)
    {
        if (self == nullptr)
            return;
        self->setStatus (loadResultText (error));
        if (error.isEmpty() && afterSuccess)
            afterSuccess();
    });
}

void StripContainer::addPluginAsNewStrip (const juce::PluginDescription& description, int position)
{
    // Effects cannot start a strip of their own; they must land on an existing strip.
    if (! description.isInstrument)
    {
        setStatus ("Suelta el efecto sobre una tira para agregarlo a su cadena.");
        return;
    }
    const int id = rack.addStrip (StripKind::instrument, description.name);
    // An id of 0 means the strip could not be added. A negative position leaves the strip where
    // addStrip put it.
    if (id == 0)
        return;
    if (position >= 0)
        rack.moveStrip (id, position);
    loadWithMessage (id, true, description);
}

void StripContainer::dropPluginOnStrip (const juce::PluginDescription& description, int stripId, int position)
{
    auto* strip = rack.findStrip (stripId);
    if (strip == nullptr)
        return;

    if (description.isInstrument)
    {
        // An instrument dropped on a strip that is not an instrument strip becomes a new strip
        // just below that one.
        if (strip->kind != StripKind::instrument)
        {
            addPluginAsNewStrip (description, rack.indexOfStrip (stripId) + 1);
            return;
        }
        if (strip->instrument != nullptr)
        {
            juce::Component::SafePointer<StripContainer> self (this);
            confirmThen ("Reemplazar instrumento",
                         "Se reemplazara \"" + strip->instrument->description.name + "\" por \"" + description.name
                             + "\" en la tira \"" + strip->name + "\".",
                         this, [self, description, stripId]
                         {
                             // The strip is looked up again because it may have been removed while
                             // the dialog was open.
                             if (self != nullptr && self->rack.findStrip (stripId) != nullptr)
                                 self->loadWithMessage (stripId, true, description);
                         }, "Reemplazar");
            return;
        }
        loadWithMessage (stripId, true, description);
        return;
    }

    // The new effect is told apart from those already there by its slot, as
    // other loads may finish in between.
    std::set<int> before;
    // The slot ids present before the load identify the new effect afterwards.
    for (auto& e : strip->effects)
        before.insert (e->id);
    // The callback reaches the rack through a weak reference and returns if the rack is gone.
    juce::WeakReference<RackEngine> safeRack (&rack);
    loadWithMessage (stripId, false, description, [safeRack, stripId, position, before]
    {
        auto* s = safeRack != nullptr ? safeRack->findStrip (stripId) : nullptr;
        if (s == nullptr)
            return;
        // Walks from the end to find the first slot not in `before`. With before {4, 7}, effects
        // [4, 7, 9] and position 1, i is 2, so the effect moves from 2 to 1.
        for (int i = (int) s->effects.size(); --i >= 0;)
            if (before.count (s->effects[(size_t) i]->id) == 0)
            {
                if (i != position)
                    safeRack->moveEffect (stripId, i, stripId, position);
                return;
            }
    });
}

//==============================================================================
int StripContainer::insertIndexAt (int y) const
{
    // Returns the first row whose centre lies below y. For rows 54 and 156 high the centres are 27
    // and 132, so y = 100 gives 1.
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i]->getBounds().getCentreY() > y)
            return i;
    return (int) rows.size();
}

// Converts a row index to a rack index, since the rack also holds strips without rows. Past the
// end it means after the last row's strip; with no rows it is the count of ordinary strips.
int StripContainer::rackIndexForRow (int rowIndex) const
{
    if (rowIndex >= 0 && rowIndex < (int) rows.size())
        return rack.indexOfStrip (rows[(size_t) rowIndex]->getStripId());
    if (! rows.empty())
        return rack.indexOfStrip (rows.back()->getStripId()) + 1;
    int ordinary = 0;
    for (auto& s : rack.getStrips())
        if (isOrdinaryKind (s->kind))
            ++ordinary;
    return ordinary;
}

bool StripContainer::isInterestedInDragSource (const SourceDetails& d)
{
    return isStripDrag (d.description) || isPluginDrag (d.description);
}

void StripContainer::setDropIndex (int index)
{
    // Repaints only when the index actually changes.
    if (index != dropInsertIndex)
    {
        dropInsertIndex = index;
        repaint();
    }
}

void StripContainer::itemDragEnter (const SourceDetails& d) { setDropIndex (insertIndexAt (d.localPosition.y)); }
void StripContainer::itemDragMove (const SourceDetails& d) { setDropIndex (insertIndexAt (d.localPosition.y)); }
// -1 hides the drop indicator.
void StripContainer::itemDragExit (const SourceDetails&) { setDropIndex (-1); }

void StripContainer::itemDropped (const SourceDetails& d)
{
    // The position is taken before the indicator is cleared. A malformed row drag gives id 0 and
    // moves nothing.
    const auto position = rackIndexForRow (insertIndexAt (d.localPosition.y));
    setDropIndex (-1);
    if (isStripDrag (d.description))
    {
        if (const auto id = stripIdFromDrag (d.description); id > 0)
            rack.moveStrip (id, position);
        return;
    }
    // Only a drag that resolves to a known plugin adds a strip.
    if (auto plugin = pluginFromDrag (d.description, rack.getKnownPlugins()))
        addPluginAsNewStrip (*plugin, position);
}

// Nothing to paint; the rows cover the container.
void StripContainer::paint (juce::Graphics&)
{
}

void StripContainer::paintOverChildren (juce::Graphics& g)
{
    if (dropInsertIndex < 0)
        return;
    int y = 0;
    // A 4-pixel bar just above the target row, clamped at the top. After the last row it sits
    // inside that row's bottom 4 pixels.
    if (dropInsertIndex < (int) rows.size())
        y = juce::jmax (0, rows[(size_t) dropInsertIndex]->getY() - 2);
    else if (! rows.empty())
        y = rows.back()->getBottom() - 4;
    g.setColour (juce::Colour (currentTheme().highlight));
    g.fillRect (0, y, getWidth(), 4);
}
} // namespace brenvik
