// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/RackEngine.h"

#include <algorithm>

#include "app/ThreadChecks.h"
#include "app/EventLog.h"
#include "app/SettingsStore.h"
#include "engine/GainProcessor.h"
#include "engine/GraphWiring.h"
#include "engine/MidiFilterProcessor.h"
#include "engine/NodeLayout.h"
#include "engine/PluginEditorWindow.h"
#include "engine/RememberedLayout.h"
#include "engine/StripActivity.h"
#include "show/BackingTrackProcessor.h"
#include "show/PlaybackProcessor.h"

namespace brenvik
{
using UpdateKind = juce::AudioProcessorGraph::UpdateKind;

// Gives the text a kind is stored under; stripKindFromText inverts it by trying every kind, so
// both lists must name the same kinds. A value outside the enum falls through to the instrument
// text.
juce::String stripKindText (StripKind kind)
{
    switch (kind)
    {
        case StripKind::instrument: return "instrument";
        case StripKind::audio:      return "audio";
        case StripKind::returnBus:  return "return";
        case StripKind::master:     return "master";
        case StripKind::songmaster: return "songmaster";
        case StripKind::backing:    return "backing";
    }
    return "instrument";
}

// Matching is exact and case-sensitive; text that names no kind, such as "bus", yields the
// caller's fallback unchanged.
StripKind stripKindFromText (const juce::String& text, StripKind fallback)
{
    for (auto kind : { StripKind::instrument, StripKind::audio, StripKind::returnBus,
                       StripKind::master, StripKind::songmaster, StripKind::backing })
        if (stripKindText (kind) == text)
            return kind;
    return fallback;
}

// Ordinary kinds get a send to every return bus, may solo and be moved, and make the rack
// non-empty; returns, master and songmasters do none of these.
bool isOrdinaryKind (StripKind kind)
{
    return kind == StripKind::instrument || kind == StripKind::audio || kind == StripKind::backing;
}

// Opaque ARGB colours per kind; 0 for a value outside the enum, the same value nodeColour answers
// when no colour is set.
juce::uint32 kindColour (StripKind kind)
{
    switch (kind)
    {
        case StripKind::instrument: return 0xff4a90d9;
        case StripKind::audio:      return 0xff5cb85c;
        case StripKind::returnBus:  return 0xffd98c4a;
        case StripKind::master:     return 0xff8e5bd0;
        case StripKind::songmaster: return 0xff26a69a;
        case StripKind::backing:    return 0xffffa726;
    }
    return 0;
}

//==============================================================================
RackEngine::PluginSlot::PluginSlot() = default;
RackEngine::PluginSlot::~PluginSlot() = default;
RackEngine::Strip::Strip() = default;
RackEngine::Strip::~Strip() = default;

// Looks a slot up by its id, not its position in the chain; null when no effect of this strip
// carries that id.
RackEngine::PluginSlot* RackEngine::Strip::findEffect (int slotId) const
{
    for (auto& e : effects)
        if (e->id == slotId)
            return e.get();
    return nullptr;
}

// Turns a slot id into its current position in effects, or -1 when the strip holds no such effect.
int RackEngine::Strip::effectIndex (int slotId) const
{
    for (size_t i = 0; i < effects.size(); ++i)
        if (effects[i]->id == slotId)
            return (int) i;
    return -1;
}

RackEngine::Layer* RackEngine::Strip::findLayer (int layerId) const
{
    for (auto& l : layers)
        if (l->id == layerId)
            return l.get();
    return nullptr;
}

//==============================================================================
RackEngine::RackEngine (juce::AudioDeviceManager& dm)
    : deviceManager (dm),
      activity (std::make_unique<StripActivity> (*this)),
      layout (std::make_unique<NodeLayout>())
{
    using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
    // The three device nodes are made once and their ids kept, so rebuildGraph can hand them to
    // the wiring on every rewire.
    audioInputNode = addNode (std::make_unique<IO> (IO::audioInputNode));
    audioOutputNode = addNode (std::make_unique<IO> (IO::audioOutputNode));
    midiInputNode = addNode (std::make_unique<IO> (IO::midiInputNode));

    // The transport's rewind reaches the backing players through the engine; the destructor clears
    // onRewind before the strips go.
    auto transport = std::make_unique<PlaybackProcessor>();
    transport->onRewind = [this] { rewindBackingTracks(); };
    transportNode = addNode (std::move (transport));
    // Song track and click each pass through a gain node of their own, driven by
    // setSongTrackGainDb and setClickGainDb.
    songTrackNode = addGainNode();
    clickNode = addGainNode();

    // The master is created here and nowhere else: addStrip refuses the master kind and
    // removeStrip skips it.
    auto master = std::make_unique<Strip>();
    master->id = nextStripId++;
    master->kind = StripKind::master;
    master->name = "Master";
    masterId = master->id;
    createStripNodes (*master);
    insertInSection (std::move (master));

    // Both return buses exist before any ordinary strip, so every ordinary strip created later
    // gets a send to each of them in createStrip.
    for (auto name : { "Retorno A", "Retorno B" })
    {
        auto bus = std::make_unique<Strip>();
        bus->id = nextStripId++;
        bus->kind = StripKind::returnBus;
        bus->name = name;
        createStripNodes (*bus);
        insertInSection (std::move (bus));
    }

    // The graph draws its MIDI from midiHandOver, which also hears the on-screen keyboard; the
    // player takes audio and, through the empty identifier, every enabled MIDI input.
    graph.setMidiSource (&midiHandOver);
    player.setProcessor (&graph);
    keyboardState.addListener (&midiHandOver);
    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player);
    deviceManager.addChangeListener (this);

    // Gains and zones are published before the first rewire, so the first rendering already plays
    // with them; the timer then drives tick.
    applyAllStripParams();
    rebuildGraph();
    startTimer (activityTimerMs);
}

RackEngine::~RackEngine()
{
    // The timer and listeners stop first, so no callback reaches an engine being torn down;
    // editors close while their plug-ins still exist.
    stopTimer();
    listeners.clear();

    for (auto& s : strips)
        for (auto* slot : slotsOf (*s))
            slot->editor.reset();

    if (auto* transport = getTransport())
        transport->onRewind = nullptr;

    keyboardState.removeListener (&midiHandOver);
    deviceManager.removeChangeListener (this);
    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&player);
    // The player lets go of the graph before strips and nodes are cleared, so the audio callback
    // no longer renders it while it empties.
    player.setProcessor (nullptr);

    strips.clear();
    graph.clear();
}

//==============================================================================
RackEngine::NodeID RackEngine::addNode (std::unique_ptr<juce::AudioProcessor> processor)
{
    // Added with async update: no rendering is built per node, only when rebuildGraph calls
    // rebuildRendering. A refused node yields the null id, which every lookup here treats as
    // absent.
    if (auto node = graph.addNode (std::move (processor), {}, UpdateKind::async))
        return node->nodeID;
    return {};
}

RackEngine::NodeID RackEngine::addGainNode (bool metered)
{
    return addNode (std::make_unique<GainProcessor> (metered ? GainProcessor::Metering::on : GainProcessor::Metering::off));
}

// Takes the id by reference and resets it, so a removed node's id is never used again; a null id
// is skipped, which lets callers pass fields a kind never filled.
void RackEngine::removeNode (NodeID& id)
{
    if (id != NodeID())
        graph.removeNode (id, UpdateKind::async);
    id = {};
}

