// SPDX-License-Identifier: GPL-3.0-or-later
// The Rack page inside the main window, on a scratch home and a private
// display: driven by mouse events at pixel positions and checked on the rack,
// the session file and what the page shows.
#include <gtest/gtest.h>

#include "show/ShowRig.h"
#include "X11Probe.h"
#include "chains/ChainLibrary.h"

#include "app/MainComponent.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"
#include "support/RealMouse.h"
#include "support/ScratchHomeTest.h"
#include "support/Waiting.h"
#include "ui/RackPage.h"
#include "ui/Theme.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;

namespace
{
void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::FileChooserDialogBox* openChooser() { return test::openWindowOfType<juce::FileChooserDialogBox>(); }

template <typename Type>
Type* firstChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* inner = firstChild<Type> (*child))
            return inner;
    }
    return nullptr;
}

juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text && b->isShowing())
            return b;
        if (auto* inner = buttonWithText (*child, text))
            return inner;
    }
    return nullptr;
}

struct RackPageTest : test::ScratchHomeTest
{
    test::ScopedAppLookAndFeel laf;
    std::unique_ptr<MainComponent> content;

    void TearDown() override
    {
        content.reset();
        ScratchHomeTest::TearDown();
    }

    juce::File appFolder() { return home.getAppFolder(); }

    // A stored session: an instrument, an audio and a backing strip, and a
    // second Set Up, as a session saved before would hold them.
    void storeSession (bool withSynth = false)
    {
        appFolder().createDirectory();
        auto settings = openSettings (appFolder().getChildFile ("Brenvik.settings"));
        test::OfflineDeviceManager devices;
        RackEngine rack (devices.manager);
        const int piano = rack.addStrip (StripKind::instrument, "Piano");
        if (withSynth)
        {
            const auto loaded = test::waitForCompletion ([&] (const test::Completion& done)
            {
                rack.loadPlugin (piano, true, test::RackFixture::describe (testplugins::paths::synth), {}, done);
            });
            ASSERT_EQ (loaded.value_or ("(sin resultado)"), "");
        }
        rack.addStrip (StripKind::audio, "Voz");
        rack.addStrip (StripKind::backing, "Secuencias");
        Show show (rack, devices.manager);
        MidiLearn learn (rack, devices.manager);
        show.addPart();
        show.addSong();
        show.selectPart (0, 0);
        SessionFiles files (*settings, rack, show, learn, appFolder());
        ASSERT_TRUE (files.saveSession (true));
    }

    RackPage& openWindow()
    {
        content = std::make_unique<MainComponent>();
        EXPECT_TRUE (test::showAsActiveWindow (*content));
        EXPECT_TRUE (test::waitForRestore (content->getSessionFiles()));
        content->getTabs().setCurrentTabIndex (0);
        settle (200);
        return content->getRackPage();
    }

    std::vector<juce::String> rowNames()
    {
        std::vector<juce::String> names;
        auto& rack = content->getRack();
        for (auto& row : content->getRackPage().getRows().getRows())
            if (auto* s = rack.findStrip (row->getStripId()))
                names.push_back (s->name);
        return names;
    }
};

// The page alone on a rack on the offline device, so what it does is heard
// in rendered samples, with the test plug-ins in the known list.
struct RackPageOnRig : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    juce::File chainFolder = juce::File::createTempFile ("cadenas");
    std::unique_ptr<ChainLibrary> chains;
    std::unique_ptr<MidiLearn> midiLearn;
    std::unique_ptr<RackPage> page;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        chainFolder.createDirectory();
        chains = std::make_unique<ChainLibrary> (chainFolder);
        rack.getKnownPlugins().addType (describe (testplugins::paths::synth));
        makeShow();
        midiLearn = std::make_unique<MidiLearn> (rack, devices.manager);
        page = std::make_unique<RackPage> (rack, *show, devices.manager, *chains, *midiLearn);
        page->setSize (1400, 820);
        ASSERT_TRUE (test::showAsActiveWindow (*page));
    }

    void TearDown() override
    {
        page.reset();
        midiLearn.reset();
        show.reset();
        chains.reset();
        chainFolder.deleteRecursively();
    }
};

