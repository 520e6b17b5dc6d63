// SPDX-License-Identifier: GPL-3.0-or-later
// The setlist panel and the MIDI actions call-out in a real window on a
// private display, driven by mouse and key events at pixel positions and
// checked on the show they edit.
#include "show/ShowRig.h"
#include "X11Probe.h"
#include "show/SetlistPanel.h"
#include "support/RealMouse.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

#include <thread>

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;

namespace
{
// The page the panel sits in starts its drags.
struct PageWindow : juce::Component, juce::DragAndDropContainer
{
    void paint (juce::Graphics& g) override { paintAppBackground (g, *this); }
};

juce::AlertWindow* openAlert (int timeoutMs = 5000)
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

void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct SetlistPanelTest : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    PageWindow window;
    std::unique_ptr<SetlistPanel> panel;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        rack.addStrip (StripKind::instrument, "Piano");
        makeShow();
        openPanel();
    }

    void TearDown() override
    {
        // The drag image fades out in a window of its own.
        test::waitUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000);
        panel.reset();
        window.removeFromDesktop();
        show.reset();
    }

    void openPanel()
    {
        panel = std::make_unique<SetlistPanel> (*show);
        window.setBounds (40, 40, 250, 640);
        panel->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*panel);
        ASSERT_TRUE (test::showAsActiveWindow (window));
    }

    // A fresh show with Set Ups named as given, each with `parts` parts, and the panel on it.
    void makeSetlist (const juce::StringArray& names, int parts)
    {
        panel.reset();
        makeShow();
        for (int s = 0; s < names.size(); ++s)
        {
            if (s > 0)
                show->addSong();
            show->renameSong (s, names[s]);
            for (int p = 1; p < parts; ++p)
                show->addPart();
        }
        show->selectPart (0, 0);
        openPanel();
    }

    juce::ListBox& list() { return panel->getList(); }
    juce::Point<int> rowCentre (int row) { return list().getRowPosition (row, true).getCentre(); }
    void clickRow (int row, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        RealMouse::click (list(), rowCentre (row), button);
        settle();
    }

    juce::StringArray songNames() const
    {
        juce::StringArray names;
        for (auto& s : show->getSongs())
            names.add (s.name);
        return names;
    }

    juce::String rowsText() const
    {
        juce::StringArray out;
        for (auto r : panel->getRows())
            out.add (r.isHeader() ? "S" + juce::String (r.song) : juce::String (r.song) + "." + juce::String (r.part));
        return out.joinIntoString (" ");
    }

    // Types into the open name box as a person does and presses Return.
    void answerName (const juce::String& typed)
    {
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        auto* editor = alert->getTextEditor ("text");
        ASSERT_NE (editor, nullptr);
        // The box settles its text on the message loop before anyone can type.
        settle (100);
        // Keys reach a text box only once its window has the focus.
        ASSERT_TRUE (test::waitUntil ([&]
        {
            alert->toFront (true);
            return alert->getPeer() != nullptr && alert->getPeer()->isFocused();
        }, 5000));
        RealMouse::clickCentre (*editor);
        ASSERT_TRUE (editor->hasKeyboardFocus (false));
        RealKeyboard::press (*editor, juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 'a'));
        RealKeyboard::type (*editor, typed);
        juce::Component::SafePointer<juce::AlertWindow> safe (alert);
        RealKeyboard::press (*editor, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_TRUE (test::waitUntil ([&] { return safe == nullptr; }, 5000));
        settle();
    }

    void pressAlertButton (const juce::String& button)
    {
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        juce::Component::SafePointer<juce::AlertWindow> safe (alert);
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == button)
                RealMouse::clickCentre (*b);
        EXPECT_TRUE (test::waitUntil ([&] { return safe == nullptr; }, 5000));
        settle();
    }

    // Press on a row, move in steps to `to` in the list, hold there and report the indicator, then release.
    int dragRow (int row, juce::Point<int> to)
    {
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto from = rowCentre (row);
        RealMouse::move (list(), from);
        RealMouse::event (list(), from, left);
        for (int i = 1; i <= 10; ++i)
        {
            RealMouse::event (list(), from + (to - from) * i / 10, left);
            settle (10);
        }
        const auto indicator = panel->getDropIndicatorRow();
        RealMouse::event (list(), to, {});
        settle();
        return indicator;
    }
};
} // namespace

