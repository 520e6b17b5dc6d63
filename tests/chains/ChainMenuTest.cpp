// SPDX-License-Identifier: GPL-3.0-or-later
// The strip's chain menu: building it, routing its ids, applying saved chains
// to strips with the real test plug-ins, and saving a strip's effects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChainTestHelpers.h"
#include "TestPluginPaths.h"
#include "X11Probe.h"
#include "chains/ChainMenu.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "ui/Dialogs.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
using ::testing::ElementsAre;
using Links = std::vector<std::pair<int, int>>;

namespace
{
// One popup item flattened into plain values, so gmock can compare a whole menu with ElementsAre
// and print readable differences. Sub-menu items keep only their id and text.
struct MenuEntry
{
    int id;
    std::string text;
    bool enabled;
    bool isSubMenu;
    std::vector<std::pair<int, std::string>> subItems;

    // All five fields take part through std::tie, so the order of the sub-items matters as well.
    bool operator== (const MenuEntry& o) const
    {
        return std::tie (id, text, enabled, isSubMenu, subItems) == std::tie (o.id, o.text, o.enabled, o.isSubMenu, o.subItems);
    }
    // Used by gtest when an expectation fails. A disabled save entry prints as {3 "Guardar la
    // cadena de esta tira..." off}, and each sub-item follows in brackets.
    friend std::ostream& operator<< (std::ostream& os, const MenuEntry& e)
    {
        os << "{" << e.id << " \"" << e.text << "\" " << (e.enabled ? "on" : "off");
        for (auto& [id, text] : e.subItems)
            os << " [" << id << " " << text << "]";
        return os << "}";
    }
};

// Walks the top-level items in menu order into MenuEntry values. A section header "Cadenas de
// efectos" comes out as id 0 with text "# Cadenas de efectos", and a separator as "---", so a test
// can state the layout in one ElementsAre.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        MenuEntry e { item.itemID, item.text.toStdString(), item.isEnabled, item.subMenu != nullptr, {} };
        // A separator has no text of its own; the marker makes it visible in a failure message.
        if (item.isSeparator)
            e.text = "---";
        if (item.isSectionHeader)
            e.text = "# " + e.text;
        // Only the sub-menu's own items are walked, as (id, text) pairs; the iterator's default
        // does not descend further.
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                e.subItems.emplace_back (sub.getItem().itemID, sub.getItem().text.toStdString());
        entries.push_back (e);
    }
    return entries;
}

// A rack fixture plus a chain library in a scratch folder and a sink that records every status
// message. The plain menu tests and the dialog tests share it.
struct ChainRig : test::RackFixture
{
    test::ScratchFolder scratch;
    // Declared after scratch because members are initialised in declaration order, so the folder
    // exists before the library is handed its path.
    ChainLibrary library { scratch.chains() };
    // Messages in the order ChainMenu reports them; most checks read only the last one.
    juce::StringArray statuses;
    ChainMenu::StatusCallback status = [this] (const juce::String& s) { statuses.add (s); };

    // Built once per test from the two test plug-in files; every chain and strip in these tests
    // uses them.
    const juce::PluginDescription echo = describe (paths::echo);
    const juce::PluginDescription sidechain = describe (paths::sidechain);

    // Adds an audio strip and loads the effects in the given order, expecting an empty error
    // string for each, then returns the strip id. The default name "Voz" is the one the dialog
    // texts quote.
    int stripWith (const std::vector<juce::PluginDescription>& effects, const juce::String& name = "Voz")
    {
        const int id = rack.addStrip (StripKind::audio, name);
        // EXPECT rather than ASSERT, so a failed load is recorded and the remaining effects are
        // still tried.
        for (auto& d : effects)
            EXPECT_EQ (load (id, false, d), "");
        return id;
    }

    // Effects are given by position, and links by position too. -1 is the source side and -2 the
    // fader side, as the tests below use them.
    void storeChain (const juce::String& name, const std::vector<juce::PluginDescription>& effects, const Links& links = {})
    {
        // A failing ASSERT here only leaves this helper; the calling test carries on.
        ASSERT_TRUE (library.storeChain (name, *test::makeChain (effects, links)));
    }

    // Loading finishes asynchronously, so this polls for up to 20 s. The prefix matches both
    // "Cadena \"X\" cargada." and "Cadena \"X\" cargada con errores: ...".
    bool waitForResult (const juce::String& chainName)
    {
        // Only the newest message counts, so the earlier "Cargando la cadena ..." never satisfies
        // the wait.
        return test::waitUntil ([&] { return statuses.size() > 0 && statuses[statuses.size() - 1].startsWith ("Cadena \"" + chainName + "\" cargada"); }, 20000);
    }