namespace
{
// The framework keeps its nodes sorted by id (7.0.5 inserts each where a
// binary search puts it), so a node is found here the way getNodeForId finds
// it, without the reference count that one takes and drops: a rewire looks
// up every node more than once.
juce::AudioProcessorGraph::Node* findNode (const juce::AudioProcessorGraph& graph, juce::AudioProcessorGraph::NodeID id)
{
    const auto& nodes = graph.getNodes();
    const auto found = std::lower_bound (nodes.begin(), nodes.end(), id,
                                         [] (const juce::AudioProcessorGraph::Node* n, juce::AudioProcessorGraph::NodeID wanted)
                                         { return n->nodeID < wanted; });
    // lower_bound stops at the first node whose id is not below the wanted one; it is the node
    // only when the ids are equal.
    return found != nodes.end() && (*found)->nodeID == id ? *found : nullptr;
}
} // namespace

// The null id is answered at once, so asking for a node a strip kind lacks costs no search.
juce::AudioProcessor* RackEngine::processorOf (NodeID id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (id == NodeID())
        return nullptr;
    if (auto* node = findNode (graph, id))
        return node->getProcessor();
    return nullptr;
}

// The typed lookups here answer null both for an absent node and for a node of another type, so
// each caller needs one check.
GainProcessor* RackEngine::gainProcessor (NodeID id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return dynamic_cast<GainProcessor*> (processorOf (id));
}

MidiFilterProcessor* RackEngine::midiFilter (NodeID id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return dynamic_cast<MidiFilterProcessor*> (processorOf (id));
}

BackingTrackProcessor* RackEngine::backingPlayer (const Strip& s) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return dynamic_cast<BackingTrackProcessor*> (processorOf (s.playerNode));
}

PlaybackProcessor* RackEngine::getTransport() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return dynamic_cast<PlaybackProcessor*> (processorOf (transportNode));
}

// Each kind gets its own front nodes and every kind gets a fader last. A backing strip gets a
// player only when the transport exists, since the player is built on it.
void RackEngine::createStripNodes (Strip& s)
{
    switch (s.kind)
    {
        case StripKind::instrument:
            s.zoneFilterNode = addNode (std::make_unique<MidiFilterProcessor>());
            s.layerSumNode = addGainNode (false);
            break;
        case StripKind::audio:
            s.inputGainNode = addGainNode();
            break;
        case StripKind::backing:
            s.inputGainNode = addGainNode();
            if (auto* transport = getTransport())
                s.playerNode = addNode (std::make_unique<BackingTrackProcessor> (*transport));
            break;
        case StripKind::returnBus:
        case StripKind::master:
        case StripKind::songmaster:
            s.sumNode = addGainNode (false);
            break;
    }
    s.faderNode = addGainNode();
}

// The editor closes before the plug-in's node goes, so it never outlives its processor; the
// post-gain node is removed before the plug-in.
void RackEngine::removeSlotNodes (PluginSlot& slot)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    slot.editor.reset();
    removeNode (slot.postGainNode);
    removeNode (slot.node);
}

void RackEngine::removeStripNodes (Strip& s)
{
    for (auto* slot : slotsOf (s))
        removeSlotNodes (*slot);
    for (auto& layer : s.layers)
        removeNode (layer->filterNode);
    for (auto& [busId, send] : s.sends)
        removeNode (send.node);
    // All six fields go through removeNode, which skips null ids, so kinds without some of these
    // nodes need no case of their own.
    for (auto* id : { &s.zoneFilterNode, &s.layerSumNode, &s.inputGainNode, &s.playerNode, &s.sumNode, &s.faderNode })
        removeNode (*id);
}

// Order: the main instrument, then layer instruments, then effects; slots with no instrument are
// left out, so each returned pointer is non-null.
std::vector<RackEngine::PluginSlot*> RackEngine::slotsOf (const Strip& s)
{
    std::vector<PluginSlot*> result;
    if (s.instrument != nullptr)
        result.push_back (s.instrument.get());
    for (auto& layer : s.layers)
        if (layer->instrument != nullptr)
            result.push_back (layer->instrument.get());
    for (auto& e : s.effects)
        result.push_back (e.get());
    return result;
}

// Sections order the strip list: ordinary strips 0, songmasters 1, return buses 2, master 3.
int RackEngine::sectionOf (StripKind kind) const
{
    switch (kind)
    {
        case StripKind::songmaster: return 1;
        case StripKind::returnBus:  return 2;
        case StripKind::master:     return 3;
        case StripKind::instrument:
        case StripKind::audio:
        case StripKind::backing:    break;
    }
    return 0;
}

void RackEngine::insertInSection (std::unique_ptr<Strip> s)
{
    const int section = sectionOf (s->kind);
    auto position = strips.begin();
    // Walks past every strip of an equal or lower section, so a new strip goes last within its
    // own; e.g. a new return bus lands after the other buses and before the master.
    while (position != strips.end() && sectionOf ((*position)->kind) <= section)
        ++position;
    strips.insert (position, std::move (s));
}

int RackEngine::indexOfStrip (int id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (size_t i = 0; i < strips.size(); ++i)
        if (strips[i]->id == id)
            return (int) i;
    return -1;
}

RackEngine::Strip* RackEngine::findStrip (int id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : strips)
        if (s->id == id)
            return s.get();
    return nullptr;
}

std::vector<RackEngine::Strip*> RackEngine::busStrips() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    std::vector<Strip*> result;
    for (auto& s : strips)
        if (s->kind == StripKind::returnBus)
            result.push_back (s.get());
    return result;
}

juce::String RackEngine::nextBusName() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (int n = 1;; ++n)
    {
        const auto candidate = "Bus " + juce::String (n);
        bool used = false;
        for (auto* bus : busStrips())
            used = used || bus->name == candidate;
        if (! used)
            return candidate;
    }
}

// The master and the return buses alone do not count: the rack stays empty until it holds an
// ordinary strip or an effect on any strip.
bool RackEngine::isEmpty() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : strips)
        if (isOrdinaryKind (s->kind) || ! s->effects.empty())
            return false;
    return true;
}

void RackEngine::addListener (Listener* l)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    listeners.add (l);
}

void RackEngine::removeListener (Listener* l)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    listeners.remove (l);
}

void RackEngine::notifyChange()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    listeners.call ([] (Listener& l) { l.rackChanged(); });
}

void RackEngine::notifyStrip (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    listeners.call ([id] (Listener& l) { l.stripChanged (id); });
}

//==============================================================================
int RackEngine::addStrip (StripKind kind, const juce::String& name)
{
    // A second master is refused; 0 is returned in place of an id.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (kind == StripKind::master)
        return 0;

    auto* strip = &createStrip (kind, name);

    // The first songmaster added becomes the active one; any later one starts inactive, suspended
    // and with both gates shut until setActiveSongMaster picks it.
    if (kind == StripKind::songmaster)
    {
        if (activeSongMasterId == 0)
        {
            activeSongMasterId = strip->id;
        }
        else
        {
            strip->active = false;
            strip->suspended = true;
            setGates (*strip, false, false);
        }
    }

    applyStripParams (*strip);
    rebuildGraph();
    notifyChange();
    return strip->id;
}