TEST_F (SetlistPanelTest, ASetlistIsBuiltRenamedAndReorderedFromThePanel)
{
    EXPECT_EQ (rowsText(), "S0 0.0");

    RealMouse::clickCentre (panel->addPartButton());
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    RealMouse::clickCentre (panel->addSongButton());
    EXPECT_EQ (pair(), std::make_pair (1, 0));
    EXPECT_EQ (songNames().joinIntoString ("|"), "Set Up 1|Set Up 2");
    EXPECT_EQ (rowsText(), "S0 0.0 0.1 S1 1.0");
    EXPECT_EQ (list().getSelectedRow(), 4) << "the current part's row is marked";

    clickRow (1);
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    clickRow (3);
    EXPECT_EQ (pair(), std::make_pair (1, 0)) << "a header selects its first part";

    // Only spaces keep the name; a real name replaces it.
    RealMouse::doubleClick (list(), rowCentre (0));
    answerName ("   ");
    EXPECT_EQ (show->getSongs()[0].name, "Set Up 1");
    RealMouse::doubleClick (list(), rowCentre (0));
    answerName ("Apertura ");
    EXPECT_EQ (show->getSongs()[0].name, "Apertura");
    RealMouse::doubleClick (list(), rowCentre (2));
    answerName ("Coro");
    EXPECT_EQ (show->getSongs()[0].parts[1].name, "Coro");

    // The rename button names the current part.
    RealMouse::clickCentre (panel->renameButton());
    answerName ("Final");
    EXPECT_EQ (pair(), std::make_pair (0, 1));
    EXPECT_EQ (show->getSongs()[0].parts[1].name, "Final");

    // The first Set Up dragged below the last row goes to the end; the current one follows.
    const auto indicator = dragRow (0, { 100, list().getRowPosition (4, true).getBottom() + 20 });
    EXPECT_EQ (indicator, 5);
    EXPECT_EQ (panel->getDropIndicatorRow(), -1);
    EXPECT_EQ (songNames().joinIntoString ("|"), "Set Up 2|Apertura");
    EXPECT_EQ (pair(), std::make_pair (1, 1)) << "dragging does not select";
    EXPECT_EQ (rowsText(), "S0 0.0 S1 1.0 1.1");

    // The step buttons walk through the parts across Set Ups.
    RealMouse::clickCentre (panel->previousButton());
    RealMouse::clickCentre (panel->previousButton());
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    RealMouse::clickCentre (panel->nextButton());
    EXPECT_EQ (pair(), std::make_pair (1, 0));

    // Up and down move the current Set Up.
    RealMouse::clickCentre (panel->moveUpButton());
    EXPECT_EQ (songNames().joinIntoString ("|"), "Apertura|Set Up 2");
    EXPECT_EQ (pair(), std::make_pair (0, 0));
    RealMouse::clickCentre (panel->moveDownButton());
    EXPECT_EQ (songNames().joinIntoString ("|"), "Set Up 2|Apertura");
}

