// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the project's test plug-ins through the real VST3 path into strips.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "app/EventLog.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/RackEngine.h"
#include "support/RackFixture.h"
#include "chains/ChainTestHelpers.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using Link = RackEngine::Link;

namespace
{
using test::RackFixture;

// Shorthand for the fixture's description builder, so the tests below can name a plug-in by its
// path alone.
juce::PluginDescription describe (const char* path) { return RackFixture::describe (path); }

// Copies the echo's description and then changes its name and file to a path that does not exist,
// so creating it fails. Test 441 shows that the resulting error begins with this name.
juce::PluginDescription missingPlugin()
{
    auto d = describe (paths::echo);
    d.name = "Desaparecido";
    d.fileOrIdentifier = "/nowhere/Desaparecido.vst3";
    return d;
}

// Combines gtest's fixture with RackFixture, so the tests can use rack, strip, load and noteOn
// directly.
struct Loading : ::testing::Test, RackFixture
{
    // Blocks until the rack calls its completion and returns the error text, which is empty on
    // success. If no completion comes, it records a failure and returns "(no result)", so the
    // caller's string checks fail as well.
    juce::String loadChain (int strip, const juce::XmlElement& chain, bool replace)
    {
        const auto result = test::waitForCompletion ([&] (const test::Completion& done)
        {
            rack.loadChainIntoStrip (strip, chain, replace, done);
        });
        EXPECT_TRUE (result.has_value());
        return result.value_or ("(no result)");
    }

    // A default NodeID counts as absent before the graph is asked about it at all.
    bool inGraph (RackEngine::NodeID id) { return id != RackEngine::NodeID() && rack.getGraph().getNodeForId (id) != nullptr; }

    // Replaces slot ids with positions in the strip's effects, so the expected links do not depend
    // on how ids are handed out. Negative ends pass through unchanged. Sorting by (from, to) makes
    // the comparison ignore the order in which the strip stores its links.
    std::vector<Link> linksByIndex (int id)
    {
        auto& s = strip (id);
        auto index = [&] (int slotId) { return slotId < 0 ? slotId : s.effectIndex (slotId); };
        std::vector<Link> result;
        for (auto& l : s.links)
            result.push_back ({ index (l.from), index (l.to) });
        std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return std::tie (a.from, a.to) < std::tie (b.from, b.to); });
        return result;
    }


};
} // namespace

TEST_F (Loading, InstrumentLayerAndEffectsTakeTheirPlacesAndSound)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    auto synth = describe (paths::synth);
    // The true argument targets the instrument slot; false, further down, appends an effect.
    ASSERT_TRUE (load (piano, true, synth).isEmpty());
    ASSERT_NE (strip (piano).instrument, nullptr);
    const auto firstNode = strip (piano).instrument->node;
    EXPECT_TRUE (inGraph (firstNode));

    // Replacing the instrument removes the old node.
    ASSERT_TRUE (load (piano, true, synth).isEmpty());
    EXPECT_FALSE (inGraph (firstNode));

    const int layer = rack.addLayer (piano);
    EXPECT_TRUE (loadLayer (piano, layer, describe (paths::monoSynth)).isEmpty());
    EXPECT_TRUE (inGraph (strip (piano).layers[0]->instrument->node));

    ASSERT_TRUE (load (piano, false, describe (paths::echo)).isEmpty());
    ASSERT_TRUE (load (piano, false, describe (paths::sidechain)).isEmpty());
    auto& s = strip (piano);
    ASSERT_EQ (s.effects.size(), 2u);
    EXPECT_TRUE (s.links.empty());
    EXPECT_FALSE (s.effects[0]->sidechainCapable);
    EXPECT_TRUE (s.effects[1]->sidechainCapable);
    // The effect's post-gain node also lands in the graph, next to its main node.
    EXPECT_TRUE (inGraph (s.effects[0]->postGainNode));

    // A note reaches the instrument through the zone filter and sounds at the master.
    noteOn (69);
    // 4800 samples at the probe's 48 kHz is 100 ms, long enough for the note to reach the master
    // above 0.05.
    auto out = devices.device().render (4800);
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);

    // The probe reads counters kept inside the test synth. Exactly one note-on shows that the note
    // was not doubled on its way through the layer and the zone filter.
    auto probe = testplugins::readProbe (*dynamic_cast<juce::AudioPluginInstance*> (rack.processorOf (s.instrument->node)));
    ASSERT_TRUE (probe.has_value());
    EXPECT_EQ (probe->noteOns, 1);
    EXPECT_DOUBLE_EQ (probe->sampleRate, 48000.0);
}

