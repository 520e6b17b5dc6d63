// SPDX-License-Identifier: GPL-3.0-or-later
// The LIVE view on a real rack and show: keys, buttons, cards, meters, painting.
#include "show/ShowRig.h"
#include "UiTestSupport.h"
#include "X11Probe.h"
#include "show/LiveView.h"
#include "show/MidiLearn.h"
#include "support/RealMouse.h"

#include <thread>

using namespace brenvik;

namespace
{
// Set Up 1 "Apertura" with parts A, B, C; Set Up 2 "Balada" with Intro and Final.
// Strips: Piano (instrument), Voz (audio, stereo inputs 3-4), Pista (backing).
struct LiveViewTest : test::ShowRig
{
    // Before the look-and-feel: the desktop opens its display once, when first used.
    const bool hasDisplay = test::ensureDisplay();
    // Members are initialised in declaration order, so the display is opened before this
    // look-and-feel is built.
    test::ScopedAppLookAndFeel laf;
    int piano = 0, voz = 0, pista = 0;
    std::unique_ptr<LiveView> view;
    int exits = 0;

    void SetUp() override
    {
        ASSERT_TRUE (hasDisplay);
        piano = rack.addStrip (StripKind::instrument, "Piano");
        voz = rack.addStrip (StripKind::audio, "Voz");
        pista = rack.addStrip (StripKind::backing, "Pista");
        // Input index 2 with the stereo flag shows on the card as "Entradas 3-4"; index 0 mono
        // later shows as "Entrada 1".
        rack.setInput (voz, 2, true);

        makeShow();
        show->renameSong (0, "Apertura");
        show->renamePart (0, 0, "A");
        show->addPart();
        show->renamePart (0, 1, "B");
        show->addPart();
        show->renamePart (0, 2, "C");
        show->addSong();
        show->renameSong (1, "Balada");
        show->renamePart (1, 0, "Intro");
        show->addPart();
        show->renamePart (1, 1, "Final");
        // Every test begins on the first part of the first Set Up.
        show->selectPart (0, 0);

        view = std::make_unique<LiveView> (*show, rack);
        view->onExit = [this] { ++exits; };
        view->setBounds (0, 0, 1400, 860);
    }

    void TearDown() override
    {
        // The view refers to the show, so it is destroyed first.
        view.reset();
        show.reset();
    }

    // Returns whether the view consumed the key.
    bool press (int keyCode) { return view->keyPressed (juce::KeyPress (keyCode)); }

    juce::StringArray cardTitles()
    {
        juce::StringArray titles;
        for (auto& c : view->buildCards())
            titles.add (c.title + " / " + c.subtitle);
        return titles;
    }
};
} // namespace

TEST_F (LiveViewTest, ArrowKeysStepPartsAndSetUps)
{
    struct Step { int key; std::pair<int, int> expected; };
    // Right and left cross into the neighbouring Set Up at the ends of its parts, landing on its
    // last part when going back. Down and up land on the first part. At either end of the setlist
    // the key is still consumed but nothing moves.
    const Step steps[] = {
        { juce::KeyPress::rightKey, { 0, 1 } },
        { juce::KeyPress::rightKey, { 0, 2 } },
        { juce::KeyPress::rightKey, { 1, 0 } },   // past the last part: next Set Up
        { juce::KeyPress::leftKey, { 0, 2 } },
        { juce::KeyPress::downKey, { 1, 0 } },
        { juce::KeyPress::downKey, { 1, 0 } },    // no Set Up after the last
        { juce::KeyPress::rightKey, { 1, 1 } },
        { juce::KeyPress::rightKey, { 1, 1 } },   // end of the setlist
        { juce::KeyPress::upKey, { 0, 0 } },
        { juce::KeyPress::leftKey, { 0, 0 } },
    };
    for (auto& s : steps)
    {
        EXPECT_TRUE (press (s.key));
        EXPECT_EQ (pair(), s.expected) << "key " << s.key;
    }

    EXPECT_FALSE (press ('a')) << "other keys pass on";
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
}