TEST_F (SetlistPanelTest, ASetUpLandsWhereTheDropIndicatorSays)
{
    // Rows: S0 0.0 0.1 | S1 1.0 1.1 | S2 2.0 2.1
    struct Case
    {
        const char* name;
        int targetRow;  // -1: below the last row; -2: elsewhere on its own row
        int indicator;
        const char* order;
    };
    const Case cases[] = {
        { "on the third Set Up's header", 6, 6, "B|A|C" },
        { "on a part of the third Set Up", 7, 9, "B|C|A" },
        { "below the last row", -1, 9, "B|C|A" },
        { "on a part of its own", 1, 3, "A|B|C" },
        { "on its own header", -2, 0, "A|B|C" },
        { "on a part of the second Set Up", 4, 6, "B|A|C" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeSetlist ({ "A", "B", "C" }, 2);
        ASSERT_EQ (rowsText(), "S0 0.0 0.1 S1 1.0 1.1 S2 2.0 2.1");
        const auto to = c.targetRow >= 0   ? rowCentre (c.targetRow)
                      : c.targetRow == -1 ? juce::Point<int> (100, list().getRowPosition (8, true).getBottom() + 30)
                                          : rowCentre (0).translated (60, 6); // moved, but still on its own row
        EXPECT_EQ (dragRow (0, to), c.indicator);
        EXPECT_EQ (songNames().joinIntoString ("|"), c.order);
        test::waitUntil ([this] { return ! window.isDragAndDropActive(); }, 5000);
    }
}

TEST_F (SetlistPanelTest, PartRowsDoNotDragAndOtherDragsAreRefused)
{
    makeSetlist ({ "A", "B" }, 2);
    dragRow (2, rowCentre (4));
    EXPECT_EQ (songNames().joinIntoString ("|"), "A|B");
    EXPECT_FALSE (window.isDragAndDropActive());

    using Details = juce::DragAndDropTarget::SourceDetails;
    for (const char* description : { "strip:1", "fx:1:0", "plugin:x", "song:", "song:1x", "song:-1", "song:99" })
    {
        SCOPED_TRACE (description);
        const Details details (juce::String (description), nullptr, rowCentre (4) + list().getPosition());
        if (panel->isInterestedInDragSource (details))
            panel->itemDropped (details);
        EXPECT_EQ (songNames().joinIntoString ("|"), "A|B");
    }
}

TEST_F (SetlistPanelTest, DeletingAsksFirstAndKeepsOneSetUpAndOnePart)
{
    // One Set Up with one part: nothing to delete, nothing asked.
    RealMouse::clickCentre (panel->deleteButton());
    settle (300);
    EXPECT_EQ (openAlert (0), nullptr);

    // Two Set Ups, the current one with one part: the whole Set Up is asked about.
    RealMouse::clickCentre (panel->addSongButton());
    RealMouse::clickCentre (panel->deleteButton());
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Eliminar del setlist");
    EXPECT_EQ (alert->getDescription(), "Eliminar del setlist. Se eliminara el Set Up \"Set Up 2\".");
    pressAlertButton ("Cancelar");
    EXPECT_EQ (show->getSongs().size(), 2u);
    RealMouse::clickCentre (panel->deleteButton());
    pressAlertButton ("Eliminar");
    EXPECT_EQ (songNames().joinIntoString ("|"), "Set Up 1");

    // Two parts: the current part is the candidate.
    RealMouse::clickCentre (panel->addPartButton());
    show->renamePart (0, 1, "Puente");
    RealMouse::clickCentre (panel->deleteButton());
    alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getDescription(), "Eliminar del setlist. Se eliminara la parte \"Puente\".");
    pressAlertButton ("Eliminar");
    ASSERT_EQ (show->getSongs()[0].parts.size(), 1u);
    EXPECT_EQ (show->getSongs()[0].parts[0].name, "Parte 1");
}

