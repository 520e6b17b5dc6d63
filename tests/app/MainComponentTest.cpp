// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's content in a scratch home: theme and zoom across restarts.
#include <gtest/gtest.h>

#include "X11Probe.h"
#include "app/MainComponent.h"
#include "app/SessionFiles.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/OfflineAudioDevice.h"
#include "support/ScratchHomeTest.h"
#include "app/SettingsStore.h"
#include "show/LiveView.h"
#include "support/TestServers.h"
#include "support/Waiting.h"
#include "support/RealMouse.h"
#include "graph/NodeGraphPage.h"
#include "ui/RackPage.h"
#include "ui/Theme.h"
#include "ui/ThemeApply.h"
#include "ui/UiTestSupport.h"

#include <cstdlib>

using namespace brenvik;

namespace
{
struct MainWindowContent : test::ScratchHomeTest
{
    void storeSettings (const juce::String& theme, double zoom)
    {
        // The settings file lives in the app folder, which is created first so that a fresh
        // scratch home has somewhere to save it.
        home.getAppFolder().createDirectory();
        auto settings = openSettings (home.getAppFolder().getChildFile ("Brenvik.settings"));
        settings->setValue (SettingsKeys::theme, theme);
        settings->setValue (SettingsKeys::zoom, zoom);
        // In a void helper, ASSERT_TRUE returns only from the helper, so the calling test goes on
        // after a failed save.
        ASSERT_TRUE (settings->save());
    }
};
} // namespace

TEST_F (MainWindowContent, StoredThemeAndZoomAreSnappedAppliedAndKept)
{
    struct Case { const char* storedTheme; double storedZoom; const char* theme; float zoom; };
    // Traced: 1.2 comes back as 1.25 and 0.8 as 0.75, while 7.0 stops at 1.5. A mis-cased or
    // unknown theme id falls back to "linear".
    const Case cases[] = {
        { "galeria-claro", 1.2, "galeria-claro", 1.25f },
        { "Galeria-Claro", 0.8, "linear", 0.75f },   // ids are case-sensitive
        { "nada", 7.0, "linear", 1.5f },
    };

    for (const auto& c : cases)
    {
        // The stored theme labels each failure, so you can tell which case broke.
        SCOPED_TRACE (c.storedTheme);
        storeSettings (c.storedTheme, c.storedZoom);
        // The settings are read when the object is built, and each pass builds a fresh
        // MainComponent after storing. The one from the previous pass is gone by then.
        MainComponent content;
        // The theme is checked through the global currentTheme(), not through the content object.
        EXPECT_EQ (currentTheme().id, juce::String (c.theme));
        EXPECT_FLOAT_EQ (content.getZoom(), c.zoom);
    }

    // A choice made in the window survives the next start.
    {
        MainComponent content;
        // The true argument is what this block relies on to store the choice, because the scope
        // closes before the next MainComponent reads the settings. Calls later in this file pass
        // false.
        content.applyTheme ("vanguard-aurora", true);
        content.setZoom (0.9f, true);
    }
    MainComponent again;
    EXPECT_EQ (currentTheme().id, juce::String ("vanguard-aurora"));
    EXPECT_FLOAT_EQ (again.getZoom(), 0.9f);
}

TEST_F (MainWindowContent, TheOverlaysCoverTheWindowAndEscapeClosesThem)
{
    MainComponent content;
    content.setBounds (0, 0, 1560, 860);
    // At 1.5 the overlays' unscaled size is 1040 by about 573.3, which scales back to the full
    // 1560 by 860.
    content.setZoom (1.5f, false);

    // Both pointers are cast to juce::Component so the initializer list has one element type.
    for (auto* overlay : { static_cast<juce::Component*> (&content.getQuickGuide()), static_cast<juce::Component*> (&content.getLiveView()) })
    {
        // Each overlay has its own way of showing itself, so the loop has to branch.
        if (overlay == &content.getQuickGuide())
            content.getQuickGuide().showPanel();
        else
            content.getLiveView().showView();

        EXPECT_TRUE (overlay->isVisible());
        // Unscaled bounds times the zoom cover the window, above every page.
        EXPECT_TRUE (overlay->getBoundsInParent().contains (content.getLocalBounds()));
        // A higher child index puts the overlay above the tabs in JUCE's z-order.
        EXPECT_GT (content.getIndexOfChildComponent (overlay), content.getIndexOfChildComponent (&content.getTabs()));

        // Escape goes straight to the overlay's keyPressed, without going through keyboard focus.
        overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (overlay->isVisible());
    }
}