RackEngine::Strip& RackEngine::createStrip (StripKind kind, const juce::String& name)
{
    auto s = std::make_unique<Strip>();
    s->id = nextStripId++;
    s->kind = kind;
    s->name = name;
    createStripNodes (*s);

    // Each ordinary strip gets one send per existing return bus, starting closed at silenceDb,
    // each with a gain node of its own.
    if (isOrdinaryKind (kind))
        for (auto* bus : busStrips())
            s->sends[bus->id] = Send { silenceDb, addGainNode (false) };

    auto& strip = *s;
    insertInSection (std::move (s));

    // A new return bus works the other way round: every ordinary strip gets a send to it.
    if (kind == StripKind::returnBus)
        addSendsForBus (strip.id);
    return strip;
}

void RackEngine::addSendsForBus (int busId)
{
    for (auto& s : strips)
        if (isOrdinaryKind (s->kind) && s->sends.count (busId) == 0)
        {
            s->sends[busId] = Send { silenceDb, addGainNode (false) };
            applyStripParams (*s);
        }
}

void RackEngine::removeStrip (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* strip = findStrip (id);
    if (strip == nullptr || strip->kind == StripKind::master)
        return;

    // Before the strip goes, every other strip drops its send to it and clears any sidechain read
    // from it, so no node or id refers to a strip that is gone.
    for (auto& s : strips)
    {
        if (s.get() == strip)
            continue;

        if (auto send = s->sends.find (id); send != s->sends.end())
        {
            removeNode (send->second.node);
            s->sends.erase (send);
        }

        for (auto& e : s->effects)
            if (e->sidechainFrom == id)
                e->sidechainFrom = 0;
    }

    // Removing the active songmaster leaves none active; another is not chosen here.
    if (activeSongMasterId == id)
        activeSongMasterId = 0;

    removeStripNodes (*strip);
    // The loops above changed no order, so indexOfStrip still finds the strip after its nodes are
    // gone.
    strips.erase (strips.begin() + indexOfStrip (id));

    rebuildGraph();
    notifyChange();
}

bool RackEngine::moveStrip (int id, int index)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* strip = findStrip (id);
    if (strip == nullptr || ! isOrdinaryKind (strip->kind))
        return false;

    // Ordinary strips fill the front of the list, so an index among them is also an index into
    // strips. E.g. four ordinary strips, moving index 1 to 3: clamped to 0..4, shifted to 2 by the
    // removal, kept within 0..3.
    int ordinary = 0;
    for (auto& s : strips)
        ordinary += isOrdinaryKind (s->kind) ? 1 : 0;

    const int from = indexOfStrip (id);
    int to = juce::jlimit (0, ordinary, index);
    if (to > from)
        --to;   // the index was taken before removal
    to = juce::jlimit (0, ordinary - 1, to);

    if (to == from)
        return false;

    auto owned = std::move (strips[(size_t) from]);
    strips.erase (strips.begin() + from);
    strips.insert (strips.begin() + to, std::move (owned));
    notifyChange();
    return true;
}

void RackEngine::renameStrip (int id, const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        s->name = name;
        notifyStrip (id);
    }
}

void RackEngine::setStripGain (int id, float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [db] (StripMix& m) { m.gainDb = db; return true; });
}

void RackEngine::setStripMuted (int id, bool muted)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [muted] (StripMix& m) { m.muted = muted; return true; });
}

void RackEngine::setStripSolo (int id, bool solo)
{
    // A solo changes the effective mute of every ordinary strip, so all strips' parameters are
    // applied again, not only this one's.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id); s != nullptr && isOrdinaryKind (s->kind))
    {
        s->solo = solo;
        applyAllStripParams();
        notifyStrip (id);
    }
}

bool RackEngine::anySolo() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : strips)
        if (isOrdinaryKind (s->kind) && s->solo)
            return true;
    return false;
}

void RackEngine::setStripPan (int id, float pan)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [pan] (StripMix& m) { m.pan = pan; return true; });
}

void RackEngine::setStripOutput (int id, OutputRoute route)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const auto wanted = juce::jlimit (0, 3, (int) route);
    changeMix (id, [wanted] (StripMix& m)
    {
        if (m.output == wanted)
            return false;
        m.output = wanted;
        return true;
    });
}

void RackEngine::setInput (int id, int channel, bool stereo)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        // A negative channel is clamped to 0; the strip's input connections change, so a rewire
        // follows.
        s->inputChannel = juce::jmax (0, channel);
        s->stereoInput = stereo;
        rebuildGraph();
        notifyStrip (id);
    }
}

void RackEngine::setSendDb (int id, int busId, float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [busId, db] (StripMix& m)
    {
        // A bus this strip has no send to makes the change a no-op.
        const auto send = m.sends.find (busId);
        if (send == m.sends.end())
            return false;
        send->second = db;
        return true;
    });
}

float RackEngine::getSendDb (int id, int busId) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
        if (auto send = s->sends.find (busId); send != s->sends.end())
            return send->second.db;
    // silenceDb for an unknown strip or a bus without a send, the same level a closed send holds.
    return silenceDb;
}

void RackEngine::setZone (int id, int layerId, int channel, int low, int high, int transpose)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [=] (StripMix& m)
    {
        // Layer 0 stands for the strip's own instrument zone; other ids name layers and an unknown
        // one changes nothing. The values are clamped later by writeMix.
        if (layerId == 0)
        {
            m.midiChannel = channel;
            m.lowNote = low;
            m.highNote = high;
            m.transpose = transpose;
            return true;
        }
        const auto layer = m.layers.find (layerId);
        if (layer == m.layers.end())
            return false;
        layer->second.midiChannel = channel;
        layer->second.lowNote = low;
        layer->second.highNote = high;
        layer->second.transpose = transpose;
        return true;
    });
}

void RackEngine::setLayerEnabled (int id, int layerId, bool enabled)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    changeMix (id, [=] (StripMix& m)
    {
        if (layerId == 0)
        {
            // As in setZone, layer 0 is the main instrument's gate.
            m.instrumentEnabled = enabled;
            return true;
        }
        const auto layer = m.layers.find (layerId);
        if (layer == m.layers.end())
            return false;
        layer->second.enabled = enabled;
        return true;
    });
}

//==============================================================================
// Mixes: what a part remembers of a strip, read and applied in one pass.

StripMix RackEngine::mixOf (const Strip& s) const
{
    StripMix m;
    m.active = s.active;
    m.gainDb = s.gainDb;
    m.muted = s.muted;
    for (auto& [busId, send] : s.sends)
        m.sends[busId] = send.db;
    m.pan = s.pan;
    m.output = (int) s.output;
    m.midiChannel = s.midiChannel;
    m.lowNote = s.lowNote;
    m.highNote = s.highNote;
    m.transpose = s.transpose;
    m.instrumentEnabled = s.instrumentEnabled;
    for (auto& layer : s.layers)
        m.layers[layer->id] = LayerMix { layer->midiChannel, layer->lowNote, layer->highNote, layer->transpose, layer->enabled };
    return m;
}