TEST_F (SetlistPanelTest, TheRowMenuOffersWhatTheRowAllows)
{
    makeSetlist ({ "A", "B" }, 1);
    // Rows: S0 0.0 S1 1.0; Set Up A is current.
    auto itemsOf = [this] (int row)
    {
        juce::StringArray items;
        const auto menu = panel->rowMenu (row);
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                items.add (juce::String (item.itemID) + (item.isEnabled ? " " : " (off) ") + item.text);
        }
        return items.joinIntoString (" | ");
    };

    struct Case { int row; const char* items; };
    const Case cases[] = {
        { 0, "1 Editar el nombre del Set Up... | 4 Crear una pista de metronomo | 2 Eliminar el Set Up" },
        { 2, "1 Editar el nombre del Set Up... | 3 Ir a este Set Up | 4 Crear una pista de metronomo | 2 Eliminar el Set Up" },
        { 1, "1 Editar el nombre de la parte... | 2 (off) Eliminar la parte" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        EXPECT_EQ (itemsOf (c.row), c.items);
    }

    // As a person meets it: a right click opens it, "Ir a este Set Up" goes there.
    clickRow (2, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (pair(), std::make_pair (0, 0)) << "a right click selects nothing";
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, 1);
    settle();
    EXPECT_EQ (pair(), std::make_pair (1, 0));

    // The metronome item switches the Set Up's track, and its header then shows CLICK.
    clickRow (2, juce::ModifierKeys::rightButtonModifier);
    menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, 1);
    settle();
    EXPECT_TRUE (show->getSongs()[1].metronomeTrack);
    EXPECT_NE (itemsOf (2).indexOf ("4 Quitar la pista de metronomo"), -1);

    // Deleting from the menu asks, then removes.
    clickRow (0, juce::ModifierKeys::rightButtonModifier);
    menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, -1);
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getDescription(), "Eliminar del setlist. Se eliminara el Set Up \"A\".");
    pressAlertButton ("Eliminar");
    EXPECT_EQ (songNames().joinIntoString ("|"), "B");
}

TEST_F (SetlistPanelTest, RowsShowTheCurrentPartAndTheClickMark)
{
    makeSetlist ({ "A", "B" }, 2);
    show->setMetronomeTrack (1, true);
    show->selectPart (0, 1);
    settle();

    const auto& theme = currentTheme();
    const auto shot = window.createComponentSnapshot (window.getLocalBounds());
    auto rowIn = [&] (int row) { return list().getRowPosition (row, true) + list().getPosition(); };

    // The current part sits on the accent; the other part does not.
    EXPECT_GT (test::pixelsUnlike (shot, rowIn (2).reduced (6, 4), juce::Colour (theme.accent)), 0);
    const auto current = rowIn (2).withWidth (20).reduced (6, 4);
    EXPECT_EQ (test::pixelsUnlike (shot, current, juce::Colour (theme.accent), 12), 0);
    EXPECT_GT (test::pixelsUnlike (shot, rowIn (1).withWidth (20).reduced (6, 4), juce::Colour (theme.accent), 12), 0);

    // Names cut in the row are whole in its tooltip.
    EXPECT_EQ (panel->getTooltipForRow (3), "2. B");
    EXPECT_EQ (panel->getTooltipForRow (2), "Parte 2");

    // Only the Set Up with a metronome track carries the CLICK mark before its grip.
    auto clickBox = [&] (int row) { auto r = rowIn (row).reduced (0, 2); return r.withX (r.getRight() - 18 - 38).withWidth (34); };
    const auto band = shot.getPixelAt (rowIn (3).getX() + 4, rowIn (3).getCentreY());
    EXPECT_GT (test::pixelsUnlike (shot, clickBox (3), band), 10);
    const auto otherBand = shot.getPixelAt (rowIn (0).getX() + 4, rowIn (0).getCentreY());
    EXPECT_EQ (test::pixelsUnlike (shot, clickBox (0), otherBand), 0);
}

