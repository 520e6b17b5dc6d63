// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BigRack.h"

#include <map>
#include <optional>

#include "TestPluginPaths.h"
#include "show/Show.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

namespace brenvik::test
{
// An empty string from the completion means the load succeeded. When waitForCompletion yields no
// value, the placeholder text "(sin resultado)" is returned instead, so a caller never mistakes a
// missing result for success.
juce::String loadAndWait (RackEngine& rack, int stripId, bool asInstrument, const juce::PluginDescription& d)
{
    const auto result = waitForCompletion ([&] (const Completion& done)
    {
        rack.loadPlugin (stripId, asInstrument, d, {}, done);
    });
    return result.value_or ("(sin resultado)");
}

BigRack::Kit BigRack::ownKit()
{
    namespace paths = brenvik::testplugins::paths;
    // A single instrument and a single effect triple, so every strip gets the same synth and three
    // echoes. Each plug-in's "Load" parameter is set from `load`.
    return { { paths::synth }, { { paths::echo, paths::echo, paths::echo } }, "Load" };
}

BigRack::Kit BigRack::frameworkKit()
{
    namespace paths = brenvik::testplugins::paths;
    // Either path being empty gives an empty Kit. The constructor then loads nothing and leaves
    // `complete` false.
    if (juce::String (paths::dpfSynth).isEmpty() || juce::String (paths::juceSynth).isEmpty())
        return {};
    return { { paths::dpfSynth, paths::juceSynth }, { { paths::dpfGain, paths::juceEcho, paths::dpfGain } }, {} };
}

BigRack::BigRack (RackEngine& r, int strips, float load) : BigRack (r, strips, load, ownKit()) {}

BigRack::BigRack (RackEngine& r, int strips, float load, const Kit& kit) : rack (r)
{
    // With an empty kit no strips are added: `ids` and `plugins` stay empty and `complete` stays
    // false.
    if (kit.instruments.empty() || kit.effects.empty())
        return;
    std::map<juce::String, juce::PluginDescription> described;
    // Caches descriptions by path, so RackFixture::describe runs once per distinct bundle. With
    // ownKit and 8 strips that is 2 calls instead of 32.
    const auto describe = [&described] (const juce::String& path) -> const juce::PluginDescription&
    {
        auto& d = described[path];
        if (d.fileOrIdentifier.isEmpty())
            d = RackFixture::describe (path);
        return d;
    };
    const auto buses = rack.busStrips();

    // One list of loads, as a session restore makes: the rack rewires once
    // at its end instead of after each of its plug-ins.
    auto requests = std::make_shared<std::vector<RackEngine::PendingLoad>>();
    for (int i = 0; i < strips; ++i)
    {
        const int id = rack.addStrip (StripKind::instrument, "S" + juce::String (i + 1));
        ids.push_back (id);
        // Strip i takes entry i modulo the list size. With frameworkKit's two instruments, strips
        // 0, 1 and 2 get dpfSynth, juceSynth and dpfSynth.
        const auto& effects = kit.effects[(size_t) i % kit.effects.size()];
        // p runs from 0 to effectsPerStrip inclusive. p 0 is the instrument and p 1 to 3 are
        // effects[p - 1], giving four requests per strip.
        for (int p = 0; p <= effectsPerStrip; ++p)
        {
            RackEngine::PendingLoad request;
            request.stripId = id;
            request.asInstrument = p == 0;
            request.description = describe (p == 0 ? kit.instruments[(size_t) i % kit.instruments.size()]
                                                   : effects[(size_t) p - 1]);
            requests->push_back (request);
        }
        // Each new strip sends to every bus strip at -18 dB.
        for (auto* bus : buses)
            rack.setSendDb (id, bus->id, -18.0f);
    }

    const auto result = waitForCompletion ([&] (const Completion& done)
    {
        // Starts the chain of loads at index 0 with a fresh error list. The wait allows up to
        // 600000 ms for the whole batch.
        rack.loadNextPending (requests, 0, std::make_shared<juce::StringArray>(),
                              done);
    }, 600000);
    // Complete only if the completion arrived and reported no error text.
    complete = result.has_value() && result->isEmpty();

    // Collects each slot's processor that is a plug-in instance, in strip order. The work
    // parameter is set only when the kit names one.
    for (int id : ids)
        for (auto* slot : RackEngine::slotsOf (*rack.findStrip (id)))
            if (auto* p = dynamic_cast<juce::AudioPluginInstance*> (rack.processorOf (slot->node)))
            {
                if (kit.loadParameter.isNotEmpty())
                    RackFixture::setParameter (*p, kit.loadParameter, load);
                plugins.push_back (p);
            }
    // Also requires one instance per request. For example, 10 strips must yield 10 * 4 = 40
    // plug-ins.
    complete = complete && (int) plugins.size() == strips * (1 + effectsPerStrip);
}

// After the new part is added, the strips are changed and part 0 of Set Up 0 is selected again.
// The selection happens only after every strip has been set.
void BigRack::addContrastingParts (Show& show)
{
    const auto buses = rack.busStrips();
    show.addPart();
    int n = 0;
    for (int id : ids)
    {
        // Strips alternate by position in `ids`: the first, third and so on are even and the rest
        // are odd.
        const bool odd = (n++ % 2) == 1;
        // Odd strips get -6 dB, muted, pan 0.3, sends at -12 dB, zone arguments 36, 96 and 12, and
        // are made inactive. Even strips get -3 dB, unmuted, pan -0.3, sends at -60 dB, zone
        // arguments 0, 127 and 0, and stay active.
        rack.setStripGain (id, odd ? -6.0f : -3.0f);
        rack.setStripMuted (id, odd);
        rack.setStripPan (id, odd ? 0.3f : -0.3f);
        for (auto* bus : buses)
            rack.setSendDb (id, bus->id, odd ? -12.0f : -60.0f);
        rack.setZone (id, 0, 0, odd ? 36 : 0, odd ? 96 : 127, odd ? 12 : 0);
        rack.setStripActive (id, ! odd);
    }
    show.selectPart (0, 0);
}
} // namespace brenvik::test