// Every child fits inside the page and none covers another.
void expectLaidOutApart (RackPage& page)
{
    const std::pair<const char*, juce::Component*> parts[] = {
        { "setlist", &page.getSetlistSide() }, { "rows", &page.getViewport() },
        { "plugins", &page.getPluginsSide() }, { "transport", &page.getTransport() },
        { "add instrument", &page.addInstrumentButton() }, { "add audio", &page.addAudioButton() },
        { "add backing", &page.addBackingButton() }, { "save", &page.saveButton() },
        { "panic", &page.panicButton() }, { "message", &page.messageLabel() }, { "status", &page.statusLabel() },
        { "rows view", &page.rowsViewButton() }, { "desk view", &page.mixerViewButton() },
        { "zones view", &page.zonesViewButton() }, { "keyboard", &page.keyboardButton() },
        { "set up mix", &page.getSetUpMix() },
    };
    for (auto& [name, c] : parts)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (c->isShowing());
        EXPECT_GT (c->getWidth(), 20);
        EXPECT_TRUE (page.getLocalBounds().contains (c->getBounds()));
        for (auto& [otherName, other] : parts)
            if (other != c)
                EXPECT_FALSE (c->getBounds().intersects (other->getBounds())) << otherName;
    }
}

// The label's text is on the page in the label's own colour: a good number
// of its pixels are near that colour.
void expectDrawnInItsColour (RackPage& page, juce::Label& label)
{
    const auto image = page.createComponentSnapshot (label.getBounds());
    const auto all = image.getWidth() * image.getHeight();
    EXPECT_LT (test::pixelsUnlike (image, image.getBounds(), label.findColour (juce::Label::textColourId), 40), all - 30);
}
} // namespace

TEST_F (RackPageTest, TheRackTabShowsTheRestoredRowsBothPanelsAndTheTransport)
{
    storeSession();
    auto& page = openWindow();

    EXPECT_TRUE (page.isShowing());
    EXPECT_EQ (rowNames(), (std::vector<juce::String> { "Piano", "Voz", "Secuencias" }));
    // Two Set Ups, the first with two parts: two headers and three parts.
    EXPECT_EQ (page.getSetlist().getRows().size(), 5u);
    EXPECT_TRUE (page.getPalette().isShowing());
    expectLaidOutApart (page);

    // Every row is on screen inside the viewport, one under the other.
    for (auto& row : page.getRows().getRows())
    {
        SCOPED_TRACE (row->getStripId());
        EXPECT_TRUE (row->isShowing());
        EXPECT_GE (row->getWidth(), page.getViewport().getMaximumVisibleWidth());
    }

    // Folding a side panel by its header button gives its room to the rows, and back.
    struct Case { const char* name; CollapsiblePanel* side; };
    const Case cases[] = { { "setlist", &page.getSetlistSide() }, { "plugins", &page.getPluginsSide() } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = page.getViewport().getWidth();
        RealMouse::clickCentre (c.side->getToggleButton());
        settle();
        EXPECT_FALSE (c.side->isOpen());
        EXPECT_EQ (c.side->getWidth(), CollapsiblePanel::headerSize);
        EXPECT_EQ (page.getViewport().getWidth(), before + RackPage::sidePanelWidth - CollapsiblePanel::headerSize);
        EXPECT_EQ (page.getRows().getRows().front()->getWidth(), page.getViewport().getMaximumVisibleWidth());
        RealMouse::clickCentre (c.side->getToggleButton());
        settle();
        EXPECT_TRUE (c.side->isOpen());
        EXPECT_EQ (page.getViewport().getWidth(), before);
    }
    expectLaidOutApart (page);
}

