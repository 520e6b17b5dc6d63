// SPDX-License-Identifier: GPL-3.0-or-later
// A rewire applies only the difference between the graph's connections and
// the wanted ones. After any series of edits the graph must carry exactly
// what wiring the same rack from an empty graph gives: no connection left
// over from an earlier topology, none missing.
#include <gtest/gtest.h>

#include <random>

#include "TestPluginPaths.h"
#include "support/RackFixture.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using Connection = juce::AudioProcessorGraph::Connection;

namespace
{
// Formats each connection as "sourceUid:channel -> destinationUid:channel", for example "3:0 ->
// 7:1". The list order is kept, so comparing two lists also compares their order.
std::vector<std::string> described (const std::vector<Connection>& connections)
{
    std::vector<std::string> text;
    for (auto& c : connections)
        text.push_back (std::to_string (c.source.nodeID.uid) + ":" + std::to_string (c.source.channelIndex) + " -> "
                        + std::to_string (c.destination.nodeID.uid) + ":" + std::to_string (c.destination.channelIndex));
    return text;
}

struct RewireDifference : ::testing::Test, test::RackFixture
{
    RewireDifference() : RackFixture ({ 4, 4, 48000.0, 64 }) {}

    juce::AudioProcessorGraph& graph() { return rack.getGraph(); }

    // With withMaster false the master strip is left out, giving the strips an edit may remove.
    std::vector<int> stripIds (bool withMaster) const
    {
        std::vector<int> ids;
        for (auto& s : rack.getStrips())
            if (withMaster || s->id != rack.getMasterId())
                ids.push_back (s->id);
        return ids;
    }

    template <typename T>
    static T pick (std::mt19937& random, const std::vector<T>& from)
    {
        // Uniform index from 0 to size - 1. Each caller passes a list that is non-empty by then:
        // strips always holds the master, and others is used only after its size check.
        return from[std::uniform_int_distribution<size_t> (0, from.size() - 1) (random)];
    }

    // One edit of the kind a musician makes; returns what it was.
    std::string edit (std::mt19937& random)
    {
        // Both lists and the reference s are taken before the edit, so cases that add or remove
        // strips still see the rack as it was.
        const auto strips = stripIds (true);
        const auto others = stripIds (false);
        const int id = pick (random, strips);
        auto& s = strip (id);

        // Fifteen edit kinds, each equally likely.
        switch (std::uniform_int_distribution<int> (0, 14) (random))
        {
            case 0:
                rack.addStrip (StripKind::audio, "Voz");
                return "add an audio strip";
            case 1:
            {
                const int added = rack.addStrip (StripKind::instrument, "Piano");
                EXPECT_EQ (load (added, true, synth), "");
                return "add an instrument strip with a synth";
            }
            case 2:
                rack.addStrip (StripKind::returnBus, "Bus");
                return "add a bus";
            case 3:
                // At least two non-master strips are required, so a removal always leaves one.
                if (others.size() < 2)
                    return "nothing to remove";
                rack.removeStrip (pick (random, others));
                return "remove a strip";
            case 4:
            {
                // Routes 0 to 3 cover the four OutputRoute values the other tests use.
                const auto route = (OutputRoute) std::uniform_int_distribution<int> (0, 3) (random);
                rack.setStripOutput (id, route);
                return "route strip " + std::to_string (id) + " to " + std::to_string ((int) route);
            }
            case 5:
                // A random input channel from 0 to 3, mono or stereo.
                rack.setInput (id, std::uniform_int_distribution<int> (0, 3) (random), random() % 2 == 0);
                return "change the input of strip " + std::to_string (id);
            case 6:
            {
                const auto buses = rack.busStrips();
                if (buses.empty())
                    return "no bus to send to";
                // Half the time the send opens at -6 dB, otherwise it is set to silenceDb.
                rack.setSendDb (id, buses[random() % buses.size()]->id, random() % 2 == 0 ? -6.0f : silenceDb);
                return "send from strip " + std::to_string (id);
            }
            case 7:
                EXPECT_EQ (load (id, false, echo), "");
                return "add an echo to strip " + std::to_string (id);
            case 8:
                if (s.effects.empty())
                    return "no effect to remove";
                rack.removeEffect (id, (int) (random() % s.effects.size()));
                return "remove an effect of strip " + std::to_string (id);
            case 9:
            {
                if (s.effects.size() < 2)
                    return "no two effects to run side by side";
                // Both of the strip's first two effects take the chain source and feed the fader,
                // replacing the series between them with two parallel branches.
                const int a = s.effects[0]->id, b = s.effects[1]->id;
                rack.setLinks (id, { { RackEngine::chainSource, a }, { RackEngine::chainSource, b },
                                     { a, RackEngine::chainFader }, { b, RackEngine::chainFader } });
                return "run two effects of strip " + std::to_string (id) + " side by side";
            }
            case 10:
            {
                // After the load, the new side-chained effect is the last one, hence index
                // effects.size() - 1. The source is picked from all strips and can be the strip
                // itself, which the rack refuses, as RoutingTest shows.
                EXPECT_EQ (load (id, false, sidechain), "");
                rack.setSidechainSource (id, (int) s.effects.size() - 1, pick (random, strips));
                return "add a side-chained effect to strip " + std::to_string (id);
            }
            case 11:
            {
                // Either end can be any node, both can be the same, and the cable may close a
                // loop. A refusal message is ignored; the check below only needs the graph that
                // results.
                const auto& nodes = graph().getNodes();
                const auto from = nodes[(int) (random() % (size_t) nodes.size())]->nodeID.uid;
                const auto to = nodes[(int) (random() % (size_t) nodes.size())]->nodeID.uid;
                rack.addFreeCable (from, to, random() % 4 == 0);
                return "cable " + std::to_string (from) + " to " + std::to_string (to);
            }
            case 12:
                rack.setMidiIn (id, ! s.midiIn);
                return "toggle the MIDI input of strip " + std::to_string (id);
            case 13:
                rack.setStripActive (id, ! s.active);
                return "switch strip " + std::to_string (id) + " on or off";
            case 14:
            {
                // Only instrument strips get layers. When one exists, half the time the first is
                // removed; otherwise a new layer gets a synth.
                if (s.kind != StripKind::instrument)
                    return "no layers on this strip";
                if (! s.layers.empty() && random() % 2 == 0)
                {
                    rack.removeLayer (id, s.layers.front()->id);
                    return "remove a layer of strip " + std::to_string (id);
                }
                const int layer = rack.addLayer (id);
                EXPECT_EQ (loadLayer (id, layer, synth), "");
                return "add a layer to strip " + std::to_string (id);
            }
        }
        // Not reached: all fifteen values of the distribution return above.
        return {};
    }

