// SPDX-License-Identifier: GPL-3.0-or-later
// The node page in a window of its own on a private display: cables drawn,
// chosen and deleted with mouse and key events at pixel positions, checked on
// the rack and, where it matters, on rendered samples.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "X11Probe.h"
#include "graph/NodeCanvas.h"
#include "graph/NodeGraphPage.h"
#include "show/Show.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "support/TestServers.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;
namespace paths = brenvik::testplugins::paths;
using Canvas = NodeGraphPage::Canvas;

namespace
{
// Runs the message loop for `ms` milliseconds, so that queued mouse and key events, repaints and
// any deferred refreshes are handled before the next check reads the page or the rack.
void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Measures the shortest distance from `p` to any segment between consecutive points. With fewer
// than two points there is no segment and the result stays at the largest float, so such a route
// never counts as near.
float distanceToPolyline (juce::Point<float> p, const std::vector<juce::Point<float>>& points)
{
    float best = std::numeric_limits<float>::max();
    // Written as `i + 1 < size` rather than `i < size - 1`, so an empty vector does not wrap the
    // unsigned subtraction.
    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        juce::Point<float> nearest;
        best = std::min (best, juce::Line<float> (points[i], points[i + 1]).getDistanceFromPoint (p, nearest));
    }
    return best;
}

// Device input n carries the constant 0.1 * (n + 1), so each level tells
// which inputs reached an output.
struct NodePage : ::testing::Test, test::RackFixture
{
    NodePage() : RackFixture ({ 4, 4, 48000.0, 64 })
    {
        // Every block of device input is overwritten with constants. Channel 0 carries 0.1 and
        // channel 3 carries 0.4, so a level read at an output can be traced back to its inputs.
        devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
        {
            for (int ch = 0; ch < in.getNumChannels(); ++ch)
                juce::FloatVectorOperations::fill (in.getWritePointer (ch), 0.1f * (float) (ch + 1), in.getNumSamples());
        });
    }

    // Evaluated when the fixture is built, before SetUp. SetUp asserts it, so no window is opened
    // without a display. The members below are declared after the trap and the look-and-feel, so
    // they are destroyed before them.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    std::unique_ptr<Show> show;
    std::unique_ptr<NodeGraphPage> page;

    // The Show is created only after the display check has passed, and it is built over the
    // fixture's rack and device manager.
    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        show = std::make_unique<Show> (rack, devices.manager);
    }

    // The page is built from the rack and the show, so it is released first; releasing the show
    // first would leave the page pointing at it.
    void TearDown() override
    {
        page.reset();
        show.reset();
    }

    // The fixed 1600 x 1000 size keeps the pixel positions the tests rely on inside the canvas:
    // the first grid cell at (24, 24) and the palette drop at (600, 400). The longer settle lets
    // layout and the first paint finish.
    void openPage()
    {
        page = std::make_unique<NodeGraphPage> (rack, *show);
        page->setSize (1600, 1000);
        ASSERT_TRUE (test::showAsActiveWindow (*page));
        page->refresh();
        settle (150);
    }

    Canvas& canvas() { return page->getCanvas(); }
    // The strip's fader node uid is the key of the strip's box in the simple view.
    juce::uint32 fader (int id) { return strip (id).faderNode.uid; }

    int stripNamed (const juce::String& name)
    {
        for (auto& s : rack.getStrips())
            if (s->name == name)
                return s->id;
        return 0;
    }

    // The box a strip shows in the current view: its fader in the simple view.
    const ViewNode& boxOf (juce::uint32 key)
    {
        // A missing box is recorded as a failure, but the test goes on. A single static default
        // node is handed back so that callers always get a reference.
        auto* n = canvas().findBox (key);
        EXPECT_NE (n, nullptr);
        static ViewNode none;
        return n != nullptr ? *n : none;
    }

    // Draws a cable with the mouse from a box's output port to a point.
    juce::String connect (juce::uint32 fromKey, juce::Point<int> to)
    {
        // The status is set to a placeholder first. An empty result then proves the page cleared
        // the line on success, rather than never writing it. A refusal comes back as its text.
        page->setStatus ("(nada)");
        RealMouse::drag (canvas(), canvas().outputPort (boxOf (fromKey)), canvas(), to);
        settle();
        return page->statusLabel().getText();
    }

    // A point of the cable's route far from every other cable, box and port,
    // so that a click there can only mean that cable.
    std::optional<juce::Point<int>> pointOnlyOn (const ViewCable& cable)
    {
        // Walks the drawn route in 1 px steps and skips 4 px at each end, where the cable meets
        // its ports. The first point that passes every test below is returned; nullopt means the
        // route has no such point, and callers assert on that.
        auto path = Canvas::roundedPolyline (canvas().routeOf (cable));
        const auto length = path.getLength();
        for (float along = 4.0f; along < length - 4.0f; along += 1.0f)
        {
            const auto p = path.getPointAlongPath (along);
            bool clear = true;
            // Other cables count as obstacles within 8 px. Cables joining the same pair with the
            // same kind are ignored, since a click on them would mean the same connection.
            for (auto& other : canvas().getCables())
                if (&other != &cable && ! (other.from == cable.from && other.to == cable.to && other.kind == cable.kind)
                    && distanceToPolyline (p, canvas().routeOf (other)) < 8.0f)
                    clear = false;
            // Points inside any box grown by 2 px, or within 20 px of any output port, are
            // rejected, so a click there cannot start a drag or pick a box.
            for (auto& n : canvas().getNodes())
                if (canvas().boxBounds (n).expanded (2).contains (p.toInt())
                    || canvas().outputPort (n).toFloat().getDistanceFrom (p) < 20.0f)
                    clear = false;
            if (clear)
                return p.toInt();
        }
        return std::nullopt;
    }

    // Returns the first cable matching kind and both ends, as a pointer into the canvas's cable
    // list. The pointer is only read before the next action that could rebuild that list.
    const ViewCable* cableOf (int kind, juce::uint32 from, juce::uint32 to)
    {
        for (auto& c : canvas().getCables())
            if (c.kind == kind && c.from == from && c.to == to)
                return &c;
        return nullptr;
    }

    std::array<float, 4> outputs()
    {
        // Because the inputs are constants, only the last sample of each channel is read, after 60
        // ms of rendering.
        auto out = renderMs (60);
        std::array<float, 4> levels {};
        for (int ch = 0; ch < 4; ++ch)
            levels[(size_t) ch] = out.getSample (ch, out.getNumSamples() - 1);
        return levels;
    }
};
} // namespace

