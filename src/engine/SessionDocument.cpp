// SPDX-License-Identifier: GPL-3.0-or-later
// The rack's SESSION element: writing, reading, node names.
#include "engine/RackEngine.h"

#include "app/EventLog.h"
#include "app/StoredValues.h"
#include "app/ThreadChecks.h"
#include "engine/ChainDocument.h"
#include "engine/MidiFilterProcessor.h"
#include "engine/NodeLayout.h"
#include "engine/RememberedLayout.h"

#include <limits>

namespace brenvik
{
namespace
{
    // Ordinary strips share this cap, which is checked through roomForStrip; Set Up strips have
    // their own cap and return buses also have maxSessionBuses.
    constexpr int maxSessionStrips = RackEngine::maxDocumentStrips;
    constexpr int maxSessionBuses = RackEngine::maxDocumentBuses;
    // Each layer is a graph node too; the framework's graph adds nodes one
    // search at a time, so a million would hold the start for hours.
    constexpr int maxLayersPerStrip = 256;
    // Cables are matched against all kept so far, and the framework appends
    // each written element after all before it.
    constexpr int maxSessionCables = 4096;
    // GROUP elements past this count are dropped while reading, and a strip naming a dropped
    // group's index ends up with group 0.
    constexpr int maxSessionGroups = 256;
    // Upper bound for a layer id read from a document; an id below 1, or one the strip already
    // holds, is replaced by the strip's next free id.
    constexpr int maxLayerId = 1 << 20;
    constexpr int maxInputChannel = 255;
    // The last channel that still leaves room for the right side after it.
    constexpr int maxFirstOutputChannel = 254;
    // Used as a bound meaning "any int": with -anyInt it allows every value from -INT_MAX to
    // INT_MAX.
    constexpr int anyInt = std::numeric_limits<int>::max();
    // Bounds for every level read back: strip gain, send levels, master gain and click gain.
    constexpr float minDb = silenceDb, maxDb = highestLevelDb;

    // Attached as the stateProblem of a pending load whose stored plug-in state was read as
    // damaged, so the load can report that it went ahead without that state.
    const char* const damagedStateText = "su estado guardado estaba danado; se cargo sin el";
    // Marks the simple-view counterpart of a node: nodeName adds it for keys carrying
    // simpleViewBit and nodeKey strips it again.
    const juce::String simplePrefix ("simple:");

    // Written as "1"/"0" and read back with getBoolAttribute.
    juce::String boolText (bool value) { return value ? "1" : "0"; }

    // Splits "P:rest" into its strip position and the rest.
    bool splitStripName (const juce::String& name, int& position, juce::String& rest)
    {
        // Example: "3:fx1" has its colon at 1, giving position 3 and rest "fx1". A missing colon
        // (-1) or a leading one (":fader", 0) fails.
        const int colon = name.indexOfChar (':');
        if (colon <= 0)
            return false;
        // A negative result from positionFromText fails the split, although `rest` has already
        // been set by then.
        position = positionFromText (name.substring (0, colon));
        rest = name.substring (colon + 1);
        return position >= 0;
    }

} // namespace

//==============================================================================
// Node names

juce::String RackEngine::nodeName (juce::uint32 key) const
{
    // Names are written to documents and turned back into keys by nodeKey. A key that names
    // nothing gives an empty string, and callers skip those entries.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if ((key & simpleViewBit) != 0)
    {
        // Example: strip 2's fader key with simpleViewBit set gives "simple:2:fader". If the plain
        // key has no name, the result is empty too, never a bare prefix.
        const auto plain = nodeName (key & ~simpleViewBit);
        return plain.isEmpty() ? juce::String() : simplePrefix + plain;
    }

    // outputs34Bit has a name only on the audio output node ("out34"); on any other node the key
    // has no name.
    if ((key & outputs34Bit) != 0)
        return (key & ~outputs34Bit) == audioOutputNode.uid ? juce::String ("out34") : juce::String();

    // Key 0 never names a node.
    if (key == 0)
        return {};
    if (key == audioOutputNode.uid)
        return "out";
    if (key == midiInputNode.uid)
        return "midi";

    // Linear search through every strip and its effects. The strip part is its current index in
    // `strips`, so names shift when strips are reordered; reading maps document positions through
    // stripOfPosition for that reason.
    const NodeID id { key };
    for (size_t i = 0; i < strips.size(); ++i)
    {
        const auto& s = *strips[i];
        const auto prefix = juce::String ((int) i) + ":";
        if (s.faderNode == id)
            return prefix + "fader";
        // Input gain, sum and instrument nodes all share "src". nodeKey reads "src" back as the
        // instrument if there is one, else the input gain, else the sum node.
        if (s.inputGainNode == id || s.sumNode == id || (s.instrument != nullptr && s.instrument->node == id))
            return prefix + "src";
        // The fx number is the effect's index in `effects`, not its id.
        for (size_t e = 0; e < s.effects.size(); ++e)
            if (s.effects[e]->node == id)
                return prefix + "fx" + juce::String ((int) e);
    }
    return {};
}

// Returns 0 for any name that does not resolve against the current strips. Callers treat 0 as "no
// node".
juce::uint32 RackEngine::nodeKey (const juce::String& name) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (name.startsWith (simplePrefix))
    {
        const auto plain = name.substring (simplePrefix.length());
        // One prefix only: a name is never simplified twice.
        if (plain.startsWith (simplePrefix))
            return 0;
        const auto key = nodeKey (plain);
        // The simple-view bit is added only when the plain name resolves, so an unknown name stays
        // 0.
        return key == 0 ? 0 : (key | simpleViewBit);
    }

