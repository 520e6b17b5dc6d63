// SPDX-License-Identifier: GPL-3.0-or-later
// The SESSION element: a rack saved and restored through the real plug-in
// path, documents of older versions, and damaged or hostile documents.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "engine/BuiltinPlugins.h"
#include "engine/ChainDocument.h"
#include "engine/GainProcessor.h"
#include "engine/MidiFilterProcessor.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using Link = RackEngine::Link;
using Points = juce::Array<juce::Point<int>>;

namespace
{
// Builds a juce::Array from a brace list, so expected bend-point lists can be compared with Array
// equality in a single expression.
Points points (std::initializer_list<juce::Point<int>> list)
{
    Points result;
    for (auto p : list)
        result.add (p);
    return result;
}
} // namespace

namespace
{
// Restoring replaces every strip and gives new ids, so the helpers address strips by their order
// in the rack and report a restore as its error text. An empty string means success, which is why
// the tests compare against "".
struct Session : ::testing::Test, test::RackFixture
{
    juce::String restore (const juce::XmlElement& session)
    {
        // readSession reports through the completion callback. waitForCompletion blocks until that
        // callback has delivered its message and returns it as an optional.
        const auto result = test::waitForCompletion ([&] (const test::Completion& done)
        {
            rack.readSession (session, done);
        });
        EXPECT_TRUE (result.has_value());
        // If no message arrived, the expectation above fails. The non-empty placeholder then also
        // makes any comparison of the result with "" fail instead of passing.
        return result.value_or ("(sin resultado)");
    }

    juce::String restore (const juce::String& text)
    {
        // Unparsable text records a failure that shows the text. It returns a non-empty marker
        // instead of dereferencing a null element.
        auto xml = juce::parseXML (text);
        EXPECT_NE (xml, nullptr) << text;
        return xml != nullptr ? restore (*xml) : juce::String ("(no XML)");
    }

    // Looks a strip up by its position in the rack rather than by id. A restored rack has fresh
    // ids but keeps the document's order.
    RackEngine::Strip& at (size_t position) { return *rack.getStrips()[position]; }

    std::vector<juce::String> names()
    {
        // Names in rack order, so one comparison checks both which strips a document produced and
        // their order, with the master last.
        std::vector<juce::String> result;
        for (auto& s : rack.getStrips())
            result.push_back (s->name);
        return result;
    }

    std::vector<Link> linksByIndex (const RackEngine::Strip& s)
    {
        // Slot ids differ after a restore, so each endpoint is turned into the effect's position.
        // Negative endpoints (-1 and -2 in these tests) pass through unchanged. For example, with
        // effects of ids 7 and 9 at positions 0 and 1, the link {7, -2} becomes {0, -2}.
        auto index = [&] (int slotId) { return slotId < 0 ? slotId : s.effectIndex (slotId); };
        std::vector<Link> result;
        for (auto& l : s.links)
            result.push_back ({ index (l.from), index (l.to) });
        // Sorting by (from, to) makes the comparison independent of the order in which the strip
        // stores its links.
        std::sort (result.begin(), result.end(), [] (auto& a, auto& b) { return std::tie (a.from, a.to) < std::tie (b.from, b.to); });
        return result;
    }

    bool suspended (const RackEngine::PluginSlot& slot)
    {
        // A slot whose node has no processor counts as not suspended.
        auto* p = rack.processorOf (slot.node);
        return p != nullptr && p->isSuspended();
    }

    // PLUGIN (and STATE) children as document text.
    static juce::String pluginText (const juce::PluginDescription& d, const juce::String& state = {})
    {
        // Single-line text without an XML header can be spliced straight into a document string.
        // STATE, when given, follows PLUGIN as a sibling inside whatever EFFECT or SLOT element
        // the caller wraps around it.
        auto text = d.createXml()->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        if (state.isNotEmpty())
            text << "<STATE>" << state << "</STATE>";
        return text;
    }

    static juce::PluginDescription missingPlugin()
    {
        // A copy of the echo description with a new name and a file that does not exist. Its load
        // fails, and the failure can be found in the error text by that name.
        auto d = describe (paths::echo);
        d.name = "Desaparecido";
        d.fileOrIdentifier = "/nowhere/Desaparecido.vst3";
        return d;
    }

    // The document as lines: its attributes, then the layout decorations
    // (whose order follows node ids, which change), sorted, then groups and
    // strips in order.
    static std::vector<juce::String> canonical (const juce::XmlElement& session)
    {
        // The same single-line format is used for every line, so equal elements give equal
        // strings.
        const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
        std::vector<juce::String> decorations, ordered;
        for (auto* child : session.getChildIterator())
            (child->hasTagName ("STRIP") || child->hasTagName ("GROUP") ? ordered : decorations).push_back (child->toString (format));
        std::sort (decorations.begin(), decorations.end());

        // The attributes are copied onto an empty element with the same tag, so the root compares
        // without its children.
        juce::XmlElement attributes (session.getTagName());
        for (int i = 0; i < session.getNumAttributes(); ++i)
            attributes.setAttribute (session.getAttributeName (i), session.getAttributeValue (i));

        std::vector<juce::String> lines { attributes.toString (format) };
        lines.insert (lines.end(), decorations.begin(), decorations.end());
        lines.insert (lines.end(), ordered.begin(), ordered.end());
        return lines;
    }

    // Returns the child with the given tag at position index, or null when there are fewer such
    // children.
    static const juce::XmlElement* childOf (const juce::XmlElement& parent, const char* tag, int index)
    {
        int n = 0;
        for (auto* c : parent.getChildWithTagNameIterator (tag))
            if (n++ == index)
                return c;
        return nullptr;
    }
};
} // namespace