    std::vector<std::string> effectNames (int id)
    {
        std::vector<std::string> names;
        for (auto& e : strip (id).effects)
            names.push_back (e->description.name.toStdString());
        return names;
    }

    // Links with effect ids turned into positions, sorted.
    Links linksByIndex (int id)
    {
        // Effect ids differ between runs, so links are compared by slot position instead. Negative
        // ends pass through unchanged, and sorting makes the order in which links were stored
        // irrelevant. For example, with effect ids 7 and 9, the link {-1, 9} becomes {-1, 1}.
        auto& s = strip (id);
        auto index = [&] (int slotId) { return slotId < 0 ? slotId : s.effectIndex (slotId); };
        Links result;
        for (auto& l : s.links)
            result.emplace_back (index (l.from), index (l.to));
        std::sort (result.begin(), result.end());
        return result;
    }
};

struct ChainMenuTest : ::testing::Test, ChainRig
{
};
} // namespace

TEST_F (ChainMenuTest, MenuOfAStripWithoutEffectsWhenNoChainIsSaved)
{
    // Own items come first through the callback; because there are some, a separator precedes the
    // chain section. The save entry and both sub-menus are disabled because the strip has no
    // effects and the library is empty. The placeholder id 4 is disabled too.
    const int voz = stripWith ({});
    const auto entries = entriesOf (ChainMenu::buildMenu (rack, voz, library.getChainNames(), [] (juce::PopupMenu& m) { m.addItem (1, "Propio"); }));
    EXPECT_THAT (entries, ElementsAre (MenuEntry { 1, "Propio", true, false, {} },
                                       MenuEntry { 0, "---", true, false, {} },
                                       MenuEntry { 0, "# Cadenas de efectos", true, false, {} },
                                       MenuEntry { 3, "Guardar la cadena de esta tira...", false, false, {} },
                                       MenuEntry { 0, "Agregar una cadena guardada", false, true, {} },
                                       MenuEntry { 0, "Reemplazar por una cadena guardada", false, true, {} },
                                       MenuEntry { 4, "(todavia no hay cadenas guardadas)", false, false, {} }));
}

// No own-items callback here, so the menu opens on the section header with no separator. "B" was
// stored first, yet "a" is listed first. Append ids start at 1000 and replace ids at 2000, each
// offset by the chain's place in the name list.
TEST_F (ChainMenuTest, MenuListsTheSavedChainsInBothSubMenus)
{
    const int voz = stripWith ({ echo });
    storeChain ("B", { echo });
    storeChain ("a", { echo });
    const auto entries = entriesOf (ChainMenu::buildMenu (rack, voz, library.getChainNames(), {}));
    EXPECT_THAT (entries, ElementsAre (MenuEntry { 0, "# Cadenas de efectos", true, false, {} },
                                       MenuEntry { 3, "Guardar la cadena de esta tira...", true, false, {} },
                                       MenuEntry { 0, "Agregar una cadena guardada", true, true, { { 1000, "a" }, { 1001, "B" } } },
                                       MenuEntry { 0, "Reemplazar por una cadena guardada", true, true, { { 2000, "a" }, { 2001, "B" } } }));
}

// Of these ids, only 5 and 99 reach the own-item callback. Id 3 is the save action, which reports
// that the strip has nothing to save. The others produce neither a callback nor a status,
// including 1001 and 2001, which point past the one-name list.
TEST_F (ChainMenuTest, ResultIdsReachTheirActions)
{
    const int voz = stripWith ({});
    std::vector<int> own;
    const juce::StringArray names { "Una" };
    for (int id : { 0, -1, 5, 99, 100, 999, 1001, 2001, 3 })
        ChainMenu::handleResult (id, library, rack, voz, names, nullptr, status, [&] (int i) { own.push_back (i); });

    EXPECT_THAT (own, ElementsAre (5, 99));
    EXPECT_THAT (test::strings (statuses), ElementsAre ("Esa tira no tiene efectos que guardar."));
}

