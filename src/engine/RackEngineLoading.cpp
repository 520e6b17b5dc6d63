// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in loading: asynchronous creation, placement in the strip, reporting.
#include "engine/RackEngine.h"

#include "app/ThreadChecks.h"
#include "app/EventLog.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/GainProcessor.h"
#include "engine/PluginEditorWindow.h"
#include "plugins/PluginReport.h"

namespace brenvik
{
namespace
{
    // Whole-number rates print without a fraction, so 48000.0 gives "48000" while 44100.5 stays
    // "44100.5".
    juce::String rateText (double rate)
    {
        return rate == std::floor (rate) ? juce::String ((juce::int64) rate) : juce::String (rate);
    }

    // Keeps the first copy of each link and the order in which links first appear; the search is
    // quadratic, which suits the short link lists of one strip.
    void removeDuplicateLinks (std::vector<RackEngine::Link>& links)
    {
        std::vector<RackEngine::Link> unique;
        for (auto& l : links)
            if (std::find (unique.begin(), unique.end(), l) == unique.end())
                unique.push_back (l);
        links = std::move (unique);
    }
} // namespace

// The editor opens on arrival only for a fresh insert: a load that carries saved state is a
// restore and stays closed.
void RackEngine::loadPlugin (int stripId, bool asInstrument, const juce::PluginDescription& description,
                             const juce::MemoryBlock& state, LoadCallback callback)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    PendingLoad request;
    request.stripId = stripId;
    request.asInstrument = asInstrument;
    request.description = description;
    request.state = state;
    request.openEditorWhenLoaded = openEditorAfterLoad && state.isEmpty();
    startLoad (std::move (request), std::move (callback));
}

// No saved state travels with a layer instrument, so the editor preference applies
// unconditionally.
void RackEngine::loadLayerInstrument (int stripId, int layerId, const juce::PluginDescription& description,
                                      LoadCallback callback)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    PendingLoad request;
    request.stripId = stripId;
    request.asInstrument = true;
    request.layerId = layerId;
    request.description = description;
    request.openEditorWhenLoaded = openEditorAfterLoad;
    startLoad (std::move (request), std::move (callback));
}

// Takes one of three paths (a built-in plug-in, a blacklisted file, or creation through the format
// manager), and each one ends in finishLoad and/or reportLoad on the message thread. Rate and
// block size are read now, so the instance is made for the format in effect at request time. The
// weak reference drops the completion if the engine has been destroyed meanwhile.
void RackEngine::startLoad (PendingLoad request, LoadCallback callback)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    const double rate = currentSampleRate();
    const int block = currentBlockSize();
    juce::WeakReference<RackEngine> weak (this);

    if (isInternalDescription (request.description))
    {
        // Even built-ins are created in a later message turn, so the caller hears back
        // asynchronously as with external formats.
        juce::MessageManager::callAsync ([weak, request = std::move (request), callback = std::move (callback), rate, block]
        {
            if (weak == nullptr)
                return;
            auto instance = createBuiltinPlugin (request.description, rate, block);
            // createBuiltinPlugin returning null is the only failure here, reported with
            // unknownInternalPluginText.
            const juce::String error = instance == nullptr ? juce::String (unknownInternalPluginText) : juce::String();
            // The placed slot id is not used by this caller; finishLoad requires the out
            // parameter.
            int placed = 0;
            const auto result = weak->finishLoad (std::move (instance), request, error, placed);
            weak->reportLoad (request, result, callback);
        });
        return;
    }

    // The report looks at the bundle on disk: worth it only when written down.
    if (isLogOpen())
        logLine ("Cargando " + juce::String (request.asInstrument ? "instrumento" : "efecto") + " "
                 + pluginReport (request.description)
                 + "\n      frecuencia " + rateText (rate) + " Hz, bloque " + juce::String (block));

    // A file that crashed or hung a scan must not be opened inside the host.
    if (catalogue.isBlacklisted (request.description))
    {
        // The refusal is also delivered from a later message turn, so the callback is never run
        // before loadPlugin returns on this path.
        juce::MessageManager::callAsync ([weak, request = std::move (request), callback = std::move (callback)]
        {
            if (weak != nullptr)
                weak->reportLoad (request, "El archivo de este plugin esta en la lista negra (fallo al examinarlo); no se carga", callback);
        });
        return;
    }

    // Copied first because the lambda in the same call moves request, and the order in which call
    // arguments are evaluated is unspecified.
    auto description = request.description;
    catalogue.getFormatManager().createPluginInstanceAsync (description, rate, block,
        [weak, request = std::move (request), callback = std::move (callback)]
        (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& frameworkError) mutable
        {
            if (weak == nullptr)
                return; // the instance is deleted with the unique_ptr

            int placed = 0;
            const auto result = weak->finishLoad (std::move (instance), request, frameworkError, placed);
            weak->reportLoad (request, result, callback);
        });
}