// Builds a rack that uses nearly every setting and saves it with captured plug-in states. It
// checks that references are written as positions, then restores the document and checks new ids,
// the same values, and a second write equal to the first.
TEST_F (Session, ASavedRackRestoresInOrderWithNewIdsAndTheSameValues)
{
    const auto synth = describe (paths::synth), mono = describe (paths::monoSynth);
    const auto echo = describe (paths::echo), side = describe (paths::sidechain);
    // The fixture's two buses come first. Strips added later are placed ahead of them, giving the
    // final order Piano, Voz, Pista, Retorno A, Retorno B, Master.
    const int busA = at (0).id, busB = at (1).id;
    const int bass = rack.addGroup ("Bajos", 0xff102030);
    const int keys = rack.addGroup ("Teclas", 0xff405060);
    ASSERT_NE (bass, 0);

    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (load (piano, true, synth), "");
    ASSERT_TRUE (testplugins::setTag (*instance (*strip (piano).instrument), "piano guardado"));
    // Adding and removing a layer uses up layer id 1, so the next layer gets id 2. The restore
    // must then keep the ids 2 and 3 rather than renumbering them.
    rack.removeLayer (piano, rack.addLayer (piano));   // the kept layer gets id 2
    const int layer = rack.addLayer (piano);
    ASSERT_EQ (layer, 2);
    ASSERT_EQ (loadLayer (piano, layer, mono), "");
    ASSERT_EQ (load (piano, false, echo), "");
    rack.setZone (piano, 0, 2, 36, 96, -12);
    rack.setZone (piano, layer, 3, 20, 60, 12);
    rack.setLayerEnabled (piano, layer, false);
    rack.setEffectBypassed (piano, 0, true);
    rack.setEffectGainDb (piano, 0, -4.5f);
    rack.setStripGain (piano, -6.0f);
    rack.setStripPan (piano, 0.25f);
    rack.setStripMuted (piano, true);
    rack.setStripColour (piano, 0xffaabbcc);
    rack.setStripGroup (piano, keys);
    rack.setStripTails (piano, false);
    rack.setStripCollapsed (piano, true);
    rack.setStripOutput (piano, OutputRoute::outputs34);
    rack.setMidiIn (piano, false);
    rack.setSendDb (piano, busA, -10.0f);
    strip (piano).chainName = "Piano brillante";

    const int voice = rack.addStrip (StripKind::audio, "Voz");
    rack.setInput (voice, 1, true);
    ASSERT_EQ (load (voice, false, side), "");
    ASSERT_EQ (load (voice, false, echo), "");
    rack.setSidechainSource (voice, 0, piano);
    // The ids are read before setLinks because links name slot ids, not positions.
    const int sideId = strip (voice).effects[0]->id, echoId = strip (voice).effects[1]->id;
    // Both effects run in parallel from the chain's input (-1) to its output (-2).
    rack.setLinks (voice, { { -1, sideId }, { -1, echoId }, { sideId, -2 }, { echoId, -2 } });
    rack.setSendDb (voice, busB, -20.0f);
    rack.setStripGroup (voice, bass);
    rack.setStripActive (voice, false);

    const int track = rack.addStrip (StripKind::backing, "Pista");
    // The missing file gives an error, yet the strip stays in the rack with its path.
    EXPECT_NE (rack.setBackingFile (track, "/nowhere/pista.wav"), "");
    rack.setStripGlobal (track, true);

    rack.setMasterGainDb (-2.0f);
    rack.setClickGainDb (-12.0f);
    rack.setClickOutput (0);

    const auto pianoFader = strip (piano).faderNode.uid;
    const auto out = rack.getAudioOutputNode().uid;
    // The outputs34Bit on the output node's uid selects the second output pair. After the restore
    // this cable comes back with first channel 2, and it is written as to="out".
    ASSERT_EQ (rack.addFreeCable (pianoFader, out | RackEngine::outputs34Bit, false), "");
    ASSERT_EQ (rack.addFreeCable (pianoFader, strip (voice).effects[0]->node.uid, true), "");
    rack.setNodePosition (pianoFader, { 10, 20 });
    rack.setNodePosition (strip (voice).inputGainNode.uid | RackEngine::simpleViewBit, { -30, 40 });
    // The post-gain node has no name, so this position cannot be saved. That is why only two
    // positions are counted below.
    rack.setNodePosition (strip (voice).effects[0]->postGainNode.uid, { 1, 1 });   // has no name
    rack.setNodeColour (strip (voice).effects[1]->node.uid, 0xff112233);
    // Styles are keyed by source, target and variant, here variant 1.
    rack.setCableStyle ({ pianoFader, out, 1 }, { points ({ { 1, 2 }, { 3, 4 } }), "a sala", 0xff00ff00 });

    const auto saved = rack.writeSession (true);
    ASSERT_NE (saved, nullptr);

    // References are written as positions: Piano 0, Voz 1, Pista 2, Retorno A 3, Retorno B 4, Master 5.
    EXPECT_EQ (saved->getIntAttribute ("version"), 3);
    const auto* pianoXml = childOf (*saved, "STRIP", 0);
    const auto* voiceXml = childOf (*saved, "STRIP", 1);
    ASSERT_NE (voiceXml, nullptr);
    // "Teclas" was the second group added, so Piano's group is written as index 1.
    EXPECT_EQ (pianoXml->getStringAttribute ("group"), "1");
    EXPECT_EQ (childOf (*pianoXml, "SEND", 0)->getStringAttribute ("bus"), "3");
    EXPECT_EQ (childOf (*voiceXml, "EFFECT", 0)->getStringAttribute ("sidechainFrom"), "0");
    // The echo has no sidechain source, which is written as -1.
    EXPECT_EQ (childOf (*voiceXml, "EFFECT", 1)->getStringAttribute ("sidechainFrom"), "-1");
    // The first link {-1, sideId} has its target written as the sidechain effect's position, 0.
    EXPECT_EQ (childOf (*voiceXml, "LINK", 0)->getStringAttribute ("to"), "0");
    // Counted as 2 cables, 2 named positions (the unnamed one was dropped), 1 style, 1 colour, 2
    // groups and 6 strips, the buses and master included.
    EXPECT_EQ (saved->getNumChildElements(), 2 + 2 + 1 + 1 + 2 + 6);   // cables, positions, style, colour, groups, strips
    EXPECT_EQ (childOf (*saved, "CABLE", 0)->getStringAttribute ("to"), "out");

    std::vector<int> oldIds;
    for (auto& s : rack.getStrips())
        oldIds.push_back (s->id);

    ASSERT_EQ (restore (*saved), "");

    EXPECT_EQ (names(), (std::vector<juce::String> { "Piano", "Voz", "Pista", "Retorno A", "Retorno B", "Master" }));
    // The loop stops before the last strip, so the master is exempt from the new-id check.
    for (size_t i = 0; i + 1 < rack.getStrips().size(); ++i)
        EXPECT_EQ (std::count (oldIds.begin(), oldIds.end(), at (i).id), 0) << at (i).name;

    auto& p = at (0);
    ASSERT_NE (p.instrument, nullptr);
    EXPECT_EQ (testplugins::getTag (*instance (*p.instrument)), "piano guardado");
    ASSERT_EQ (p.layers.size(), 1u);
    EXPECT_EQ (p.layers[0]->id, 2);
    // nextLayerId comes back as 3, one past the kept layer's id, instead of being recomputed from
    // the number of layers.
    EXPECT_EQ (p.nextLayerId, 3);
    ASSERT_NE (p.layers[0]->instrument, nullptr);
    ASSERT_EQ (p.effects.size(), 1u);
    EXPECT_NE (rack.processorOf (p.effects[0]->node), nullptr);

    auto& v = at (1);
    ASSERT_EQ (v.effects.size(), 2u);
    // sidechainFrom is written as position 0 and resolves back to Piano's new id.
    EXPECT_EQ (v.effects[0]->sidechainFrom, p.id);
    EXPECT_EQ (linksByIndex (v), (std::vector<Link> { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } }));
    // Inactive in the document: suspended, to be reset, gates closed, plug-ins suspended as they arrived.
    EXPECT_FALSE (v.active);
    EXPECT_TRUE (v.suspended);
    EXPECT_TRUE (v.needsReset);
    EXPECT_FALSE (rack.gainProcessor (v.inputGainNode)->open.load());
    EXPECT_FALSE (rack.gainProcessor (v.faderNode)->open.load());
    EXPECT_TRUE (suspended (*v.effects[0]) && suspended (*v.effects[1]));
    // Pista is global, so it is active after the restore.
    EXPECT_TRUE (at (2).active);   // global

    const auto newOut = rack.getAudioOutputNode().uid;
    // The expected cables use newOut, the output node uid read after the restore. The outputs34
    // cable now carries first channel 2, and the cable to the effect carries -1.
    EXPECT_EQ (rack.getFreeCables(), (std::vector<RackEngine::FreeCable> { { p.faderNode.uid, newOut, false, 2 },
                                                                            { p.faderNode.uid, v.effects[0]->node.uid, true, -1 } }));
    EXPECT_EQ (rack.nodePosition (p.faderNode.uid), std::optional<juce::Point<int>> ({ 10, 20 }));
    EXPECT_EQ (rack.nodePosition (v.inputGainNode.uid | RackEngine::simpleViewBit), std::optional<juce::Point<int>> ({ -30, 40 }));
    // Exactly two: the position set on the unnamed post-gain node was not saved.
    EXPECT_EQ (rack.getNodePositions().size(), 2u);
    EXPECT_EQ (rack.nodeColour (v.effects[1]->node.uid), 0xff112233u);
    ASSERT_EQ (rack.getCableStyles().count ({ p.faderNode.uid, newOut, 1 }), 1u);
    const auto& style = rack.getCableStyles().at ({ p.faderNode.uid, newOut, 1 });
    EXPECT_EQ (style.points, (points ({ { 1, 2 }, { 3, 4 } })));
    EXPECT_EQ (style.label, "a sala");

    // Every other value, state and reference comes back as it was written.
    EXPECT_EQ (canonical (*rack.writeSession (false)), canonical (*saved));
}