// Id 1000 appends the first listed chain, "Doble". The strip had no links, and none are created,
// so it stays a plain series. Its chain name becomes the loaded chain's.
TEST_F (ChainMenuTest, AppendingToASeriesStripKeepsItInSeries)
{
    const int voz = stripWith ({ echo });
    storeChain ("Doble", { sidechain, echo });

    ChainMenu::handleResult (1000, library, rack, voz, library.getChainNames(), nullptr, status, {});
    ASSERT_TRUE (waitForResult ("Doble"));

    EXPECT_THAT (test::strings (statuses), ElementsAre ("Cargando la cadena \"Doble\"...", "Cadena \"Doble\" cargada."));
    EXPECT_THAT (effectNames (voz), ElementsAre ("Brenvik Test Echo", "Brenvik Test Sidechain", "Brenvik Test Echo"));
    EXPECT_TRUE (strip (voz).links.empty());
    EXPECT_EQ (strip (voz).chainName, "Doble");
}

// Two parallel effects both feed the fader. After appending, the new effect at position 2 takes
// both of those feeds and alone feeds the fader: {a, -2} and {b, -2} become {0, 2} and {1, 2},
// plus {2, -2}.
TEST_F (ChainMenuTest, AppendingToAnExplicitStripFeedsTheChainFromWhatFedTheFader)
{
    const int voz = stripWith ({ echo, sidechain });
    auto& s = strip (voz);
    const int a = s.effects[0]->id, b = s.effects[1]->id;
    rack.setLinks (voz, { { -1, a }, { -1, b }, { a, -2 }, { b, -2 } });
    storeChain ("Uno", { echo });

    // false means append. A null owner means there is no component for a dialog to attach to.
    ChainMenu::applyChain (library, rack, voz, "Uno", false, nullptr, status);
    ASSERT_TRUE (waitForResult ("Uno"));
    EXPECT_EQ (statuses[statuses.size() - 1], "Cadena \"Uno\" cargada.");
    EXPECT_EQ (linksByIndex (voz), (Links { { -1, 0 }, { -1, 1 }, { 0, 2 }, { 1, 2 }, { 2, -2 } }));
}

// Replacing on a strip with no effects starts loading at once: the first status appears
// synchronously, with no dialog in between.
TEST_F (ChainMenuTest, ReplacingOnAStripWithoutEffectsAsksNothing)
{
    const int voz = stripWith ({});
    const Links branches { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } };
    storeChain ("Ramas", { echo, sidechain }, branches);

    ChainMenu::applyChain (library, rack, voz, "Ramas", true, nullptr, status);
    // Checked before waiting, so only the message posted during the call itself is present.
    EXPECT_THAT (test::strings (statuses), ElementsAre ("Cargando la cadena \"Ramas\"...")) << "no confirmation first";
    ASSERT_TRUE (waitForResult ("Ramas"));
    EXPECT_THAT (effectNames (voz), ElementsAre ("Brenvik Test Echo", "Brenvik Test Sidechain"));
    EXPECT_EQ (linksByIndex (voz), branches);
}

// An EFFECT that cannot be read must not move the links onto other effects.
TEST_F (ChainMenuTest, DamagedEffectLeavesTheLinksOnTheirEffectsAndIsReported)
{
    // The damaged effect at document position 1 is dropped together with its two links. The
    // sidechain's links move with it to strip position 1: {-1, 2} and {2, -2} become {-1, 1} and
    // {1, -2}.
    const int voz = stripWith ({});
    // Document positions: 0 echo, 1 damaged, 2 sidechain; two branches.
    auto chain = test::makeChain ({ echo, sidechain }, { { -1, 0 }, { -1, 2 }, { 0, -2 }, { 2, -2 }, { -1, 1 }, { 1, -2 } });
    test::addDamagedEffect (*chain, 1);
    ASSERT_TRUE (library.storeChain ("A medias", *chain));

    ChainMenu::applyChain (library, rack, voz, "A medias", true, nullptr, status);
    ASSERT_TRUE (waitForResult ("A medias"));
    EXPECT_EQ (statuses[statuses.size() - 1], "Cadena \"A medias\" cargada con errores: 1 efecto de la cadena esta danado y no se cargo");
    EXPECT_THAT (effectNames (voz), ElementsAre ("Brenvik Test Echo", "Brenvik Test Sidechain"));
    EXPECT_EQ (linksByIndex (voz), (Links { { -1, 0 }, { -1, 1 }, { 0, -2 }, { 1, -2 } }));
}