// Returns the error to report, or request.stateProblem when placement succeeds; the checks run
// before anything is created, so a rejected instance is simply freed with its unique_ptr.
// placedSlotId is the new slot's id, or 0 when the load failed.
juce::String RackEngine::finishLoad (std::unique_ptr<juce::AudioPluginInstance> instance, const PendingLoad& request,
                                     const juce::String& frameworkError, int& placedSlotId)
{
    // Cleared first so every early return reports no slot.
    placedSlotId = 0;

    if (instance == nullptr)
        return frameworkError.isNotEmpty() ? frameworkError : juce::String ("No se pudo crear el plugin");

    auto* s = findStrip (request.stripId);
    if (s == nullptr)
        return "La tira ya no existe";
    if (request.asInstrument && s->kind != StripKind::instrument)
        return "Esta tira no admite instrumentos";
    // Layer id 0 means the strip's own instrument, so only a non-zero id must still exist.
    if (request.asInstrument && request.layerId != 0 && s->findLayer (request.layerId) == nullptr)
        return "La capa ya no existe";

    auto slot = std::make_unique<PluginSlot>();
    // Ids are taken only once the request has passed its checks, so rejected loads consume none.
    slot->id = nextSlotId++;
    slot->description = request.description;
    slot->bypassed = request.bypassed;
    // A strip cannot sidechain itself: such a source becomes 0.
    slot->sidechainFrom = request.sidechainFrom == request.stripId ? 0 : request.sidechainFrom;
    slot->state = request.state;
    slot->gainDb = juce::jlimit (silenceDb, highestLevelDb, request.gainDb);

    // Only effects get a sidechain: the second input bus counts when it is already enabled or
    // accepts being enabled.
    if (! request.asInstrument && instance->getBusCount (true) > 1)
    {
        auto* second = instance->getBus (true, 1);
        slot->sidechainCapable = second != nullptr && (second->isEnabled() || second->enable (true));
    }

    // Saved state is applied while the engine still holds the instance, before the graph owns it.
    if (request.state.getSize() > 0)
        instance->setStateInformation (request.state.getData(), (int) request.state.getSize());

    // The raw pointer stays usable after the move because the graph now owns the instance for the
    // slot's lifetime.
    auto* rawInstance = instance.get();
    auto node = graph.addNode (std::move (instance), {}, juce::AudioProcessorGraph::UpdateKind::async);
    if (node == nullptr)
        return "El grafo rechazo el plugin";
    slot->node = node->nodeID;

    // An effect's bypass is set both on its own bypass parameter and on the graph node; only
    // effects get a post-gain node, set from the clamped gainDb.
    if (! request.asInstrument)
    {
        if (auto* bypass = rawInstance->getBypassParameter())
            bypass->setValueNotifyingHost (slot->bypassed ? 1.0f : 0.0f);
        graph.setNodeBypassed (node->nodeID, slot->bypassed);

        slot->postGainNode = addGainNode (false);
        if (auto* post = gainProcessor (slot->postGainNode))
            post->setGain (gainFromDb (slot->gainDb));
    }

    // keepOut names one strip and plug-in pair, matched by names; it is cleared on the first
    // match, so only one load is affected.
    if (keepOut && keepOut->first == s->name && keepOut->second == request.description.name)
    {
        // It stopped answering last time: it comes in without ever being
        // asked to process, whatever its own bypass would do.
        keepOut.reset();
        slot->bypassed = slot->keptOut = true;
        graph.setNodeBypassed (node->nodeID, true);
        if (auto* bypass = rawInstance->getBypassParameter())
            bypass->setValueNotifyingHost (1.0f);
        if (onWarning)
            onWarning ("\"" + request.description.name + "\" de \"" + s->name
                       + "\" se cargo en bypass: dejo de responder la ultima vez.");
    }
    // Processing stays suspended when the strip itself is suspended or the plug-in was kept out.
    if (s->suspended || slot->keptOut)
        rawInstance->suspendProcessing (true);
    // Prepared in this load's own turn: a session of many plug-ins would
    // otherwise prepare them all in the one rewire at its end, a long stall.
    graph.prepareNode (slot->node);

    // Its latency is known once the rendering has prepared it.
    latencyWatch.push_back ({ s->id, slot->id });

    placedSlotId = slot->id;
    // Taken before the slot is moved into the strip, for the editor opened below.
    PluginSlot* placed = slot.get();

    if (request.asInstrument)
    {
        // The layer was checked above and nothing runs in between, so findLayer is not null here;
        // an existing instrument's nodes are removed before it is replaced.
        auto& target = request.layerId != 0 ? s->findLayer (request.layerId)->instrument : s->instrument;
        if (target != nullptr)
            removeSlotNodes (*target);
        target = std::move (slot);
    }
    else
    {
        // Read before the move empties slot.
        const int newId = slot->id;
        s->effects.push_back (std::move (slot));
        // A non-negative position marks a chain being restored: the id is recorded by position for
        // resolvePendingLinks to wire later. Otherwise the effect is spliced before the fader now.
        if (request.position >= 0)
        {
            s->restoredEffectIds[request.position] = newId;
        }
        else
        {
            appendBeforeFader (*s, newId);
            removeDuplicateLinks (s->links);
        }
    }

    rebuildGraph();
    notifyChange();

    // After the rebuild, so the editor opens on a placed, wired processor.
    if (request.openEditorWhenLoaded)
        openSlotEditor (*s, *placed);

    // A non-empty stateProblem travels as the result even though the plug-in is in place, so
    // reportLoad logs it as an error and the callback receives it.
    return request.stateProblem;
}

