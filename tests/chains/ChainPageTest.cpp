// SPDX-License-Identifier: GPL-3.0-or-later
// The chain editor page in a real window on a private display: mouse and key
// events at pixel positions through the peer, checked on the edited graph,
// the library folder, the rack, and the samples a strip renders.
#include <gtest/gtest.h>

#include "ChainTestHelpers.h"
#include "TestPluginPaths.h"
#include "X11Probe.h"
#include "chains/ChainCanvas.h"
#include "chains/ChainPage.h"
#include "engine/BuiltinPlugins.h"
#include "engine/LevelPlugin.h"
#include "plugins/PluginPalette.h"
#include "show/Show.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "support/TestServers.h"
#include "ui/UiTestSupport.h"

#include <set>

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Runs the message loop for the given time, so posted callbacks, repaints and list refreshes
// happen before the next check.
void settle (int ms = 40)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Tests that expect no dialog pass a short timeout, so the absence costs little time.
juce::AlertWindow* openAlert (int timeoutMs = 3000)
{
    juce::AlertWindow* found = nullptr;
    test::waitUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); a != nullptr && a->isCurrentlyModal())
                found = a;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

void press (juce::AlertWindow* alert, const juce::String& button)
{
    juce::Component::SafePointer<juce::AlertWindow> safe (alert);
    alert->triggerButtonClick (button);
    EXPECT_TRUE (test::waitUntil ([&] { return safe == nullptr; }, 5000));
}

using Named = std::set<std::pair<std::string, std::string>>;

// A real window on the display, with the app's look-and-feel, a rack, a scratch chain library and
// a show. The page is created in SetUp, after the display check, and destroyed in TearDown.
struct ChainPageTest : ::testing::Test
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    test::RackFixture fx;
    test::ScratchFolder scratch;
    ChainLibrary library { scratch.chains() };
    Show show { fx.rack, fx.devices.manager };
    juce::PluginDescription echo = test::RackFixture::describe (paths::echo);
    std::unique_ptr<ChainPage> page;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        // Registered as a known plug-in so the palette lists it; the drag tests take palette row 0
        // and expect the echo there.
        fx.rack.getKnownPlugins().addType (echo);
        page = std::make_unique<ChainPage> (fx.rack, library, show);
        // A fixed size keeps the pixel positions the tests check repeatable.
        page->setSize (1600, 900);
        ASSERT_TRUE (test::showAsActiveWindow (*page));
        settle (100);
    }

    void TearDown() override
    {
        // Waits up to 5 s for desktop animations to end before the page leaves the desktop and is
        // destroyed.
        test::waitUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000);
        if (page != nullptr)
            page->removeFromDesktop();
        page.reset();
    }

    ChainPage::Canvas& canvas() { return page->getCanvas(); }

    // A node's id by its place in the node list.
    int nodeAt (size_t index) { return page->getNodes().at (index)->id; }

    // The links with node ids written as "n" + place in the node list.
    Named namedLinks()
    {
        // The input becomes "in", the output "out" and a node "n" plus its place. An end that
        // names no node shows up as "?" plus its id, so a dangling link appears in the set instead
        // of vanishing.
        auto name = [&] (int end) -> std::string
        {
            if (end == ChainPage::inputId)
                return "in";
            if (end == ChainPage::outputId)
                return "out";
            const auto& nodes = page->getNodes();
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i]->id == end)
                    return "n" + std::to_string (i);
            return "?" + std::to_string (end);
        };
        Named result;
        // A set makes the comparison order-free, and duplicate links collapse into one entry.
        for (auto [from, to] : page->getLinks())
            result.insert ({ name (from), name (to) });
        return result;
    }

    // In canvas coordinates; it serves as a click point and as a drop target.
    juce::Point<int> centreOf (int end) { return canvas().boxOf (end).getCentre(); }

    // A real click lands at screen pixels, so the button must be on screen or the click would hit
    // something else.
    void clickButton (juce::Button& b)
    {
        ASSERT_TRUE (b.isShowing()) << b.getButtonText();
        RealMouse::clickCentre (b);
        settle();
    }

    // "+ Efecto", then the menu's first item: the Level node.
    void addLevelWithButton()
    {
        // The button opens a popup menu window, whose first item is then clicked through the real
        // mouse.
        clickButton (page->getAddEffectButton());
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr);
        test::clickMenuItem (*menu, 0);
        settle (100);
    }

    // A real drag from the source's output port, released over the centre of the target's box.
    void connectByMouse (int from, int to)
    {
        RealMouse::drag (canvas(), canvas().outputPort (from), canvas(), centreOf (to));
        settle();
    }
};
} // namespace