    if (name == "out")
        return audioOutputNode.uid;
    if (name == "out34")
        return audioOutputNode.uid | outputs34Bit;
    if (name == "midi")
        return midiInputNode.uid;
    // Accepted on reading only: nodeName names the master's nodes by its strip position, like any
    // other strip.
    if (name == "master")
    {
        auto* master = findStrip (masterId);
        return master != nullptr ? master->sumNode.uid : 0;
    }

    int position = -1;
    juce::String rest;
    // A position past the current strips resolves to nothing.
    if (! splitStripName (name, position, rest) || position >= (int) strips.size())
        return 0;

    const auto& s = *strips[(size_t) position];
    if (rest == "fader")
        return s.faderNode.uid;
    if (rest == "src")
    {
        if (s.instrument != nullptr)
            return s.instrument->node.uid;
        // Without an instrument, "src" is the input gain node if that is set, otherwise the sum
        // node.
        return s.inputGainNode != NodeID() ? s.inputGainNode.uid : s.sumNode.uid;
    }
    if (rest.startsWith ("fx"))
    {
        // The digits after "fx" are the effect index; a negative index or one past the effects
        // resolves to 0.
        const int effect = positionFromText (rest.substring (2));
        if (effect >= 0 && effect < (int) s.effects.size())
            return s.effects[(size_t) effect]->node.uid;
    }
    return 0;
}

//==============================================================================
// Writing

namespace
{
    // Asks the live processor for its state and stores it in the slot. When processorOf finds
    // none, the slot keeps whatever state it already held.
    void captureState (RackEngine& rack, RackEngine::PluginSlot& slot)
    {
        if (auto* processor = rack.processorOf (slot.node))
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            slot.state = std::move (state);
        }
    }

    // LINK children with effect ids turned into positions; the chain ends
    // (-1, -2) and ids that name no effect are kept as they are.
    void writeLinks (juce::XmlElement& parent, const RackEngine::Strip& s)
    {
        // Example: effects with ids [7, 9] and a link from 9 to -2 are written as from 1, to -2.
        // Negative chain ends and unknown ids come back unchanged.
        auto position = [&s] (int id)
        {
            const int index = id >= 0 ? s.effectIndex (id) : -1;
            return index >= 0 ? index : id;
        };
        for (auto& link : s.links)
        {
            auto* e = parent.createNewChildElement ("LINK");
            e->setAttribute ("from", position (link.from));
            e->setAttribute ("to", position (link.to));
        }
    }
} // namespace