// Every value is clamped into the ranges the zone filters accept. Gains and zones reach the
// processors only through applyStripParams; the return value is true just when the output route
// changed, the one change that needs a rewire.
bool RackEngine::writeMix (Strip& s, const StripMix& m)
{
    s.gainDb = m.gainDb;
    s.muted = m.muted;
    s.pan = juce::jlimit (-1.0f, 1.0f, m.pan);

    // Sends to buses the mix does not name are closed; buses it names that
    // the strip has no send to are ignored.
    for (auto& [busId, send] : s.sends)
    {
        const auto level = m.sends.find (busId);
        send.db = level != m.sends.end() ? level->second : silenceDb;
    }

    s.midiChannel = juce::jlimit (0, 16, m.midiChannel);
    s.lowNote = juce::jlimit (0, 127, m.lowNote);
    s.highNote = juce::jlimit (0, 127, m.highNote);
    s.transpose = juce::jlimit (-48, 48, m.transpose);
    s.instrumentEnabled = m.instrumentEnabled;

    // A layer the mix does not know is silent in it.
    for (auto& layer : s.layers)
    {
        const auto it = m.layers.find (layer->id);
        if (it == m.layers.end())
        {
            layer->enabled = false;
            continue;
        }
        const auto& l = it->second;
        layer->midiChannel = juce::jlimit (0, 16, l.midiChannel);
        layer->lowNote = juce::jlimit (0, 127, l.lowNote);
        layer->highNote = juce::jlimit (0, 127, l.highNote);
        layer->transpose = juce::jlimit (-48, 48, l.transpose);
        layer->enabled = l.enabled;
    }

    // A route value out of range is clamped first; e.g. an output of 7 becomes 3.
    const auto route = (OutputRoute) juce::jlimit (0, 3, m.output);
    const bool rewire = s.output != route;
    s.output = route;
    return rewire;
}

void RackEngine::applyMixes (const std::map<int, StripMix>& mixes, const std::vector<int>& switchOff)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // Every value first, each processor's published at once; then at most
    // one rewire; activity last, so a strip switched on sounds with its
    // new mix from its first block.
    bool rewire = false;
    for (auto& [id, m] : mixes)
        if (auto* s = findStrip (id))
        {
            // writeMix stays on the left of the or, so it runs for every strip even after an
            // earlier strip asked for a rewire.
            rewire = writeMix (*s, m) || rewire;
            applyStripParams (*s);
        }

    if (rewire)
        rebuildGraph();

    // One time stamp serves every strip of the batch, so their activity changes share one start.
    const auto now = juce::Time::getMillisecondCounter();
    for (auto& [id, m] : mixes)
        if (auto* s = findStrip (id))
            activity->setActive (*s, m.active, now);
    for (const int id : switchOff)
        if (auto* s = findStrip (id))
            activity->setActive (*s, false, now);

    // Listeners get one strip notice with id 0 for the whole batch, not one per strip.
    notifyStrip (0);
}

// Every single-value setter goes through here: the current mix is read, change edits it and
// writeMix writes it back with the same clamps. When change returns false nothing is written,
// applied or notified.
void RackEngine::changeMix (int id, const std::function<bool (StripMix&)>& change)
{
    auto* s = findStrip (id);
    if (s == nullptr)
        return;

    auto m = mixOf (*s);
    if (! change (m))
        return;

    if (writeMix (*s, m))
        rebuildGraph();
    // Applied after a possible rewire, so new values reach whichever processors the strip now has.
    applyStripParams (*s);
    notifyStrip (id);
}

int RackEngine::addLayer (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    // Only instrument strips take layers; 0 answers any other kind or an unknown strip.
    if (s == nullptr || s->kind != StripKind::instrument)
        return 0;

    auto layer = std::make_unique<Layer>();
    // Layer ids come from the strip's own counter, so they are unique within one strip only.
    layer->id = s->nextLayerId++;
    layer->filterNode = addNode (std::make_unique<MidiFilterProcessor>());
    // The new filter lets notes through only when the strip is active and its tail has settled, so
    // a layer added to an idle or fading strip stays silent.
    if (auto* filter = midiFilter (layer->filterNode))
        filter->open = s->active && s->tailPhase == TailPhase::settled;

    const int layerId = layer->id;
    s->layers.push_back (std::move (layer));
    s->layersExpanded = true;

    applyStripParams (*s);
    rebuildGraph();
    notifyChange();
    return layerId;
}

void RackEngine::removeLayer (int id, int layerId)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return;

    // The loop returns right after the erase, since the iterator is no longer valid; an unknown
    // layer id changes nothing.
    for (auto it = s->layers.begin(); it != s->layers.end(); ++it)
    {
        if ((*it)->id != layerId)
            continue;

        if ((*it)->instrument != nullptr)
            removeSlotNodes (*(*it)->instrument);
        removeNode ((*it)->filterNode);
        s->layers.erase (it);
        rebuildGraph();
        notifyChange();
        return;
    }
}

void RackEngine::setLayersExpanded (int id, bool expanded)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id); s != nullptr && s->layersExpanded != expanded)
    {
        s->layersExpanded = expanded;
        notifyChange();
    }
}

void RackEngine::setStripColour (int id, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        s->colour = colour;
        notifyChange();
    }
}

void RackEngine::setStripCollapsed (int id, bool collapsed)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        s->collapsed = collapsed;
        notifyChange();
    }
}

void RackEngine::setStripGroup (int id, int groupId)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        // A group id no group carries puts the strip in no group, 0.
        const bool known = std::any_of (groups.begin(), groups.end(), [groupId] (auto& g) { return g.id == groupId; });
        s->group = known ? groupId : 0;
        notifyChange();
    }
}

void RackEngine::setMidiIn (int id, bool on)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr || s->midiIn == on)
        return;

    // The rewire comes before the resets, so the MIDI connection is already gone when the
    // instruments and filters are told to release.
    s->midiIn = on;
    rebuildGraph();

    if (! on)
    {
        // Notes cut off from their releases must not hang, on the layers
        // too; the filters forget them so no stale held note keeps a tail.
        if (s->instrument != nullptr)
            if (auto* p = processorOf (s->instrument->node))
                resetSafely (*p);
        for (auto& layer : s->layers)
        {
            if (layer->instrument != nullptr)
                if (auto* p = processorOf (layer->instrument->node))
                    resetSafely (*p);
            if (auto* f = midiFilter (layer->filterNode))
                f->allNotesOffRequest = true;
        }
        if (auto* f = midiFilter (s->zoneFilterNode))
            f->allNotesOffRequest = true;
    }

    notifyChange();
}

void RackEngine::setActiveSongMaster (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* chosen = findStrip (id);
    // An id that names no songmaster means none is active; every songmaster is then switched, only
    // the chosen one on.
    if (chosen == nullptr || chosen->kind != StripKind::songmaster)
        id = 0;

    const bool changed = id != activeSongMasterId;
    activeSongMasterId = id;

    for (auto& s : strips)
        if (s->kind == StripKind::songmaster)
            setStripActive (s->id, s->id == id);

    // Rewiring only when the choice changed; activity alone is handled inside setStripActive.
    if (changed)
        rebuildGraph();
}

void RackEngine::setMasterGainDb (float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    setStripGain (masterId, db);
}

float RackEngine::getMasterGainDb() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* m = findStrip (masterId))
        return m->gainDb;
    return 0.0f;
}

juce::String RackEngine::setBackingFile (int id, const juce::String& path)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return {};
    // An unknown strip answers empty text, a strip of another kind an error text; either way
    // nothing is stored.
    if (s->kind != StripKind::backing)
        return "Esta tira no es de backing track";

    juce::String error;
    if (auto* p = backingPlayer (*s))
    {
        if (path.isEmpty())
            p->unloadFile();
        else
            error = p->loadFile (path);
    }

    // The path is stored even when loading failed, so the strip keeps the file it was given and
    // the error is logged.
    s->backingFile = path;
    if (error.isNotEmpty())
        logLine ("Backing track: " + error);

    notifyChange();
    return error;
}

