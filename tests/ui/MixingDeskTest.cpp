// SPDX-License-Identifier: GPL-3.0-or-later
// The Set Up mix along the bottom of the Rack page and the mixing-desk view,
// on a rack on the offline device with the test plug-ins, in a real window
// on a private display: driven by mouse events at pixel positions, checked
// on the model and on rendered samples.
#include <gtest/gtest.h>

#include "show/ShowRig.h"
#include "X11Probe.h"
#include "chains/ChainLibrary.h"

#include "engine/Levels.h"
#include "show/MidiLearn.h"
#include "support/RealMouse.h"
#include "support/Waiting.h"
#include "ui/ChannelPaint.h"
#include "ui/LevelMeter.h"
#include "ui/RackPage.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;
using test::RealMouse;
namespace paths = testplugins::paths;

namespace
{
// Runs the message loop for a while, so posted updates, repaints and events sent through the
// window's peer are handled before the next check.
void settle (int ms = 80)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Presses the button of that text in the alert on screen; returns the alert's title.
juce::String pressInAlert (const juce::String& buttonText)
{
    // Scans the desktop's top-level windows and keeps the last AlertWindow found, waiting up to 5
    // s for it to be showing; with no alert the expectation fails and an empty title is returned.
    juce::AlertWindow* alert = nullptr;
    EXPECT_TRUE (test::waitUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert = w;
        return alert != nullptr && alert->isShowing();
    }, 5000));
    if (alert == nullptr)
        return {};
    // The title is read before any click, since pressing a button ends the alert.
    const auto title = alert->getName();
    // Clicks every TextButton whose text matches; if none matches, nothing is pressed but the
    // title is still returned, so the caller's check on the model is what catches it.
    for (auto* child : alert->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == buttonText)
            RealMouse::clickCentre (*b);
    settle();
    return title;
}

// Counts the showing desktop windows whose runtime type name contains "MenuWindow"; a menu and
// each open submenu have their own window, so a count of 2 means a submenu has opened.
int menusOnScreen()
{
    int n = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing()
                                                 && juce::String (typeid (*c).name()).contains ("MenuWindow"))
            ++n;
    return n;
}

// The texts of a channel's captions in their order, so a test can compare the section headings a
// strip shows, such as "INSERTS" then "ENVIOS".
std::vector<juce::String> captionTexts (MixerView::Channel& channel)
{
    std::vector<juce::String> texts;
    for (auto& c : channel.getCaptions())
        texts.push_back (c.text);
    return texts;
}

// Adds to the ShowRig's rack, devices and show a chain library on a temporary folder, a MidiLearn
// and the Rack page, shown in a real window once openPage runs.
struct MixingDesk : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    // createTempFile only yields a fresh name; SetUp makes it a directory for the chain library.
    juce::File chainFolder = juce::File::createTempFile ("cadenas");
    std::unique_ptr<ChainLibrary> chains;
    std::unique_ptr<MidiLearn> midiLearn;
    std::unique_ptr<RackPage> page;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        chainFolder.createDirectory();
        chains = std::make_unique<ChainLibrary> (chainFolder);
    }

    // The page goes first because it holds references to the MidiLearn, the show and the chains;
    // the MidiLearn refers to the rack and devices, and the folder is deleted only after the
    // library is gone.
    void TearDown() override
    {
        page.reset();
        midiLearn.reset();
        show.reset();
        chains.reset();
        chainFolder.deleteRecursively();
    }

    // makeShow must run before the page is built, because the page takes the show by reference;
    // tests add strips and plug-ins before calling this, so the page starts with them.
    void openPage()
    {
        makeShow();
        midiLearn = std::make_unique<MidiLearn> (rack, devices.manager);
        page = std::make_unique<RackPage> (rack, *show, devices.manager, *chains, *midiLearn);
        page->setSize (1500, 900);
        ASSERT_TRUE (test::showAsActiveWindow (*page));
        settle (150);
    }

    // Switches the page to the mixing-desk view by clicking its toolbar toggle, as a user would,
    // and returns that view.
    MixerView& openDesk()
    {
        RealMouse::clickCentre (page->mixerViewButton());
        settle();
        return page->getMixer();
    }

    // The peak of the outputs a little after what was done settles in.
    float heard()
    {
        // The first 40 ms are rendered and discarded so a gain or mute change has ramped in; only
        // the peak of the next 40 ms counts.
        renderMs (40);
        return test::peakOf (renderMs (40));
    }
};
} // namespace