TEST_F (Session, EffectsThatCannotBeReadOrLoadedLeaveTheRestAndTheLinksBetweenThem)
{
    // Entry 1 has no readable PLUGIN and is skipped; entry 3 names a missing
    // file and fails; the first entry's stored state is damaged.
    const auto text = "<SESSION><STRIP kind=\"audio\" name=\"Voz\">"
                      "<EFFECT>" + pluginText (describe (paths::echo), "-1.abcd") + "</EFFECT>"
                      "<EFFECT><NOTPLUGIN/></EFFECT>"
                      "<EFFECT>" + pluginText (levelPluginDescription()) + "</EFFECT>"
                      "<EFFECT>" + pluginText (missingPlugin()) + "</EFFECT>"
                      "<EFFECT>" + pluginText (describe (paths::sidechain)) + "</EFFECT>"
                      "<LINK from=\"-1\" to=\"0\"/><LINK from=\"0\" to=\"1\"/><LINK from=\"1\" to=\"-2\"/>"
                      "<LINK from=\"0\" to=\"2\"/><LINK from=\"2\" to=\"3\"/><LINK from=\"3\" to=\"-2\"/>"
                      "<LINK from=\"-1\" to=\"4\"/><LINK from=\"4\" to=\"-2\"/>"
                      "</STRIP><STRIP kind=\"master\" name=\"Master\"/></SESSION>";

    // The restore continues past failed entries and gathers each problem into one error text.
    const auto error = restore (juce::String (text));
    EXPECT_TRUE (error.contains ("Desaparecido: ")) << error;
    EXPECT_TRUE (error.contains ("Brenvik Test Echo: su estado guardado estaba danado")) << error;

    auto& v = at (0);
    // Five EFFECT entries give three effects: the one without PLUGIN is skipped and the one with a
    // missing file fails.
    ASSERT_EQ (v.effects.size(), 3u);
    EXPECT_EQ (v.effects[0]->description.name, "Brenvik Test Echo");
    // The damaged state is discarded and the echo is loaded with an empty state.
    EXPECT_EQ (v.effects[0]->state.getSize(), 0u);
    EXPECT_TRUE (isInternalDescription (v.effects[1]->description));
    EXPECT_EQ (v.effects[2]->description.name, "Brenvik Test Sidechain");
    // The level no longer reaches the fader: its way went through the failed entry.
    EXPECT_EQ (linksByIndex (v), (std::vector<Link> { { -1, 0 }, { -1, 2 }, { 0, 1 }, { 2, -2 } }));
}