//==============================================================================
TEST_F (SetlistPanelTest, AnActionIsLearnedFromAPedalWithoutAnyClick)
{
    show->addPart();
    show->addPart();
    show->selectPart (0, 0);

    RealMouse::clickCentre (panel->midiButton());
    ASSERT_TRUE (test::waitUntil ([this] { return panel->getOpenActions() != nullptr; }, 5000));
    auto* actions = panel->getOpenActions();
    ASSERT_TRUE (test::waitUntil ([&] { return actions->isShowing(); }, 5000));

    for (int a = 0; a < Show::numActions; ++a)
        EXPECT_EQ (actions->bindingLabel (a).getText(), "Sin asignar") << a;

    RealMouse::clickCentre (actions->learnButton (Show::nextPart));
    EXPECT_EQ (actions->bindingLabel (Show::nextPart).getText(), "Esperando mensaje MIDI...");
    EXPECT_EQ (actions->learnButton (Show::nextPart).getButtonText(), "Cancelar");
    EXPECT_TRUE (show->isLearningAction (Show::nextPart));

    // The pedal arrives on a MIDI input's thread.
    std::thread pedal ([this] { show->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, 127)); });
    pedal.join();
    ASSERT_TRUE (test::waitUntil ([&] { return actions->bindingLabel (Show::nextPart).getText() == "CC 64 (canal 1)"; }, 5000));
    EXPECT_EQ (actions->learnButton (Show::nextPart).getButtonText(), "Aprender");
    EXPECT_EQ (show->learningAction(), -1);
    EXPECT_EQ (pair(), std::make_pair (0, 0)) << "the learning message does nothing else";

    // From now on the pedal steps through the parts.
    for (int value : { 0, 127 })
    {
        std::thread press ([this, value] { show->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 64, value)); });
        press.join();
    }
    EXPECT_TRUE (test::waitUntil ([this] { return pair() == std::make_pair (0, 1); }, 5000));

    // "Borrar" unassigns it at once.
    RealMouse::clickCentre (actions->clearButton (Show::nextPart));
    EXPECT_EQ (actions->bindingLabel (Show::nextPart).getText(), "Sin asignar");
    EXPECT_EQ (show->actionBinding (Show::nextPart).type, 0);

    // "Cancelar" while learning stops it.
    RealMouse::clickCentre (actions->learnButton (Show::panic));
    RealMouse::clickCentre (actions->learnButton (Show::panic));
    EXPECT_EQ (show->learningAction(), -1);
    EXPECT_EQ (actions->bindingLabel (Show::panic).getText(), "Sin asignar");
}

TEST_F (SetlistPanelTest, ClosingTheCallOutEndsTheLearning)
{
    RealMouse::clickCentre (panel->midiButton());
    ASSERT_TRUE (test::waitUntil ([this] { return panel->getOpenActions() != nullptr && panel->getOpenActions()->isShowing(); }, 5000));
    RealMouse::clickCentre (panel->getOpenActions()->learnButton (Show::previousPart));
    EXPECT_TRUE (show->isLearningAction (Show::previousPart));

    // A click outside the call-out closes it.
    settle (250);
    RealMouse::click (list(), rowCentre (0));
    ASSERT_TRUE (test::waitUntil ([this] { return panel->getOpenActions() == nullptr; }, 5000));
    EXPECT_EQ (show->learningAction(), -1);

    std::thread pedal ([this] { show->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 80, 127)); });
    pedal.join();
    settle (200);
    EXPECT_EQ (show->actionBinding (Show::previousPart).type, 0) << "nothing learned after closing";
}

TEST_F (SetlistPanelTest, APanelThatGoesFirstClosesItsCallOut)
{
    RealMouse::clickCentre (panel->midiButton());
    ASSERT_TRUE (test::waitUntil ([this] { return panel->getOpenActions() != nullptr && panel->getOpenActions()->isShowing(); }, 5000));
    juce::Component::SafePointer<MidiActionsComponent> actions (panel->getOpenActions());
    RealMouse::clickCentre (actions->learnButton (Show::nextSong));

    panel.reset();
    EXPECT_EQ (show->learningAction(), -1);
    show.reset(); // the show may go before the call-out has
    EXPECT_TRUE (test::waitUntil ([&] { return actions == nullptr; }, 5000));
}