TEST_F (MainWindowContent, LiveKeysStepThroughARestoredShow)
{
    // A setlist of two Set Ups with two parts each, saved as a session would be.
    {
        home.getAppFolder().createDirectory();
        auto settings = openSettings (home.getAppFolder().getChildFile ("Brenvik.settings"));
        test::OfflineDeviceManager devices;
        RackEngine rack (devices.manager);
        rack.addStrip (StripKind::audio, "Voz");
        Show show (rack, devices.manager);
        MidiLearn learn (rack, devices.manager);
        // The session starts with one Set Up of one part. This adds a part, then a second Set Up,
        // then that Set Up's second part, giving the two-by-two setlist.
        show.addPart();
        show.addSong();
        show.addPart();
        show.selectPart (0, 0);
        // Everything in this scope is destroyed before MainComponent is built, so only the saved
        // file carries the show over.
        SessionFiles files (*settings, rack, show, learn, home.getAppFolder());
        ASSERT_TRUE (files.saveSession (true));
    }

    MainComponent content;
    content.setBounds (0, 0, 1560, 860);
    // The restore runs after construction, so the test waits for it before reading the show.
    ASSERT_TRUE (test::waitForRestore (content.getSessionFiles()));
    auto& show = content.getShow();
    ASSERT_EQ (show.getSongs().size(), 2u);

    auto& live = content.getLiveView();
    live.showView();
    auto at = [&] { return std::make_pair (show.getCurrentSongIndex(), show.getCurrentPartIndex()); };
    EXPECT_EQ (at(), std::make_pair (0, 0));

    // Right steps to the next part and then crosses into the next Set Up. Up and down jump between
    // Set Ups at part 0. Left from (1,0) goes back to the last part of Set Up 0, which is (0,1).
    const std::pair<int, std::pair<int, int>> steps[] = {
        { juce::KeyPress::rightKey, { 0, 1 } },
        { juce::KeyPress::rightKey, { 1, 0 } },
        { juce::KeyPress::upKey, { 0, 0 } },
        { juce::KeyPress::downKey, { 1, 0 } },
        { juce::KeyPress::leftKey, { 0, 1 } },
    };
    for (auto& [key, expected] : steps)
    {
        // True means the LIVE view consumed the key.
        EXPECT_TRUE (live.keyPressed (juce::KeyPress (key)));
        EXPECT_EQ (at(), expected);
    }
}

TEST_F (MainWindowContent, UnderTheLiveViewThePagesStopAndTakeAThemeChosenMeanwhileWhenSeenAgain)
{
    ASSERT_TRUE (test::ensureDisplay());
    test::ScopedAppLookAndFeel laf;
    MainComponent content;
    content.setBounds (0, 0, 1560, 860);
    // The component needs a real active window for isShowing() and the X-driven mouse and keyboard
    // helpers to work.
    ASSERT_TRUE (test::showAsActiveWindow (content));
    ASSERT_TRUE (test::waitForRestore (content.getSessionFiles()));
    auto& rack = content.getRackPage();
    auto& live = content.getLiveView();

    // What polls on the Rack page, and whether it runs.
    auto polling = [&] { return std::array<bool, 3> { rack.isMetering(), rack.getRows().isMetering(), rack.getTransport().isRefreshing() }; };
    const std::array<bool, 3> all { true, true, true }, none { false, false, false };
    ASSERT_TRUE (rack.isShowing());
    EXPECT_EQ (polling(), all);

    juce::TextButton* liveButton = nullptr;
    // The LIVE button is found by its text among the direct children of the content.
    for (auto* child : content.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "LIVE")
            liveButton = b;
    ASSERT_NE (liveButton, nullptr);
    test::RealMouse::clickCentre (*liveButton);
    ASSERT_TRUE (live.isVisible());
    EXPECT_FALSE (rack.isShowing()) << "the page under the LIVE view counts as off screen";
    EXPECT_EQ (polling(), none);
    EXPECT_TRUE (live.isRefreshing());

    // A theme chosen now reaches the LIVE view at once and the pages only when seen.
    const auto oldDanger = currentTheme().danger;
    // Choosing whichever theme is not current guarantees a real change.
    content.applyTheme (currentTheme().id == "vanguard-aurora" ? "linear" : "vanguard-aurora", false);
    const auto& theme = currentTheme();
    // The two danger colours must differ, or the later checks could not tell the stale colour from
    // the new one.
    ASSERT_NE (theme.danger, oldDanger);
    EXPECT_EQ (live.getButton (LiveView::playButton).findColour (juce::TextButton::buttonOnColourId).getARGB(), theme.accent);
    // The Rack page, hidden under the LIVE view, still has the old colour.
    EXPECT_EQ (rack.panicButton().findColour (juce::TextButton::buttonColourId).getARGB(), oldDanger);
    EXPECT_TRUE (isThemeBehind (rack));
    EXPECT_TRUE (isThemeBehind (content.getNodePage()));

    test::RealKeyboard::press (content, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_FALSE (live.isVisible());
    EXPECT_TRUE (rack.isShowing());
    EXPECT_EQ (polling(), all);
    EXPECT_FALSE (live.isRefreshing());
    EXPECT_FALSE (isThemeBehind (rack));
    EXPECT_EQ (rack.panicButton().findColour (juce::TextButton::buttonColourId).getARGB(), theme.danger);

    // A page behind another tab catches up when its tab is clicked.
    EXPECT_TRUE (isThemeBehind (content.getNodePage()));
    // The test expects tab 1 to bring up the node page.
    auto* nodesTab = content.getTabs().getTabbedButtonBar().getTabButton (1);
    ASSERT_NE (nodesTab, nullptr);
    test::RealMouse::clickCentre (*nodesTab);
    ASSERT_TRUE (content.getNodePage().isShowing());
    EXPECT_FALSE (isThemeBehind (content.getNodePage()));
    EXPECT_EQ (polling(), none) << "the Rack page behind another tab";

    // This undoes the desktop placement made by showAsActiveWindow before the content is
    // destroyed.
    content.removeFromDesktop();
}
