// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ViewModel.h"

#include "show/Show.h"

#include <cmath>

namespace brenvik
{
namespace
{
    using Strip = RackEngine::Strip;
    using Link = RackEngine::Link;

    // Builds the rack's signal-flow view as boxes (ViewNode) and cables (ViewCable), then turns
    // edits and page choices on that view back into rack calls or smaller views. buildView gives
    // each shown strip one row, with its source in column 1, its effects from column 2, and its
    // fader past the widest chain. The two output boxes go after all of these. Side-chain and free
    // cables are added only after every strip's tap is known. removeViewCable maps a deleted cable
    // to a rack call chosen by its kind. filterViewForPage drops hidden strips and renumbers rows;
    // makeSimpleView folds each strip's boxes into one box keyed by its fader.
    int firstBusChannels (const juce::AudioProcessor* p, bool input)
    {
        if (p == nullptr)
            return 0;
        // Only the first bus in each direction counts, and a disabled bus counts as zero channels.
        if (auto* bus = p->getBus (input, 0))
            return bus->isEnabled() ? bus->getNumberOfChannels() : 0;
        return 0;
    }

    // The graph wires only effects with a main input and a main output.
    bool isAudioEffect (const RackEngine& rack, const RackEngine::PluginSlot& slot)
    {
        auto* p = rack.processorOf (slot.node);
        return firstBusChannels (p, true) >= 1 && firstBusChannels (p, false) >= 1;
    }

    // One decimal, never "-0.0".
    juce::String oneDecimal (float value)
    {
        // Example: -0.04 rounds to -0.0, which compares equal to 0.0 and is replaced by a plain
        // zero, so it prints "0.0".
        auto rounded = std::round ((double) value * 10.0) / 10.0;
        if (rounded == 0.0)
            rounded = 0.0;
        return juce::String (rounded, 1);
    }