TEST_F (Session, PositionsThatNameNothingAndStartingActivity)
{
    // The document has out-of-range, negative and unknown references, an unknown kind, a strip
    // without a kind, two songmasters, an inactive bus and no master STRIP.
    ASSERT_EQ (restore (juce::String (R"(<SESSION masterGainDb="-6">
        <GROUP name="A" colour="ff0000ff"/><GROUP name="B"/>
        <STRIP kind="instrument" name="Uno" group="5"/>
        <STRIP kind="audio" name="Dos" group="1" active="0"/>
        <STRIP kind="audio" name="Tres" global="1" active="0" group="-1"/>
        <STRIP kind="songmaster" name="SM1"/>
        <STRIP kind="songmaster" name="SM2"/>
        <STRIP kind="return" name="Bus" active="0"/>
        <STRIP kind="rareza" name="Cuatro"/>
        <STRIP name="Cinco"/>
    </SESSION>)")), "");

    // Strips are regrouped as ordinary strips, then songmasters, then buses, with the master added
    // last. Within each group the document's order holds.
    EXPECT_EQ (names(), (std::vector<juce::String> { "Uno", "Dos", "Tres", "Cuatro", "Cinco", "SM1", "SM2", "Bus", "Master" }));
    ASSERT_EQ (rack.getGroups().size(), 2u);
    EXPECT_EQ (rack.getGroups()[0].colour, 0xff0000ffu);
    // Group 5 does not exist and -1 is negative, so both strips end up with group 0. Index 1
    // resolves to the second group's new id.
    EXPECT_EQ (at (0).group, 0);
    EXPECT_EQ (at (1).group, rack.getGroups()[1].id);
    EXPECT_EQ (at (2).group, 0);
    // An unknown kind ("rareza") and a missing kind both give an instrument strip.
    EXPECT_EQ (at (3).kind, StripKind::instrument);
    EXPECT_EQ (at (4).kind, StripKind::instrument);

    // Dos starts switched off; Tres is global and stays on; the bus has no activity of its own.
    EXPECT_TRUE (at (0).active);
    EXPECT_FALSE (at (1).active);
    EXPECT_TRUE (at (1).suspended && at (1).needsReset);
    EXPECT_FALSE (rack.gainProcessor (at (1).inputGainNode)->open.load());
    EXPECT_TRUE (at (2).active && ! at (2).suspended);
    EXPECT_TRUE (at (7).active);

    // The first songmaster becomes the active one. The second starts inactive and suspended, with
    // its sum node's gate closed.
    EXPECT_EQ (rack.getActiveSongMasterId(), at (5).id);
    EXPECT_FALSE (at (6).active);
    EXPECT_TRUE (at (6).suspended);
    EXPECT_FALSE (rack.gainProcessor (at (6).sumNode)->open.load());

    // With no master STRIP, the master gain comes from the session's masterGainDb attribute. The
    // click output falls back to 2.
    EXPECT_FLOAT_EQ (rack.getMasterGainDb(), -6.0f);
    EXPECT_EQ (rack.getClickOutput(), 2);
}

TEST_F (Session, MasterGainAndClickOutputDefaults)
{
    struct Case
    {
        const char* attributes;
        const char* children;
        float masterDb;
        int clickOutput;
    };
    // A master STRIP's gainDb takes precedence over masterGainDb (-3 over -6). A negative
    // clickOutput becomes 0, and 3 is kept. Without either attribute, the gain is 0 dB and the
    // click output is 2.
    const Case cases[] = {
        { "", "", 0.0f, 2 },
        { R"(masterGainDb="-6" clickOutput="0")", "", -6.0f, 0 },
        { R"(masterGainDb="-6" clickOutput="1")", R"(<STRIP kind="master" gainDb="-3"/>)", -3.0f, 1 },
        { R"(clickOutput="-4")", R"(<STRIP kind="master"/>)", 0.0f, 0 },
        { R"(clickOutput="3")", "", 0.0f, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attributes) + " " + c.children);
        // The gain is set to 5 dB before each case, so a case expecting 0 proves the restore
        // resets it instead of keeping the previous value.
        rack.setMasterGainDb (5.0f);
        ASSERT_EQ (restore ("<SESSION " + juce::String (c.attributes) + ">" + c.children + "</SESSION>"), "");
        EXPECT_FLOAT_EQ (rack.getMasterGainDb(), c.masterDb);
        EXPECT_EQ (rack.getClickOutput(), c.clickOutput);
        // Every case ends with the master alone, whether or not the document has a master STRIP.
        EXPECT_EQ (names(), std::vector<juce::String> { "Master" });
    }
}

TEST_F (Session, TinyEffectGainsAndColourOnlyCableStylesAreWrittenBare)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_EQ (load (voice, false, levelPluginDescription()), "");
    // An effect gain of 0.005 dB is close enough to zero that it is written without a gainDb
    // attribute and restores as exactly 0.
    rack.setEffectGainDb (voice, 0, 0.005f);
    const auto fader = strip (voice).faderNode.uid;
    const auto out = rack.getAudioOutputNode().uid;
    // A style with no points and no label, only a colour.
    rack.setCableStyle ({ fader, out, 0 }, { {}, {}, 0xff336699 });

    const auto saved = rack.writeSession (false);
    const auto* effect = childOf (*childOf (*saved, "STRIP", 0), "EFFECT", 0);
    ASSERT_NE (effect, nullptr);
    EXPECT_FALSE (effect->hasAttribute ("gainDb"));
    const auto* style = saved->getChildByName ("CABLESTYLE");
    ASSERT_NE (style, nullptr);
    EXPECT_FALSE (style->hasAttribute ("name"));
    EXPECT_FALSE (style->hasAttribute ("points"));
    EXPECT_EQ (style->getStringAttribute ("colour"), "ff336699");

    ASSERT_EQ (restore (*saved), "");
    ASSERT_EQ (at (0).effects.size(), 1u);
    EXPECT_EQ (at (0).effects[0]->gainDb, 0.0f);
    const RackEngine::CableKey key { at (0).faderNode.uid, rack.getAudioOutputNode().uid, 0 };
    ASSERT_EQ (rack.getCableStyles().count (key), 1u);
    EXPECT_TRUE (rack.getCableStyles().at (key).points.isEmpty());
    EXPECT_TRUE (rack.getCableStyles().at (key).label.isEmpty());
    EXPECT_EQ (rack.getCableStyles().at (key).colour, 0xff336699u);
}