//==============================================================================
// The graph under the mouse

TEST_F (ChainPageTest, ConnectionsAreRefusedWithTheirTextsAndLoopsNeverForm)
{
    // Two echoes in series give in -> n0 -> n1 -> out.
    page->addEffectBeforeOutput (echo);
    page->addEffectBeforeOutput (echo);
    const int a = nodeAt (0), b = nodeAt (1);
    ASSERT_EQ (namedLinks(), (Named { { "in", "n0" }, { "n0", "n1" }, { "n1", "out" } }));

    struct Case
    {
        const char* what;
        int from, to;
        bool byMouse;
        const char* status;
        bool added;
        int linksAfter; // links equal to (from, to) afterwards
    };
    // The first three pairs cannot be dragged, so they go straight through connectInChain and its
    // text is shown. The rest use the mouse. A successful connection leaves an empty status,
    // replacing "antes". linksAfter counts exact copies of the pair, so a duplicate still counts
    // 1.
    const Case cases[] = {
        { "output to a node", ChainPage::outputId, a, false, "Ese cable no se puede tender.", false, 0 },
        { "node to the input", a, ChainPage::inputId, false, "Ese cable no se puede tender.", false, 0 },
        { "node to itself", a, a, false, "Ese cable no se puede tender.", false, 0 },
        { "an existing link", a, b, true, "Esos nodos ya estan conectados.", false, 1 },
        { "back from B to A", b, a, true, "Ese cable haria que la senal vuelva sobre si misma (un bucle): no se puede.", false, 0 },
        { "input straight to output", ChainPage::inputId, ChainPage::outputId, true, "", true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = page->getLinks();
        page->setStatus ("antes");
        if (c.byMouse)
            connectByMouse (c.from, c.to);
        else
            page->setStatus (page->connectInChain (c.from, c.to));
        EXPECT_EQ (page->getStatusLabel().getText(), c.status);
        EXPECT_EQ (page->getLinks().size(), before.size() + (c.added ? 1 : 0));
        EXPECT_EQ (std::count (page->getLinks().begin(), page->getLinks().end(), ChainPage::Link { c.from, c.to }), c.linksAfter);
    }
    // After every case, including the refused b -> a, no path leads from b back to a.
    EXPECT_FALSE (page->reaches (b, a)) << "no loop";

    // A drag released on the node it started from has no target and changes nothing.
    const auto links = page->getLinks();
    page->setStatus ("antes");
    connectByMouse (a, a);
    EXPECT_EQ (page->getLinks(), links);
    EXPECT_EQ (page->getStatusLabel().getText(), "antes");
}

TEST_F (ChainPageTest, AddEffectGoesJustBeforeTheOutputOnEveryShapeOfChain)
{
    struct Case
    {
        const char* what;
        std::function<void()> build;
        Named expected; // the new node is the last one
    };
    // Each case starts from newChain. The Level node takes every link that ended at the output.
    // With two branches, the output was fed by n0, n1 and the direct in -> out cable, and all
    // three are redirected to n2.
    const Case cases[] = {
        { "empty chain", [] {}, { { "in", "n0" }, { "n0", "out" } } },
        { "serial chain", [&] { page->addEffectBeforeOutput (echo); },
          { { "in", "n0" }, { "n0", "n1" }, { "n1", "out" } } },
        // A new chain's direct cable stays beside the branches: three paths end at the output.
        { "two branches", [&] { page->addParallelBranch(); page->addParallelBranch(); },
          { { "in", "n0" }, { "in", "n1" }, { "in", "n2" }, { "n0", "n2" }, { "n1", "n2" }, { "n2", "out" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        page->newChain();
        c.build();
        addLevelWithButton();
        EXPECT_EQ (namedLinks(), c.expected);
        EXPECT_TRUE (page->getNodes().back()->isLevel());
        EXPECT_EQ (page->getStatusLabel().getText(), "Nivel agregado antes de la Salida.");
        // An empty string means the resulting chain passes validation.
        EXPECT_EQ (page->validateChain(), "");
    }
}

TEST_F (ChainPageTest, ParallelBranchesAndRemovingABranchLevelLeavesADirectCable)
{
    page->addEffectBeforeOutput (echo);
    EXPECT_EQ (page->getInfoLabel().getText(), "1 nodo, en serie");

    // A branch is a Level node wired from the input to the output, beside the existing path.
    clickButton (page->getAddBranchButton());
    EXPECT_EQ (namedLinks(), (Named { { "in", "n0" }, { "n0", "out" }, { "in", "n1" }, { "n1", "out" } }));
    EXPECT_TRUE (page->getNodes()[1]->isLevel());
    EXPECT_EQ (page->getInfoLabel().getText(), "2 nodos, con ramas en paralelo");
    EXPECT_EQ (page->getStatusLabel().getText(),
               "Rama nueva de Entrada a Salida con su Nivel. Arrastra efectos sobre su cable para agregarlos a la rama.");
    // The asterisk marks unsaved changes.
    EXPECT_EQ (page->getSaveButton().getButtonText(), "Guardar *");

    // The branch's Level node, chosen by a click, goes with "Quitar".
    const int level = nodeAt (1);
    // A real click on the node's box selects it and enables "Quitar".
    RealMouse::click (canvas(), centreOf (level));
    settle();
    EXPECT_EQ (page->getSelectedNode(), level);
    EXPECT_TRUE (page->getRemoveButton().isEnabled());
    clickButton (page->getRemoveButton());
    EXPECT_EQ (page->findNode (level), nullptr);
    // Removing the branch's Level node leaves a direct in -> out cable rather than no branch at
    // all. A selected node of 0 means nothing is selected.
    EXPECT_EQ (namedLinks(), (Named { { "in", "n0" }, { "n0", "out" }, { "in", "out" } }));
    EXPECT_EQ (page->getSelectedNode(), 0);
    EXPECT_FALSE (page->getRemoveButton().isEnabled());
    EXPECT_EQ (page->getInfoLabel().getText(), "1 nodo, con ramas en paralelo");
}

// Two series nodes share a row, so the click is halfway along x at the source port's height, which
// the test takes as a point on the cable between them.
TEST_F (ChainPageTest, ACableChosenByClickGoesWithTheDeleteKey)
{
    page->addEffectBeforeOutput (echo);
    page->addEffectBeforeOutput (echo);
    // The middle of the cable between the two nodes.
    const auto from = canvas().outputPort (nodeAt (0)), to = canvas().inputPort (nodeAt (1));
    RealMouse::click (canvas(), { (from.x + to.x) / 2, from.y });
    settle();
    ASSERT_TRUE (canvas().getSelectedCable().has_value());
    EXPECT_EQ (*canvas().getSelectedCable(), (ChainPage::Link { nodeAt (0), nodeAt (1) }));
    EXPECT_TRUE (page->getStatusLabel().getText().startsWith ("Cable elegido."));

    // The Delete key removes the selected cable. n0 and n1 are then unconnected, so no path
    // reaches the output from the input.
    RealKeyboard::press (*page, juce::KeyPress (juce::KeyPress::deleteKey));
    settle();
    EXPECT_EQ (namedLinks(), (Named { { "in", "n0" }, { "n1", "out" } }));
    EXPECT_EQ (page->getInfoLabel().getText(),
               "Atencion: la Salida no recibe senal: conecta la Entrada con la Salida a traves de los nodos.");
}

// Dragged far past the top-left corner, the node stops at x 190 and y 8.
TEST_F (ChainPageTest, NodesStopAtTheLeftAndTopEdgesWhenDraggedOrDropped)
{
    page->addEffectBeforeOutput (echo);
    const int a = nodeAt (0);
    RealMouse::drag (canvas(), centreOf (a), canvas(), { 4, 4 });
    settle();
    EXPECT_EQ (page->findNode (a)->x, 190);
    EXPECT_EQ (page->findNode (a)->y, 8);

    // From the palette, dropped near the top-left corner, away from every cable.
    auto& list = page->getPalette().getList();
    ASSERT_GT (page->getPalette().getShown().size(), 0);
    // A drop that touches no cable adds a node unconnected, clamped to the same limits.
    RealMouse::drag (list, list.getRowPosition (0, true).getCentre(), canvas(), { 40, 12 });
    settle (100);
    ASSERT_EQ (page->getNodes().size(), 2u);
    EXPECT_EQ (page->getNodes()[1]->x, 190);
    EXPECT_EQ (page->getNodes()[1]->y, 8);
    EXPECT_EQ (page->getNodes()[1]->description.name, echo.name);
    EXPECT_EQ (page->getStatusLabel().getText(), echo.name + " agregado. Conectalo arrastrando desde su salida o hacia su entrada.");

    // An instrument is no business of this canvas.
    auto synth = test::RackFixture::describe (paths::synth);
    fx.rack.getKnownPlugins().addType (synth);
    // Built as the palette's drag description with no source component. The canvas refuses the
    // instrument and accepts the effect.
    juce::DragAndDropTarget::SourceDetails drag (pluginDragDescription (synth), nullptr, {});
    EXPECT_FALSE (canvas().isInterestedInDragSource (drag));
    juce::DragAndDropTarget::SourceDetails effect (pluginDragDescription (echo), nullptr, {});
    EXPECT_TRUE (canvas().isInterestedInDragSource (effect));
}

TEST_F (ChainPageTest, APaletteDropOnACableInsertsTheEffectThere)
{
    page->addEffectBeforeOutput (levelPluginDescription());
    const int level = nodeAt (0);
    // A point on the cable from the input to the Level node.
    const auto from = canvas().outputPort (ChainPage::inputId), to = canvas().inputPort (level);
    juce::Point<int> onCable;
    for (int x = from.x + 4; x < to.x && onCable.isOrigin(); ++x)
        for (int y = juce::jmin (from.y, to.y); y <= juce::jmax (from.y, to.y) && onCable.isOrigin(); ++y)
            if (canvas().linkAt ({ x, y }) == ChainPage::Link { ChainPage::inputId, level })
                onCable = { x, y };
    ASSERT_FALSE (onCable.isOrigin());

    auto& list = page->getPalette().getList();
    RealMouse::drag (list, list.getRowPosition (0, true).getCentre(), canvas(), onCable);
    settle (100);
    ASSERT_EQ (page->getNodes().size(), 2u);
    // The new echo, n1, is inserted between the input and the Level node, n0.
    EXPECT_EQ (namedLinks(), (Named { { "in", "n1" }, { "n1", "n0" }, { "n0", "out" } }));
    EXPECT_EQ (page->getStatusLabel().getText(), echo.name + " insertado en el cable.");
}

// Arranging puts A and C in the first column (x 230) and B in the second (x 460). Within the first
// column, C had the smaller y before and ends above A. B, alone in its column, starts at the top
// (y 30).
TEST_F (ChainPageTest, ArrangingPlacesNodesInColumnsByTheSignalPath)
{
    // input -> A -> B -> output, and input -> C -> output.
    page->addEffectBeforeOutput (echo);
    page->addEffectBeforeOutput (echo);
    page->addParallelBranch();
    auto& a = *page->getNodes()[0];
    auto& b = *page->getNodes()[1];
    auto& c = *page->getNodes()[2];
    a.y = 300;
    b.y = 200;
    c.y = 100;
    clickButton (page->getArrangeButton());

    struct Expected { const char* name; ChainNode& node; int x, y; };
    const Expected expected[] = { { "A", a, 230, 122 }, { "B", b, 460, 30 }, { "C", c, 230, 30 } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (e.node.x, e.x);
        EXPECT_EQ (e.node.y, e.y);
    }
}

//==============================================================================
// Loading, saving, the library

TEST_F (ChainPageTest, LinkEndsThatNameNoNodeAreDroppedWhenLoading)
{
    // Two effects; links name positions 5 and 9, which hold nothing.
    auto chain = test::makeChain ({ echo, echo }, { { -1, 0 }, { 0, 1 }, { 1, -2 }, { 0, 5 }, { 9, -2 }, { 5, 9 } });
    // Every link with an end at position 5 or 9 is dropped, and only the three valid links remain.
    page->loadIntoEditor ("Rara", *chain, false);
    EXPECT_EQ (namedLinks(), (Named { { "in", "n0" }, { "n0", "n1" }, { "n1", "out" } }));

    // New nodes get ids that a stale end might have named: none is tied in.
    for (int i = 0; i < 12; ++i)
        page->addParallelBranch();
    for (auto [from, to] : page->getLinks())
        if (from > 0 && to > 0)
        {
            EXPECT_EQ (from, nodeAt (0));
            EXPECT_EQ (to, nodeAt (1));
        }
    EXPECT_EQ (page->getLinks().size(), 3u + 24u);
}

TEST_F (ChainPageTest, SavingOverAnotherChainAsksButSavingUnderItsOwnNameDoesNot)
{
    // The existing "Otra" holds two plug-ins; the page's chain holds one branch Level. That
    // difference makes a replaced file recognisable by its plug-in count.
    ASSERT_TRUE (library.storeChain ("Otra", *test::makeChain ({ echo, echo })));
    const auto otherBefore = library.getChainFile ("Otra").loadFileAsString();
    page->addParallelBranch();

    // Typed into the name field.
    RealMouse::click (page->getNameField(), { 10, 10 });
    // Selecting everything first makes the typed text replace the field's current name.
    page->getNameField().selectAll();
    RealKeyboard::type (*page, "Otra");
    settle();
    EXPECT_EQ (page->getNameField().getText(), "Otra");
    EXPECT_TRUE (page->isDirty());

    struct Step { const char* what; const char* answer; bool asks; bool replaced; };
    const Step steps[] = {
        { "over another, cancelled", "Cancelar", true, false },
        { "over another, confirmed", "Sobrescribir", true, true },
        { "again under its own name", nullptr, false, true },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        // Toggling bypass makes the chain differ from what was last saved, so each step has
        // something to save.
        page->toggleBypass (nodeAt (0));
        clickButton (page->getSaveButton());
        // The short timeout when no question is expected keeps the negative case quick.
        auto* alert = openAlert (s.asks ? 3000 : 300);
        ASSERT_EQ (alert != nullptr, s.asks);
        if (alert != nullptr)
        {
            EXPECT_EQ (alert->getName(), "Sobrescribir cadena");
            press (alert, s.answer);
        }
        settle();
        const auto stored = library.loadChain ("Otra");
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (test::pluginNamesOf (*stored).size(), s.replaced ? 1 : 2);
        if (! s.replaced)
            EXPECT_EQ (library.getChainFile ("Otra").loadFileAsString(), otherBefore);
        // Only after the file is replaced does the page treat "Otra" as its saved name.
        EXPECT_EQ (page->getSavedName(), s.replaced ? "Otra" : "");
        EXPECT_EQ (page->getSaveButton().getButtonText(), s.replaced ? "Guardar" : "Guardar *");
        if (s.replaced)
            EXPECT_EQ (page->getStatusLabel().getText(), "Cadena \"Otra\" guardada.");
    }
}

// The copy's name is the saved name plus " copia". When that name is taken, " 2" is added. The
// copy is unsaved, has no saved name and keeps the same nodes.
TEST_F (ChainPageTest, DuplicatingGivesAnUnsavedCopyWithAFreeName)
{
    page->addEffectBeforeOutput (echo);
    page->getNameField().setText ("Voz", juce::sendNotification);
    settle();
    page->saveChain();
    settle();
    ASSERT_EQ (page->getSavedName(), "Voz");
    ASSERT_EQ (page->getSaveButton().getButtonText(), "Guardar");

    struct Case { const char* existing; const char* copy; };
    for (const auto& c : { Case { nullptr, "Voz copia" }, Case { "Voz copia", "Voz copia 2" } })
    {
        SCOPED_TRACE (c.copy);
        if (c.existing != nullptr)
            ASSERT_TRUE (library.storeChain (c.existing, *test::makeChain ({ echo })));
        settle();
        auto row = 0;
        // The row of "Voz" is looked up each time, because another chain listed beside it can
        // shift its position.
        for (size_t i = 0; i < page->getListedChains().size(); ++i)
            if (page->getListedChains()[i].name == "Voz")
                row = (int) i;
        RealMouse::click (page->getChainList(), page->getChainList().getRowPosition (row, true).getCentre());
        settle();
        ASSERT_EQ (page->getSavedName(), "Voz");
        clickButton (page->getDuplicateButton());
        EXPECT_EQ (page->getNameField().getText(), c.copy);
        EXPECT_EQ (page->getSavedName(), "");
        EXPECT_EQ (page->getSaveButton().getButtonText(), "Guardar *");
        EXPECT_EQ (page->getNodes().size(), 1u);
        EXPECT_EQ (page->getStatusLabel().getText(), "Copia creada. Pulsa Guardar para conservarla.");
        // Leaving the unsaved copy asks first.
        clickButton (page->getNewButton());
        if (auto* alert = openAlert())
            press (alert, "Descartar");
        settle();
    }
}

TEST_F (ChainPageTest, ADamagedChainFileIsListedAsUnreadableAndRefusedWithAMessage)
{
    ASSERT_TRUE (library.storeChain ("Buena", *test::makeChain ({ echo }, { { -1, 0 }, { -1, -2 }, { 0, -2 } })));
    // A truncated chain document written straight into the library folder.
    ASSERT_TRUE (library.getChainFile ("Rota").replaceWithText ("<FXCHAIN version=\"2\"><EFFECT"));
    page->refreshChainList();

    const auto& listed = page->getListedChains();
    // Both files are listed. The unreadable one is flagged and summarised as such, not hidden.
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].name, "Buena");
    EXPECT_TRUE (listed[0].readable);
    EXPECT_TRUE (listed[0].summary.startsWith ("con ramas - ")) << listed[0].summary;
    EXPECT_EQ (listed[1].name, "Rota");
    EXPECT_FALSE (listed[1].readable);
    EXPECT_TRUE (listed[1].summary.startsWith ("no se puede leer")) << listed[1].summary;

    const auto name = page->getNameField().getText();
    RealMouse::click (page->getChainList(), page->getChainList().getRowPosition (1, true).getCentre());
    settle();
    // Refusing to open the file leaves the editor as it was: same name, no saved name, no nodes.
    EXPECT_TRUE (page->getStatusLabel().getText().startsWith ("No se puede abrir la cadena \"Rota\"")) << page->getStatusLabel().getText();
    EXPECT_EQ (page->getNameField().getText(), name);
    EXPECT_EQ (page->getSavedName(), "");
    EXPECT_TRUE (page->getNodes().empty());

    // The readable one opens as saved.
    RealMouse::click (page->getChainList(), page->getChainList().getRowPosition (0, true).getCentre());
    settle();
    EXPECT_EQ (page->getSavedName(), "Buena");
    EXPECT_EQ (page->getSaveButton().getButtonText(), "Guardar");
    // "Buena" has a direct in -> out cable beside its node, so it counts as branched.
    EXPECT_EQ (page->getInfoLabel().getText(), "1 nodo, con ramas en paralelo");
}

//==============================================================================
// Strips

TEST_F (ChainPageTest, LinkedEditingReplacesTheStripsEffectsAndAnEmptyChainLeavesNone)
{
    const int voz = fx.rack.addStrip (StripKind::audio, "Voz");
    ASSERT_EQ (fx.load (voz, false, echo), "");
    // Linked editing loads the strip's effects into the editor, shows an apply button named after
    // the strip, hides capture and marks the chain unsaved.
    page->editStripEffects (voz);
    settle();
    ASSERT_EQ (page->getNodes().size(), 1u);
    EXPECT_TRUE (page->getLinkedApplyButton().isShowing());
    EXPECT_EQ (page->getLinkedApplyButton().getButtonText(), "Aplicar a Voz");
    EXPECT_FALSE (page->getCaptureButton().isVisible());
    EXPECT_EQ (page->getSaveButton().getButtonText(), "Guardar *");

    // Applied as it is: the strip keeps one echo, not two.
    clickButton (page->getLinkedApplyButton());
    ASSERT_TRUE (test::waitUntil ([&] { return page->getStatusLabel().getText() == "Efectos aplicados a \"Voz\"."; }, 20000))
        << page->getStatusLabel().getText();
    // Applying replaces the strip's effects, not appends to them, so one echo remains.
    EXPECT_EQ (fx.strip (voz).effects.size(), 1u);

    // Every node removed, then applied: the strip is left without effects.
    RealMouse::click (canvas(), centreOf (nodeAt (0)));
    settle();
    clickButton (page->getRemoveButton());
    ASSERT_TRUE (page->getNodes().empty());
    clickButton (page->getLinkedApplyButton());
    // With no nodes, the strip is emptied by the time the click's settle ends; no wait is needed.
    EXPECT_TRUE (fx.strip (voz).effects.empty());
    EXPECT_EQ (page->getStatusLabel().getText(), "\"Voz\" quedo sin efectos.");

    // Loading another chain ends linked editing.
    page->newChain();
    // newChain ends the link to the strip, and the usual capture button returns.
    EXPECT_FALSE (page->getLinkedApplyButton().isVisible());
    EXPECT_TRUE (page->getCaptureButton().isVisible());
}

TEST_F (ChainPageTest, TwoParallelBranchesAtTheirLevelsSoundAsTheirSum)
{
    const int voz = fx.rack.addStrip (StripKind::audio, "Voz");
    fx.rack.setInput (voz, 0, false);
    // A 0.25-amplitude 440 Hz sine at 48 kHz. It is indexed by the absolute sample number, so the
    // phase stays continuous across blocks.
    fx.devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64 first)
    {
        for (int c = 0; c < in.getNumChannels(); ++c)
            for (int i = 0; i < in.getNumSamples(); ++i)
                in.setSample (c, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (first + i) / 48000.0));
    });

    // The state blob of a LevelPlugin set to the given dB. Placed into a node, it makes the
    // applied plug-in start at that level.
    auto levelState = [] (float db)
    {
        LevelPlugin level;
        level.levelParameter().setRealValueNotifyingHost (db);
        juce::MemoryBlock state;
        level.getStateInformation (state);
        return state;
    };

    // Applies the editor's chain to the strip and measures what it plays
    // before the echo's first repeat (0.25 s) could arrive.
    auto applyAndMeasure = [&]
    {
        // Cleared so the wait cannot be satisfied by the previous apply's message.
        page->setStatus ({});
        clickButton (page->getLinkedApplyButton());
        EXPECT_TRUE (test::waitUntil ([&] { return page->getStatusLabel().getText().startsWith ("Efectos aplicados"); }, 20000))
            << page->getStatusLabel().getText();
        const auto rendered = fx.renderMs (200);
        // Skips the first 4800 samples (100 ms at 48 kHz) and measures the RMS of channel 0 over
        // the remaining 100 ms.
        const int from = 4800, length = rendered.getNumSamples() - from;
        return rendered.getRMSLevel (0, from, length);
    };

    page->editStripEffects (voz);
    settle();

    // Reference: one Level at 0 dB in place of the direct cable.
    page->addEffectBeforeOutput (levelPluginDescription());
    page->findNode (nodeAt (0))->state = levelState (0.0f);
    const auto reference = applyAndMeasure();
    // A 0.25 sine has an RMS near 0.177, so this only confirms that signal reaches the output.
    ASSERT_GT (reference, 0.05f);

    // Branch 1: echo then a Level at -6 dB; branch 2: a Level at -14 dB.
    page->findNode (nodeAt (0))->state = levelState (-6.0f);
    // The echo goes onto the cable into the Level node, making branch 1 in -> echo -> Level ->
    // out.
    page->insertOnCable (echo, { ChainPage::inputId, nodeAt (0) }, { 230, 30 });
    page->addParallelBranch();
    page->findNode (nodeAt (2))->state = levelState (-14.0f);
    ASSERT_EQ (namedLinks(), (Named { { "in", "n1" }, { "n1", "n0" }, { "n0", "out" }, { "in", "n2" }, { "n2", "out" } }));
    const auto both = applyAndMeasure();
    ASSERT_EQ (fx.strip (voz).effects.size(), 3u);

    // Both branches carry the same in-phase sine, so the amplitudes add. About 0.501 at -6 dB plus
    // 0.200 at -14 dB gives about 0.701 times the reference.
    const auto expected = juce::Decibels::decibelsToGain (-6.0f) + juce::Decibels::decibelsToGain (-14.0f);
    EXPECT_NEAR (both / reference, expected, 0.02f);
}