TEST_F (MixingDesk, TheSetUpMixShowsTheSetUpsStripsAndMastersAndItsFadersSetTheLevelHeard)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    const int strings = rack.addStrip (StripKind::instrument, "Cuerdas");
    ASSERT_EQ (loadInstrument (piano, paths::synth), "");
    ASSERT_EQ (load (strings, false, describe (paths::echo)), "");
    openPage();
    show->setTempo (120.0);
    show->setBeatsPerBar (3);
    // Called directly so the tempo and beats per bar just set reach the labels without waiting for
    // the page's timer.
    page->getSetUpMix().updateMeters();   // the page's next tick

    auto& mix = page->getSetUpMix();
    const auto* song = show->getCurrentSong();
    ASSERT_NE (song, nullptr);
    ASSERT_NE (rack.findStrip (song->master), nullptr);
    // The strips in the order they were added, then the current song's own master last.
    EXPECT_EQ (mix.getShownStrips(), (std::vector<int> { piano, strings, song->master }));
    std::vector<juce::String> names;
    for (auto& c : mix.getChannels())
        names.push_back (c->getNameLabel().getText());
    EXPECT_EQ (names, (std::vector<juce::String> { "Piano", "Cuerdas", "Master Set Up" }));
    for (auto& c : mix.getChannels())
        EXPECT_TRUE (c->isShowing()) << c->getNameLabel().getText();

    // The main master stands at the right, beside the strips' viewport.
    auto& master = mix.getMasterChannel();
    EXPECT_EQ (master.getNameLabel().getText(), "Master");
    EXPECT_EQ (master.getStripId(), rack.getMasterId());
    EXPECT_EQ (master.getEffectsButton(), nullptr);
    // The main master is laid out at or beyond the right edge of the strips' viewport, so it never
    // scrolls with them.
    EXPECT_GE (master.getX(), mix.getViewport().getRight());
    EXPECT_TRUE (page->getLocalBounds().contains (mix.getBounds()));
    EXPECT_FALSE (mix.getBounds().intersects (page->getTransport().getBounds()));

    EXPECT_EQ (mix.getTitleLabel().getText(), "1. " + song->name);
    // Tempo 120.0 and 3 beats per bar give the second line "120.0 BPM  3/4".
    EXPECT_EQ (mix.getInfoLabel().getText(), "Parte: " + show->getCurrentPart()->name + "\n120.0 BPM  3/4");

    // The effects button tells how many effects there are, dims without any, and asks for the Fx Mixer.
    struct Case { const char* name; int strip; const char* ending; float alpha; };
    // The piano has no effect loaded, so its button is dimmed to 0.55 alpha; the strings carry the
    // echo, so theirs is opaque.
    const Case cases[] = { { "no effect", piano, " (0 efectos)", 0.55f }, { "one effect", strings, " (1 efecto)", 1.0f } };
    int asked = 0;
    page->onEditEffects = [&asked] (int id) { asked = id; };
    // Index i follows channel order, which the check on the shown strips above fixes as piano,
    // then strings.
    for (size_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (cases[i].name);
        auto* effects = mix.getChannels()[i]->getEffectsButton();
        ASSERT_NE (effects, nullptr);
        EXPECT_TRUE (effects->getTooltip().endsWith (cases[i].ending)) << effects->getTooltip();
        EXPECT_NEAR (effects->getAlpha(), cases[i].alpha, 0.01f);
        RealMouse::clickCentre (*effects);
        EXPECT_EQ (asked, cases[i].strip);
    }

    // Heard at 0 dB; the fader dragged to the bottom silences the strip; a double click brings back 0 dB.
    noteOn (60);
    const auto atZero = heard();
    ASSERT_GT (atZero, 0.05f);
    auto& fader = mix.getChannels()[0]->getFader();
    // The thumb is grabbed at the fader's centre column and at the pixel of its current value;
    // dragging 40 px past the bottom pushes it to the minimum, which the label shows as "-inf".
    const juce::Point<int> thumb { fader.getWidth() / 2, (int) fader.getPositionOfValue (fader.getValue()) };
    RealMouse::drag (fader, thumb, fader, { fader.getWidth() / 2, fader.getHeight() + 40 });
    EXPECT_LE (strip (piano).gainDb, silenceDb);
    EXPECT_EQ (mix.getChannels()[0]->getValueLabel().getText(), "-inf");
    EXPECT_LT (heard(), 1.0e-6f);

    // A double click on the fader resets it to 0 dB, shown as "0.0".
    RealMouse::doubleClick (fader, fader.getLocalBounds().getCentre());
    EXPECT_NEAR (strip (piano).gainDb, 0.0f, 1.0e-4f);
    EXPECT_EQ (mix.getChannels()[0]->getValueLabel().getText(), "0.0");
    EXPECT_NEAR (heard(), atZero, atZero * 0.1f);

    // A level set elsewhere reaches the fader on the next tick.
    rack.setStripGain (strings, -20.0f);
    mix.updateMeters();
    EXPECT_NEAR (mix.getChannels()[1]->getFader().getValue(), -20.0, 0.05);
}