TEST_F (RackPageTest, ToolbarButtonsAddStripsSaveAndSayWhatHappened)
{
    storeSession();
    auto& page = openWindow();
    auto& rack = content->getRack();

    // The add-audio button: a new row at the end, named "Audio".
    RealMouse::clickCentre (page.addAudioButton());
    ASSERT_TRUE (test::waitUntil ([&] { return page.getRows().getRows().size() == 4; }, 3000));
    EXPECT_EQ (rowNames(), (std::vector<juce::String> { "Piano", "Voz", "Secuencias", "Audio" }));
    auto* added = rack.findStrip (page.getRows().getRows().back()->getStripId());
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (added->kind, StripKind::audio);
    EXPECT_TRUE (page.getRows().getRows().back()->isVisible());

    // No plug-ins scanned: the add-instrument button's menu says where to scan, on the page's line.
    const auto stripsBefore = rack.getStrips().size();
    RealMouse::clickCentre (page.addInstrumentButton());
    settle();
    EXPECT_EQ (test::openMenuWindow (300), nullptr);
    EXPECT_EQ (page.getStatus(),
               "No hay plugins en la lista. Ve a la pestana Plugins > Options > Scan for new or updated VST3 plug-ins.");
    EXPECT_EQ (rack.getStrips().size(), stripsBefore);

    // Save: the session on disk holds the new strip, and the line says it was saved.
    RealMouse::clickCentre (page.saveButton());
    settle();
    EXPECT_EQ (page.getStatus(), SessionFiles::savedText);
    auto stored = juce::parseXML (appFolder().getChildFile ("session.xml"));
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->toString().contains ("\"Audio\""));

    // The backing-track button opens the transport bar's file dialog; cancelling adds nothing.
    RealMouse::clickCentre (page.addBackingButton());
    auto* dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (page.getTransport().isChoosingFile());
    auto* cancel = buttonWithText (*dialog, "Cancel");
    ASSERT_NE (cancel, nullptr);
    juce::Component::SafePointer<juce::Component> safe (dialog);
    RealMouse::clickCentre (*cancel);
    ASSERT_TRUE (test::waitUntil ([&] { return safe == nullptr && ! page.getTransport().isChoosingFile(); }, 5000));
    EXPECT_EQ (rack.getStrips().size(), stripsBefore);
}

TEST_F (RackPageOnRig, AnInstrumentFromTheToolbarMenuPlaysAndPanicSilencesIt)
{
    // The instrument menu: one company, whose sub-menu holds the synth.
    RealMouse::clickCentre (page->addInstrumentButton());
    auto* companies = test::openMenuWindow();
    ASSERT_NE (companies, nullptr);
    ASSERT_EQ (companies->getNumChildComponents(), 1);
    settle (350);
    RealKeyboard::press (*companies, juce::KeyPress (juce::KeyPress::downKey));
    RealKeyboard::press (*companies, juce::KeyPress (juce::KeyPress::rightKey));
    juce::Component* synths = nullptr;
    ASSERT_TRUE (test::waitUntil ([&] { synths = test::openMenuWindow (50); return synths != nullptr && synths != companies; }, 3000));
    RealKeyboard::press (*synths, juce::KeyPress (juce::KeyPress::returnKey));

    // A new strip named after the synth, with its row, and the line cleared once it has loaded.
    ASSERT_TRUE (test::waitUntil ([&] { return ! page->getRows().getRows().empty(); }, 5000));
    const auto id = page->getRows().getRows().front()->getStripId();
    ASSERT_TRUE (test::waitUntil ([&] { return rack.findStrip (id)->instrument != nullptr && page->getStatus().isEmpty(); }, 20000));
    EXPECT_EQ (strip (id).kind, StripKind::instrument);
    EXPECT_EQ (strip (id).name, describe (testplugins::paths::synth).name);

    noteOn (60);
    noteOn (67);
    EXPECT_GT (test::peakOf (renderMs (100)), 0.1f);

    RealMouse::clickCentre (page->panicButton());
    renderMs (50);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
    EXPECT_EQ (testplugins::readProbe (*instance (*strip (id).instrument)).value().voices, 0);
}