    // Descriptions are built once per fixture and reused by every edit that loads a plug-in.
    const juce::PluginDescription synth = describe (paths::synth);
    const juce::PluginDescription echo = describe (paths::echo);
    const juce::PluginDescription sidechain = describe (paths::sidechain);
};
} // namespace

TEST_F (RewireDifference, RandomEditsLeaveTheConnectionsOfAFreshWiring)
{
    int removedAcrossEdits = 0, addedAcrossEdits = 0;
    // Fixed seeds make each 40-step sequence the same on every run, and the traces name the seed,
    // step and edit of a failure.
    for (const unsigned seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 random (seed);
        auto before = graph().getConnections();

        for (int step = 0; step < 40; ++step)
        {
            const auto what = edit (random);
            SCOPED_TRACE ("step " + std::to_string (step) + ": " + what);

            const auto afterEdit = graph().getConnections();
            for (auto& c : afterEdit)
                EXPECT_TRUE (graph().isConnectionLegal (c)) << described ({ c })[0];

            // The same rack wired into a graph with no connections at all.
            for (auto& c : afterEdit)
                graph().removeConnection (c, juce::AudioProcessorGraph::UpdateKind::async);
            // Every connection is removed first, so this rebuild wires from an empty graph. Its
            // result is the reference the incremental result must equal, order included.
            rack.rebuildGraph();
            const auto fresh = graph().getConnections();
            EXPECT_EQ (described (afterEdit), described (fresh));

            std::vector<Connection> gone, came;
            // gone holds connections in before but not in fresh, and came the reverse. With before
            // A, B and fresh B, C, gone is A and came is C.
            std::set_difference (before.begin(), before.end(), fresh.begin(), fresh.end(), std::back_inserter (gone));
            std::set_difference (fresh.begin(), fresh.end(), before.begin(), before.end(), std::back_inserter (came));
            removedAcrossEdits += (int) gone.size();
            addedAcrossEdits += (int) came.size();
            // The next step measures its change against this step's result.
            before = fresh;
        }
    }
    // The edits really took connections away and made new ones.
    EXPECT_GT (removedAcrossEdits, 0);
    // Both totals must be positive, or the equality above could hold with a topology that never
    // changed.
    EXPECT_GT (addedAcrossEdits, 0);
}