TEST_F (MixingDesk, InsertRowsAreThreeWithoutEffectsAndEightForANineEffectChain)
{
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    const int keys = rack.addStrip (StripKind::instrument, "Teclas");
    rack.setStripGlobal (keys, true);
    openPage();
    auto& desk = openDesk();
    EXPECT_TRUE (desk.isShowing());
    EXPECT_FALSE (page->getViewport().isVisible());
    EXPECT_EQ (desk.getBounds(), page->getViewport().getBounds());
    EXPECT_TRUE (page->mixerViewButton().getToggleState());
    EXPECT_FALSE (page->rowsViewButton().getToggleState());

    const auto echo = describe (paths::echo);
    struct Case { const char* name; int effects; int rows; };
    // With nine effects the rows stop at eight, so one effect has no visible button.
    const Case cases[] = { { "no effect", 0, 3 }, { "nine effects", 9, 8 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Echo instances are loaded until the strip holds the case's count; the first case needs
        // none, the second loads nine.
        while ((int) strip (voice).effects.size() < c.effects)
            ASSERT_EQ (load (voice, false, echo), "");
        settle();
        EXPECT_EQ (desk.getInsertSlots(), c.rows);
        ASSERT_EQ (desk.getStripChannels().size(), 2u);
        for (auto& channel : desk.getStripChannels())
        {
            SCOPED_TRACE (strip (channel->getStripId()).name);
            const auto effects = (int) strip (channel->getStripId()).effects.size();
            const auto& buttons = channel->getInsertButtons();
            ASSERT_EQ ((int) buttons.size(), effects);
            int visible = 0;
            for (auto& b : buttons)
                visible += b->isVisible() ? 1 : 0;
            // Visible buttons are min(effects, rows): with nine effects and eight rows, eight show
            // and the ninth stays hidden.
            EXPECT_EQ (visible, juce::jmin (effects, c.rows));
            if (effects > c.rows)
                EXPECT_FALSE (buttons.back()->isVisible()) << "the effect past the rows has no button";

            // "+ insert" in the first free row, or nowhere when the rows are full;
            // the sends start below all the rows.
            const auto& captions = channel->getCaptions();
            ASSERT_EQ (captionTexts (*channel), (std::vector<juce::String> { "INSERTS", "ENVIOS" }));
            const auto rowsTop = captions[0].area.getBottom();
            auto& add = channel->getAddInsertButton();
            EXPECT_EQ (add.isVisible(), effects < c.rows);
            if (effects < c.rows)
                EXPECT_EQ (add.getY(), rowsTop + effects * (MixerView::insertRowHeight + MixerView::rowGap));
            // The sends caption starts below all rows plus 4 px: for 3 rows that is rowsTop + 3
            // row heights + 2 gaps + 4.
            EXPECT_EQ (captions[1].area.getY(), rowsTop + c.rows * MixerView::insertRowHeight + (c.rows - 1) * MixerView::rowGap + 4);
            EXPECT_GE (channel->getFader().getHeight(), 100) << "the content grows and scrolls instead";
        }
    }

    // A global strip's toggle says so and cannot be clicked; an ordinary one says "Activa".
    auto* global = desk.channelFor (keys)->getActiveToggle();
    ASSERT_NE (global, nullptr);
    EXPECT_EQ (global->getButtonText(), "Global");
    EXPECT_FALSE (global->isEnabled());
    // The disabled Global toggle ignores the click, so the strip stays active.
    RealMouse::clickCentre (*global);
    settle();
    EXPECT_TRUE (strip (keys).active);
    EXPECT_EQ (desk.channelFor (voice)->getActiveToggle()->getButtonText(), "Activa");

    // Back to the rows.
    RealMouse::clickCentre (page->rowsViewButton());
    settle();
    EXPECT_FALSE (desk.isVisible());
    EXPECT_TRUE (page->getViewport().isShowing());
    EXPECT_FALSE (page->isMixerShown());
}

TEST_F (MixingDesk, RemovingABusAsksFirstAndTheAddButtonNamesTheNextFreeBus)
{
    const int keys = rack.addStrip (StripKind::instrument, "Teclas");
    openPage();
    auto& desk = openDesk();
    // The rack comes from the fixture with two buses, so each strip channel has two send sliders.
    ASSERT_EQ (desk.getBusChannels().size(), 2u);
    ASSERT_EQ (desk.channelFor (keys)->getSendSliders().size(), 2u);

    // Cancelling keeps the bus.
    const auto firstBus = desk.getBusChannels()[0]->getStripId();
    ASSERT_NE (desk.getBusChannels()[0]->getRemoveBusButton(), nullptr);
    RealMouse::clickCentre (*desk.getBusChannels()[0]->getRemoveBusButton());
    EXPECT_EQ (pressInAlert ("Cancelar"), "Quitar bus");
    EXPECT_NE (rack.findStrip (firstBus), nullptr);
    EXPECT_EQ (desk.getBusChannels().size(), 2u);

    // Confirming removes it; both go.
    for (size_t left : { 1u, 0u })
    {
        SCOPED_TRACE (left);
        RealMouse::clickCentre (*desk.getBusChannels()[0]->getRemoveBusButton());
        EXPECT_EQ (pressInAlert ("Quitar"), "Quitar bus");
        EXPECT_EQ (rack.busStrips().size(), left);
        EXPECT_EQ (desk.getBusChannels().size(), left);
    }
    EXPECT_EQ (rack.findStrip (firstBus), nullptr);

    // Without buses: no bus viewport and no sends, but the heading, the add button and the master stay.
    EXPECT_FALSE (desk.getBusesViewport().isVisible());
    EXPECT_TRUE (desk.getHeading().isShowing());
    EXPECT_EQ (desk.getHeading().getText(), "Buses y master");
    EXPECT_TRUE (desk.getAddBusButton().isShowing());
    ASSERT_NE (desk.getMasterChannel(), nullptr);
    EXPECT_TRUE (desk.getMasterChannel()->isShowing());
    auto* channel = desk.channelFor (keys);
    ASSERT_NE (channel, nullptr);
    EXPECT_TRUE (channel->getSendSliders().empty());
    EXPECT_EQ (captionTexts (*channel), (std::vector<juce::String> { "INSERTS" }));

    // The add button names each new bus with the first free number.
    for (auto name : { "Bus 1", "Bus 2" })
    {
        SCOPED_TRACE (name);
        const auto before = desk.getBusChannels().size();
        RealMouse::clickCentre (desk.getAddBusButton());
        settle();
        ASSERT_EQ (desk.getBusChannels().size(), before + 1);
        EXPECT_EQ (desk.getBusChannels().back()->getNameLabel().getText(), name);
        EXPECT_EQ (rack.findStrip (desk.getBusChannels().back()->getStripId())->kind, StripKind::returnBus);
    }
    EXPECT_TRUE (desk.getBusesViewport().isShowing());
    EXPECT_EQ (desk.channelFor (keys)->getSendSliders().size(), 2u);
    EXPECT_EQ (captionTexts (*desk.channelFor (keys)), (std::vector<juce::String> { "INSERTS", "ENVIOS" }));
}

TEST_F (MixingDesk, ASendMovedWithTheMouseIsHeardThroughItsBusAndMuteSilencesIt)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (loadInstrument (piano, paths::synth), "");
    // Nothing straight out: what is heard comes through the bus.
    rack.setStripOutput (piano, OutputRoute::none);
    openPage();
    auto& desk = openDesk();
    noteOn (60);
    EXPECT_LT (heard(), 1.0e-6f) << "the send starts closed";

    auto* channel = desk.channelFor (piano);
    ASSERT_NE (channel, nullptr);
    ASSERT_FALSE (channel->getSendSliders().empty());
    auto& send = *channel->getSendSliders()[0];
    const auto busId = channel->getSendBusIds()[0];
    const auto y = send.getHeight() / 2;
    // The drag starts 2 px from the slider's left edge, at the closed end, and ends at three
    // quarters of its width.
    RealMouse::drag (send, { 2, y }, send, { send.getWidth() * 3 / 4, y });
    // More than 20 dB above silence counts as the send opened by the drag.
    EXPECT_GT (rack.getSendDb (piano, busId), silenceDb + 20.0f);
    EXPECT_NEAR (send.getValue(), (double) rack.getSendDb (piano, busId), 0.05);
    const auto throughBus = heard();
    EXPECT_GT (throughBus, 0.01f);

    // Mute on the bus's channel, then on the strip's.
    auto* bus = desk.channelFor (busId);
    ASSERT_NE (bus, nullptr);
    struct Case { const char* name; MixerView::Channel* channel; };
    // The bus and then the strip are muted and unmuted in turn; either mute silences the path, and
    // unmuting restores the level to within 10 %.
    for (auto c : { Case { "bus", bus }, Case { "strip", channel } })
    {
        SCOPED_TRACE (c.name);
        RealMouse::clickCentre (c.channel->getMuteButton());
        EXPECT_TRUE (strip (c.channel->getStripId()).muted);
        EXPECT_LT (heard(), 1.0e-6f);
        RealMouse::clickCentre (c.channel->getMuteButton());
        EXPECT_FALSE (strip (c.channel->getStripId()).muted);
        EXPECT_NEAR (heard(), throughBus, throughBus * 0.1f);
    }
}