double RackEngine::backingLength (int id) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
        if (auto* p = backingPlayer (*s))
            return p->lengthSeconds();
    return 0.0;
}

// Only active backing strips count; 0 when none has a player.
double RackEngine::longestActiveBackingLength() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    double longest = 0.0;
    for (auto& s : strips)
        if (s->kind == StripKind::backing && s->active)
            if (auto* p = backingPlayer (*s))
                longest = juce::jmax (longest, p->lengthSeconds());
    return longest;
}

void RackEngine::rewindBackingTracks()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : strips)
        if (s->kind == StripKind::backing)
            if (auto* p = backingPlayer (*s))
                p->rewind();
}

int RackEngine::numActiveOutputs() const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* device = deviceManager.getCurrentAudioDevice())
        return device->getActiveOutputChannels().countNumberOfSetBits();
    return 0;
}

double RackEngine::currentSampleRate() const
{
    // Without an open device, or with a reported rate of 0, 48000 is answered.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* device = deviceManager.getCurrentAudioDevice())
        if (device->getCurrentSampleRate() > 0)
            return device->getCurrentSampleRate();
    return 48000.0;
}

int RackEngine::currentBlockSize() const
{
    // Without an open device, or with a reported size of 0, 512 samples are answered.
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* device = deviceManager.getCurrentAudioDevice())
        if (device->getCurrentBufferSizeSamples() > 0)
            return device->getCurrentBufferSizeSamples();
    return 512;
}

//==============================================================================
// Activity

void RackEngine::setGates (Strip& s, bool inputsOpen, bool faderOpen)
{
    activity->setGates (s, inputsOpen, faderOpen);
}

void RackEngine::setStripActive (int id, bool active)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id); s != nullptr && activity->setActive (*s, active, juce::Time::getMillisecondCounter()))
        notifyStrip (id);
}

void RackEngine::setStripTails (int id, bool tails)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id); s != nullptr && s->tails != tails)
    {
        s->tails = tails;
        notifyStrip (id);
    }
}

void RackEngine::setStripGlobal (int id, bool global)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return;

    // The flag is false while setStripActive runs and only afterwards takes the wanted value.
    s->global = false;
    if (global)
        setStripActive (id, true);
    s->global = global;
    notifyStrip (id);
}

void RackEngine::tick (juce::uint32 now)
{
    activity->tick (now);
}

void RackEngine::keepOutOnLoad (const juce::String& stripName, const juce::String& pluginName)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    keepOut.emplace (stripName, pluginName);
}

void RackEngine::panic()
{
    activity->panic();
}

void RackEngine::timerCallback()
{
    tick (juce::Time::getMillisecondCounter());
}

//==============================================================================
// Plug-ins in strips

void RackEngine::appendBeforeFader (Strip& s, int slotId)
{
    // Series chains simply grow; an explicit chain gets the effect between
    // whatever fed the fader and the fader.
    if (s.links.empty())
        return;

    std::vector<Link> updated;
    bool fed = false;
    // Placeholders (-1, -1) are dropped; each link into the fader is redirected into the new slot,
    // which then feeds the fader. E.g. source→3, 3→fader with new slot 7 gives source→3, 3→7,
    // 7→fader.
    for (auto& l : s.links)
    {
        if (l.from == -1 && l.to == -1)
            continue;
        if (l.to == chainFader)
        {
            updated.push_back ({ l.from, slotId });
            fed = true;
        }
        else
        {
            updated.push_back (l);
        }
    }
    // When nothing fed the fader, the chain source feeds the new slot directly.
    if (! fed)
        updated.push_back ({ chainSource, slotId });
    updated.push_back ({ slotId, chainFader });
    s.links = std::move (updated);
}

std::vector<RackEngine::Link> RackEngine::seriesAsLinks (const Strip& s) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    std::vector<Link> links;
    int previous = chainSource;
    for (auto& e : s.effects)
    {
        const auto shape = shapeOfProcessor (processorOf (e->node));
        // Effects without a main input or output cannot sit in series and are skipped. E.g.
        // effects 2, 5 (no inputs) and 9 give source→2, 2→9, 9→fader; with no effects,
        // source→fader.
        if (shape.mainInputs < 1 || shape.mainOutputs < 1)
            continue;
        links.push_back ({ previous, e->id });
        previous = e->id;
    }
    links.push_back ({ previous, chainFader });
    return links;
}

void RackEngine::collapseLinks (const Strip& s, std::vector<Link>& links) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    std::vector<Link> real;
    for (auto& l : links)
        if (! (l.from == -1 && l.to == -1))
            real.push_back (l);

    const auto series = seriesAsLinks (s);
    // When the real links are exactly the series chain in any order, they are cleared, so the
    // strip is back in series mode where links is empty. A list of placeholders only is kept.
    if (! real.empty() && std::is_permutation (real.begin(), real.end(), series.begin(), series.end()))
        links.clear();
}

void RackEngine::collapseLinks (Strip& s)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (! s.links.empty())
        collapseLinks (s, s.links);
}

// Joins each source of the slot to each of its destinations, without duplicating a link already
// kept. E.g. 2→5, 4→5, 5→fader for slot 5 give 2→fader, 4→fader.
void RackEngine::bridgeEffect (Strip& s, int slotId)
{
    if (s.links.empty())
        return;

    std::vector<int> inputs, outputs;
    std::vector<Link> kept;
    for (auto& l : s.links)
    {
        if (l.to == slotId)
            inputs.push_back (l.from);
        else if (l.from == slotId)
            outputs.push_back (l.to);
        else
            kept.push_back (l);
    }

    for (int in : inputs)
        for (int out : outputs)
        {
            Link bridged { in, out };
            if (std::find (kept.begin(), kept.end(), bridged) == kept.end())
                kept.push_back (bridged);
        }

    // Explicit mode with nothing connected keeps a placeholder.
    if (kept.empty())
        kept.push_back ({ -1, -1 });
    s.links = std::move (kept);
}

void RackEngine::removeEffect (int id, int position)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr || position < 0 || position >= (int) s->effects.size())
        return;

    auto& slot = s->effects[(size_t) position];
    // The links are bridged before the slot is freed, and collapsed only after the erase, so
    // seriesAsLinks compares against the chain without it.
    bridgeEffect (*s, slot->id);
    removeSlotNodes (*slot);
    s->effects.erase (s->effects.begin() + position);
    collapseLinks (*s);

    rebuildGraph();
    notifyChange();
}

bool RackEngine::moveEffect (int fromId, int fromPosition, int toId, int toPosition)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* from = findStrip (fromId);
    auto* to = findStrip (toId);
    if (from == nullptr || to == nullptr || fromPosition < 0 || fromPosition >= (int) from->effects.size())
        return false;

    if (from == to)
    {
        // Within one strip the links name slots by id, so they stay valid; only a collapse check
        // follows. E.g. three effects, from 0 to 3: clamped to 3, shifted to 2 by the removal.
        const int n = (int) from->effects.size();
        int target = juce::jlimit (0, n, toPosition);
        if (target > fromPosition)
            --target;
        target = juce::jlimit (0, n - 1, target);
        if (target == fromPosition)
            return false;

        auto owned = std::move (from->effects[(size_t) fromPosition]);
        from->effects.erase (from->effects.begin() + fromPosition);
        from->effects.insert (from->effects.begin() + target, std::move (owned));
        collapseLinks (*from);
        rebuildGraph();
        notifyChange();
        return true;
    }

    // To another strip: the slot is bridged out of the old chain first, so the old strip's
    // remaining effects stay connected.
    auto owned = std::move (from->effects[(size_t) fromPosition]);
    from->effects.erase (from->effects.begin() + fromPosition);
    bridgeEffect (*from, owned->id);
    collapseLinks (*from);

    if (owned->sidechainFrom == toId)
        owned->sidechainFrom = 0;

    // A slot kept out stays suspended whatever its new strip does; otherwise it takes the new
    // strip's suspension.
    if (auto* p = processorOf (owned->node))
        p->suspendProcessing (to->suspended || owned->keptOut);

    const int movedId = owned->id;
    const int target = juce::jlimit (0, (int) to->effects.size(), toPosition);
    to->effects.insert (to->effects.begin() + target, std::move (owned));

    // Placed just before the new strip's fader; series chains need nothing, since the effect's
    // position in effects decides.
    appendBeforeFader (*to, movedId);
    collapseLinks (*to);

    rebuildGraph();
    notifyChange();
    return true;
}