TEST_F (Session, BendPointsSkipPiecesWithoutACommaAndStopAtTheChainFilesLimit)
{
    // The CABLESTYLE comes before the STRIP it names, yet "0:fader" still resolves to Voz's fader.
    // The piece "junk" has no comma and is skipped.
    ASSERT_EQ (restore (juce::String (R"(<SESSION>
        <CABLESTYLE from="0:fader" to="out" variant="2" points="10,20;junk;30,40"/>
        <STRIP kind="audio" name="Voz"/>
    </SESSION>)")), "");
    const RackEngine::CableKey key { at (0).faderNode.uid, rack.getAudioOutputNode().uid, 2 };
    ASSERT_EQ (rack.getCableStyles().count (key), 1u);
    EXPECT_EQ (rack.getCableStyles().at (key).points, points ({ { 10, 20 }, { 30, 40 } }));

    // A hostile list: the first 256 points are kept, as a chain file keeps them.
    juce::StringArray many;
    for (int i = 0; i < 100000; ++i)
        many.add (juce::String (i) + "," + juce::String (-i));
    // The leading ";;" gives empty pieces, which are skipped. Of the 100000 points only the first
    // 256 are kept, from (0,0) to (255,-255).
    ASSERT_EQ (restore ("<SESSION><CABLESTYLE from=\"0:fader\" to=\"out\" variant=\"2\" points=\";;"
                        + many.joinIntoString (";") + "\"/><STRIP kind=\"audio\" name=\"Voz\"/></SESSION>"), "");
    const RackEngine::CableKey again { at (0).faderNode.uid, rack.getAudioOutputNode().uid, 2 };
    ASSERT_EQ (rack.getCableStyles().count (again), 1u);
    const auto& kept = rack.getCableStyles().at (again).points;
    ASSERT_EQ (kept.size(), 256);
    EXPECT_EQ (kept.getFirst(), juce::Point<int> (0, 0));
    EXPECT_EQ (kept.getLast(), juce::Point<int> (255, -255));
}

TEST_F (Session, NodeNamesAndKeys)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int third = rack.addStrip (StripKind::audio, "Tercera");
    ASSERT_EQ (load (third, false, levelPluginDescription()), "");
    ASSERT_EQ (load (third, false, levelPluginDescription()), "");

    const auto simple = RackEngine::simpleViewBit;
    const auto out = rack.getAudioOutputNode().uid;
    auto& t = strip (third);
    // Nodes are named by strip position and role. This is the second effect (fx1) of the third
    // strip (position 2).
    EXPECT_EQ (rack.nodeName (t.effects[1]->node.uid), "2:fx1");
    EXPECT_EQ (rack.nodeKey ("simple:0:fader"), strip (piano).faderNode.uid | simple);

    // Strip positions here are Piano 0, Voz 1, Tercera 2, the buses 3 and 4, and the master 5.
    // Every name that is malformed or points outside the rack gives key 0: an effect index past
    // the end, a missing or negative index, an unknown strip, a non-number, an empty name, an
    // unknown role, a repeated or bare "simple:" prefix.
    const std::pair<const char*, juce::uint32> keys[] = {
        { "out", out },
        { "out34", out | RackEngine::outputs34Bit },
        { "simple:out34", out | RackEngine::outputs34Bit | simple },
        { "midi", rack.getMidiInputNode().uid },
        { "master", rack.findStrip (rack.getMasterId())->sumNode.uid },
        { "1:src", strip (voice).inputGainNode.uid },
        { "0:src", 0 },                 // an instrument strip without its instrument
        { "3:src", rack.findStrip (rack.busStrips()[0]->id)->sumNode.uid },
        { "2:fx0", t.effects[0]->node.uid },
        { "2:fx2", 0 }, { "2:fx", 0 }, { "2:fx-1", 0 }, { "9:fader", 0 }, { "-1:fader", 0 },
        { "x:fader", 0 }, { ":fader", 0 }, { "0:nada", 0 }, { "", 0 },
        { "simple:nada", 0 }, { "simple:simple:0:fader", 0 }, { "simple:", 0 },
    };
    for (auto [name, key] : keys)
        EXPECT_EQ (rack.nodeKey (name), key) << name;

    // Every named node of every strip comes back from its name, in both views.
    int named = 0;
    // The round trip is checked for each non-null fader, input gain and sum node of every strip,
    // in both the plain and the simplified view.
    for (auto& s : rack.getStrips())
        for (auto id : { s->faderNode, s->inputGainNode, s->sumNode })
            for (auto bits : { 0u, simple })
                if (id != RackEngine::NodeID())
                {
                    const auto name = rack.nodeName (id.uid | bits);
                    EXPECT_EQ (rack.nodeKey (name), id.uid | bits) << name;
                    ++named;
                }
    EXPECT_GT (named, 10);

    // Nodes without a name cannot be stored.
    for (auto key : { t.effects[0]->postGainNode.uid, t.effects[0]->postGainNode.uid | simple,
                      rack.getMidiInputNode().uid | RackEngine::outputs34Bit, strip (piano).zoneFilterNode.uid, 0u })
        EXPECT_EQ (rack.nodeName (key), "") << key;
    EXPECT_EQ (rack.nodeName (out | RackEngine::outputs34Bit), "out34");
    EXPECT_EQ (rack.nodeName (rack.findStrip (rack.getMasterId())->sumNode.uid), "5:src");
}

TEST_F (Session, MasterAndBusesKeepTheirEffects)
{
    const auto level = pluginText (levelPluginDescription());
    // The master STRIP is named "Principal" but comes back as "Master", so the master does not
    // take its name from the document.
    ASSERT_EQ (restore ("<SESSION><STRIP kind=\"audio\" name=\"Voz\"/>"
                        "<STRIP kind=\"return\" name=\"R1\"><EFFECT>" + level + "</EFFECT></STRIP>"
                        "<STRIP kind=\"return\" name=\"R2\"><EFFECT>" + level + "</EFFECT><EFFECT>" + level + "</EFFECT></STRIP>"
                        "<STRIP kind=\"master\" name=\"Principal\"><EFFECT>" + level + "</EFFECT><EFFECT>" + level + "</EFFECT>"
                        "<LINK from=\"-1\" to=\"0\"/><LINK from=\"-1\" to=\"1\"/><LINK from=\"0\" to=\"-2\"/><LINK from=\"1\" to=\"-2\"/>"
                        "</STRIP></SESSION>"), "");

    EXPECT_EQ (names(), (std::vector<juce::String> { "Voz", "R1", "R2", "Master" }));
    EXPECT_EQ (at (1).effects.size(), 1u);
    EXPECT_EQ (at (2).effects.size(), 2u);
    EXPECT_EQ (at (3).effects.size(), 2u);
    EXPECT_EQ (linksByIndex (at (3)), (std::vector<Link> { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } }));
    // Voz gets one send for each of the two buses in the document.
    EXPECT_EQ (at (0).sends.size(), 2u);

    // A second restore replaces the master's chain instead of adding to it.
    ASSERT_EQ (restore (juce::String ("<SESSION/>")), "");
    // An empty SESSION leaves only the master, so at(0) is the master here. Its chain and links
    // are cleared.
    EXPECT_TRUE (at (0).effects.empty());
    EXPECT_TRUE (at (0).links.empty());
}