    juce::String backingTitle (const juce::String& path)
    {
        if (path.isEmpty())
            return "Sin archivo";
        // Stored paths may be anything: no checks that would complain about them.
        return juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
    }

} // namespace

//==============================================================================
void buildView (const RackEngine& rack, std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables)
{
    // Both vectors are emptied first, so callers may reuse them across rebuilds.
    nodes.clear();
    cables.clear();

    const auto& strips = rack.getStrips();
    size_t mostEffects = 0;
    for (auto& s : strips)
        mostEffects = std::max (mostEffects, s->effects.size());
    // Example: with at most 3 effects on any strip, effects fill columns 2–4, every fader sits in
    // column 5 and the outputs in column 6.
    const int faderColumn = (int) mostEffects + 2;
    const int outputColumn = (int) mostEffects + 3;

    const auto midiKey = rack.getMidiInputNode().uid;
    const auto outKey = rack.getAudioOutputNode().uid;
    // The second stereo pair shares the output node's uid, told apart by outputs34Bit, so each
    // pair has its own view key.
    const auto out34Key = outKey | RackEngine::outputs34Bit;

    {
        ViewNode midi;
        midi.node = midiKey;
        midi.kind = ViewNodeKind::midiInput;
        midi.title = "Entrada MIDI";
        midi.subtitle = "teclados y controladores";
        // Its port lets a drag reconnect an instrument's MIDI.
        midi.hasOutput = true;
        nodes.push_back (midi);
    }

    auto* master = rack.findStrip (rack.getMasterId());
    const juce::uint32 masterSum = master != nullptr ? master->sumNode.uid : 0;
    auto* openSongMaster = rack.findStrip (rack.getActiveSongMasterId());
    // Strips routed to the master are drawn into the open songmaster's sum when one is open,
    // otherwise into the master sum.
    const juce::uint32 toMasterKey = openSongMaster != nullptr && openSongMaster->kind == StripKind::songmaster
                                         ? openSongMaster->sumNode.uid
                                         : masterSum;

    // Strip id -> the node the graph taps for its side-chains: what feeds
    // its fader in series mode, the fader itself in explicit mode.
    std::map<int, juce::uint32> sidechainTap;
    std::vector<const Strip*> visited;

    for (auto& sp : strips)
    {
        const auto& s = *sp;
        // Only the open songmaster is drawn. Others get no row and no side-chain tap.
        if (s.kind == StripKind::songmaster && s.id != rack.getActiveSongMasterId())
            continue;

        // Rows count shown strips only, so a skipped songmaster leaves no gap.
        const int row = (int) visited.size();
        visited.push_back (&s);

        // box fills the fields shared by every box of this strip: row, strip id and inactive flag.
        auto box = [&] (juce::uint32 key, int kind, const juce::String& title, const juce::String& subtitle, int column)
        {
            ViewNode n;
            n.node = key;
            n.kind = kind;
            n.title = title;
            n.subtitle = subtitle;
            n.row = row;
            n.column = column;
            n.stripId = s.id;
            n.inactive = ! s.active;
            return n;
        };

        // Source box.
        std::optional<juce::uint32> sourceKey;
        switch (s.kind)
        {
            case StripKind::backing:
            case StripKind::audio:
            {
                juce::String title;
                if (s.kind == StripKind::backing)
                    title = backingTitle (s.backingFile);
                else if (s.stereoInput)
                    title = "Entradas " + juce::String (s.inputChannel + 1) + "-" + juce::String (s.inputChannel + 2);
                else
                    title = "Entrada " + juce::String (s.inputChannel + 1);

                auto n = box (s.inputGainNode.uid, ViewNodeKind::source, title,
                              s.kind == StripKind::backing ? "backing track" : "interfaz de audio", 1);
                n.hasOutput = true;
                nodes.push_back (n);
                sourceKey = n.node;
                break;
            }
            case StripKind::instrument:
            {
                // An instrument strip without an instrument has no source box. Its series chain
                // then starts at the first audio effect, with no cable into it.
                if (s.instrument == nullptr)
                    break;
                auto n = box (s.instrument->node.uid, ViewNodeKind::plugin, s.instrument->description.name, "instrumento", 1);
                // slot -1 marks the instrument box, which makeSimpleView looks for.
                n.slot = -1;
                n.hasOutput = true;
                nodes.push_back (n);
                sourceKey = n.node;

                if (s.midiIn)
                {
                    ViewCable c;
                    c.from = midiKey;
                    c.to = n.node;
                    c.kind = ViewCableKind::midi;
                    c.stripId = s.id;
                    cables.push_back (c);
                }
                break;
            }
            case StripKind::returnBus:
            case StripKind::songmaster:
            case StripKind::master:
            {
                juce::String title, subtitle;
                if (s.kind == StripKind::returnBus)
                {
                    title = "Bus " + s.name;
                    subtitle = "entrada del bus";
                }
                else if (s.kind == StripKind::songmaster)
                {
                    title = s.name;
                    subtitle = "master del Set Up";
                }
                else
                {
                    title = "Suma master";
                    subtitle = "todo lo que va al master";
                }
                // A bus, songmaster or master shows its sum node as its source, with an input port
                // because other strips feed into it.
                auto n = box (s.sumNode.uid, s.kind == StripKind::master ? ViewNodeKind::master : ViewNodeKind::bus, title, subtitle, 1);
                n.hasInput = true;
                n.hasOutput = true;
                nodes.push_back (n);
                sourceKey = n.node;
                break;
            }
        }

        // Effect boxes.
        std::map<int, juce::uint32> effectKeys; // slot id -> key
        for (size_t i = 0; i < s.effects.size(); ++i)
        {
            const auto& e = *s.effects[i];
            // Effects sit in column i + 2 in slot order, whether or not they are wired.
            auto n = box (e.node.uid, ViewNodeKind::plugin, e.description.name, e.bypassed ? "efecto (bypass)" : "efecto", (int) i + 2);
            n.slot = (int) i;
            n.sidechainInput = e.sidechainCapable;
            // Effects without both a main input and a main output get no ports, and series mode
            // skips them.
            n.hasInput = n.hasOutput = isAudioEffect (rack, e);
            nodes.push_back (n);
            effectKeys[e.id] = n.node;
        }

        const auto faderKey = s.faderNode.uid;
        auto chainCable = [&] (juce::uint32 from, juce::uint32 to, int fromSlot, int toSlot)
        {
            ViewCable c;
            c.from = from;
            c.to = to;
            c.kind = ViewCableKind::audio;
            c.stripId = s.id;
            c.isChainLink = true;
            c.fromSlot = fromSlot;
            c.toSlot = toSlot;
            cables.push_back (c);
        };

        // Chain cables.
        std::optional<juce::uint32> lastBox = sourceKey;
        int lastSlot = RackEngine::chainSource;
        // No links means series mode: audio effects chain from the source in slot order.
        if (s.links.empty())
        {
            for (auto& e : s.effects)
            {
                if (! isAudioEffect (rack, *e))
                    continue;
                if (lastBox.has_value())
                    chainCable (*lastBox, e->node.uid, lastSlot, e->id);
                lastBox = e->node.uid;
                lastSlot = e->id;
            }
        }
        else
        {
            // keyOf maps a link end (chainSource, chainFader or an effect id) to a box key. An
            // unknown id yields nothing, and its link is not drawn.
            auto keyOf = [&] (int end) -> std::optional<juce::uint32>
            {
                if (end == RackEngine::chainSource)
                    return sourceKey;
                if (end == RackEngine::chainFader)
                    return faderKey;
                if (auto found = effectKeys.find (end); found != effectKeys.end())
                    return found->second;
                return std::nullopt;
            };
            for (auto& link : s.links)
            {
                // Self-links are skipped, including the {-1, -1} entry removeViewCable stores for
                // an emptied explicit graph.
                if (link.from == link.to)
                    continue;
                auto from = keyOf (link.from);
                auto to = keyOf (link.to);
                if (from.has_value() && to.has_value())
                    chainCable (*from, *to, link.from, link.to);
            }
        }

        // Fader box.
        {
            const bool isMaster = s.kind == StripKind::master;
            auto n = box (faderKey, isMaster ? ViewNodeKind::master : ViewNodeKind::fader, s.name,
                          s.muted ? juce::String ("fader (silenciado)") : "fader " + oneDecimal (s.gainDb) + " dB", faderColumn);
            n.hasInput = true;
            n.hasOutput = true;
            nodes.push_back (n);
        }
        // In series mode the last box before the fader is also the side-chain tap. A series strip
        // with no source and no audio effect gets neither a cable nor a tap.
        if (s.links.empty() && lastBox.has_value())
        {
            chainCable (*lastBox, faderKey, lastSlot, RackEngine::chainFader);
            sidechainTap[s.id] = *lastBox;
        }
        else if (! s.links.empty())
        {
            // A graph of effects is tapped after its fader; drawn from there,
            // the side-chain can be seen and removed.
            sidechainTap[s.id] = faderKey;
        }

        // Output cable.
        if (s.output != OutputRoute::none)
        {
            // A songmaster always feeds the master sum whatever its route. Only the master chooses
            // between the two output pairs directly, using outputs 1-2 for any route other than
            // outputs34. Ordinary strips with another route go to toMasterKey.
            juce::uint32 destination = 0;
            if (s.kind == StripKind::master)
                destination = s.output == OutputRoute::outputs34 ? out34Key : outKey;
            else if (s.kind == StripKind::songmaster)
                destination = masterSum;
            else if (s.output == OutputRoute::outputs12)
                destination = outKey;
            else if (s.output == OutputRoute::outputs34)
                destination = out34Key;
            else
                destination = toMasterKey;

            ViewCable c;
            c.from = faderKey;
            c.to = destination;
            c.kind = ViewCableKind::audio;
            c.stripId = s.id;
            c.isStripOutput = true;
            cables.push_back (c);
        }

        // Send cables: only sends that are open.
        for (auto& [busId, send] : s.sends)
        {
            auto* bus = rack.findStrip (busId);
            // Sends at or below silenceDb count as closed and draw no cable, as do sends to a bus
            // id with no strip.
            if (bus == nullptr || send.db <= silenceDb)
                continue;
            ViewCable c;
            c.from = faderKey;
            c.to = bus->sumNode.uid;
            c.kind = ViewCableKind::send;
            c.stripId = s.id;
            c.busId = busId;
            cables.push_back (c);
        }
    }

    // Side-chains, from where the graph taps the source strip.
    for (auto* s : visited)
        for (size_t i = 0; i < s->effects.size(); ++i)
        {
            // Side-chains are drawn after all strips are placed, so a tap on a strip later in the
            // list is already known.
            const auto& e = *s->effects[i];
            // sidechainFrom 0 means no source; removeViewCable clears a side-chain by setting it
            // to 0.
            if (! e.sidechainCapable || e.sidechainFrom == 0)
                continue;
            auto tap = sidechainTap.find (e.sidechainFrom);
            // A source strip that was not drawn, such as a songmaster that is not open, has no
            // tap, so no cable is drawn.
            if (tap == sidechainTap.end())
                continue;
            ViewCable c;
            c.from = tap->second;
            c.to = e.node.uid;
            c.kind = ViewCableKind::sidechain;
            c.toSidechain = 1;
            c.stripId = s->id;
            // effectIndex is the slot position that removeViewCable hands to setSidechainSource.
            c.effectIndex = (int) i;
            cables.push_back (c);
        }

    // Output boxes.
    auto outputBox = [&] (juce::uint32 key, const char* title, const char* subtitle, int row)
    {
        ViewNode n;
        n.node = key;
        n.kind = ViewNodeKind::output;
        n.title = title;
        n.subtitle = subtitle;
        n.row = row;
        n.column = outputColumn;
        n.hasInput = true;
        nodes.push_back (n);
    };
    // The output boxes take rows 0 and 1 of their column, whatever rows the strips use.
    outputBox (outKey, "Salidas 1-2", "publico", 0);
    outputBox (out34Key, "Salidas 3-4", "monitores", 1);

    // Free cables.
    const auto& freeCables = rack.getFreeCables();
    for (size_t i = 0; i < freeCables.size(); ++i)
    {
        const auto& f = freeCables[i];
        ViewCable c;
        c.from = f.from;
        // A free cable with outputFirstChannel 2 is drawn to the outputs 3-4 box; every other free
        // cable keeps its stored destination.
        c.to = f.outputFirstChannel == 2 ? out34Key : f.to;
        c.kind = ViewCableKind::free;
        c.toSidechain = f.sidechain ? 1 : 0;
        // freeIndex is the position in getFreeCables, which removeViewCable uses to remove it.
        c.freeIndex = (int) i;
        cables.push_back (c);
    }
}

//==============================================================================
juce::String removeViewCable (RackEngine& rack, const ViewCable& cable)
{
    // An empty return means the cable was removed; any other string is a message to show.
    const juce::String refused ("Ese cable no se puede quitar");

    if (cable.kind == ViewCableKind::free)
    {
        // Free cables are removed by index alone, with no strip lookup.
        rack.removeFreeCable (cable.freeIndex);
        return {};
    }

    auto* s = rack.findStrip (cable.stripId);
    if (s == nullptr)
        return refused;

    switch (cable.kind)
    {
        case ViewCableKind::midi:
            rack.setMidiIn (s->id, false);
            return {};

        case ViewCableKind::send:
            // A level change: nothing to rewire, but the views must redraw.
            rack.setSendDb (s->id, cable.busId, silenceDb);
            rack.notifyChange();
            return {};

        case ViewCableKind::sidechain:
            // The index is checked against the strip's current effects, which can differ from when
            // the view was built.
            if (cable.effectIndex < 0 || cable.effectIndex >= (int) s->effects.size())
                return refused;
            rack.setSidechainSource (s->id, cable.effectIndex, 0);
            return {};

        case ViewCableKind::audio:
            break;

        default:
            return refused;
    }

    if (cable.isStripOutput)
    {
        // Clearing the route removes the output cable; notifyChange follows, as for sends.
        rack.setStripOutput (s->id, OutputRoute::none);
        rack.notifyChange();
        return {};
    }
    if (! cable.isChainLink)
        return refused;

    // A series strip is first turned into its equivalent links, so removing one chain cable
    // switches it to explicit mode with the other cables kept.
    auto links = s->links.empty() ? rack.seriesAsLinks (*s) : s->links;
    const Link removed { cable.fromSlot, cable.toSlot };
    // The cable must still match a current link; otherwise the view is out of date and the removal
    // is refused.
    if (std::find (links.begin(), links.end(), removed) == links.end())
        return refused;

    // std::remove drops every copy of the link, including duplicates.
    links.erase (std::remove (links.begin(), links.end(), removed), links.end());
    // Explicit mode with nothing connected, not a fall-back to the series.
    if (links.empty())
        links.push_back ({ -1, -1 });
    rack.collapseLinks (*s, links);
    rack.setLinks (s->id, std::move (links));
    return {};
}

//==============================================================================
void filterViewForPage (std::vector<ViewNode>& nodes, std::vector<ViewCable>&, const RackEngine& rack,
                        const std::function<bool (int)>& usedInCurrentSetUp, const std::set<int>* groupFilter)
{
    const auto before = nodes.size();
    nodes.erase (std::remove_if (nodes.begin(), nodes.end(), [&] (const ViewNode& n)
    {
        // Boxes with strip id 0, the MIDI input and the outputs, are always kept.
        if (n.stripId == 0)
            return false;
        auto* s = rack.findStrip (n.stripId);
        if (s == nullptr)
            return true;
        // Only ordinary strips face the set-up test, so buses and masters stay. An empty
        // usedInCurrentSetUp skips the test.
        if (isOrdinaryKind (s->kind) && usedInCurrentSetUp && ! usedInCurrentSetUp (s->id))
            return true;
        // A null or empty group filter keeps every group.
        return groupFilter != nullptr && ! groupFilter->empty() && groupFilter->count (s->group) == 0;
    }), nodes.end());

    // Rows are renumbered only when something was removed. Example: kept rows 0, 2, 5 become 0, 1,
    // 2, in the same order.
    if (nodes.size() != before)
    {
        std::set<int> rows;
        for (auto& n : nodes)
            if (n.stripId != 0)
                rows.insert (n.row);
        std::map<int, int> newRow;
        for (int r : rows)
            newRow[r] = (int) newRow.size();
        for (auto& n : nodes)
            if (n.stripId != 0)
                n.row = newRow[n.row];
    }

    // Sum boxes of songmasters, drawn as buses by buildView, are shown as masters on the page.
    for (auto& n : nodes)
        if (n.kind == ViewNodeKind::bus)
            if (auto* s = rack.findStrip (n.stripId); s != nullptr && s->kind == StripKind::songmaster)
                n.kind = ViewNodeKind::master;
}

void filterViewForPage (std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables, const RackEngine& rack,
                        const Show& show, const std::set<int>* groupFilter)
{
    // The Show overload only supplies the set-up test from the show.
    filterViewForPage (nodes, cables, rack, [&show] (int id) { return show.isUsedInCurrentSetUp (id); }, groupFilter);
}

void makeSimpleView (std::vector<ViewNode>& nodes, std::vector<ViewCable>& cables, const RackEngine& rack,
                     std::map<juce::uint32, juce::uint32>* inputKeys)
{
    struct StripBoxes
    {
        const RackEngine::Strip* strip = nullptr;
        const ViewNode* source = nullptr;
        bool hasInstrumentBox = false;
    };

    // Strips in the order their boxes appear.
    std::vector<int> order;
    // Nodes are walked in order, so each strip's place follows its first box.
    std::map<int, StripBoxes> byStrip;
    std::map<juce::uint32, juce::uint32> simpleKeyOf; // full-view key -> strip box key
    for (auto& n : nodes)
    {
        if (n.stripId == 0)
            continue;
        auto* s = rack.findStrip (n.stripId);
        if (s == nullptr)
            continue;
        auto& entry = byStrip[s->id];
        if (entry.strip == nullptr)
        {
            entry.strip = s;
            order.push_back (s->id);
        }
        // Every box of a strip, the fader included, maps to the fader key, which becomes the
        // strip's single box.
        simpleKeyOf[n.node] = s->faderNode.uid;
        if (n.slot == -1)
            entry.hasInstrumentBox = true;
        // The source is the first box with a negative slot other than the fader.
        if (n.slot < 0 && n.node != s->faderNode.uid && entry.source == nullptr)
            entry.source = &n;
    }

    std::vector<ViewNode> simple;
    std::map<int, int> rowsInColumn;
    auto place = [&] (ViewNode n)
    {
        // Each column counts its own rows, so strips of each kind stack from row 0.
        n.row = rowsInColumn[n.column]++;
        simple.push_back (n);
    };

    if (inputKeys != nullptr)
        inputKeys->clear();

    for (int id : order)
    {
        const auto& entry = byStrip[id];
        const auto& s = *entry.strip;

        ViewNode n;
        n.node = s.faderNode.uid;
        n.title = s.name;
        n.stripId = s.id;
        n.inactive = ! s.active;
        n.hasOutput = true;
        // -1 marks a strip that had an instrument box; every other strip gets -2.
        n.slot = entry.hasInstrumentBox ? -1 : -2;
        // The strip box has an input port only if its source box had one, as bus and master sums
        // do.
        n.hasInput = entry.source != nullptr && entry.source->hasInput;
        switch (s.kind)
        {
            case StripKind::returnBus:  n.kind = ViewNodeKind::bus;    n.column = 1; break;
            case StripKind::songmaster: n.kind = ViewNodeKind::master; n.column = 2; break;
            case StripKind::master:     n.kind = ViewNodeKind::master; n.column = 3; break;
            case StripKind::instrument:
            case StripKind::audio:
            case StripKind::backing:    n.kind = ViewNodeKind::source; n.column = 0; break;
        }

        juce::StringArray parts;
        const bool namesItsInput = s.kind == StripKind::instrument || s.kind == StripKind::audio || s.kind == StripKind::backing;
        // The source title is shown only for instrument, audio and backing strips, and only when
        // it differs from the strip name.
        if (namesItsInput && entry.source != nullptr && entry.source->title != s.name)
            parts.add (entry.source->title);
        if (! s.effects.empty())
            parts.add (juce::String ((int) s.effects.size()) + " fx");
        if (s.muted)
            parts.add ("silenciado");
        else if (std::abs (s.gainDb) >= 0.05f)
            parts.add ((s.gainDb > 0.0f ? "+" : "") + oneDecimal (s.gainDb) + " dB");
        // Parts are joined by a middle dot (U+00B7) with a space on each side.
        n.subtitle = parts.joinIntoString (juce::String (" ") + juce::String::charToString (0x00b7) + " ");

        if (inputKeys != nullptr && entry.source != nullptr)
            (*inputKeys)[n.node] = entry.source->node;
        place (n);
    }

    for (auto& n : nodes)
        if (n.kind == ViewNodeKind::output)
        {
            auto o = n;
            // Output boxes move to column 4, keeping their kind and ports.
            o.column = 4;
            place (o);
        }

    std::vector<ViewCable> simpleCables;
    auto mapped = [&] (juce::uint32 key)
    {
        auto found = simpleKeyOf.find (key);
        return found != simpleKeyOf.end() ? found->second : key;
    };
    for (auto c : cables)
    {
        // MIDI cables are dropped; the MIDI input box is not carried over.
        if (c.kind == ViewCableKind::midi)
            continue;
        c.from = mapped (c.from);
        c.to = mapped (c.to);
        // Side-chain flags are cleared, since strip boxes have no side-chain input.
        c.toSidechain = 0;
        // Cables within a strip, such as its chain, fold onto one box and are dropped.
        if (c.from != c.to)
            simpleCables.push_back (c);
    }

    nodes = std::move (simple);
    cables = std::move (simpleCables);
}
} // namespace brenvik
