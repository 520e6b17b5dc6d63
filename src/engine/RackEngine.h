// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "app/Listeners.h"
#include "engine/Levels.h"
#include "engine/RackPlayer.h"
#include "engine/StripMix.h"
#include "graph/RackGraph.h"
#include "plugins/PluginCatalogue.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace brenvik
{
class GainProcessor;
class MidiFilterProcessor;
class PlaybackProcessor;
class BackingTrackProcessor;
class PluginEditorWindow;
class StripActivity;

enum class StripKind
{
    instrument = 0,
    audio = 1,
    returnBus = 2,
    master = 3,
    songmaster = 4,
    backing = 5
};

enum class OutputRoute
{
    toMaster = 0,
    outputs12 = 1,
    outputs34 = 2,
    none = 3
};

// Where a strip stands after being switched off.
enum class TailPhase
{
    settled = 0,          // on, or off and suspended
    ringingOut = 1,       // off, input gates closed, waiting for silence
    awaitingSuspend = 2   // every gate closed, plug-ins suspended shortly
};

// "instrument", "audio", "return", "master", "songmaster", "backing".
juce::String stripKindText (StripKind);
// The kind a stored text names; unknown texts give `fallback`.
StripKind stripKindFromText (const juce::String&, StripKind fallback = StripKind::instrument);
// Instrument, audio and backing strips.
bool isOrdinaryKind (StripKind);
// The colour a strip of this kind shows when it has none of its own.
juce::uint32 kindColour (StripKind);

// The rack: strips, their plug-ins, groups, cables and layout, and the
// processor graph that plays it. Every operation runs on the message thread.
class RackEngine : private juce::ChangeListener,
                   private juce::Timer
{
public:
    using NodeID = juce::AudioProcessorGraph::NodeID;

    struct PluginSlot
    {
        PluginSlot();
        ~PluginSlot();

        int id = 0;
        NodeID node;
        juce::PluginDescription description;
        bool bypassed = false;
        // Once stopped answering in its processing: never called again
        // (kept suspended) until the musician takes the bypass off.
        bool keptOut = false;
        bool sidechainCapable = false;
        int sidechainFrom = 0;
        float gainDb = 0.0f;
        NodeID postGainNode;
        juce::MemoryBlock state;
        std::unique_ptr<PluginEditorWindow> editor;
    };

    struct Layer
    {
        int id = 0;
        std::unique_ptr<PluginSlot> instrument;
        NodeID filterNode;
        int midiChannel = 0;
        int lowNote = 0;
        int highNote = 127;
        int transpose = 0;
        bool enabled = true;
    };

    struct Link
    {
        int from = -1;
        int to = -2;
        bool operator== (const Link& o) const noexcept { return from == o.from && to == o.to; }
    };

    static constexpr int chainSource = -1;
    static constexpr int chainFader = -2;

    struct Send
    {
        float db = silenceDb;
        NodeID node;
    };

    struct Group
    {
        int id = 0;
        juce::String name;
        juce::uint32 colour = 0;
    };

    struct FreeCable
    {
        juce::uint32 from = 0;
        juce::uint32 to = 0;
        bool sidechain = false;
        int outputFirstChannel = -1;
        bool operator== (const FreeCable& o) const noexcept
        {
            return from == o.from && to == o.to && sidechain == o.sidechain && outputFirstChannel == o.outputFirstChannel;
        }
    };

    struct CableStyle
    {
        juce::Array<juce::Point<int>> points;
        juce::String label;
        juce::uint32 colour = 0;
        bool isEmpty() const { return points.isEmpty() && label.isEmpty() && colour == 0; }
    };

    struct CableKey
    {
        juce::uint32 from = 0, to = 0;
        int variant = 0;
        bool operator< (const CableKey& o) const noexcept
        {
            return std::tie (from, to, variant) < std::tie (o.from, o.to, o.variant);
        }
    };

    struct Strip
    {
        Strip();
        ~Strip();

        int id = 0;
        StripKind kind = StripKind::instrument;
        juce::String name;
        std::unique_ptr<PluginSlot> instrument;
        std::vector<std::unique_ptr<PluginSlot>> effects;
        std::vector<Link> links;
        std::vector<std::pair<int, int>> pendingLinks;
        std::vector<int> pendingInputs;
        std::map<int, int> restoredEffectIds;
        int midiChannel = 0;
        int lowNote = 0;
        int highNote = 127;
        int transpose = 0;
        bool instrumentEnabled = true;
        std::vector<std::unique_ptr<Layer>> layers;
        int nextLayerId = 1;
        bool layersExpanded = false;
        bool midiIn = true;
        int inputChannel = 0;
        bool stereoInput = false;
        juce::String backingFile;
        juce::String chainName;
        float gainDb = 0.0f;
        bool muted = false;
        bool solo = false;
        float pan = 0.0f;
        OutputRoute output = OutputRoute::toMaster;
        std::map<int, Send> sends;
        juce::uint32 colour = 0;
        bool collapsed = false;
        int group = 0;
        bool active = true;
        bool tails = true;
        bool global = false;
        bool suspended = false;
        TailPhase tailPhase = TailPhase::settled;
        bool needsReset = false;
        juce::uint32 phaseStartMs = 0;
        juce::uint32 silenceStartMs = 0;

        NodeID zoneFilterNode, layerSumNode, inputGainNode, playerNode, sumNode, faderNode;

        // Meter cache: readings are refreshed at most every 30 ms.
        float meterReading = 0.0f;
        juce::uint32 meterReadMs = 0;
        bool meterEverRead = false;

        PluginSlot* findEffect (int slotId) const;
        int effectIndex (int slotId) const;
        Layer* findLayer (int layerId) const;
    };

    explicit RackEngine (juce::AudioDeviceManager& deviceManager);
    ~RackEngine() override;

    // Views listen instead of polling. Called on the message thread after the
    // change is made; a listener may add or remove listeners from its call.
    struct Listener
    {
        virtual ~Listener() = default;
        // Strips, plug-ins, layers, groups, cables or layout added, removed,
        // moved or restyled.
        virtual void rackChanged() {}
        // One strip's mix or settings changed (level, mute, solo, pan, output,
        // input, sends, zones, enables, activity, name, tails); 0 stands for
        // several strips at once, such as a part applied.
        virtual void stripChanged (int /*stripId*/) {}
    };
    void addListener (Listener*);
    void removeListener (Listener*);

    bool openEditorAfterLoad = false;

    //==============================================================================
    // Strips
    int addStrip (StripKind kind, const juce::String& name);
    void removeStrip (int id);
    bool moveStrip (int id, int index);
    void renameStrip (int id, const juce::String& name);
    void setStripGain (int id, float db);
    void setStripMuted (int id, bool muted);
    void setStripSolo (int id, bool solo);
    bool anySolo() const;
    void setStripPan (int id, float pan);
    void setStripOutput (int id, OutputRoute route);
    void setInput (int id, int channel, bool stereo);
    void setSendDb (int id, int busId, float db);
    float getSendDb (int id, int busId) const;

    // A strip's mix as a part remembers it.
    StripMix mixOf (const Strip&) const;
    // A part's mixes in one pass: each listed strip gets its mix, each strip
    // in `switchOff` is switched off. Each processor's values reach the
    // audio thread as one published value, the graph rewires at most once,
    // and listeners hear one change (strip 0).
    void applyMixes (const std::map<int, StripMix>& mixes, const std::vector<int>& switchOff);
    void setZone (int id, int layerId, int channel, int low, int high, int transpose);
    void setLayerEnabled (int id, int layerId, bool enabled);
    int addLayer (int id);
    void removeLayer (int id, int layerId);
    void setLayersExpanded (int id, bool expanded);
    void setStripColour (int id, juce::uint32 colour);
    void setStripCollapsed (int id, bool collapsed);
    void setStripGroup (int id, int groupId);
    void setMidiIn (int id, bool on);
    void setActiveSongMaster (int id);
    int getActiveSongMasterId() const noexcept { return activeSongMasterId; }
    void setMasterGainDb (float db);
    float getMasterGainDb() const;
    juce::String setBackingFile (int id, const juce::String& path);
    double backingLength (int id) const;
    double longestActiveBackingLength() const;
    void rewindBackingTracks();
    int numActiveOutputs() const;

    Strip* findStrip (int id) const;
    std::vector<Strip*> busStrips() const;
    juce::String nextBusName() const;
    bool isEmpty() const;

    const std::vector<std::unique_ptr<Strip>>& getStrips() const noexcept { return strips; }
    int getMasterId() const noexcept { return masterId; }
    // Position of the strip in the rack, -1 when unknown.
    int indexOfStrip (int id) const;

    //==============================================================================
    // Activity
    void setStripActive (int id, bool active);
    void setStripTails (int id, bool tails);
    void setStripGlobal (int id, bool global);
    void tick (juce::uint32 nowMs);
    void panic();
    void setGates (Strip&, bool inputsOpen, bool faderOpen);

    static constexpr float silenceLevel = 0.00316f;
    static constexpr juce::uint32 silenceNeededMs = 1500;
    static constexpr juce::uint32 longestTailMs = 30000;
    static constexpr juce::uint32 suspendDelayMs = 150;
    static constexpr int activityTimerMs = 50;

    //==============================================================================
    // Plug-ins in strips
    struct PendingLoad
    {
        int stripId = 0;
        bool asInstrument = false;
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool bypassed = false;
        int sidechainFrom = 0;
        int position = -1;
        float gainDb = 0.0f;
        bool openEditorWhenLoaded = false;
        int layerId = 0;
        // A stored state that could not be read: the plug-in loads without
        // it and the load reports this text.
        juce::String stateProblem;
    };

    // Receives the error text of a load: empty on success.
    using LoadCallback = std::function<void (const juce::String&)>;
    // Told before each load of a list starts: its number from 1, how many
    // there are, and the plug-in's name.
    using LoadProgress = std::function<void (int number, int count, const juce::String& name)>;

    // The next plug-in named `pluginName` loaded into the strip named
    // `stripName` (by the session restore, after a hang) comes in bypassed
    // and kept out of the audio thread; forgotten when the list of loads
    // under way (or the next one) ends. Message thread.
    void keepOutOnLoad (const juce::String& stripName, const juce::String& pluginName);

    void loadPlugin (int stripId, bool asInstrument, const juce::PluginDescription&,
                     const juce::MemoryBlock& state, LoadCallback);
    void loadLayerInstrument (int stripId, int layerId, const juce::PluginDescription&, LoadCallback);
    void startLoad (PendingLoad, LoadCallback);
    void loadNextPending (std::shared_ptr<std::vector<PendingLoad>> requests, size_t index,
                          std::shared_ptr<juce::StringArray> errors, LoadCallback, LoadProgress = {});
    // Applies a chain element (EFFECT and LINK children) to a strip, after
    // its effects or in place of them.
    void loadChainIntoStrip (int stripId, const juce::XmlElement& chain, bool replace, LoadCallback);
    void openEditor (int id, int position);
    void openLayerEditor (int id, int layerId);

    // Drops every known plug-in whose file is gone; returns how many.
    int removeMissingPlugins();

    void removeEffect (int id, int position);
    bool moveEffect (int fromId, int fromPosition, int toId, int toPosition);
    void setEffectBypassed (int id, int position, bool bypassed);
    void setEffectGainDb (int id, int position, float db);
    void setSidechainSource (int id, int position, int sourceStripId);
    void setLinks (int id, std::vector<Link> links);
    // The explicit links that describe a strip's plain series of effects.
    std::vector<Link> seriesAsLinks (const Strip&) const;
    // Empties `links` when they merely describe the strip's plain series.
    void collapseLinks (const Strip&, std::vector<Link>& links) const;

    //==============================================================================
    // Session document (the SESSION element) and chain elements

    // What one session document may build at most: every strip costs graph
    // nodes and every ordinary strip a send node per bus. Ordinary strips and
    // buses are one pool; the strips that belong to Set Ups (a master for
    // each, a backing strip for each older Set Up track), listed or implied
    // by the setlist, are another, large enough for the most Set Ups a
    // setlist may hold, so that no real setlist is ever cut.
    static constexpr int maxDocumentStrips = 128;
    static constexpr int maxDocumentBuses = 16;
    static constexpr int maxDocumentSetUpStrips = 512;
    static bool isSetUpStrip (StripKind kind) noexcept { return kind == StripKind::songmaster || kind == StripKind::backing; }
    // Strips of the rack in the pool of `kind` (the main master in none).
    int countDocumentStrips (bool setUpStrips) const;
    // Said (and logged) when a document asks for more than that.
    static juce::String documentTooLargeText();

    std::unique_ptr<juce::XmlElement> writeSession (bool captureStates);
    void readSession (const juce::XmlElement& session, LoadCallback, LoadProgress = {});
    // Node key -> stored name ("out", "2:fader", "simple:0:fx1", ...); empty when it has none.
    juce::String nodeName (juce::uint32 key) const;
    // Stored name -> node key; 0 when the name does not resolve.
    juce::uint32 nodeKey (const juce::String& name) const;
    // The strip's effects and links as an FXCHAIN element.
    std::unique_ptr<juce::XmlElement> chainOfStrip (int stripId, bool captureStates);

    //==============================================================================
    // Groups
    int addGroup (const juce::String& name, juce::uint32 colour);
    void removeGroup (int id);
    void renameGroup (int id, const juce::String& name);
    void setGroupColour (int id, juce::uint32 colour);
    const std::vector<Group>& getGroups() const noexcept { return groups; }

    //==============================================================================
    // Transport levels
    void setClickGainDb (float db);
    float getClickGainDb() const noexcept { return clickGainDb; }
    void setClickOutput (int channel);
    int getClickOutput() const noexcept { return clickOutput; }
    void setSongTrackGainDb (float db);
    PlaybackProcessor* getTransport() const;

    //==============================================================================
    // Cables and view decorations
    juce::String addFreeCable (juce::uint32 from, juce::uint32 to, bool sidechain);
    void removeFreeCable (int index);
    juce::String connectNodes (juce::uint32 from, juce::uint32 to, bool sidechain);
    const std::vector<FreeCable>& getFreeCables() const noexcept { return freeCables; }

    void setNodePosition (juce::uint32 key, juce::Point<int> position);
    std::optional<juce::Point<int>> nodePosition (juce::uint32 key) const;
    void setNodeColour (juce::uint32 key, juce::uint32 colour);
    juce::uint32 nodeColour (juce::uint32 key) const;
    void setCableStyle (const CableKey& key, const CableStyle& style);
    const std::map<CableKey, CableStyle>& getCableStyles() const noexcept;
    const std::map<juce::uint32, juce::Point<int>>& getNodePositions() const noexcept;
    const std::map<juce::uint32, juce::uint32>& getNodeColours() const noexcept;
    void clearCableBends();
    void resetLayout();
    // Positions, colours and cable styles of the node view, apart from the strips.
    struct NodeLayout;

    // Bit 30 marks a key of the simplified view; bit 31 on the audio-output
    // node stands for outputs 3-4.
    static constexpr juce::uint32 simpleViewBit = 1u << 30;
    static constexpr juce::uint32 outputs34Bit = 1u << 31;

    //==============================================================================
    // Meters
    float stripLevel (int id);
    float masterLevel();
    static constexpr juce::uint32 meterHoldMs = 30;

    //==============================================================================
    // Graph
    void rebuildGraph();
    void applyStripParams (Strip&);
    // Writes a mix into the strip's fields (clamped); true when its output
    // route changed, which needs a rewire.
    bool writeMix (Strip&, const StripMix&);
    // The single setters: one field of the strip's mix changed through the
    // same path as a part; `change` returns false when there is nothing to do.
    void changeMix (int id, const std::function<bool (StripMix&)>& change);
    void applyAllStripParams();

    juce::AudioProcessorGraph& getGraph() noexcept { return graph; }
    RackGraph& getRackGraph() noexcept { return graph; }
    RackPlayer& getPlayer() noexcept { return player; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return catalogue.getFormatManager(); }
    juce::KnownPluginList& getKnownPlugins() noexcept { return catalogue.getKnownPlugins(); }
    PluginCatalogue& getCatalogue() noexcept { return catalogue; }

    NodeID getAudioInputNode() const noexcept { return audioInputNode; }
    NodeID getAudioOutputNode() const noexcept { return audioOutputNode; }
    NodeID getMidiInputNode() const noexcept { return midiInputNode; }
    NodeID getTransportNode() const noexcept { return transportNode; }
    NodeID getSongTrackNode() const noexcept { return songTrackNode; }
    NodeID getClickNode() const noexcept { return clickNode; }

    // Latency compensation. By default only the branches of one strip line up
    // and no strip waits for another; the full compensation (a setting kept
    // in the program's settings, read at every rewire) lines up the whole
    // rack with its slowest plug-in. Without settings it is off.
    void useSettings (juce::PropertySet* settings) noexcept { programSettings = settings; }
    bool isFullLatencyCompensation() const;
    void setFullLatencyCompensation (bool);
    // Threads that render the rack (a setting kept in the program's
    // settings, read at every rewire): 0, the default, one per core; 1, the
    // audio thread alone.
    int getRenderThreads() const;
    void setRenderThreads (int threads);
    // Tells the rendering that a strip's nodes sleep (suspended) or play.
    void publishSuspension (int stripId, bool suspended);

    // The latency a strip adds by itself, in samples, as last wired.
    int stripLatencySamples (int id) const;
    // A plug-in that adds more than this is worth a word to the musician.
    static constexpr double noticeableLatencyMs = 10.0;
    // Warnings meant for the musician's status line (a slow plug-in loaded).
    std::function<void (const juce::String&)> onWarning;

    // Rewires since construction: lets tests and benchmarks see that a level
    // change did not touch the graph.
    int getRebuildCount() const noexcept { return rebuildCount; }

    // While one lives, operations that would rewire only note that a rewire
    // is owed; when the last one ends, the graph is rewired once if any was.
    // For changes made in one go (reading a session or a setlist): each
    // rewire of a large rack costs far more than the change that asked for it.
    class RewireBatch
    {
    public:
        explicit RewireBatch (RackEngine&);
        ~RewireBatch();

    private:
        juce::WeakReference<RackEngine> rack;
        JUCE_DECLARE_NON_COPYABLE (RewireBatch)
    };

    GainProcessor* gainProcessor (NodeID) const;
    MidiFilterProcessor* midiFilter (NodeID) const;
    juce::AudioProcessor* processorOf (NodeID) const;
    BackingTrackProcessor* backingPlayer (const Strip&) const;

    // Every plug-in slot of a strip: instrument, layer instruments, effects.
    static std::vector<PluginSlot*> slotsOf (const Strip&);

    void notifyChange();
    void notifyStrip (int id);

    // Closes a slot's editor window and removes its nodes from the graph.
    void removeSlotNodes (PluginSlot&);

    // The sample rate and block size plug-ins are created with.
    double currentSampleRate() const;
    int currentBlockSize() const;

private:
    Listeners<Listener> listeners;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    // Only stages whose peaks somebody reads (the faders; the input, click
    // and song-track stages) are metered.
    NodeID addGainNode (bool metered = true);
    NodeID addNode (std::unique_ptr<juce::AudioProcessor>);
    void removeNode (NodeID&);
    void createStripNodes (Strip&);
    void removeStripNodes (Strip&);
    // A new strip with its nodes and sends, in its section; nothing rewired.
    Strip& createStrip (StripKind, const juce::String& name);
    void addSendsForBus (int busId);
    void insertInSection (std::unique_ptr<Strip>);
    int sectionOf (StripKind) const;

    NodeID chainSourceNode (const Strip&) const;
    bool feeds (NodeID from, NodeID to) const;
    bool nodeExists (juce::uint32 id) const;
    void pruneDecorations();

    void collapseLinks (Strip&);
    void bridgeEffect (Strip&, int slotId);
    void appendBeforeFader (Strip&, int slotId);

    void holdRewires();
    void releaseRewires();

    juce::String finishLoad (std::unique_ptr<juce::AudioPluginInstance>, const PendingLoad&,
                             const juce::String& frameworkError, int& placedSlotId);
    void reportLoad (const PendingLoad&, const juce::String& error, const LoadCallback&);
    void resolvePendingLinks();
    // Tells the rendering which strip each node belongs to, and which sleep.
    void tagStripNodes();
    // Plug-ins placed since the last word about slow ones (strip, slot); said
    // once their load is reported and the rack rewired.
    std::vector<std::pair<int, int>> latencyWatch;
    int listLoadDepth = 0;
    void sayLatencyWarning();

    // Cables, positions, colours and cable styles read from a session by node
    // name; they become entries once the session's plug-ins exist. Returns
    // true when there was anything to resolve.
    struct RememberedLayout;
    std::unique_ptr<RememberedLayout> rememberedLayout;
    bool resolveRememberedLayout();
    void openSlotEditor (const Strip&, PluginSlot&);

    std::optional<std::pair<juce::String, juce::String>> keepOut;   // strip and plug-in names, see keepOutOnLoad

    juce::AudioDeviceManager& deviceManager;
    PluginCatalogue catalogue;
    juce::MidiKeyboardState keyboardState;
    MidiHandOver midiHandOver;   // outlives the graph and the player that read it

    RackGraph graph;
    // Live MIDI goes to the hand-over, which the graph reads every block.
    RackPlayer player { &midiHandOver };

    std::vector<std::unique_ptr<Strip>> strips;
    std::unique_ptr<StripActivity> activity;
    std::vector<Group> groups;
    std::vector<FreeCable> freeCables;
    std::unique_ptr<NodeLayout> layout;

    int nextStripId = 1, nextSlotId = 1, nextGroupId = 1;
    int masterId = 0;
    int activeSongMasterId = 0;
    float clickGainDb = 0.0f;
    int clickOutput = 2;
    int rebuildCount = 0;
    // The list the last rewire left in the graph, and the graph's count of
    // edits right after it (none: not known, read the graph's own list).
    std::vector<juce::AudioProcessorGraph::Connection> wiredConnections;
    std::optional<juce::uint64> editsAfterWiring;
    int rewireHolds = 0;
    bool rewirePending = false;
    juce::PropertySet* programSettings = nullptr;
    float masterMeterReading = 0.0f;

    NodeID audioInputNode, audioOutputNode, midiInputNode, transportNode, songTrackNode, clickNode;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RackEngine)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackEngine)
};
} // namespace brenvik