// Logs the outcome, then calls the callback with the error (empty on success).
void RackEngine::reportLoad (const PendingLoad& request, const juce::String& error, const LoadCallback& callback)
{
    if (error.isNotEmpty())
        logLine ("ERROR al cargar " + pluginReport (request.description) + "\n      motivo: " + error);
    else
        logLine ("Cargado bien: '" + request.description.name + "'");

    // Inside a list load the latency check waits for the list's end.
    if (callback)
        callback (error);
    // After the load's own report, so the warning is what stays on the line;
    // a list of loads says it once the whole list is reported.
    if (listLoadDepth == 0)
        sayLatencyWarning();
}

// While rewires are held the watch list is kept for the later call that finds them released.
// std::exchange empties the list, so each entry is checked once. Entries whose strip or slot has
// gone are dropped without a word.
void RackEngine::sayLatencyWarning()
{
    // Plug-ins report their latency once prepared, which the rewire does.
    if (rewireHolds > 0 || latencyWatch.empty())
        return;

    // On stage a slow plug-in is heard late; the musician should know which.
    const double rate = currentSampleRate();
    juce::StringArray slow;
    for (const auto& [stripId, slotId] : std::exchange (latencyWatch, {}))
        if (auto* s = findStrip (stripId))
            for (auto* slot : slotsOf (*s))
                if (slot->id == slotId)
                    if (auto* p = processorOf (slot->node))
                    {
                        // Latency in milliseconds at the current rate: 2048 samples at 48000 Hz
                        // gives about 42.7 ms.
                        const double ms = p->getLatencySamples() * 1000.0 / rate;
                        if (ms > noticeableLatencyMs)
                            slow.add (slot->description.name + " agrega " + juce::String (ms, 1)
                                      + " ms de latencia a la tira " + s->name);
                    }
    if (slow.isEmpty())
        return;

    // All slow plug-ins go in one warning, separated by "; ".
    const auto text = "Aviso: " + slow.joinIntoString ("; ");
    if (onWarning)
        onWarning (text);
    else
        logLine (text);
}

// Holds nest: each call adds one, and automatic graph rebuilds stay off until the last release.
void RackEngine::holdRewires()
{
    ++rewireHolds;
    graph.setRebuildsOnChange (false);
}

void RackEngine::releaseRewires()
{
    // Clamped so an unmatched release cannot drive the count negative; only the outermost release
    // re-enables rebuilds and performs a rebuild deferred meanwhile.
    rewireHolds = juce::jmax (0, rewireHolds - 1);
    if (rewireHolds > 0)
        return;
    graph.setRebuildsOnChange (true);
    if (rewirePending)
        rebuildGraph();
}

// Holds rewires for the lifetime of the batch; rack is checked on destruction because the engine
// may be gone first.
RackEngine::RewireBatch::RewireBatch (RackEngine& r) : rack (&r)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    r.holdRewires();
}