// With captureStates set, every plug-in slot's stored state is refreshed from its processor first;
// otherwise the last captured states are written.
std::unique_ptr<juce::XmlElement> RackEngine::writeSession (bool captureStates)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (captureStates)
        for (auto& s : strips)
            for (auto* slot : slotsOf (*s))
                captureState (*this, *slot);

    auto session = std::make_unique<juce::XmlElement> ("SESSION");
    session->setAttribute ("version", 3);
    session->setAttribute ("clickGainDb", (double) clickGainDb);
    session->setAttribute ("clickOutput", clickOutput);

    // Cable ends only ever name nodes of the plain view.
    auto plainName = [this] (juce::uint32 key)
    {
        // Keys carrying a view bit get no name here, so cables on the simple view or on outputs
        // 3/4 are not saved. resolveRememberedLayout also drops such cables when reading.
        return (key & (simpleViewBit | outputs34Bit)) != 0 ? juce::String() : nodeName (key);
    };

    for (auto& cable : freeCables)
    {
        const auto from = plainName (cable.from), to = plainName (cable.to);
        // A cable whose end has no name, such as a node that no strip owns, is left out.
        if (from.isEmpty() || to.isEmpty())
            continue;
        auto* e = session->createNewChildElement ("CABLE");
        e->setAttribute ("from", from);
        e->setAttribute ("to", to);
        e->setAttribute ("sidechain", boolText (cable.sidechain));
        e->setAttribute ("outputFirstChannel", cable.outputFirstChannel);
    }

    // Positions, styles and colours use nodeName directly, so entries for simple-view nodes and
    // "out34" are kept under their prefixed names.
    for (auto& [key, position] : layout->positions)
    {
        const auto name = nodeName (key);
        if (name.isEmpty())
            continue;
        auto* e = session->createNewChildElement ("NODEPOS");
        e->setAttribute ("node", name);
        e->setAttribute ("x", position.x);
        e->setAttribute ("y", position.y);
    }

    for (auto& [key, style] : layout->cableStyles)
    {
        const auto from = nodeName (key.from), to = nodeName (key.to);
        // Styles with nothing set are not written, and each optional part (label, colour, bend
        // points) is written only when present.
        if (from.isEmpty() || to.isEmpty() || style.isEmpty())
            continue;
        auto* e = session->createNewChildElement ("CABLESTYLE");
        e->setAttribute ("from", from);
        e->setAttribute ("to", to);
        e->setAttribute ("variant", key.variant);
        if (style.label.isNotEmpty())
            e->setAttribute ("name", style.label);
        if (style.colour != 0)
            e->setAttribute ("colour", colourToText (style.colour));
        if (! style.points.isEmpty())
            e->setAttribute ("points", bendPointsToText (style.points));
    }

    for (auto& [key, colour] : layout->colours)
    {
        const auto name = nodeName (key);
        if (name.isEmpty())
            continue;
        auto* e = session->createNewChildElement ("NODECOLOUR");
        e->setAttribute ("node", name);
        e->setAttribute ("colour", colourToText (colour));
    }

    // Groups are written in order. Strips refer to a group by its index in this list, not by its
    // id, because reading gives every group a fresh id.
    for (auto& group : groups)
    {
        auto* e = session->createNewChildElement ("GROUP");
        e->setAttribute ("name", group.name);
        e->setAttribute ("colour", colourToText (group.colour));
    }

    for (auto& sp : strips)
    {
        const auto& s = *sp;
        auto* e = session->createNewChildElement ("STRIP");
        e->setAttribute ("kind", stripKindText (s.kind));
        e->setAttribute ("name", s.name);
        e->setAttribute ("gainDb", (double) s.gainDb);
        e->setAttribute ("muted", boolText (s.muted));
        e->setAttribute ("active", boolText (s.active));
        e->setAttribute ("tails", boolText (s.tails));
        e->setAttribute ("global", boolText (s.global));
        e->setAttribute ("pan", (double) s.pan);
        e->setAttribute ("output", (int) s.output);
        e->setAttribute ("midiIn", boolText (s.midiIn));
        e->setAttribute ("collapsed", boolText (s.collapsed));

        // Finds the group's index. A strip without a group (id 0) gets no group attribute.
        for (size_t g = 0; g < groups.size(); ++g)
            if (s.group != 0 && groups[g].id == s.group)
                e->setAttribute ("group", (int) g);

        if (s.colour != 0)
            e->setAttribute ("colour", colourToText (s.colour));

        // Attributes specific to a kind are written only for that kind; reading supplies defaults
        // for the rest.
        if (s.kind == StripKind::instrument)
        {
            e->setAttribute ("midiChannel", s.midiChannel);
            e->setAttribute ("lowNote", s.lowNote);
            e->setAttribute ("highNote", s.highNote);
            e->setAttribute ("transpose", s.transpose);
            e->setAttribute ("instrumentEnabled", boolText (s.instrumentEnabled));
            e->setAttribute ("layersExpanded", boolText (s.layersExpanded));
        }
        if (s.kind == StripKind::audio)
        {
            e->setAttribute ("inputChannel", s.inputChannel);
            e->setAttribute ("stereoInput", boolText (s.stereoInput));
        }
        if (s.kind == StripKind::backing)
            e->setAttribute ("backingFile", s.backingFile);
        if (s.chainName.isNotEmpty())
            e->setAttribute ("chainName", s.chainName);

        // A send names its bus by index in `strips`. Every strip is written in that order, so the
        // index equals the bus's document position, which readSession maps back through stripIdAt.
        for (auto& [busId, send] : s.sends)
        {
            auto* se = e->createNewChildElement ("SEND");
            se->setAttribute ("bus", indexOfStrip (busId));
            se->setAttribute ("db", (double) send.db);
        }

        if (s.kind == StripKind::instrument)
        {
            if (s.instrument != nullptr)
                writePluginChildren (*e->createNewChildElement ("INSTRUMENT"), s.instrument->description, s.instrument->state);

            for (auto& layer : s.layers)
            {
                auto* le = e->createNewChildElement ("LAYER");
                le->setAttribute ("id", layer->id);
                le->setAttribute ("midiChannel", layer->midiChannel);
                le->setAttribute ("lowNote", layer->lowNote);
                le->setAttribute ("highNote", layer->highNote);
                le->setAttribute ("transpose", layer->transpose);
                le->setAttribute ("enabled", boolText (layer->enabled));
                if (layer->instrument != nullptr)
                    writePluginChildren (*le, layer->instrument->description, layer->instrument->state);
            }
        }

        for (auto& effect : s.effects)
        {
            auto* fe = e->createNewChildElement ("EFFECT");
            // A sidechain source is written as its strip's index, or -1 when the effect has none.
            const int source = effect->sidechainFrom != 0 ? indexOfStrip (effect->sidechainFrom) : -1;
            writeEffectAttributes (*fe, effect->bypassed, effect->gainDb, source);
            writePluginChildren (*fe, effect->description, effect->state);
        }

        // Links are written after the effects so their positions refer to the EFFECT children just
        // written.
        writeLinks (*e, s);
    }

    return session;
}