TEST (NodeCanvasRoutes, LaneOffsetsAndTheDetourOfCloseBoxes)
{
    // Node keys carry bits 30 and 31; the offset must stay one of the five lanes.
    struct Case { juce::uint32 from, to; int lane; };
    // The expected lanes follow ((h % 5) - 2) * 6, so they are -12, -6, 0, 6 or 12. The last case
    // works its expectation out in 64-bit arithmetic, so the product does not wrap.
    const Case cases[] = {
        { 1, 2, 6 },
        { 0x80000001u, 2, 12 },
        { 0x40000003u, 0xc0000005u, -12 },
        { 0xffffffffu, 0xffffffffu, ((int) ((0xffffffffull * 20u) % 5u) - 2) * 6 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) c.from) + " -> " + juce::String::toHexString ((juce::int64) c.to));
        EXPECT_EQ (Canvas::laneOffset (c.from, c.to), c.lane);
        // Asking twice with the same keys must give the same lane, so a cable keeps its lane
        // across repaints.
        EXPECT_EQ (Canvas::laneOffset (c.from, c.to), Canvas::laneOffset (c.from, c.to)) << "depends on the keys alone";
    }

    // Side by side (the end less than 36 px to the right): below both boxes, level into the ports.
    const auto route = Canvas::autoRoute ({ 192.0f, 44.0f }, { 210.0f, 44.0f }, 6, true);
    ASSERT_EQ (route.size(), 6u);
    EXPECT_EQ (route[2].y, 44.0f + 50.0f + 6.0f);
    EXPECT_EQ (route[4].y, 44.0f);
    EXPECT_EQ (route[1].y, route[0].y);
    // Far enough: one vertical run between them, shifted by the lane.
    const auto straight = Canvas::autoRoute ({ 192.0f, 44.0f }, { 500.0f, 106.0f }, -12, true);
    ASSERT_EQ (straight.size(), 4u);
    EXPECT_EQ (straight[1].x, 346.0f - 12.0f);
    EXPECT_EQ (straight[2].x, straight[1].x);
}