TEST_F (LiveViewTest, SpaceAndThePlayButtonStartAndStopTheTransport)
{
    auto& play = view->getButton (LiveView::playButton);
    EXPECT_EQ (play.getButtonText(), "PLAY");
    EXPECT_EQ (play.getProperties()["themeRole"].toString(), "accentOn");

    EXPECT_TRUE (press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (transport().isPlaying());
    EXPECT_EQ (play.getButtonText(), "STOP");
    EXPECT_TRUE (play.getToggleState());

    // Calling the click handler directly has the same effect as a press, with no mouse involved.
    play.onClick();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_EQ (play.getButtonText(), "PLAY");
    EXPECT_FALSE (play.getToggleState());

    // Started elsewhere: the next refresh shows it.
    transport().play();
    view->refresh();
    EXPECT_EQ (play.getButtonText(), "STOP");
    transport().stop();
}

TEST_F (LiveViewTest, BigButtonsPerformTheShowActions)
{
    // Previous part from (1, 0) falls back to (0, 2). Previous Set Up on the first Set Up leaves
    // the part as it is, and from (1, 0) it goes to (0, 0).
    const std::pair<LiveView::ButtonIndex, std::pair<int, int>> clicks[] = {
        { LiveView::nextPartButton, { 0, 1 } },
        { LiveView::nextSongButton, { 1, 0 } },
        { LiveView::previousPartButton, { 0, 2 } },
        { LiveView::previousSongButton, { 0, 2 } }, // already the first Set Up
        { LiveView::nextSongButton, { 1, 0 } },
        { LiveView::previousSongButton, { 0, 0 } },
    };
    for (auto& [button, expected] : clicks)
    {
        view->getButton (button).onClick();
        EXPECT_EQ (pair(), expected) << view->getButton (button).getButtonText();
    }

    // The expected labels are listed in ButtonIndex order.
    const char* texts[] = { "<< SET UP", "< PARTE", "PLAY", "PARTE >", "SET UP >>", "SALIR (Esc)" };
    for (int i = 0; i < LiveView::numButtons; ++i)
        EXPECT_EQ (view->getButton ((LiveView::ButtonIndex) i).getButtonText(), texts[i]);
    EXPECT_EQ (view->getButton (LiveView::nextSongButton).getTooltip(), "Set Up siguiente (flecha abajo)");
}

TEST_F (LiveViewTest, EscapeAndTheExitButtonLeaveTheView)
{
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;

    juce::Component window;
    juce::TextButton page ("pagina");
    window.setBounds (0, 0, 1400, 860);
    window.addAndMakeVisible (page);
    window.addChildComponent (*view);
    window.addToDesktop (0);
    window.setVisible (true);

    EXPECT_FALSE (view->isVisible());
    view->showView();
    EXPECT_TRUE (view->isVisible());
    // The view refreshes only while it is shown; hiding it by Escape or by the exit button stops
    // the refresh.
    EXPECT_TRUE (view->isRefreshing());
    EXPECT_EQ (window.getIndexOfChildComponent (view.get()), window.getNumChildComponents() - 1);

    EXPECT_TRUE (press (juce::KeyPress::escapeKey));
    EXPECT_FALSE (view->isVisible());
    EXPECT_FALSE (view->isRefreshing());
    EXPECT_EQ (exits, 1);

    view->showView();
    view->getButton (LiveView::exitButton).onClick();
    EXPECT_FALSE (view->isVisible());
    EXPECT_FALSE (view->isRefreshing());
    EXPECT_EQ (exits, 2);

    // The view belongs to the fixture and outlives this local window, so it is detached first.
    window.removeChildComponent (view.get());
    window.removeFromDesktop();
}

TEST_F (LiveViewTest, NextBoxTellsWhatComesNext)
{
    struct Case { std::pair<int, int> at; const char* expected; };
    // Inside a Set Up the next part's name is shown. On a Set Up's last part the next Set Up and
    // its first part are shown, joined by two spaces around the dash. On the setlist's last part
    // the end of the setlist is shown.
    const Case cases[] = {
        { { 0, 0 }, "B" },
        { { 0, 2 }, "Set Up: Balada  -  Intro" },
        { { 1, 0 }, "Final" },
        { { 1, 1 }, "Fin del setlist" },
    };
    for (auto& c : cases)
    {
        show->selectPart (c.at.first, c.at.second);
        EXPECT_EQ (view->nextText(), c.expected);
    }

    // Once the new Set Up exists, (1, 1) is no longer the end, so the box now points into it.
    show->addSong(); // a third Set Up with one part "Parte 1"
    show->renameSong (2, "Bis");
    show->selectPart (1, 1);
    EXPECT_EQ (view->nextText(), "Set Up: Bis  -  Parte 1");
}

TEST_F (LiveViewTest, CardsShowTheSoundingStripsThenTheMasters)
{
    // Strip cards follow rack order, then come the Set Up's master and the main master. Each card
    // reads as status / name, for example a piano without a plug-in.
    EXPECT_EQ (cardTitles().joinIntoString ("|"),
               "Sin VST / Piano|Entradas 3-4 / Voz|Sin archivo / Pista|Master Set Up / Master - Apertura|MASTER / salidas 1-2");

    // Off in this part though another part of the Set Up uses it: no card.
    rack.setStripActive (voz, false);
    // Capturing stores the inactive state in part (0, 0). The other parts still have the strip
    // active, so the Set Up still counts it as used, yet no card is drawn for it.
    show->captureCurrentPart();
    EXPECT_TRUE (show->isUsedInCurrentSetUp (voz));
    EXPECT_FALSE (cardTitles().joinIntoString ("|").contains ("Voz"));

    rack.setInput (voz, 0, false);
    rack.setStripActive (voz, true);
    // With the strip active and global its card returns, now labelled with the single input 1.
    rack.setStripGlobal (voz, true);
    EXPECT_TRUE (cardTitles().contains ("Entrada 1 / Voz"));

    rack.setStripMuted (piano, true);
    rack.setStripGain (pista, -6.5f);
    for (auto& c : view->buildCards())
    {
        if (c.stripId == piano)
            EXPECT_TRUE (c.muted);
        if (c.stripId == pista)
            EXPECT_FLOAT_EQ (c.gainDb, -6.5f);
        if (c.mainMaster)
            EXPECT_EQ (c.colour, juce::Colour (kindColour (StripKind::master)));
    }
}

TEST_F (LiveViewTest, RowsThatDoNotFitKeepTheMastersAndCountTheRest)
{
    // Twelve strip cards with ids 1 to 12, followed by one Set Up master and one main master.
    std::vector<LiveView::Card> cards (12);
    for (int i = 0; i < 12; ++i)
        cards[(size_t) i].stripId = i + 1;
    LiveView::Card setUpMaster, mainMaster;
    setUpMaster.master = true;
    mainMaster.master = mainMaster.mainMaster = true;
    cards.push_back (setUpMaster);
    cards.push_back (mainMaster);

    // Seven slots fit (7 x 130 = 910, but 8 x 130 = 1040). Both masters are always kept and four
    // strips are shown, which makes 6 cards, so the count of 7 includes one more slot for the 8
    // hidden strips. Cards widen to 134 to fill the row.
    const auto row = LiveView::fitCards (cards, 1000); // room for seven cards of 130
    EXPECT_EQ (row.strips.size(), 4u);
    EXPECT_EQ (row.strips.back().stripId, 4);
    EXPECT_EQ (row.hiddenStrips, 8);
    EXPECT_EQ (row.masters.size(), 2u);
    EXPECT_EQ (row.count(), 7);
    EXPECT_EQ (row.cardWidth, 134);

    const auto wide = LiveView::fitCards (cards, 4000);
    EXPECT_EQ (wide.hiddenStrips, 0);
    EXPECT_EQ (wide.count(), 14);
    // The width stops at 230 even though 4000 / 14 is about 285.
    EXPECT_EQ (wide.cardWidth, 230);
}

TEST_F (LiveViewTest, MetersFollowTheStripsAndFallBack)
{
    rack.setInput (voz, 0, false);
    // Every input channel receives a constant 0.5, so the stereo inputs feeding Voz read a clear
    // level.
    devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
    {
        for (int c = 0; c < in.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (in.getWritePointer (c), 0.5f, in.getNumSamples());
    });
    // The snapshot paints the view, which lays out the cards that getLastCards reports.
    auto shot = view->createComponentSnapshot (view->getLocalBounds()); // lays out the cards
    ASSERT_FALSE (view->getLastCards().empty());

    devices.device().render (4800);
    view->refresh();
    const auto level = view->meterLevel (voz);
    EXPECT_GT (level, 0.1f);
    // The piano has no plug-in and no input, so its meter stays at zero.
    EXPECT_EQ (view->meterLevel (piano), 0.0f);

    // Silence: the meter falls by a fifth a tick (the rack's reading is held 30 ms).
    devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64) { in.clear(); });
    devices.device().render (4800);
    // Sleeping 15 ms past the rack's hold time lets the held reading expire, so one refresh shows
    // exactly one fall step.
    std::this_thread::sleep_for (std::chrono::milliseconds (RackEngine::meterHoldMs + 15));
    view->refresh();
    EXPECT_NEAR (view->meterLevel (voz), 0.8f * level, 1e-6f);

    shot = view->createComponentSnapshot (view->getLocalBounds());
    test::savePicture (shot, "live-meters");
}