// Writes only a strip's effects and links, with no sidechain source. An unknown strip id gives an
// empty FXCHAIN that still carries its version.
std::unique_ptr<juce::XmlElement> RackEngine::chainOfStrip (int stripId, bool captureStates)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto chain = std::make_unique<juce::XmlElement> ("FXCHAIN");
    chain->setAttribute ("version", 2);

    auto* s = findStrip (stripId);
    if (s == nullptr)
        return chain;

    for (auto& effect : s->effects)
    {
        // States here are captured per effect, not across the whole rack as in writeSession.
        if (captureStates)
            captureState (*this, *effect);
        auto* e = chain->createNewChildElement ("EFFECT");
        writeEffectAttributes (*e, effect->bypassed, effect->gainDb);
        writePluginChildren (*e, effect->description, effect->state);
    }

    writeLinks (*chain, *s);
    return chain;
}

//==============================================================================
// Reading

juce::String RackEngine::documentTooLargeText()
{
    // Both logged and returned among the load errors when readSession had to drop strips.
    return "La sesion pide mas tiras de las que se cargan (" + juce::String (maxDocumentStrips) + " tiras, "
         + juce::String (maxDocumentBuses) + " buses y " + juce::String (maxDocumentSetUpStrips)
         + " masters y backing tracks de Set Ups): se cargaron solo las primeras";
}

// Counts strips of one pool: Set Up kinds when setUpStrips is true, the others otherwise. The
// master is never counted.
int RackEngine::countDocumentStrips (bool setUpStrips) const
{
    int count = 0;
    for (const auto& s : strips)
        if (s->kind != StripKind::master && isSetUpStrip (s->kind) == setUpStrips)
            ++count;
    return count;
}