void RackEngine::setEffectBypassed (int id, int position, bool bypassed)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr || position < 0 || position >= (int) s->effects.size())
        return;

    auto& slot = *s->effects[(size_t) position];
    slot.bypassed = bypassed;
    // The slot's flag is set even when its node cannot be found; only the processor and graph
    // updates depend on the node.
    if (auto* node = graph.getNodeForId (slot.node))
    {
        // The musician takes the bypass off a plug-in kept out: it plays again.
        if (! bypassed && slot.keptOut)
        {
            slot.keptOut = false;
            node->getProcessor()->suspendProcessing (s->suspended);
        }
        // The plug-in's own bypass parameter is set when it has one, and the graph bypasses the
        // node either way.
        if (auto* bypass = node->getProcessor()->getBypassParameter())
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        graph.setNodeBypassed (node->nodeID, bypassed);
    }
    notifyChange();
}

void RackEngine::setEffectGainDb (int id, int position, float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr || position < 0 || position >= (int) s->effects.size())
        return;

    auto& slot = *s->effects[(size_t) position];
    // The gain is clamped between silenceDb and highestLevelDb before it is stored and applied.
    slot.gainDb = juce::jlimit (silenceDb, highestLevelDb, db);
    if (auto* post = gainProcessor (slot.postGainNode))
        post->setGain (gainFromDb (slot.gainDb));
    notifyStrip (id);
}

void RackEngine::setSidechainSource (int id, int position, int sourceStripId)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr || position < 0 || position >= (int) s->effects.size())
        return;

    // A strip cannot sidechain itself: its own id is stored as 0, no source.
    s->effects[(size_t) position]->sidechainFrom = sourceStripId == id ? 0 : sourceStripId;
    rebuildGraph();
    notifyChange();
}

void RackEngine::setLinks (int id, std::vector<Link> links)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* s = findStrip (id))
    {
        // The links are taken as given; an empty list puts the strip in series mode.
        s->links = std::move (links);
        rebuildGraph();
        notifyChange();
    }
}

//==============================================================================
// Groups

int RackEngine::addGroup (const juce::String& name, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    groups.push_back ({ nextGroupId++, name, colour });
    notifyChange();
    return groups.back().id;
}

void RackEngine::removeGroup (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto it = std::find_if (groups.begin(), groups.end(), [id] (auto& g) { return g.id == id; });
    if (it == groups.end())
        return;
    groups.erase (it);
    // Strips of the removed group fall back to 0, no group.
    for (auto& s : strips)
        if (s->group == id)
            s->group = 0;
    notifyChange();
}

void RackEngine::renameGroup (int id, const juce::String& name)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& g : groups)
        if (g.id == id)
        {
            g.name = name;
            notifyChange();
        }
}

void RackEngine::setGroupColour (int id, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& g : groups)
        if (g.id == id)
        {
            g.colour = colour;
            notifyChange();
        }
}

//==============================================================================
// Transport levels

void RackEngine::setClickGainDb (float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    clickGainDb = db;
    if (auto* g = gainProcessor (clickNode))
        g->setGain (gainFromDb (db));
}

void RackEngine::setClickOutput (int channel)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    clickOutput = juce::jmax (0, channel);
    rebuildGraph();
}

void RackEngine::setSongTrackGainDb (float db)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto* g = gainProcessor (songTrackNode))
        g->setGain (gainFromDb (db));
}

//==============================================================================
// Meters

float RackEngine::stripLevel (int id)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return 0.0f;

    const auto now = juce::Time::getMillisecondCounter();
    // The peak is taken from the fader at most once per meterHoldMs; reads in between get the held
    // value, so several views reading within one interval all see the same level.
    if (! s->meterEverRead || now - s->meterReadMs >= meterHoldMs)
    {
        if (auto* g = gainProcessor (s->faderNode))
            s->meterReading = g->takeMeterPeak();
        s->meterReadMs = now;
        s->meterEverRead = true;
    }
    return s->meterReading;
}

float RackEngine::masterLevel()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    return stripLevel (masterId);
}

//==============================================================================
// Parameters

void RackEngine::applyStripParams (Strip& s)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const bool soloMuted = isOrdinaryKind (s.kind) && ! s.solo && anySolo();

    if (auto* fader = gainProcessor (s.faderNode))
    {
        fader->setMix ({ gainFromDb (s.gainDb), juce::jlimit (-1.0f, 1.0f, s.pan), s.muted || soloMuted });
    }

    for (auto& [busId, send] : s.sends)
        if (auto* g = gainProcessor (send.node))
            g->setGain (gainFromDb (send.db));

    if (auto* f = midiFilter (s.zoneFilterNode))
    {
        // The strip's own zone and the instrument gate reach the filter together in one setZone.
        f->setZone ({ s.midiChannel, s.lowNote, s.highNote, s.transpose, s.instrumentEnabled });
    }

    for (auto& layer : s.layers)
        if (auto* f = midiFilter (layer->filterNode))
        {
            f->setZone ({ layer->midiChannel, layer->lowNote, layer->highNote, layer->transpose, layer->enabled });
        }
}

void RackEngine::applyAllStripParams()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    for (auto& s : strips)
        applyStripParams (*s);
}

//==============================================================================
// Graph wiring

RackEngine::NodeID RackEngine::chainSourceNode (const Strip& s) const
{
    switch (s.kind)
    {
        // Null for an instrument strip without an instrument, so no node matches its chain source
        // in connectNodes.
        case StripKind::instrument: return s.instrument != nullptr ? s.instrument->node : NodeID();
        case StripKind::audio:
        case StripKind::backing:    return s.inputGainNode;
        case StripKind::returnBus:
        case StripKind::master:
        case StripKind::songmaster: return s.sumNode;
    }
    return {};
}

bool RackEngine::feeds (NodeID from, NodeID to) const
{
    auto* a = graph.getNodeForId (from);
    auto* b = graph.getNodeForId (to);
    // isAnInputTo follows connections through other nodes, so this answers true for indirect
    // feeding too.
    return a != nullptr && b != nullptr && graph.isAnInputTo (*a, *b);
}

bool RackEngine::nodeExists (juce::uint32 id) const
{
    // View keys may carry simpleViewBit or outputs34Bit; masking both off gives the graph's node
    // id.
    return graph.getNodeForId (NodeID { id & ~(simpleViewBit | outputs34Bit) }) != nullptr;
}