TEST_F (NodePage, ACableDrawnToAReturnOpensASendThatIsHeardAndDeleteClosesExactlyIt)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int a = stripNamed ("Retorno A"), b = stripNamed ("Retorno B");
    // Voz reaches the outputs only through sends: A to outputs 1-2, B to 3-4.
    rack.setStripOutput (voz, OutputRoute::none);
    rack.setStripOutput (a, OutputRoute::outputs12);
    rack.setStripOutput (b, OutputRoute::outputs34);
    rack.setSendDb (voz, b, 0.0f);
    openPage();
    ASSERT_TRUE (canvas().isSimpleView());

    // Before any cable is drawn, Voz is heard only through B, on output 3.
    auto levels = outputs();
    EXPECT_NEAR (levels[0], 0.0f, 1.0e-4f);
    EXPECT_NEAR (levels[2], 0.1f, 1.0e-4f);

    // Dropped on the return's box, the cable goes to its sum: a send at 0 dB.
    EXPECT_EQ (connect (fader (voz), canvas().boxBounds (boxOf (fader (a))).getCentre()), "");
    EXPECT_EQ (rack.getSendDb (voz, a), 0.0f);
    levels = outputs();
    EXPECT_NEAR (levels[0], 0.1f, 1.0e-4f);
    EXPECT_NEAR (levels[2], 0.1f, 1.0e-4f);

    // Each send is chosen by a click on its cable (sends show on the path
    // of the chosen strip) and removed by its key: that send alone closes.
    struct Case { const char* name; int key; int bus; std::array<float, 2> heard; };
    // The cases run in order, and the second one's silent output 3 relies on the first having
    // already closed the send to A.
    const Case cases[] = { { "Supr", juce::KeyPress::deleteKey, a, { 0.0f, 0.1f } },
                           { "Retroceso", juce::KeyPress::backspaceKey, b, { 0.0f, 0.0f } } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Voz is chosen again on each pass, so that its sends are drawn and can be clicked.
        // Refreshing the page lets the mixer follow the canvas's selection.
        RealMouse::click (canvas(), canvas().boxBounds (boxOf (fader (voz))).getCentre());
        settle();
        ASSERT_EQ (canvas().getSelectedBox(), fader (voz));
        page->refresh();
        EXPECT_EQ (page->getMixer().getSelectedId(), "s" + juce::String (voz));
        const auto* send = cableOf (ViewCableKind::send, fader (voz), fader (c.bus));
        ASSERT_NE (send, nullptr);
        const auto at = pointOnlyOn (*send);
        ASSERT_TRUE (at.has_value());
        RealMouse::click (canvas(), *at);
        settle();
        ASSERT_NE (canvas().getSelectedCable(), nullptr);
        EXPECT_EQ (canvas().getSelectedCable()->busId, c.bus);
        EXPECT_TRUE (page->statusLabel().getText().startsWith ("Cable elegido: envio Voz -> "));

        RealKeyboard::press (*page, juce::KeyPress (c.key));
        settle();
        EXPECT_TRUE (page->statusLabel().getText().startsWith ("Quitado: envio Voz -> ")) << page->statusLabel().getText();
        // A deleted send is checked as being at or below the rack's silence level, not at an exact
        // value.
        EXPECT_LE (rack.getSendDb (voz, c.bus), silenceDb);
        EXPECT_EQ (canvas().getSelectedCable(), nullptr);
        levels = outputs();
        EXPECT_NEAR (levels[0], c.heard[0], 1.0e-4f);
        EXPECT_NEAR (levels[2], c.heard[1], 1.0e-4f);
    }
    EXPECT_EQ (strip (voz).output, OutputRoute::none) << "nothing else of the strip was undone";
}