TEST_F (Session, OlderFilesSlotsTwoSendsAndTheMasterByName)
{
    // The SLOTs come before any STRIP and have no kind. sendA and sendB are attributes rather than
    // SEND children, and the master is referred to by name.
    ASSERT_EQ (restore ("<SESSION masterGainDb=\"-6\">"
                        "<SLOT>" + pluginText (describe (paths::synth)) + "</SLOT>"
                        "<SLOT>" + pluginText (describe (paths::echo)) + "</SLOT>"
                        "<SLOT><NOTPLUGIN/></SLOT>"
                        "<STRIP kind=\"audio\" name=\"Voz\" sendA=\"-10\" sendB=\"-20\"/>"
                        "<STRIP kind=\"audio\" name=\"Coro\" sendB=\"-3\"><SEND bus=\"2\" db=\"-7\"/></STRIP>"
                        "<STRIP kind=\"return\" name=\"R1\"/><STRIP kind=\"return\" name=\"R2\"/>"
                        "<NODEPOS node=\"master\" x=\"5\" y=\"6\"/>"
                        "<NODECOLOUR node=\"simple:master\" colour=\"ff010203\"/>"
                        "<CABLE from=\"0:fader\" to=\"master\"/>"
                        "</SESSION>"), "");

    // The synth SLOT becomes an instrument strip named after its plug-in. The echo SLOT becomes an
    // audio strip holding the effect, and the SLOT without PLUGIN adds nothing.
    EXPECT_EQ (names(), (std::vector<juce::String> { "Brenvik Test Synth", "Audio", "Voz", "Coro", "R1", "R2", "Master" }));
    EXPECT_EQ (at (0).kind, StripKind::instrument);
    EXPECT_NE (at (0).instrument, nullptr);
    EXPECT_EQ (at (1).kind, StripKind::audio);
    EXPECT_EQ (at (1).effects.size(), 1u);

    const int r1 = at (4).id, r2 = at (5).id;
    EXPECT_FLOAT_EQ (rack.getSendDb (at (2).id, r1), -10.0f);
    EXPECT_FLOAT_EQ (rack.getSendDb (at (2).id, r2), -20.0f);
    // SEND bus="2" counts only the document's STRIPs (Voz 0, Coro 1, R1 2, R2 3), so it is R1,
    // while sendB sets R2.
    EXPECT_FLOAT_EQ (rack.getSendDb (at (3).id, r1), -7.0f);
    EXPECT_FLOAT_EQ (rack.getSendDb (at (3).id, r2), -3.0f);
    EXPECT_FLOAT_EQ (rack.getMasterGainDb(), -6.0f);

    const auto masterSum = rack.findStrip (rack.getMasterId())->sumNode.uid;
    EXPECT_EQ (rack.nodePosition (masterSum), std::optional<juce::Point<int>> ({ 5, 6 }));
    // "master" names the master's sum node. The "simple:" prefix adds simpleViewBit.
    EXPECT_EQ (rack.nodeColour (masterSum | RackEngine::simpleViewBit), 0xff010203u);
    // The cable names the document's first STRIP, whatever the older slots put before it.
    EXPECT_EQ (rack.getFreeCables(), (std::vector<RackEngine::FreeCable> { { at (2).faderNode.uid, masterSum, false, -1 } }));
}