void RackEngine::pruneDecorations()
{
    // Free cables and layout entries whose nodes no longer exist are dropped before every rewire,
    // so the wiring never sees them.
    freeCables.erase (std::remove_if (freeCables.begin(), freeCables.end(), [this] (const FreeCable& c)
    {
        return ! nodeExists (c.from) || ! nodeExists (c.to);
    }), freeCables.end());

    layout->prune ([this] (juce::uint32 key) { return nodeExists (key); });
}

void RackEngine::rebuildGraph()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // While a list of plug-ins loads, one rewire at its end serves them all:
    // a rewire of a large rack costs far more than a plug-in's placement.
    if (rewireHolds > 0)
    {
        rewirePending = true;
        return;
    }

    // The pending flag is cleared here, so a held rewire that was served does not run again.
    rewirePending = false;
    ++rebuildCount;

    pruneDecorations();

    RackWiring wiring (strips, freeCables);
    wiring.masterId = masterId;
    wiring.audioInput = audioInputNode;
    wiring.audioOutput = audioOutputNode;
    wiring.midiInput = midiInputNode;
    wiring.transport = transportNode;
    wiring.songTrack = songTrackNode;
    wiring.click = clickNode;
    wiring.clickOutput = clickOutput;
    // The wiring reads a node's bus shape through this callback, the same shape addFreeCable and
    // seriesAsLinks use.
    wiring.shapeOf = [this] (NodeID id) { return shapeOfProcessor (processorOf (id)); };

    // Only the difference goes to the graph: most rewires change a handful
    // of connections out of thousands, and each edit costs the framework a
    // legality check and a change message. Both lists are sorted and each
    // connection is in them once. The wanted list holds only connections the
    // graph accepts, so afterwards the graph carries exactly that list and
    // nothing illegal is left to remove. Every edit is deferred; the
    // rendering is built once at the end.
    // When the graph counts no edit since the last rewire, it still holds
    // the list that rewire left, kept here: the framework would build and
    // sort a fresh copy of it.
    auto wanted = wireRack (wiring);
    // The graph's edit count matching the one stored after the last rewire means no other edit
    // happened, so the kept list is moved out; it is reassigned below.
    const bool untouched = editsAfterWiring.has_value() && *editsAfterWiring == graph.countTopologyEdits();
    const auto current = untouched ? std::move (wiredConnections) : graph.getConnections();
    const ConnectionOrder before;
    bool refused = false;
    auto have = current.begin();
    auto want = wanted.begin();
    // A merge of two sorted lists: what only the graph has is removed, what only wanted has is
    // added, what both have is kept. E.g. graph {a, c}, wanted {b, c}: a removed, b added, c kept.
    while (have != current.end() || want != wanted.end())
    {
        if (want == wanted.end() || (have != current.end() && before (*have, *want)))
            graph.removeConnection (*have++, UpdateKind::async);
        else if (have == current.end() || before (*want, *have))
            refused |= ! graph.addConnection (*want++, UpdateKind::async);
        else
            ++have, ++want;
    }
    // A connection the graph refused would make the kept list wrong.
    wiredConnections = std::move (wanted);
    // After any refusal the stored count stays empty, so the next rewire reads the graph's own
    // list.
    editsAfterWiring.reset();
    if (! refused)
        editsAfterWiring = graph.countTopologyEdits();

    // The rendering is built once, now, and the audio thread takes it at its
    // next block.
    tagStripNodes();
    graph.setFullLatencyCompensation (isFullLatencyCompensation());
    graph.setRenderThreads (getRenderThreads());
    graph.rebuildRendering();
}

void RackEngine::publishSuspension (int stripId, bool suspended)
{
    graph.setGroupSkipped (stripId, suspended);
}

void RackEngine::tagStripNodes()
{
    // A node the graph does not hold is skipped; null ids from absent nodes find nothing.
    const auto tag = [this] (NodeID id, int group)
    {
        if (auto* node = findNode (graph, id))
            node->properties.set (RackGraph::latencyGroupProperty, group);
    };
    const auto tagSlot = [&tag] (const PluginSlot* slot, int group)
    {
        if (slot != nullptr)
        {
            tag (slot->node, group);
            tag (slot->postGainNode, group);
        }
    };

    // Every node of a strip gets the strip id as its latency group, so stripLatencySamples asks
    // the graph by strip id; the group's skip flag follows suspended.
    for (auto& s : strips)
    {
        for (auto id : { s->zoneFilterNode, s->layerSumNode, s->inputGainNode, s->playerNode, s->sumNode, s->faderNode })
            tag (id, s->id);
        for (auto& [bus, send] : s->sends)
            tag (send.node, s->id);
        tagSlot (s->instrument.get(), s->id);
        for (auto& fx : s->effects)
            tagSlot (fx.get(), s->id);
        for (auto& layer : s->layers)
        {
            tag (layer->filterNode, s->id);
            tagSlot (layer->instrument.get(), s->id);
        }
        graph.setGroupSkipped (s->id, s->suspended);
    }
}

bool RackEngine::isFullLatencyCompensation() const
{
    // Without program settings full compensation is off, and the setter changes nothing.
    return programSettings != nullptr && programSettings->getBoolValue (SettingsKeys::fullLatencyCompensation, false);
}

void RackEngine::setFullLatencyCompensation (bool full)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (programSettings == nullptr || full == isFullLatencyCompensation())
        return;
    programSettings->setValue (SettingsKeys::fullLatencyCompensation, full);
    rebuildGraph();
    notifyChange();
}

int RackEngine::getRenderThreads() const
{
    // A negative stored count reads as 0, as does the absence of program settings.
    return programSettings != nullptr ? juce::jmax (0, programSettings->getIntValue (SettingsKeys::renderThreads, 0)) : 0;
}

void RackEngine::setRenderThreads (int threads)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    threads = juce::jmax (0, threads);
    if (programSettings == nullptr || threads == getRenderThreads())
        return;
    programSettings->setValue (SettingsKeys::renderThreads, threads);
    rebuildGraph();
    notifyChange();
}

int RackEngine::stripLatencySamples (int id) const
{
    return graph.getGroupLatency (id);
}

//==============================================================================
// Cables

juce::String RackEngine::addFreeCable (juce::uint32 from, juce::uint32 to, bool sidechain)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    FreeCable cable { from, to, sidechain, -1 };
    // The plain output key means channels 1-2, first channel 0; the key with outputs34Bit means
    // 3-4, first channel 2, and is stored as the plain key. Neither carries a sidechain; other
    // cables keep -1.
    if (NodeID { to } == audioOutputNode)
    {
        cable.outputFirstChannel = 0;
        cable.sidechain = false;
    }
    else if (to == (audioOutputNode.uid | outputs34Bit))
    {
        cable.outputFirstChannel = 2;
        cable.sidechain = false;
        cable.to = audioOutputNode.uid;
    }

    const auto source = shapeOfProcessor (processorOf (NodeID { from }));
    // The source must have an output bus with main outputs, and the destination must exist.
    const bool sourceUsable = source.outputBuses > 0 && source.mainOutputs > 0;
    if (! sourceUsable || processorOf (NodeID { cable.to }) == nullptr)
        return "Ese cable no se puede tender";

    // A cable into the device output skips the loop check, since that node feeds nothing.
    if (cable.outputFirstChannel < 0 && (from == cable.to || feeds (NodeID { cable.to }, NodeID { from })))
        return "Ese cable cerraria un bucle: el destino ya alimenta al origen";

    // Equality of the whole cable, channel and sidechain included, decides whether it already
    // exists.
    if (std::find (freeCables.begin(), freeCables.end(), cable) != freeCables.end())
        return "Ese cable ya existe";

    freeCables.push_back (cable);
    rebuildGraph();
    notifyChange();
    return {};
}