// Order matters: the old rack is cleared, layout elements are kept by name, strips are created and
// filled, sends and sidechains are resolved once all strips exist, and then plug-ins load through
// loadNextPending. Names become keys later in resolveRememberedLayout.
void RackEngine::readSession (const juce::XmlElement& session, LoadCallback callback, LoadProgress progress)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Strips come and go below by the hundred: the graph is rewired once,
    // when the last plug-in is in (or when an outer batch ends).
    const RewireBatch batch (*this);

    // What the previous rack had open or drawn goes.
    activeSongMasterId = 0;
    // Cables, layout and groups of the previous rack are dropped before anything is read, so
    // nothing mixes across sessions.
    freeCables.clear();
    if (rememberedLayout == nullptr)
        rememberedLayout = std::make_unique<RememberedLayout>();
    rememberedLayout->clear();
    layout->clear();
    groups.clear();

    // Each group gets a fresh id; a strip's group index from the document selects groups[index].
    for (auto* e : session.getChildWithTagNameIterator ("GROUP"))
        if ((int) groups.size() < maxSessionGroups)
            groups.push_back ({ nextGroupId++, e->getStringAttribute ("name"), colourFromText (e->getStringAttribute ("colour")) });

    // Node ids exist only once the plug-ins have loaded: keep names till then.
    auto& remembered = *rememberedLayout;
    // Layout elements are kept as names, since the keys they name exist only once the plug-ins are
    // in.
    for (auto* e : session.getChildIterator())
    {
        if (e->hasTagName ("NODECOLOUR"))
        {
            remembered.colours.push_back ({ e->getStringAttribute ("node"), colourFromText (e->getStringAttribute ("colour")) });
        }
        else if (e->hasTagName ("CABLESTYLE") && (int) remembered.styles.size() < maxSessionCables)
        {
            RememberedLayout::Style style;
            style.from = e->getStringAttribute ("from");
            style.to = e->getStringAttribute ("to");
            style.variant = readBoundedInt (*e, "variant", 0, -anyInt, anyInt);
            style.style.label = e->getStringAttribute ("name");
            style.style.colour = colourFromText (e->getStringAttribute ("colour"));
            style.style.points = bendPointsFromText (e->getStringAttribute ("points"));
            remembered.styles.push_back (std::move (style));
        }
        else if (e->hasTagName ("NODEPOS"))
        {
            // Coordinates are bounded to ±canvasLimit.
            remembered.positions.push_back ({ e->getStringAttribute ("node"),
                                          { readBoundedInt (*e, "x", 0, -canvasLimit, canvasLimit),
                                            readBoundedInt (*e, "y", 0, -canvasLimit, canvasLimit) } });
        }
        else if (e->hasTagName ("CABLE") && (int) remembered.cables.size() < maxSessionCables)
        {
            // -1 is both the default and the lowest value allowed; 254 is the highest.
            const int first = readBoundedInt (*e, "outputFirstChannel", -1, -1, maxFirstOutputChannel);
            remembered.cables.push_back ({ e->getStringAttribute ("from"), e->getStringAttribute ("to"),
                                       e->getBoolAttribute ("sidechain", false), first });
        }
    }

    // Everything but the master goes; the master keeps its nodes but not its chain.
    for (auto& s : strips)
        if (s->id != masterId)
            removeStripNodes (*s);
    // Nodes are removed first, then every strip but the master is erased from the list.
    strips.erase (std::remove_if (strips.begin(), strips.end(), [this] (auto& s) { return s->id != masterId; }), strips.end());

    auto* master = findStrip (masterId);
    jassert (master != nullptr);
    // The master's effects and chain state are cleared as well, so a master STRIP read below
    // starts from an empty chain.
    for (auto& effect : master->effects)
        removeSlotNodes (*effect);
    master->effects.clear();
    master->links.clear();
    master->pendingLinks.clear();
    master->pendingInputs.clear();
    master->restoredEffectIds.clear();

    // The requests and the errors list are held by shared_ptr and handed to loadNextPending.
    auto requests = std::make_shared<std::vector<PendingLoad>>();
    // Returns a reference to the request just added so callers can set effect fields; the next
    // push_back may move the vector, so it is used at once.
    auto queue = [&requests] (int stripId, const StoredPlugin& stored, bool asInstrument, int layerId) -> PendingLoad&
    {
        PendingLoad request;
        request.stripId = stripId;
        request.asInstrument = asInstrument;
        request.layerId = layerId;
        request.description = stored.description;
        request.state = stored.state;
        if (stored.stateDamaged)
            request.stateProblem = damagedStateText;
        requests->push_back (std::move (request));
        return requests->back();
    };

    // Set when any strip is dropped for lack of room, and reported once at the end.
    bool cutShort = false;
    auto roomForStrip = [this, &cutShort] (StripKind kind)
    {
        const bool setUp = isSetUpStrip (kind);
        // countDocumentStrips recounts the rack on each call, so every strip created so far counts
        // toward the next check.
        const bool room = countDocumentStrips (setUp) < (setUp ? maxDocumentSetUpStrips : maxSessionStrips);
        cutShort = cutShort || ! room;
        return room;
    };

    // Older files: one plug-in per SLOT, each in a strip of its own.
    for (auto* e : session.getChildWithTagNameIterator ("SLOT"))
    {
        StoredPlugin stored;
        // Instrument or audio: both in the pool of ordinary strips.
        if (! readPluginChildren (*e, stored) || ! roomForStrip (StripKind::audio))
            continue;

        const bool instrument = stored.description.isInstrument;
        auto& s = createStrip (instrument ? StripKind::instrument : StripKind::audio,
                               instrument ? stored.description.name : juce::String ("Audio"));
        applyStripParams (s);
        queue (s.id, stored, instrument, 0);
    }

    // Marks a strip off, settled and due for a reset, and closes its gates.
    auto startInactive = [this] (Strip& s)
    {
        s.active = false;
        s.suspended = true;
        s.needsReset = true;
        s.tailPhase = TailPhase::settled;
        setGates (s, false, false);
    };

    // The STRIP element read at a document position and the id of the strip it made, or 0 when it
    // was skipped.
    struct ReadStrip
    {
        const juce::XmlElement* element = nullptr;
        int id = 0;
    };
    std::vector<ReadStrip> stripAt;               // document position -> strip
    std::vector<size_t> sidechainRequests;        // effect requests holding a document position
    bool masterRead = false;

    for (auto* e : session.getChildWithTagNameIterator ("STRIP"))
    {
        // Added before any skip, so each STRIP element keeps its document position. Example:
        // elements A, B (skipped), C give ids [idA, 0, idC]; a send to bus 2 reaches C, one to bus
        // 1 reaches nothing.
        stripAt.push_back ({ e, 0 });
        // An unknown or missing kind reads as an instrument strip.
        const auto kind = stripKindFromText (e->getStringAttribute ("kind"), StripKind::instrument);

        Strip* strip = nullptr;
        if (kind == StripKind::master)
        {
            // A second master in a document names nothing.
            if (masterRead)
                continue;
            masterRead = true;
            strip = master;
        }
        else
        {
            if (! roomForStrip (kind))
                continue;
            // Return buses past maxSessionBuses are dropped like strips without room.
            if (kind == StripKind::returnBus && (int) busStrips().size() >= maxSessionBuses)
            {
                cutShort = true;
                continue;
            }
            strip = &createStrip (kind, e->getStringAttribute ("name"));
        }

        auto& s = *strip;
        stripAt.back().id = s.id;
        // Lets resolveRememberedLayout turn a name's document position into this strip.
        remembered.stripOfPosition[(int) stripAt.size() - 1] = s.id;

        s.gainDb = readBoundedFloat (*e, "gainDb", 0.0f, minDb, maxDb);
        s.muted = e->getBoolAttribute ("muted", false);
        s.tails = e->getBoolAttribute ("tails", true);
        s.global = e->getBoolAttribute ("global", false);
        s.pan = readBoundedFloat (*e, "pan", 0.0f, -1.0f, 1.0f);
        // The output route is limited to the values 0 to 3.
        s.output = (OutputRoute) readBoundedInt (*e, "output", 0, 0, 3);
        s.midiIn = e->getBoolAttribute ("midiIn", true);
        s.collapsed = e->getBoolAttribute ("collapsed", false);

        const int group = readBoundedInt (*e, "group", -1, -1, anyInt);
        s.group = group >= 0 && group < (int) groups.size() ? groups[(size_t) group].id : 0;
        s.colour = colourFromText (e->getStringAttribute ("colour"));

        // Instrument and audio fields are read for every kind, falling back to defaults when
        // absent.
        s.midiChannel = readBoundedInt (*e, "midiChannel", 0, 0, 16);
        s.lowNote = readBoundedInt (*e, "lowNote", 0, 0, 127);
        s.highNote = readBoundedInt (*e, "highNote", 127, 0, 127);
        s.transpose = readBoundedInt (*e, "transpose", 0, -48, 48);
        s.inputChannel = readBoundedInt (*e, "inputChannel", 0, 0, maxInputChannel);
        s.stereoInput = e->getBoolAttribute ("stereoInput", false);
        s.chainName = e->getStringAttribute ("chainName");

        if (const auto file = e->getStringAttribute ("backingFile"); s.kind == StripKind::backing && file.isNotEmpty())
            setBackingFile (s.id, file);   // logs a failure and keeps the path

        applyStripParams (s);

        // Only the first active song master becomes the active one; later ones, and ordinary
        // non-global strips saved as inactive, start inactive.
        const bool wantsActive = e->getBoolAttribute ("active", true);
        if (s.kind == StripKind::songmaster)
        {
            if (wantsActive && activeSongMasterId == 0)
                activeSongMasterId = s.id;
            else
                startInactive (s);
        }
        else if (isOrdinaryKind (s.kind) && ! s.global && ! wantsActive)
        {
            startInactive (s);
        }

        // An INSTRUMENT child is queued for loading whatever the strip's kind.
        if (StoredPlugin stored; e->getChildByName ("INSTRUMENT") != nullptr
                                 && readPluginChildren (*e->getChildByName ("INSTRUMENT"), stored))
            queue (s.id, stored, true, 0);

        if (s.kind == StripKind::instrument)
        {
            s.instrumentEnabled = e->getBoolAttribute ("instrumentEnabled", true);
            s.layersExpanded = e->getBoolAttribute ("layersExpanded", false);

            for (auto* le : e->getChildWithTagNameIterator ("LAYER"))
            {
                if ((int) s.layers.size() >= maxLayersPerStrip)
                    break;
                auto layer = std::make_unique<Layer>();
                // Example with nextLayerId at 1: ids 3, 3, 0 become 3 (next 4), then 4 (next 5),
                // then 5 (next 6).
                int id = readBoundedInt (*le, "id", 0, 0, maxLayerId);
                if (id < 1 || s.findLayer (id) != nullptr)
                    id = s.nextLayerId;
                layer->id = id;
                s.nextLayerId = juce::jmax (s.nextLayerId, id + 1);
                layer->midiChannel = readBoundedInt (*le, "midiChannel", 0, 0, 16);
                layer->lowNote = readBoundedInt (*le, "lowNote", 0, 0, 127);
                layer->highNote = readBoundedInt (*le, "highNote", 127, 0, 127);
                layer->transpose = readBoundedInt (*le, "transpose", 0, -48, 48);
                layer->enabled = le->getBoolAttribute ("enabled", true);
                // Each layer gets its MIDI filter node at once; its instrument is queued under the
                // layer id and loads later.
                layer->filterNode = addNode (std::make_unique<MidiFilterProcessor>());
                s.layers.push_back (std::move (layer));

                if (StoredPlugin stored; readPluginChildren (*le, stored))
                    queue (s.id, stored, true, id);
            }

            // Applied again now that layers exist; an inactive strip's gates are closed again
            // afterwards.
            applyStripParams (s);
            if (! s.active)
                setGates (s, false, false);
        }

        // Entries without a readable PLUGIN are skipped; links keep naming
        // the entries they named, and links through a skipped one go.
        const auto chain = readChainContent (*e);
        for (size_t i = 0; i < chain.entries.size(); ++i)
        {
            const auto& entry = chain.entries[i];
            auto& request = queue (s.id, entry.plugin, false, 0);
            request.bypassed = entry.bypassed;
            request.gainDb = entry.gainDb;
            request.position = (int) i;
            // Holds a document position here; the loop after all strips exist turns it into a
            // strip id.
            request.sidechainFrom = entry.sidechainFrom;   // a document position until all strips exist
            sidechainRequests.push_back (requests->size() - 1);
        }

        s.links.clear();
        // The chain's links are kept in pendingLinks, and the live links are cleared.
        s.pendingLinks = chain.links;
        s.pendingInputs.clear();
        s.restoredEffectIds.clear();
    }

    // Maps a document position to the strip id it made; out of range or skipped positions give 0.
    auto stripIdAt = [&stripAt] (int position)
    {
        return position >= 0 && position < (int) stripAt.size() ? stripAt[(size_t) position].id : 0;
    };

    // Return buses in document order, used for the older sendA/sendB attributes.
    std::vector<int> returnsInDocument;
    for (auto& read : stripAt)
        if (auto* s = findStrip (read.id); s != nullptr && s->kind == StripKind::returnBus)
            returnsInDocument.push_back (s->id);

    // Sends are read in a second pass because a send may name a bus that appears later in the
    // document.
    for (auto& read : stripAt)
    {
        auto* s = findStrip (read.id);
        if (s == nullptr || ! isOrdinaryKind (s->kind))
            continue;

        // Changes only a send the strip already holds for that bus; id 0 (unresolved) or a bus
        // without an entry is ignored.
        auto setSend = [s] (int busId, float db)
        {
            if (auto send = s->sends.find (busId); busId != 0 && send != s->sends.end())
                send->second.db = db;
        };

        for (auto* se : read.element->getChildWithTagNameIterator ("SEND"))
            setSend (stripIdAt (readBoundedInt (*se, "bus", -1, -1, anyInt)),
                     readBoundedFloat (*se, "db", minDb, minDb, maxDb));

        // Older files name the first two buses of the document.
        const char* older[] = { "sendA", "sendB" };
        for (size_t i = 0; i < 2; ++i)
            if (const auto db = numberFromText (read.element->getStringAttribute (older[i])); db.has_value() && i < returnsInDocument.size())
                setSend (returnsInDocument[i], (float) juce::jlimit ((double) minDb, (double) maxDb, *db));

        applyStripParams (*s);
    }

    // All strips now exist, so sidechain positions become strip ids; unresolved ones become 0.
    for (auto index : sidechainRequests)
        (*requests)[index].sidechainFrom = stripIdAt ((*requests)[index].sidechainFrom);

    if (! masterRead)
    {
        // Documents without a master STRIP keep its gain in a session attribute.
        master->gainDb = readBoundedFloat (session, "masterGainDb", 0.0f, minDb, maxDb);
        applyStripParams (*master);
    }

    setClickGainDb (readBoundedFloat (session, "clickGainDb", 0.0f, minDb, maxDb));
    // Default 2; any value below 1 becomes 0. Example: -5 gives 0 and 3 stays 3.
    const int click = readBoundedInt (session, "clickOutput", 2, -anyInt, maxFirstOutputChannel);
    clickOutput = click < 1 ? 0 : click;

    auto errors = std::make_shared<juce::StringArray>();
    if (cutShort)
    {
        logLine (documentTooLargeText());
        errors->add (documentTooLargeText());
    }

    // The rebuild is held by the batch and runs when it ends.
    rebuildGraph();   // held: owed until the batch ends
    notifyChange();
    // Loading starts at request 0, with the errors gathered so far.
    loadNextPending (requests, 0, errors, std::move (callback), std::move (progress));
}