TEST_F (MixingDesk, PlusInsertLoadsAnEffectAndItsButtonBypassesAndRemovesIt)
{
    // The echo and the synth are both known to the rack, so the effects menu has something to list
    // and something to leave out.
    rack.getKnownPlugins().addType (describe (paths::echo));
    rack.getKnownPlugins().addType (describe (paths::synth));
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    openPage();
    auto& desk = openDesk();

    // "+ insert": the chain menu, "Agregar un efecto...", then the effects of the one company.
    RealMouse::clickCentre (desk.channelFor (voice)->getAddInsertButton());
    auto* chainMenu = test::openMenuWindow();
    ASSERT_NE (chainMenu, nullptr);
    // Item 0 of the chain menu opens the menu of plug-ins by company.
    test::clickMenuItem (*chainMenu, 0);
    settle (200);
    auto* plugins = test::openMenuWindow();
    ASSERT_NE (plugins, nullptr);
    // Both plug-ins come from one company, so that menu has a single submenu entry.
    ASSERT_EQ (plugins->getNumChildComponents(), 1) << "one company";
    settle (350);
    // Down highlights the company entry and Right opens its submenu; two menu windows on screen
    // show it opened.
    test::RealKeyboard::press (*plugins, juce::KeyPress (juce::KeyPress::downKey));
    test::RealKeyboard::press (*plugins, juce::KeyPress (juce::KeyPress::rightKey));
    ASSERT_TRUE (test::waitUntil ([] { return menusOnScreen() == 2; }, 3000));
    auto* company = test::openMenuWindow();
    ASSERT_NE (company, nullptr);
    // The synth is an instrument, so the company's submenu holds only the echo.
    ASSERT_EQ (company->getNumChildComponents(), 1) << "effects only";
    test::RealKeyboard::press (*company, juce::KeyPress (juce::KeyPress::returnKey));

    // Loading is awaited until the strip has the effect and the page's status line is empty again,
    // up to 20 s.
    ASSERT_TRUE (test::waitUntil ([&] { return strip (voice).effects.size() == 1 && page->getStatus().isEmpty(); }, 20000));
    settle();
    auto* channel = desk.channelFor (voice);
    ASSERT_EQ (channel->getInsertButtons().size(), 1u);
    EXPECT_EQ (channel->getInsertButtons()[0]->getButtonText(), testplugins::names::echo);

    // The insert's menu: "Abrir ventana", "Bypass", separator, "Quitar".
    struct Case { const char* name; int item; size_t effects; bool bypassed; const char* role; };
    // Item 1 is "Bypass", which leaves the effect in place with its button styled "slotMuted";
    // item 3 is "Quitar", which removes it and its button.
    const Case cases[] = { { "bypass", 1, 1, true, "slotMuted" }, { "remove", 3, 0, false, "" } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RealMouse::clickCentre (*desk.channelFor (voice)->getInsertButtons()[0]);
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr);
        test::clickMenuItem (*menu, c.item);
        settle();
        ASSERT_EQ (strip (voice).effects.size(), c.effects);
        ASSERT_EQ (desk.channelFor (voice)->getInsertButtons().size(), c.effects);
        if (c.effects > 0)
        {
            EXPECT_EQ (strip (voice).effects[0]->bypassed, c.bypassed);
            auto& button = *desk.channelFor (voice)->getInsertButtons()[0];
            EXPECT_EQ (button.getProperties()["themeRole"].toString(), c.role);
            // Whether bypassed or not, the insert's tooltip ends with " (bypass)".
            EXPECT_TRUE (button.getTooltip().endsWith (" (bypass)"));
        }
    }
}