TEST_F (LiveViewTest, TheFaderBarShowsHowFarALearnedControllerHasTravelled)
{
    // The piano's fader follows CC 7; its card's bar must be as full as the
    // controller is far along its travel, whatever level that means.
    MidiLearn learn (rack, devices.manager);
    // Learning is armed for the piano's gain; the first CC 7 on channel 1 creates the binding, and
    // the update is flushed at once rather than waiting for the message loop.
    learn.armLearning ({ MidiLearnTarget::Kind::gain, piano });
    learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 0));
    learn.handleUpdateNowIfNeeded();
    ASSERT_EQ (learn.bindings().size(), 1u);

    auto barFill = [this, &learn] (int value)
    {
        learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, value));
        learn.handleUpdateNowIfNeeded();
        // Clipped to the view at scale 1, so pixel coordinates equal the view's own coordinates.
        const auto shot = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
        juce::Rectangle<int> card;
        for (auto& [id, r] : view->getLastCards())
            if (id == piano)
                card = r;
        EXPECT_FALSE (card.isEmpty());

        // The bar: 12 px in from the card's sides, 24 px above its bottom,
        // 14 high. One row near its top, above the (silent) meter.
        const juce::Rectangle<int> row (card.getX() + 12, card.getBottom() - 24 + 2, card.getWidth() - 24, 1);
        // The bar's empty colour is sampled 2 pixels in from its right end, which stays unfilled
        // even at 116 of 127. Pixels that differ from it by more than 12 count as filled, as a
        // fraction of the row's width.
        const auto well = shot.getPixelAt (row.getRight() - 2, row.getY());
        return (float) test::pixelsUnlike (shot, row, well, 12) / (float) row.getWidth();
    };

    EXPECT_EQ (barFill (0), 0.0f);
    for (int value : { 16, 32, 64, 96, 116 })
    {
        SCOPED_TRACE (value);
        const auto fill = barFill (value);
        // The fill must track the controller position, for example 32 / 127 = 0.25, within 0.02
        // whatever the resulting gain.
        EXPECT_NEAR (fill, (float) value / 127.0f, 0.02f) << strip (piano).gainDb << " dB";
    }
    // Mid travel is -12 dB, where a plain dB scale would have drawn the bar at 0.73.
    barFill (64);
    EXPECT_NEAR (strip (piano).gainDb, -11.8f, 0.1f);
}