RackEngine::RewireBatch::~RewireBatch()
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    // A batch that outlives its engine (a restore cut short by closing) has
    // nothing left to rewire.
    if (auto* r = rack.get())
    {
        r->releaseRewires();
        // Warns here only when no list load is still running; otherwise the list's end does it.
        if (r->listLoadDepth == 0)
            r->sayLatencyWarning();
    }
}

// Loads the requests one at a time: each load starts from the callback of the previous one,
// carrying the shared list, index and error array along. The call at index 0 holds rewires and
// raises listLoadDepth; the call past the last index undoes both, resolves links and reports. An
// empty list goes straight to that end. If the engine is destroyed mid-list, the chain stops and
// the final callback is not made.
void RackEngine::loadNextPending (std::shared_ptr<std::vector<PendingLoad>> requests, size_t index,
                                  std::shared_ptr<juce::StringArray> errors, LoadCallback callback,
                                  LoadProgress progress)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    if (index == 0)
    {
        holdRewires();
        ++listLoadDepth;
    }

    if (index < requests->size())
    {
        juce::WeakReference<RackEngine> weak (this);
        const auto name = (*requests)[index].description.name;
        // Progress is one-based: three requests report 1/3, 2/3, 3/3.
        if (progress)
            progress ((int) index + 1, (int) requests->size(), name);
        // A copy of the request is passed, since the shared list is still read by later steps.
        startLoad ((*requests)[index], [weak, requests, index, errors, callback, progress, name] (const juce::String& error)
        {
            if (error.isNotEmpty())
                errors->add (name + ": " + error);
            if (weak != nullptr)
                weak->loadNextPending (requests, index + 1, errors, callback, progress);
        });
        return;
    }

    resolvePendingLinks();

    // One rewire for the whole list, or none yet when an outer batch (the
    // session being read) still holds.
    const bool layoutResolved = resolveRememberedLayout();
    // Marks a rebuild so the release below performs it, unless an outer hold still defers it.
    if (layoutResolved)
        rewirePending = true;
    releaseRewires();
    if (layoutResolved)
        notifyChange();

    // Decremented before the callback so a load started from inside the callback is not counted as
    // part of this list.
    --listLoadDepth;
    // Meant for the session being read: a later load is the musician's own.
    if (listLoadDepth == 0)
        keepOut.reset();
    // The callback gets every failure as "name: reason", joined by "; "; the text is empty when
    // all loads succeeded.
    if (callback)
        callback (errors->joinIntoString ("; "));
    if (listLoadDepth == 0)
        sayLatencyWarning();
}

// For each strip with pending links, chain positions are translated to the slot ids recorded by
// finishLoad. Links from the chain source fan out from every saved input. Example: effect 7 fed
// the fader and a two-entry chain with links source to 0, 0 to 1, and 1 to fader loads as slots 12
// and 13, giving 7 to 12, 12 to 13, and 13 to the fader. Links touching a position whose plug-in
// failed are dropped.
void RackEngine::resolvePendingLinks()
{
    bool any = false;
    for (auto& sp : strips)
    {
        auto& s = *sp;
        // Strips with nothing pending still lose their per-load bookkeeping, so stale positions do
        // not leak into a later chain.
        if (s.pendingLinks.empty())
        {
            s.pendingInputs.clear();
            s.restoredEffectIds.clear();
            continue;
        }

        any = true;
        std::vector<int> inputs = s.pendingInputs;
        if (inputs.empty())
            inputs.push_back (chainSource);

        auto translate = [&s] (int position) -> std::optional<int>
        {
            if (auto found = s.restoredEffectIds.find (position); found != s.restoredEffectIds.end())
                return found->second;
            return std::nullopt;
        };

        for (auto [from, to] : s.pendingLinks)
        {
            std::optional<int> target = to;
            // Source and fader keep their special values; any other target is a chain position
            // that must have loaded.
            if (to != chainSource && to != chainFader)
                target = translate (to);
            if (! target.has_value())
                continue;

            if (from == chainSource)
            {
                for (int in : inputs)
                    s.links.push_back ({ in, *target });
            }
            else if (from == chainFader)
            {
                s.links.push_back ({ chainFader, *target });
            }
            else if (auto source = translate (from))
            {
                s.links.push_back ({ *source, *target });
            }
        }

        s.pendingLinks.clear();
        s.pendingInputs.clear();
        s.restoredEffectIds.clear();
        removeDuplicateLinks (s.links);
        collapseLinks (s);
    }

    if (any)
        rewirePending = true;
}