TEST_F (NodePage, LoopsAndRepeatedCablesAreRefusedWithTheirTexts)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int a = stripNamed ("Retorno A");
    const int master = rack.getMasterId();
    rack.setSendDb (voz, a, 0.0f);
    openPage();

    const auto out12 = rack.getAudioOutputNode().uid;
    struct Case { const char* name; juce::uint32 from; juce::uint32 to; const char* refusal; };
    const Case cases[] = {
        { "the same send again", fader (voz), fader (a), "Ese envio ya esta abierto" },
        { "the master back into a return it hears", fader (master), fader (a),
          "Ese cable cerraria un bucle: el destino ya alimenta al origen" },
        { "the master to the outputs it already feeds", fader (master), out12, "Ese cable ya existe" },
    };
    // Taken before any attempt, so that any rebuild caused by a refused cable would show.
    const auto rebuildsBefore = rack.getRebuildCount();
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each cable is dropped on the target's input port. The returned status must be the exact
        // refusal text.
        EXPECT_EQ (connect (c.from, canvas().inputPort (boxOf (c.to))), c.refusal);
    }
    EXPECT_TRUE (rack.getFreeCables().empty());
    EXPECT_EQ (rack.getSendDb (voz, a), 0.0f);
    EXPECT_EQ (rack.getRebuildCount(), rebuildsBefore) << "a refused cable does not touch the graph";
}

TEST_F (NodePage, ASideChainDrawnOntoTheSideChainPortIsHeardInTheDetector)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int bombo = rack.addStrip (StripKind::audio, "Bombo");
    // Input index 3 carries 0.4 (0.1 * (3 + 1)). With no output of its own, Bombo is heard only
    // through the side-chain.
    rack.setInput (bombo, 3, false);
    rack.setStripOutput (bombo, OutputRoute::none);
    // An empty result means the plug-in loaded into Voz.
    ASSERT_EQ (load (voz, false, describe (paths::sidechain)), "");
    auto& effect = *strip (voz).effects[0];
    openPage();

    // The full view, by its button: one box per plug-in, with the SC port.
    RealMouse::clickCentre (page->viewButton());
    settle();
    ASSERT_FALSE (canvas().isSimpleView());
    EXPECT_EQ (page->viewButton().getButtonText(), "Vista simple");
    const auto& fx = boxOf (effect.node.uid);
    ASSERT_TRUE (fx.sidechainInput);

    outputs();
    // A render with no side-chain cable first shows the detector hearing nothing.
    EXPECT_NEAR (testplugins::readProbe (*instance (effect))->lastSidePeak, 0.0, 1.0e-6);

    EXPECT_EQ (connect (fader (bombo), canvas().sidechainPort (fx)), "");
    ASSERT_EQ (rack.getFreeCables().size(), 1u);
    EXPECT_TRUE (rack.getFreeCables()[0].sidechain);
    const auto levels = outputs();
    // 0.4 is Bombo's input constant reaching the detector. At output 1, Voz's own 0.1 adds to it,
    // giving 0.5.
    EXPECT_NEAR (testplugins::readProbe (*instance (effect))->lastSidePeak, 0.4, 1.0e-4);
    EXPECT_NEAR (levels[0], 0.1f + 0.4f, 1.0e-4f) << "the test effect adds its side-chain to its output";

    // The cable enters the side-chain port and is drawn as a side-chain.
    const auto* drawn = cableOf (ViewCableKind::free, fader (bombo), effect.node.uid);
    ASSERT_NE (drawn, nullptr);
    EXPECT_EQ (drawn->toSidechain, 1);
    // The route must end exactly at the SC port, not at the box's main input.
    EXPECT_EQ (canvas().routeOf (*drawn).back(), canvas().sidechainPort (fx).toFloat());
}

TEST_F (NodePage, TheMidiInputBoxHasAPortThatConnectsAnInstrument)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (load (piano, true, describe (paths::synth)), "");
    // The strip's MIDI input is switched off, so the note below must not sound. The release and
    // the following render leave the synth quiet before the cable is drawn.
    rack.setMidiIn (piano, false);
    openPage();
    RealMouse::clickCentre (page->viewButton());
    settle();

    noteOn (60);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-4f) << "no MIDI reaches it yet";
    noteOff (60);
    renderMs (50);

    const auto midi = rack.getMidiInputNode().uid;
    ASSERT_TRUE (boxOf (midi).hasOutput);
    EXPECT_EQ (connect (midi, canvas().boxBounds (boxOf (strip (piano).instrument->node.uid)).getCentre()), "");
    // A cable from the MIDI input box switches the strip's MIDI input back on instead of being
    // stored as a free cable.
    EXPECT_TRUE (strip (piano).midiIn);
    EXPECT_TRUE (rack.getFreeCables().empty());
    noteOn (60);
    EXPECT_GT (test::peakOf (renderMs (50)), 0.05f);
}