TEST_F (ChainMenuTest, UnreadableChainOrMissingStripIsReported)
{
    const int voz = stripWith ({ echo });
    // A truncated document written straight into the library folder under the chain file's name.
    // "Nada" has no file at all, yet both give the same message synchronously and leave the strip
    // as it was.
    ASSERT_TRUE (scratch.chains().getChildFile ("Rota.qmrchain").replaceWithText ("<FXCHAIN"));
    storeChain ("Buena", { echo });

    ChainMenu::applyChain (library, rack, voz, "Rota", true, nullptr, status);
    ChainMenu::applyChain (library, rack, voz, "Nada", false, nullptr, status);
    EXPECT_THAT (test::strings (statuses), ElementsAre ("No se pudo leer la cadena \"Rota\".", "No se pudo leer la cadena \"Nada\"."));
    EXPECT_THAT (effectNames (voz), ElementsAre ("Brenvik Test Echo"));

    // Cleared so that the last message can only come from the load onto a strip id that does not
    // exist.
    statuses.clear();
    ChainMenu::applyChain (library, rack, 999, "Buena", true, nullptr, status);
    ASSERT_TRUE (waitForResult ("Buena"));
    // That load still completes, and it reports the missing strip as an error.
    EXPECT_EQ (statuses[statuses.size() - 1], "Cadena \"Buena\" cargada con errores: La tira ya no existe");
}

//==============================================================================
// Dialogs: they need a display, and are answered by pressing their buttons.
namespace
{
// Polls the desktop for up to 5 s for a modal AlertWindow. The result is nullptr if none shows up.
// Scanning runs from the highest index down, and each match overwrites the previous one.
juce::AlertWindow* openAlert()
{
    juce::AlertWindow* found = nullptr;
    test::waitUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)); a != nullptr && a->isCurrentlyModal())
                found = a;
        return found != nullptr;
    }, 5000);
    return found;
}

// Presses a button and waits until the box has answered and gone.
void press (juce::AlertWindow* alert, const juce::String& button)
{
    // The SafePointer becomes null once the box is deleted, which tells the wait that the box has
    // answered and closed.
    juce::Component::SafePointer<juce::AlertWindow> safe (alert);
    alert->triggerButtonClick (button);
    EXPECT_TRUE (test::waitUntil ([&] { return safe == nullptr; }, 5000));
}

// The display check runs when the fixture is constructed, and SetUp stops every test early if it
// failed. owner is the component the dialogs are tied to; a test may delete it.
struct ChainDialogs : ::testing::Test
{
    bool displayReady = test::ensureDisplay();
    // Without a window manager the framework writes properties with atoms that do not exist.
    testplugins::x11::ScopedErrorTrap trap;
    std::unique_ptr<juce::Component> owner = std::make_unique<juce::Component>();

    void SetUp() override { ASSERT_TRUE (displayReady); }
};

// The display first, then the rack.
struct ChainMenuDialogs : ChainDialogs, ChainRig
{
};
} // namespace

// confirmed accumulates across the cases, so confirmedAfter is a running total. "Cancelar" adds
// nothing and "Borrar" adds one. "Borrar" pressed after the owner is gone adds nothing, so the
// total stays at 1.
TEST_F (ChainDialogs, ConfirmRunsOnlyOnTheFirstButtonWhileItsComponentLives)
{
    int confirmed = 0;
    struct Case { const char* button; bool deleteOwnerFirst; int confirmedAfter; };
    for (auto c : { Case { "Cancelar", false, 0 }, Case { "Borrar", false, 1 }, Case { "Borrar", true, 1 } })
    {
        SCOPED_TRACE (juce::String (c.button) + (c.deleteOwnerFirst ? " sin componente" : ""));
        confirmThen ("Titulo", "Mensaje", owner.get(), [&] { ++confirmed; }, "Borrar");
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Titulo");
        // The description joins the title and the message with ". ".
        EXPECT_EQ (alert->getDescription(), "Titulo. Mensaje");
        EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alert->getNumButtons(), 2);
        // Only the last case deletes the owner, so no later call is handed a null component.
        if (c.deleteOwnerFirst)
            owner.reset();
        press (alert, c.button);
        EXPECT_EQ (confirmed, c.confirmedAfter);
    }
}

// The text is trimmed before it is passed on. Whitespace only, or "Cancelar", never calls back.
// got is declared inside the loop, so each case starts empty.
TEST_F (ChainDialogs, AskForTextGivesTheTrimmedTextOnlyOnAccept)
{
    struct Case { const char* typed; const char* button; std::optional<juce::String> result; };
    for (auto c : { Case { "  Hola  ", "Aceptar", juce::String ("Hola") }, Case { "   ", "Aceptar", std::nullopt },
                    Case { "Hola", "Cancelar", std::nullopt } })
    {
        SCOPED_TRACE (juce::String (c.typed) + "/" + c.button);
        std::optional<juce::String> got;
        askForText ("Nombre", "Escribe:", "Inicial", owner.get(), [&] (const juce::String& t) { got = t; });
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::NoIcon);
        ASSERT_NE (alert->getTextEditor ("text"), nullptr);
        // The text editor is the one named "text" and starts with the given initial text.
        EXPECT_EQ (alert->getTextEditorContents ("text"), "Inicial");
        alert->getTextEditor ("text")->setText (c.typed);
        press (alert, c.button);
        EXPECT_EQ (got, c.result);
    }
}