// Replacing clears the strip's effects and links and rewires at once; the chain's plug-ins are
// then loaded in order as one list. The links of the chain are queued by position and resolved
// once the whole list has loaded.
void RackEngine::loadChainIntoStrip (int stripId, const juce::XmlElement& chain, bool replace, LoadCallback callback)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (stripId);
    if (s == nullptr)
    {
        if (callback)
            callback ("La tira ya no existe");
        return;
    }

    if (replace)
    {
        for (auto& e : s->effects)
            removeSlotNodes (*e);
        s->effects.clear();
        s->links.clear();
        rebuildGraph();
        notifyChange();
    }

    auto content = readChainContent (chain);
    if (content.name.isNotEmpty())
        s->chainName = content.name;

    s->pendingLinks.clear();
    s->pendingInputs.clear();
    s->restoredEffectIds.clear();

    // When neither the chain nor the strip has links, nothing is queued: the effects are only
    // appended and the strip's links stay empty.
    if (! content.links.empty() || ! s->links.empty())
    {
        auto links = content.links;
        // A chain without links is wired in series: with three entries, source to 0, 0 to 1, 1 to
        // 2, 2 to fader; with none, source to fader.
        if (links.empty())
        {
            const int n = (int) content.entries.size();
            if (n == 0)
                links.emplace_back (chainSource, chainFader);
            else
            {
                links.emplace_back (chainSource, 0);
                for (int i = 0; i + 1 < n; ++i)
                    links.emplace_back (i, i + 1);
                links.emplace_back (n - 1, chainFader);
            }
        }

        // A strip without links is first turned into the links of its series order, so the sources
        // feeding its fader can be found.
        if (s->links.empty())
            s->links = seriesAsLinks (*s);

        // Whatever fed the fader now feeds the appended chain.
        std::vector<Link> kept;
        // Links into the fader are removed and their sources saved as pendingInputs; a link from
        // -1 to -1 is dropped as well.
        for (auto& l : s->links)
        {
            if (l.to == chainFader)
                s->pendingInputs.push_back (l.from);
            else if (! (l.from == -1 && l.to == -1))
                kept.push_back (l);
        }
        s->links = std::move (kept);
        if (s->pendingInputs.empty())
            s->pendingInputs.push_back (chainSource);
        s->pendingLinks = std::move (links);
    }

    auto requests = std::make_shared<std::vector<PendingLoad>>();
    for (size_t i = 0; i < content.entries.size(); ++i)
    {
        const auto& entry = content.entries[i];
        PendingLoad request;
        request.stripId = stripId;
        request.description = entry.plugin.description;
        request.state = entry.plugin.state;
        request.bypassed = entry.bypassed;
        // The index in the chain, which the chain's links refer to.
        request.position = (int) i;
        request.gainDb = entry.gainDb;
        // The load goes ahead; the problem comes back as this entry's error text.
        if (entry.plugin.stateDamaged)
            request.stateProblem = "su estado guardado estaba danado; se cargo sin el";
        requests->push_back (std::move (request));
    }

    // A fresh error array; no progress callback is given.
    loadNextPending (requests, 0, std::make_shared<juce::StringArray>(), std::move (callback));
}

// One window per slot: it is made on first use and afterwards only shown and raised.
void RackEngine::openSlotEditor (const Strip& s, PluginSlot& slot)
{
    auto* processor = processorOf (slot.node);
    if (processor == nullptr)
        return;

    if (slot.editor == nullptr)
        slot.editor = std::make_unique<PluginEditorWindow> (s.name + " - " + processor->getName(), *processor);

    slot.editor->setVisible (true);
    slot.editor->toFront (true);
}

// Position -1 is the instrument; any other out-of-range position is ignored.
void RackEngine::openEditor (int id, int position)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return;

    if (position == -1)
    {
        if (s->instrument != nullptr)
            openSlotEditor (*s, *s->instrument);
    }
    else if (position >= 0 && position < (int) s->effects.size())
    {
        openSlotEditor (*s, *s->effects[(size_t) position]);
    }
}

void RackEngine::openLayerEditor (int id, int layerId)
{
    BRENVIK_ASSERT_MESSAGE_THREAD
    auto* s = findStrip (id);
    if (s == nullptr)
        return;

    // Layer 0 is the strip's own instrument.
    if (layerId == 0)
        openEditor (id, -1);
    else if (auto* layer = s->findLayer (layerId); layer != nullptr && layer->instrument != nullptr)
        openSlotEditor (*s, *layer->instrument);
}

int RackEngine::removeMissingPlugins()
{
    // The count comes straight from the catalogue.
    return catalogue.removeMissingPlugins();
}
} // namespace brenvik