TEST_F (NodePage, BoxesMoveOnlyPastTheThresholdSnapToTheGridAndAreStoredWithTheSession)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    openPage();
    // Positions are stored under the fader key with the simple-view bit set, so each view keeps
    // its own layout.
    const auto key = fader (voz) | RackEngine::simpleViewBit;
    const auto grid = canvas().boxBounds (boxOf (fader (voz))).getTopLeft();
    ASSERT_EQ (grid, juce::Point<int> (24, 24));

    const auto centre = canvas().boxBounds (boxOf (fader (voz))).getCentre();
    // A 3 px drag stays under the move threshold: nothing is stored and the box keeps its grid
    // cell.
    RealMouse::drag (canvas(), centre, canvas(), centre + juce::Point<int> (3, 0));
    settle();
    EXPECT_FALSE (rack.nodePosition (key).has_value());
    EXPECT_EQ (canvas().boxBounds (boxOf (fader (voz))).getTopLeft(), grid);

    // A 10 px drag moves the box from 24 to 34, and it snaps to 32 on both axes.
    RealMouse::drag (canvas(), centre, canvas(), centre + juce::Point<int> (10, 10));
    settle();
    ASSERT_TRUE (rack.nodePosition (key).has_value());
    EXPECT_EQ (*rack.nodePosition (key), juce::Point<int> (32, 32));
    EXPECT_EQ (canvas().boxBounds (boxOf (fader (voz))).getTopLeft(), juce::Point<int> (32, 32));

    // The position is saved as a NODEPOS child named after the node, with x and y attributes.
    const auto session = rack.writeSession (false);
    ASSERT_NE (session, nullptr);
    const auto* stored = session->getChildByAttribute ("node", rack.nodeName (key));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getTagName(), "NODEPOS");
    EXPECT_EQ (std::make_pair (stored->getIntAttribute ("x"), stored->getIntAttribute ("y")), std::make_pair (32, 32));
}

TEST_F (NodePage, ArrangingRestoresTheGridAndRemovesBendPoints)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    openPage();

    const auto centre = canvas().boxBounds (boxOf (fader (voz))).getCentre();
    // The drag leaves one stored position, which arranging must later clear.
    RealMouse::drag (canvas(), centre, canvas(), centre + juce::Point<int> (40, 200));
    settle();
    ASSERT_FALSE (rack.getNodePositions().empty());

    // A double click on the strip's output cable adds a bend point there.
    const ViewCable* output = nullptr;
    for (auto& c : canvas().getCables())
        if (c.isStripOutput && c.stripId == voz)
            output = &c;
    ASSERT_NE (output, nullptr);
    const auto at = pointOnlyOn (*output);
    ASSERT_TRUE (at.has_value());
    // A double click on a point that only this cable covers adds exactly one bend point.
    RealMouse::doubleClick (canvas(), *at);
    settle();
    ASSERT_EQ (rack.getCableStyles().size(), 1u);
    EXPECT_EQ (rack.getCableStyles().begin()->second.points.size(), 1);

    // Arranging clears every stored position and empties the bend points of every cable style, so
    // the box returns to the first grid cell.
    RealMouse::clickCentre (page->arrangeButton());
    settle();
    EXPECT_TRUE (rack.getNodePositions().empty());
    for (auto& [key, style] : rack.getCableStyles())
        EXPECT_TRUE (style.points.isEmpty());
    EXPECT_EQ (canvas().boxBounds (boxOf (fader (voz))).getTopLeft(), juce::Point<int> (24, 24));
}