bool RackEngine::resolveRememberedLayout()
{
    // With nothing remembered there is nothing to place; returns false.
    if (rememberedLayout == nullptr || rememberedLayout->isEmpty())
    {
        if (rememberedLayout != nullptr)
            rememberedLayout->clear();
        return false;
    }

    auto& remembered = *rememberedLayout;

    // A name's strip position is the document's: find the strip it made.
    auto keyOf = [this, &remembered] (const juce::String& name) -> juce::uint32
    {
        // Example: "simple:2:fx0" with stripOfPosition[2] = 15 and strip 15 now at index 4
        // resolves as nodeKey("simple:4:fx0").
        const bool simple = name.startsWith (simplePrefix);
        const auto plain = simple ? name.substring (simplePrefix.length()) : name;

        int position = -1;
        juce::String rest;
        if (! splitStripName (plain, position, rest))
            return nodeKey (name);

        const auto found = remembered.stripOfPosition.find (position);
        if (found == remembered.stripOfPosition.end())
            return 0;
        const int index = indexOfStrip (found->second);
        if (index < 0)
            return 0;
        return nodeKey ((simple ? simplePrefix : juce::String()) + juce::String (index) + ":" + rest);
    };

    for (auto& cable : remembered.cables)
    {
        const auto from = keyOf (cable.from), to = keyOf (cable.to);
        const auto viewBits = simpleViewBit | outputs34Bit;
        // Cables with an unresolved end or a view bit are dropped, and a cable already present is
        // not added twice.
        if (from == 0 || to == 0 || ((from | to) & viewBits) != 0)
            continue;
        const FreeCable entry { from, to, cable.sidechain, cable.outputFirstChannel };
        if (std::find (freeCables.begin(), freeCables.end(), entry) == freeCables.end())
            freeCables.push_back (entry);
    }

    for (auto& p : remembered.positions)
        if (const auto key = keyOf (p.node); key != 0)
            layout->positions[key] = p.position;

    for (auto& c : remembered.colours)
        if (const auto key = keyOf (c.node); key != 0 && c.colour != 0)
            layout->colours[key] = c.colour;

    for (auto& st : remembered.styles)
    {
        const auto from = keyOf (st.from), to = keyOf (st.to);
        if (from != 0 && to != 0 && ! st.style.isEmpty())
            layout->cableStyles[{ from, to, st.variant }] = st.style;
    }

    // Cleared once applied, so a second call returns false.
    remembered.clear();
    return true;
}
} // namespace brenvik