TEST_F (Loading, FailuresReportTheirTextsAndLeaveNothingBehind)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    // Taken after the audio strip exists but before both instrument strips. Both of those are
    // removed later, so matching this count at the end shows that refused and abandoned loads left
    // no nodes.
    const auto nodesBefore = rack.getGraph().getNumNodes();
    const int piano = rack.addStrip (StripKind::instrument, "Piano");

    EXPECT_EQ (load (voice, true, describe (paths::synth)), "Esta tira no admite instrumentos");

    auto unknownInternal = levelPluginDescription();
    unknownInternal.fileOrIdentifier = "builtin:nada";
    EXPECT_EQ (load (voice, false, unknownInternal), "Plugin interno desconocido");
    // For a file that is missing, only a non-empty error is required, not any particular text.
    EXPECT_TRUE (load (voice, false, missingPlugin()).isNotEmpty());

    // The strip goes away while its plug-in is being created.
    const auto result = test::waitForCompletion ([&] (const test::Completion& done)
    {
        rack.loadPlugin (piano, true, describe (paths::synth), {}, done);
        rack.removeStrip (piano);
    });
    // The completion still arrives with an error, so a load cut short by a removal never leaves
    // its caller waiting.
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, "La tira ya no existe");

    // The layer goes away while its instrument is being created.
    const int keys = rack.addStrip (StripKind::instrument, "Teclas");
    const int layer = rack.addLayer (keys);
    const auto layerResult = test::waitForCompletion ([&] (const test::Completion& done)
    {
        rack.loadLayerInstrument (keys, layer, describe (paths::synth), done);
        rack.removeLayer (keys, layer);
    });
    ASSERT_TRUE (layerResult.has_value());
    EXPECT_EQ (*layerResult, "La capa ya no existe");
    rack.removeStrip (keys);

    EXPECT_EQ (rack.getGraph().getNumNodes(), nodesBefore);
    EXPECT_TRUE (strip (voice).effects.empty());
}

TEST_F (Loading, BuiltInLevelAndBlacklistedFiles)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    // A builtin identifier is resolved without any file and yields the processor named "Nivel".
    EXPECT_TRUE (load (voice, false, levelPluginDescription()).isEmpty());
    ASSERT_EQ (strip (voice).effects.size(), 1u);
    EXPECT_EQ (rack.processorOf (strip (voice).effects[0]->node)->getName(), "Nivel");

    rack.getKnownPlugins().addToBlacklist (paths::echo);
    // The refused load leaves the earlier effect as the only one.
    EXPECT_TRUE (load (voice, false, describe (paths::echo)).contains ("lista negra"));
    EXPECT_EQ (strip (voice).effects.size(), 1u);
}

TEST_F (Loading, AnEffectLoadedIntoAnExplicitChainGoesBeforeTheFader)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    load (voice, false, describe (paths::echo));
    load (voice, false, levelPluginDescription());
    auto& s = strip (voice);
    const int a = s.effects[0]->id, b = s.effects[1]->id;
    // Two parallel branches: each effect is fed from -1 and feeds -2.
    rack.setLinks (voice, { { -1, a }, { -1, b }, { a, -2 }, { b, -2 } });

    load (voice, false, describe (paths::sidechain));
    // The new effect is placed where the branches met. Both branches now feed it, and it alone
    // feeds -2.
    EXPECT_EQ (linksByIndex (voice), (std::vector<Link> { { -1, 0 }, { -1, 1 }, { 0, 2 }, { 1, 2 }, { 2, -2 } }));
}