TEST_F (LiveViewTest, PaintsEveryThemeReadably)
{
    rack.setStripGain (piano, -3.0f);
    rack.setStripMuted (pista, true);
    for (auto& theme : themeTable())
    {
        laf.lookAndFeel.selectTheme (theme.id);
        // Sending the change makes the view pick up the new theme's colours before the snapshot.
        view->sendLookAndFeelChange();
        const auto shot = view->createComponentSnapshot (view->getLocalBounds());
        test::savePicture (shot, "live-" + theme.id);
        EXPECT_GT (test::brightnessVariance (shot), 0.002) << theme.id;

        // The current Set Up's band in the left column is the accent colour.
        const auto accent = juce::Colour (theme.accent);
        const juce::Rectangle<int> column (16, 100, 280, 120);
        // Of the column's 280 x 120 = 33600 pixels, more than 1500 must match the accent within a
        // tolerance of 8.
        EXPECT_GT (column.getWidth() * column.getHeight() - test::pixelsUnlike (shot, column, accent, 8), 1500) << theme.id;
        // Five cards, three strips and two masters; the muted backing strip still has its card.
        EXPECT_EQ ((int) view->getLastCards().size(), 5) << theme.id;
    }
}

// At rest (stopped, silent) the view draws nothing; what the show or the rack
// tells it is drawn without waiting for a poll to notice.
TEST_F (LiveViewTest, AtRestNothingIsRedrawnButEveryModelChangeIs)
{
    ASSERT_TRUE (test::ensureDisplay());
    testplugins::x11::ScopedErrorTrap trap;

    // A LiveView that counts its paint calls, so redraws can be observed.
    struct Counting : LiveView
    {
        using LiveView::LiveView;
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            LiveView::paint (g);
        }
    } counting { *show, rack };
    counting.setBounds (0, 0, 1400, 860);
    ASSERT_TRUE (test::showAsActiveWindow (counting));
    counting.showView();

    auto settle = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (400); };
    // The first paint is waited for, then the loop settles so that the initial repaints are not
    // counted against the first change.
    ASSERT_TRUE (test::waitUntil ([&] { return counting.paints > 0; }, 10000)) << "the window never drew";
    settle();

    const std::pair<const char*, std::function<void()>> changes[] = {
        { "nothing", [] {} },
        { "part", [&] { show->selectPart (0, 1); } },
        { "strip renamed", [&] { rack.renameStrip (piano, "Rhodes"); } },
        { "strip muted", [&] { rack.setStripMuted (voz, true); } },
        { "Set Up renamed", [&] { show->renameSong (1, "Cierre"); } },
    };
    for (auto& [what, make] : changes)
    {
        SCOPED_TRACE (what);
        // The count is reset before each change, so each case sees only the redraws that change
        // caused.
        counting.paints = 0;
        make();
        settle(); // six of the view's ticks
        // With no change, a stopped and silent view must not draw at all during the settle.
        if (juce::String (what) == "nothing")
            EXPECT_EQ (counting.paints, 0);
        else
            EXPECT_GT (counting.paints, 0);
    }

    // The view is left before the window is taken off the desktop.
    counting.leave();
    counting.removeFromDesktop();
}