TEST_F (RackPageTest, MessagesOfTheProgramAndTheChildrenReachTheMessageLine)
{
    // A damaged session beside a good backup: the restore says so, and the
    // page made before the restore shows it, still after the plug-in's
    // loading progress has passed over the line.
    storeSession (true);
    appFolder().getChildFile ("session.xml").copyFileTo (appFolder().getChildFile ("session.bak"));
    ASSERT_TRUE (appFolder().getChildFile ("session.xml").replaceWithText ("<SESSION version=\"1\"><STRIP"));
    auto& page = openWindow();
    EXPECT_EQ (page.getStatus(), SessionFiles::fromBackupText);
    EXPECT_NE (content->getRack().getStrips().front()->instrument, nullptr);
    EXPECT_EQ (rowNames(), (std::vector<juce::String> { "Piano", "Voz", "Secuencias" }));

    expectDrawnInItsColour (page, page.messageLabel());

    // The transport bar's word on a backing file that is no audio, chosen through the toolbar's dialog.
    const auto broken = home.getHome().getChildFile ("roto.wav");
    ASSERT_TRUE (broken.replaceWithText ("no es audio"));
    page.setStatus ({});
    RealMouse::clickCentre (page.addBackingButton());
    auto* dialog = openChooser();
    ASSERT_NE (dialog, nullptr);
    auto* name = firstChild<juce::TextEditor> (*dialog);
    ASSERT_NE (name, nullptr);
    RealMouse::clickCentre (*name);
    RealKeyboard::type (*name, broken.getFullPathName());
    settle();
    auto* open = buttonWithText (*dialog, "Open");
    ASSERT_NE (open, nullptr);
    juce::Component::SafePointer<juce::Component> safe (dialog);
    RealMouse::clickCentre (*open);
    ASSERT_TRUE (test::waitUntil ([&] { return safe == nullptr && ! page.getTransport().isChoosingFile(); }, 5000));
    EXPECT_TRUE (page.getStatus().isNotEmpty());
    EXPECT_EQ (page.getStatus(), page.getTransport().messageLabel().getText());
    EXPECT_EQ (rowNames().back(), "roto");
}

TEST_F (RackPageTest, StatusLineTurnsToTheDangerColourAboveEightyPerCent)
{
    auto& page = openWindow();
    // What the device said when the page came up is already there.
    EXPECT_TRUE (page.statusLabel().getText().startsWith ("CPU audio "));

    const auto gib = (juce::int64) 1 << 30;
    struct Case { const char* name; StatusFigures figures; bool danger; };
    const Case cases[] = {
        { "calm", { 12.0, 0, { gib / 2, 8 * gib, 16 * gib } }, false },
        { "at the limit", { 80.0, 0, { gib / 2, 8 * gib, 16 * gib } }, false },
        { "overloaded", { 80.1, 3, { gib / 2, 8 * gib, 16 * gib } }, true },
        { "memory short", { 12.0, 0, { gib / 2, gib, 16 * gib } }, true },
        { "memory unknown", { 12.0, 0, {} }, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        page.showStatusFigures (c.figures);
        EXPECT_EQ (page.statusLabel().getText(), statusLineText (c.figures));
        const auto expected = juce::Colour (c.danger ? currentTheme().danger : currentTheme().ink);
        EXPECT_EQ (page.statusLabel().findColour (juce::Label::textColourId), expected);

        expectDrawnInItsColour (page, page.statusLabel());
    }

    // A theme change recolours the warning at once.
    page.showStatusFigures (cases[2].figures);
    content->applyTheme (themeTable().back().id, false);
    EXPECT_EQ (page.statusLabel().findColour (juce::Label::textColourId), juce::Colour (currentTheme().danger));
}