void RackEngine::removeFreeCable (int index)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (index < 0 || index >= (int) freeCables.size())
        return;
    freeCables.erase (freeCables.begin() + index);
    rebuildGraph();
    notifyChange();
}

// Turns a drawn cable into rack state where it can: MIDI input to an instrument sets midiIn, a
// fader to an output or master sets the route, a fader to a bus opens the send, a cable within one
// chain becomes a link. Anything else becomes a free cable.
juce::String RackEngine::connectNodes (juce::uint32 from, juce::uint32 to, bool sidechain)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const NodeID fromNode { from };
    const NodeID toNode { to };

    if (fromNode == midiInputNode)
    {
        for (auto& s : strips)
            if (s->instrument != nullptr && s->instrument->node == toNode)
            {
                if (s->midiIn)
                    return "Ese cable ya existe";
                setMidiIn (s->id, true);
                return {};
            }
        return addFreeCable (from, to, sidechain);
    }

    // Sidechain cables, and any cable in a rack with no ordinary strip or effect, always become
    // free cables.
    if (sidechain || isEmpty())
        return addFreeCable (from, to, sidechain);

    const bool toDevice12 = toNode == audioOutputNode;
    const bool toDevice34 = to == (audioOutputNode.uid | outputs34Bit);

    for (auto& sp : strips)
    {
        auto& s = *sp;
        if (s.faderNode != fromNode)
            continue;

        std::optional<OutputRoute> route;
        auto* master = findStrip (masterId);
        // The route follows the destination: device outputs for any kind but a songmaster; the
        // master sum for any but the master; a songmaster's sum for any other strip, which also
        // counts as toMaster.
        if (toDevice12 || toDevice34)
        {
            if (s.kind != StripKind::songmaster)
                route = toDevice12 ? OutputRoute::outputs12 : OutputRoute::outputs34;
        }
        else if (s.kind != StripKind::master)
        {
            if (master != nullptr && toNode == master->sumNode)
                route = OutputRoute::toMaster;
            else if (s.kind != StripKind::songmaster)
                for (auto& other : strips)
                    if (other->kind == StripKind::songmaster && other->sumNode == toNode)
                        route = OutputRoute::toMaster;
        }

        if (! route.has_value())
        {
            for (auto& [busId, send] : s.sends)
                if (auto* bus = findStrip (busId); bus != nullptr && bus->sumNode == toNode)
                {
                    // A send above silence is already open; otherwise it opens at 0 dB.
                    if (send.db > silenceDb)
                        return "Ese envio ya esta abierto";
                    setSendDb (s.id, busId, 0.0f);
                    notifyChange();
                    return {};
                }
            return addFreeCable (from, to, sidechain);
        }

        auto current = s.output;
        auto wanted = *route;
        // For the master, toMaster and outputs12 count as the same route, so drawing one over the
        // other is reported as existing.
        if (s.kind == StripKind::master)
        {
            if (current == OutputRoute::toMaster)
                current = OutputRoute::outputs12;
            if (wanted == OutputRoute::toMaster)
                wanted = OutputRoute::outputs12;
        }
        if (current == wanted && s.output != OutputRoute::none)
            return "Ese cable ya existe";

        s.output = *route;
        rebuildGraph();
        notifyChange();
        return {};
    }

    // A cable inside one strip's chain.
    for (auto& sp : strips)
    {
        auto& s = *sp;
        auto positionOf = [&] (NodeID node) -> std::optional<int>
        {
            if (node == NodeID())
                return std::nullopt;
            if (node == chainSourceNode (s))
                return chainSource;
            if (node == s.faderNode)
                return chainFader;
            for (auto& e : s.effects)
                if (e->node == node)
                    return e->id;
            return std::nullopt;
        };

        auto a = positionOf (fromNode);
        auto b = positionOf (toNode);
        if (! a.has_value() || ! b.has_value())
            continue;

        // Cables out of the fader, into the chain source, or from a node to itself are no chain
        // links; they become free cables.
        if (*a == chainFader || *b == chainSource || *a == *b)
            return addFreeCable (from, to, sidechain);

        // What really carries the signal out of an effect is its post-gain node.
        auto outNode = [&] (int id) -> NodeID
        {
            if (id == chainSource)
                return chainSourceNode (s);
            if (auto* e = s.findEffect (id))
                return e->postGainNode != NodeID() ? e->postGainNode : e->node;
            return {};
        };
        const NodeID destinationNode = *b == chainFader ? s.faderNode : s.findEffect (*b)->node;
        if (feeds (destinationNode, outNode (*a)) || destinationNode == outNode (*a))
            return "Ese cable cerraria un bucle: el destino ya alimenta al origen";

        // Series mode is first spelled out as links, placeholders removed, so the new link joins a
        // real chain; collapseLinks returns to series mode if the result is the plain series.
        if (s.links.empty())
            s.links = seriesAsLinks (s);
        s.links.erase (std::remove_if (s.links.begin(), s.links.end(),
                                       [] (const Link& l) { return l.from == -1 && l.to == -1; }),
                       s.links.end());

        const Link link { *a, *b };
        if (std::find (s.links.begin(), s.links.end(), link) != s.links.end())
        {
            // The collapse undoes the spelling out above, so a refused duplicate leaves the strip
            // in the mode it had.
            collapseLinks (s);
            return "Ese cable ya existe";
        }

        s.links.push_back (link);
        collapseLinks (s);
        rebuildGraph();
        notifyChange();
        return {};
    }

    return addFreeCable (from, to, sidechain);
}

//==============================================================================
// View decorations

void RackEngine::setNodePosition (juce::uint32 key, juce::Point<int> position)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    layout->positions[key] = position;
}

std::optional<juce::Point<int>> RackEngine::nodePosition (juce::uint32 key) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto it = layout->positions.find (key); it != layout->positions.end())
        return it->second;
    return std::nullopt;
}

void RackEngine::setNodeColour (juce::uint32 key, juce::uint32 colour)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    layout->setColour (key, colour);
    notifyChange();
}

juce::uint32 RackEngine::nodeColour (juce::uint32 key) const
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (auto it = layout->colours.find (key); it != layout->colours.end())
        return it->second;
    return 0;
}

void RackEngine::setCableStyle (const CableKey& key, const CableStyle& style)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    layout->setCableStyle (key, style);
}

const std::map<RackEngine::CableKey, RackEngine::CableStyle>& RackEngine::getCableStyles() const noexcept { return layout->cableStyles; }
const std::map<juce::uint32, juce::Point<int>>& RackEngine::getNodePositions() const noexcept { return layout->positions; }
const std::map<juce::uint32, juce::uint32>& RackEngine::getNodeColours() const noexcept { return layout->colours; }

void RackEngine::clearCableBends()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    layout->clearBends();
}

void RackEngine::resetLayout()
{
    // Positions and bends go; colours, labels and cable colours stay.
    BRENVIK_ASSERT_MESSAGE_THREAD
    layout->positions.clear();
    layout->clearBends();
    notifyChange();
}

//==============================================================================
void RackEngine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The device changed: its channels decide which connections can exist.
    rebuildGraph();
    notifyChange();
}
} // namespace brenvik