TEST_F (ChainMenuDialogs, ReplacingEffectsAsksFirst)
{
    // r refers to the rig half of the fixture; owner comes from the dialog half.
    auto& r = static_cast<ChainRig&> (*this);
    const int voz = r.stripWith ({ r.echo });
    r.storeChain ("Otra", { r.sidechain });

    for (auto* button : { "Cancelar", "Reemplazar" })
    {
        SCOPED_TRACE (button);
        ChainMenu::applyChain (r.library, r.rack, voz, "Otra", true, owner.get(), r.status);
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getDescription(), "Reemplazar efectos. Se quitaran los efectos de \"Voz\" y se cargara la cadena \"Otra\".");
        // On the second pass this also shows that "Cancelar" on the first pass posted no status.
        EXPECT_TRUE (r.statuses.isEmpty()) << "nothing happens before the answer";
        press (alert, button);
    }
    // Only the "Reemplazar" press started a load, so a single load is awaited after the loop.
    ASSERT_TRUE (r.waitForResult ("Otra"));
    EXPECT_THAT (r.effectNames (voz), ElementsAre ("Brenvik Test Sidechain"));
    EXPECT_THAT (test::strings (r.statuses), ElementsAre ("Cargando la cadena \"Otra\"...", "Cadena \"Otra\" cargada."));
}

// The suggested name is the strip name plus " FX", and the typed name is trimmed. After the first
// save, the same name asks before overwriting, and "Cancelar" there posts nothing. A name with no
// letter or digit is refused with a message. statuses is cleared per case, so each check sees only
// that case's message.
TEST_F (ChainMenuDialogs, SavingAsksForANameAndBeforeReplacing)
{
    auto& r = static_cast<ChainRig&> (*this);
    const int voz = r.stripWith ({ r.echo, r.sidechain });

    struct Case { const char* typed; const char* overwrite; const char* status; };
    const Case cases[] = {
        { "  Mi cadena ", nullptr, "Cadena \"Mi cadena\" guardada." },
        { "Mi cadena", "Cancelar", nullptr },
        { "Mi cadena", "Sobrescribir", "Cadena \"Mi cadena\" guardada." },
        { "?*?", nullptr, "El nombre \"?*?\" no sirve para una cadena: escribe al menos una letra o un numero." },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        r.statuses.clear();
        ChainMenu::saveChainOf (r.library, r.rack, voz, owner.get(), r.status);
        auto* ask = openAlert();
        ASSERT_NE (ask, nullptr);
        EXPECT_EQ (ask->getDescription(), "Guardar cadena. Nombre de la cadena (podras usarla en cualquier tira y en otras configuraciones):");
        EXPECT_EQ (ask->getTextEditorContents ("text"), "Voz FX");
        ask->getTextEditor ("text")->setText (c.typed);
        press (ask, "Aceptar");

        // The overwrite question appears only when a chain of that name already exists, that is,
        // after the first case.
        if (c.overwrite != nullptr)
        {
            auto* confirm = openAlert();
            ASSERT_NE (confirm, nullptr);
            EXPECT_EQ (confirm->getDescription(), "Sobrescribir cadena. Ya existe una cadena llamada \"Mi cadena\". Se reemplazara.");
            press (confirm, c.overwrite);
        }
        if (c.status != nullptr)
            EXPECT_THAT (test::strings (r.statuses), ElementsAre (c.status));
        else
            EXPECT_TRUE (r.statuses.isEmpty());
    }

    // Only one chain results. The saved document keeps the trimmed name and both effects in strip
    // order.
    EXPECT_THAT (test::strings (r.library.getChainNames()), ElementsAre ("Mi cadena"));
    auto saved = r.library.loadChain ("Mi cadena");
    EXPECT_EQ (saved->getStringAttribute ("name"), "Mi cadena");
    EXPECT_THAT (test::strings (test::pluginNamesOf (*saved)), ElementsAre ("Brenvik Test Echo", "Brenvik Test Sidechain"));
}