TEST_F (Session, HostileValuesGiveDefaultsOrBoundedValues)
{
    const auto level = pluginText (levelPluginDescription());
    juce::String deep;
    for (int i = 0; i < 20000; ++i)
        deep << "simple:";

    // Includes non-finite and huge numbers, negative indices, repeated and invalid layer ids,
    // damaged states, dangling links, two masters, a 20000-deep "simple:" prefix and a cable end
    // in the simplified view.
    const auto error = restore ("<SESSION clickGainDb=\"nan\" clickOutput=\"99999999999\">"
        "<GROUP name=\"G\"/>"
        "<STRIP kind=\"instrument\" name=\"Uno\" gainDb=\"nan\" pan=\"inf\" output=\"99999999999\" midiChannel=\"-3\""
        " lowNote=\"-5\" highNote=\"1e9\" transpose=\"-99999\" group=\"-2\">"
        "<SEND bus=\"-7\" db=\"1e308\"/>"
        "<LAYER id=\"99999999999\"/><LAYER id=\"-4\"/><LAYER id=\"1\" midiChannel=\"77\"/>"
        "<EFFECT sidechainFrom=\"-3\" gainDb=\"-inf\">" + level + "<STATE>-1.abcd</STATE></EFFECT>"
        "<EFFECT sidechainFrom=\"99999999999\">" + level + "<STATE>99999999999.abcd</STATE></EFFECT>"
        "<LINK from=\"-9\" to=\"0\"/><LINK from=\"0\" to=\"99999999999\"/>"
        "</STRIP>"
        "<STRIP kind=\"audio\" name=\"Dos\" inputChannel=\"1e12\" output=\"-1\" gainDb=\"1e300\"><SEND bus=\"99999999999\" db=\"nan\"/></STRIP>"
        "<STRIP kind=\"return\" name=\"Bus\"/>"
        "<STRIP kind=\"master\"/><STRIP kind=\"master\" gainDb=\"-40\"><EFFECT>" + level + "</EFFECT></STRIP>"
        "<NODEPOS node=\"0:fader\" x=\"-99999999999\" y=\"-20\"/>"
        "<NODEPOS node=\"" + deep + "0:fader\" x=\"1\" y=\"1\"/>"
        "<CABLE from=\"1:fader\" to=\"out\" outputFirstChannel=\"2147483648\"/>"
        "<CABLE from=\"simple:1:fader\" to=\"out\"/>"
        "<CABLESTYLE from=\"0:fader\" to=\"out\" variant=\"99999999999\" points=\"1e99,5\"/>"
        "</SESSION>");

    // Both damaged states are reported; the plug-ins load without them.
    const juce::String damaged ("su estado guardado estaba danado");
    // The length lost by removing the phrase equals twice its length, so it occurs exactly twice.
    EXPECT_EQ (error.length() - error.replace (damaged, "").length(), 2 * damaged.length()) << error;

    auto& one = at (0);
    // NaN and infinite gain and pan fall back to 0. The notes, channel and transpose are clamped,
    // with -99999 becoming -48. The negative group gives 0, and the send to a negative bus is
    // ignored, leaving -60 dB.
    EXPECT_EQ (one.gainDb, 0.0f);
    EXPECT_EQ (one.pan, 0.0f);
    EXPECT_EQ (one.output, OutputRoute::none);
    EXPECT_EQ (one.midiChannel, 0);
    EXPECT_EQ (one.lowNote, 0);
    EXPECT_EQ (one.highNote, 127);
    EXPECT_EQ (one.transpose, -48);
    EXPECT_EQ (one.group, 0);
    EXPECT_FLOAT_EQ (rack.getSendDb (one.id, at (2).id), -60.0f);

    // Layer ids stay positive and distinct.
    ASSERT_EQ (one.layers.size(), 3u);
    // The huge id and -4 are each given a fresh positive id. Layer 1 keeps its id, and MIDI
    // channel 77 is clamped to 16.
    EXPECT_GT (one.layers[0]->id, 0);
    EXPECT_NE (one.layers[0]->id, one.layers[1]->id);
    EXPECT_GT (one.layers[1]->id, 0);
    EXPECT_EQ (one.layers[2]->id, 1);
    EXPECT_EQ (one.layers[2]->midiChannel, 16);
    EXPECT_GT (one.nextLayerId, one.layers[1]->id);

    ASSERT_EQ (one.effects.size(), 2u);
    for (auto& e : one.effects)
    {
        // Out-of-range sidechain sources give 0, both damaged states are dropped, and -inf gain
        // gives 0. Both links name positions outside the chain, so none is kept.
        EXPECT_EQ (e->sidechainFrom, 0);
        EXPECT_EQ (e->state.getSize(), 0u);
    }
    EXPECT_EQ (one.effects[0]->gainDb, 0.0f);
    EXPECT_TRUE (one.links.empty());

    auto& two = at (1);
    // The input channel 1e12 is clamped to 255, output -1 gives toMaster, and the gain is capped
    // at 12 dB or below. The send with an out-of-range bus and a NaN level leaves -60 dB.
    EXPECT_EQ (two.inputChannel, 255);
    EXPECT_EQ (two.output, OutputRoute::toMaster);
    EXPECT_LE (two.gainDb, 12.0f);
    EXPECT_FLOAT_EQ (rack.getSendDb (two.id, at (2).id), -60.0f);

    // Only the first master of the document counts.
    EXPECT_EQ (names(), (std::vector<juce::String> { "Uno", "Dos", "Bus", "Master" }));
    // The second master's -40 dB gain and its effect are ignored.
    EXPECT_EQ (rack.getMasterGainDb(), 0.0f);
    EXPECT_TRUE (at (3).effects.empty());

    EXPECT_EQ (rack.getClickGainDb(), 0.0f);
    EXPECT_GE (rack.getClickOutput(), 2);
    EXPECT_LT (rack.getClickOutput(), 256);

    // The deeply prefixed name resolves to nothing, so only the first position is kept. Its huge
    // negative x is bounded but stays far left.
    EXPECT_EQ (rack.getNodePositions().size(), 1u);
    EXPECT_LT (rack.nodePosition (one.faderNode.uid).value_or (juce::Point<int>()).x, -1000);
    // A cable end of the simplified view is not a cable end.
    ASSERT_EQ (rack.getFreeCables().size(), 1u);
    EXPECT_GE (rack.getFreeCables()[0].outputFirstChannel, 0);
    EXPECT_LT (rack.getFreeCables()[0].outputFirstChannel, 256);
    ASSERT_EQ (rack.getCableStyles().size(), 1u);
    // The variant and the 1e99 coordinate are bounded too, so the style is kept with a finite
    // point.
    EXPECT_LT (std::abs (rack.getCableStyles().begin()->second.points[0].x), 100000000);
}