TEST (VerticalMeter, LightsItsHeightFromSilenceToSixDecibelsOverFullScale)
{
    // 66 rows, one per dB from -60 to +6: full scale lights 60.
    struct Case { const char* name; float level; int rows; };
    const Case cases[] = { { "silence", 0.0f, 0 }, { "-30 dB", gainFromDb (-30.0f), 30 },
                           { "full scale", 1.0f, 60 }, { "+6 dB", gainFromDb (6.0f), 66 }, { "far over", 100.0f, 66 },
                           { "not a number", std::nanf (""), 0 } };
    // Paints into a transparent 20x80 image a meter whose rectangle starts at y = 7 and is 66 px
    // tall, one pixel row per meter row.
    auto paint = [] (float fraction)
    {
        juce::Image image (juce::Image::ARGB, 20, 80, true);
        juce::Graphics g (image);
        paintVerticalMeter (g, { 5.0f, 7.0f, 10.0f, 66.0f }, fraction);
        return image;
    };
    // A colour distance as the sum of the four channel differences, 0 to 1020.
    auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getAlpha() - b.getAlpha()) + std::abs (a.getRed() - b.getRed())
             + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
    };
    // Every theme is checked, since each paints the well and the lit segments in its own colours.
    for (int theme = 0; theme < (int) themeTable().size(); ++theme)
        for (auto& c : cases)
        {
            SCOPED_TRACE (themeTable()[(size_t) theme].id + " " + c.name);
            setCurrentThemeIndex (theme);
            // A lit row differs from the empty well in its middle.
            const auto well = paint (0.0f), meter = paint (verticalMeterFraction (c.level));
            int lit = 0;
            // Rows 7 to 72 are the meter's 66 pixel rows; column 10 is the middle of the
            // rectangle, which spans x 5 to 15.
            for (int y = 7; y < 73; ++y)
                lit += distance (meter.getPixelAt (10, y), well.getPixelAt (10, y)) > 60 ? 1 : 0;
            // One row of slack covers a partly lit boundary row.
            EXPECT_NEAR (lit, c.rows, 1);
        }
    // The theme index is global, so it is set back to the first theme for the tests that follow.
    setCurrentThemeIndex (0);
}