TEST_F (NodePage, GroupChipsFilterTheBoxes)
{
    const int voz = rack.addStrip (StripKind::audio, "Voz");
    const int bombo = rack.addStrip (StripKind::audio, "Bombo");
    openPage();
    ASSERT_EQ (page->getChips().size(), 1) << "only Todos without groups";
    EXPECT_TRUE (page->getChips()[0]->getToggleState());

    const int voces = rack.addGroup ("Voces", 0xff5cb85c);
    rack.setStripGroup (voz, voces);
    page->refresh();
    settle();
    juce::StringArray texts;
    for (auto* chip : page->getChips())
        texts.add (chip->getButtonText());
    EXPECT_EQ (texts, juce::StringArray ({ "Todos", "Voces", "Sin grupo" }));

    auto shownStrips = [this]
    {
        std::set<int> ids;
        for (auto& n : canvas().getNodes())
            ids.insert (n.stripId);
        return ids;
    };
    // The Voces chip leaves Voz and the nodes with strip id 0 (the outputs). The levels panel then
    // shows one strip channel and no buses.
    RealMouse::clickCentre (*page->getChips()[1]);
    settle();
    EXPECT_EQ (shownStrips(), (std::set<int> { 0, voz })) << "the master too is hidden; outputs stay";
    // The levels panel shows what the canvas shows.
    page->refresh();
    ASSERT_EQ (page->getMixer().getStripChannels().size(), 1u);
    EXPECT_EQ (page->getMixer().getStripChannels()[0]->getSpec().id, "s" + juce::String (voz));
    EXPECT_TRUE (page->getMixer().getBusChannels().empty());
    EXPECT_FALSE (page->getChips()[0]->getToggleState());
    EXPECT_TRUE (page->getChips()[1]->getToggleState());

    // The Sin grupo chip brings back strips that have no group, such as Bombo.
    RealMouse::clickCentre (*page->getChips()[2]);
    settle();
    EXPECT_EQ (shownStrips().count (bombo), 1u);

    RealMouse::clickCentre (*page->getChips()[0]);
    settle();
    EXPECT_TRUE (canvas().getGroupFilter().empty());
    EXPECT_EQ (shownStrips().count (rack.getMasterId()), 1u);

    // A group deleted while its chip is on leaves the filter at the next tick.
    RealMouse::clickCentre (*page->getChips()[1]);
    settle();
    rack.removeGroup (voces);
    page->refresh();
    EXPECT_TRUE (canvas().getGroupFilter().empty());
    ASSERT_EQ (page->getChips().size(), 1);
    EXPECT_TRUE (page->getChips()[0]->getToggleState());
}

TEST_F (NodePage, TheSetUpSelectorSwitchesSetUp)
{
    // Adding a song gives two set-ups, and choosing part 0 of song 0 makes the first one current.
    // Item ids are the song index plus one.
    show->addSong();
    show->selectPart (0, 0);
    openPage();
    ASSERT_EQ (page->setUpBox().getNumItems(), 2);
    EXPECT_EQ (page->setUpBox().getSelectedId(), 1);

    struct Case { int item; int song; };
    // The cases end back on song 0 to show that switching works in both directions.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 0, 0 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        RealMouse::clickCentre (page->setUpBox());
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr);
        test::clickMenuItem (*menu, c.item);
        settle (100);
        EXPECT_EQ (show->getCurrentSongIndex(), c.song);
        page->refresh();
        EXPECT_EQ (page->setUpBox().getSelectedId(), c.song + 1);
    }
}

TEST_F (NodePage, AnInstrumentDroppedFromThePaletteBecomesAStripWhereItWasDropped)
{
    // Registering one known plug-in makes the palette list exactly one row once it is refreshed.
    rack.getKnownPlugins().addType (describe (paths::synth));
    openPage();
    page->getPalette().refreshList();
    settle();

    auto& list = page->getPalette().getList();
    ASSERT_EQ (page->getPalette().getShown().size(), 1);
    const juce::Point<int> drop { 600, 400 };
    RealMouse::drag (list, list.getRowPosition (0, true).getCentre(), canvas(), drop);
    const auto added = [this] { return stripNamed ("Brenvik Test Synth"); };
    // The load can take time, so the test waits up to 20 s for the strip and its instrument. It
    // then waits for the drag to end, so the status line is final.
    ASSERT_TRUE (test::waitUntil ([&] { return added() != 0 && strip (added()).instrument != nullptr; }, 20000));
    test::waitUntil ([this] { return ! page->isDragAndDropActive(); }, 5000);
    settle();

    EXPECT_EQ (page->statusLabel().getText(), "") << "a load that worked clears the line";
    const auto key = fader (added()) | RackEngine::simpleViewBit;
    ASSERT_TRUE (rack.nodePosition (key).has_value());
    // The stored top-left is the drop point less (84, 29), here (516, 371), and the box is drawn
    // there.
    EXPECT_EQ (*rack.nodePosition (key), drop - juce::Point<int> (84, 29));
    EXPECT_EQ (canvas().boxBounds (boxOf (fader (added()))).getTopLeft(), drop - juce::Point<int> (84, 29));

    // It plays.
    noteOn (60);
    EXPECT_GT (test::peakOf (renderMs (50)), 0.05f);
}