TEST_F (Session, AStripsChainIsWrittenWithPositionsAndCapturedStates)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_EQ (load (voice, false, describe (paths::echo)), "");
    ASSERT_EQ (load (voice, false, levelPluginDescription()), "");
    auto& v = strip (voice);
    const int a = v.effects[0]->id, b = v.effects[1]->id;
    rack.setLinks (voice, { { -1, a }, { -1, b }, { a, -2 }, { b, -2 } });
    rack.setEffectBypassed (voice, 1, true);
    rack.setEffectGainDb (voice, 0, -3.0f);
    ASSERT_TRUE (testplugins::setTag (*instance (*v.effects[0]), "eco"));

    // Without capturing, the stored (empty) state is written.
    EXPECT_EQ (rack.chainOfStrip (voice, false)->getChildByName ("EFFECT")->getChildByName ("STATE"), nullptr);

    // Capturing reads each plug-in's current state, so the tag set above is written into STATE.
    const auto chain = rack.chainOfStrip (voice, true);
    EXPECT_EQ (chain->getIntAttribute ("version"), 2);
    const auto* first = childOf (*chain, "EFFECT", 0);
    const auto* second = childOf (*chain, "EFFECT", 1);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->getStringAttribute ("gainDb"), "-3.0");
    EXPECT_EQ (second->getStringAttribute ("bypassed"), "1");
    // A chain written from a strip holds no layout attributes and no sidechain reference.
    for (auto* attribute : { "x", "y", "colour", "sidechainFrom" })
        EXPECT_FALSE (first->hasAttribute (attribute)) << attribute;
    EXPECT_NE (first->getChildByName ("STATE"), nullptr);

    std::vector<Link> links;
    for (auto* l : chain->getChildWithTagNameIterator ("LINK"))
        links.push_back ({ l->getIntAttribute ("from"), l->getIntAttribute ("to") });
    // Links are written with effect positions, not slot ids.
    EXPECT_EQ (links, (std::vector<Link> { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } }));

    // An unknown strip id gives an element with no children rather than null.
    EXPECT_EQ (rack.chainOfStrip (9999, true)->getNumChildElements(), 0);

    // Applied to another strip, the chain brings the captured state with it.
    const int copy = rack.addStrip (StripKind::audio, "Copia");
    const auto result = test::waitForCompletion ([&] (const test::Completion& done)
    {
        // Loading the chain into another strip must restore the captured state. Its links must map
        // to the same positions as the source strip's.
        rack.loadChainIntoStrip (copy, *chain, false, done);
    });
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, "");
    ASSERT_EQ (strip (copy).effects.size(), 2u);
    EXPECT_EQ (testplugins::getTag (*instance (*strip (copy).effects[0])), "eco");
    EXPECT_EQ (linksByIndex (strip (copy)), linksByIndex (v));
}

TEST_F (Session, AHugeDocumentIsCutShort)
{
    // Every strip costs graph nodes, and every ordinary strip a send node per
    // bus: neither count may follow the document without end, and the cut
    // is said.
    for (auto [kind, limit] : { std::pair<const char*, size_t> { "audio", 128 }, { "return", 16 }, { "songmaster", 512 } })
    {
        SCOPED_TRACE (kind);
        juce::String text ("<SESSION>");
        for (int i = 0; i < 3000; ++i)
            text << "<STRIP kind=\"" << kind << "\" name=\"S\"/>";
        text << "</SESSION>";

        ASSERT_EQ (restore (text), RackEngine::documentTooLargeText());
        // The master is always present, so it is subtracted.
        const auto kept = rack.getStrips().size() - 1;   // besides the master
        EXPECT_LE (kept, limit);
        EXPECT_GE (kept, limit / 2);
    }

    // Up to the caps nothing is cut and nothing is said.
    for (auto [kind, count] : { std::pair<const char*, int> { "audio", RackEngine::maxDocumentStrips },
                                { "return", RackEngine::maxDocumentBuses },
                                { "songmaster", RackEngine::maxDocumentSetUpStrips } })
    {
        SCOPED_TRACE (kind);
        juce::String text ("<SESSION>");
        for (int i = 0; i < count; ++i)
            text << "<STRIP kind=\"" << kind << "\" name=\"S\"/>";
        text << "</SESSION>";

        ASSERT_EQ (restore (text), "");
        // Exactly the cap is accepted in full, with an empty error text.
        EXPECT_EQ (rack.getStrips().size() - 1, (size_t) count);
    }
}