TEST_F (Loading, ChainsAppendReplaceAndSurviveAFailingEffect)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const auto echo = describe (paths::echo);
    const auto level = levelPluginDescription();

    // A series chain appended to a series strip simply grows it.
    auto series = test::makeChain ({ echo, level }, {});
    series->setAttribute ("name", "Eco y nivel");
    EXPECT_TRUE (loadChain (voice, *series, false).isEmpty());
    EXPECT_EQ (strip (voice).effects.size(), 2u);
    EXPECT_TRUE (strip (voice).links.empty());
    EXPECT_EQ (strip (voice).chainName, "Eco y nivel");

    // Two parallel branches A and B feeding the fader, then a two-effect chain appended.
    rack.setLinks (voice, { { -1, strip (voice).effects[0]->id }, { -1, strip (voice).effects[1]->id },
                            { strip (voice).effects[0]->id, -2 }, { strip (voice).effects[1]->id, -2 } });
    EXPECT_TRUE (loadChain (voice, *test::makeChain ({ echo, level }, {}), false).isEmpty());
    // The appended chain follows the merge point in order: both branches feed index 2, which feeds
    // 3, which feeds the fader.
    EXPECT_EQ (linksByIndex (voice), (std::vector<Link> { { -1, 0 }, { -1, 1 }, { 0, 2 }, { 1, 2 }, { 2, 3 }, { 3, -2 } }));

    // Replacing with a chain whose middle effect fails: the rest loads, links through it are dropped.
    auto failing = test::makeChain ({ echo, missingPlugin(), level }, { { -1, 0 }, { 0, 1 }, { 1, 2 }, { 2, -2 } });
    const auto error = loadChain (voice, *failing, true);
    EXPECT_TRUE (error.startsWith ("Desaparecido: ")) << error;
    ASSERT_EQ (strip (voice).effects.size(), 2u);
    // The replace removes the earlier effects. Only the two surviving ones remain, and the chain's
    // own links are kept, renumbered.
    EXPECT_EQ (linksByIndex (voice), (std::vector<Link> { { -1, 0 }, { 1, -2 } }));
}

TEST (ChainContentReading, SkippedEffectsKeepLinksOnTheirEntries)
{
    // The middle EFFECT has no PLUGIN child and is skipped. The last EFFECT's STATE uses the
    // negative byte count that decodeState refuses below.
    auto chain = juce::parseXML (R"(<FXCHAIN version="2">
        <EFFECT bypassed="1"><PLUGIN name="A" format="VST3" category="" manufacturer="" version="" file="/a.vst3" uniqueId="1" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2" numOutputs="2" isShell="0" hasARAExtension="0" uid="1"/></EFFECT>
        <EFFECT><NOTPLUGIN/></EFFECT>
        <EFFECT gainDb="-6" x="10" y="20" colour="ff00ff00"><PLUGIN name="C" format="VST3" category="" manufacturer="" version="" file="/c.vst3" uniqueId="3" isInstrument="0" fileTime="0" infoUpdateTime="0" numInputs="2" numOutputs="2" isShell="0" hasARAExtension="0" uid="3"/><STATE>-1.abc</STATE></EFFECT>
        <LINK from="-1" to="0"/><LINK from="0" to="1"/><LINK from="1" to="2"/><LINK from="0" to="2"/><LINK from="2" to="-2"/>
    </FXCHAIN>)");
    ASSERT_NE (chain, nullptr);
    auto content = readChainContent (*chain);
    // Two entries: the skipped one leaves no gap, so C becomes index 1.
    ASSERT_EQ (content.entries.size(), 2u);
    EXPECT_TRUE (content.entries[0].bypassed);
    EXPECT_EQ (content.entries[1].plugin.description.name, "C");
    // The x and y attributes set hasPosition, and colour is read as hexadecimal.
    EXPECT_TRUE (content.entries[1].hasPosition);
    EXPECT_EQ (content.entries[1].colour, 0xff00ff00u);
    EXPECT_FLOAT_EQ (content.entries[1].gainDb, -6.0f);
    // Damaged state is flagged, but the entry itself is still read.
    EXPECT_TRUE (content.entries[1].plugin.stateDamaged);
    // Links through the skipped entry (0→1, 1→2) are dropped. The others are renumbered: 0→2
    // becomes 0→1 and 2→-2 becomes 1→-2.
    EXPECT_EQ (content.links, (std::vector<std::pair<int, int>> { { -1, 0 }, { 0, 1 }, { 1, -2 } }));
}

TEST (StateText, HostileByteCountsAreRefused)
{
    juce::MemoryBlock data ("hola mundo", 10);
    juce::MemoryBlock decoded;
    // A round trip through encodeState must give back the same ten bytes.
    ASSERT_TRUE (decodeState (encodeState (data), decoded));
    EXPECT_EQ (decoded, data);

    // Each of these texts is refused: a negative count, a huge count, a count that overflows an
    // int, a missing dot, an empty count, a count that is not a number, and a count that does not
    // match the data after the dot.
    for (auto bad : { "-1.abcd", "2000000000.abcd", "99999999999.a", "12", ".abc", "x.abc", "100.abcd" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (decodeState (bad, decoded));
    }
    // Empty text is accepted and leaves the block with no bytes.
    EXPECT_TRUE (decodeState ("", decoded));
    EXPECT_EQ (decoded.getSize(), 0u);
}
