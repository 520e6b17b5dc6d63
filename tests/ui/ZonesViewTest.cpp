// SPDX-License-Identifier: GPL-3.0-or-later
// The Rack page's key zones and its on-screen keyboard, on a rack on the
// offline device and a private display: bars dragged and menus chosen with
// mouse events at pixel positions, checked on the rack's zones; keys played
// with the mouse, checked on the rendered samples.
#include <gtest/gtest.h>

#include "show/ShowRig.h"
#include "X11Probe.h"
#include "chains/ChainLibrary.h"

#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/RealMouse.h"
#include "support/Waiting.h"
#include "ui/LayerRow.h"
#include "ui/RackPage.h"
#include "ui/StripComponent.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;
using test::RealMouse;

namespace
{
void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

struct Zone
{
    int low = 0, high = 127;
    bool operator== (const Zone& o) const { return low == o.low && high == o.high; }
};

std::ostream& operator<< (std::ostream& out, const Zone& z)
{
    return out << z.low << ".." << z.high;
}

float peakOfChannels (const juce::AudioBuffer<float>& out, int first)
{
    return juce::jmax (out.getMagnitude (first, 0, out.getNumSamples()), out.getMagnitude (first + 1, 0, out.getNumSamples()));
}

// The page alone on a rack with two instrument strips, the first with one
// layer: three lanes. The low strip plays on outputs 1-2 (through the
// master), the high one on outputs 3-4, so the samples tell them apart.
struct ZonesView : test::ShowRig
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    juce::File chainFolder = juce::File::createTempFile ("cadenas");
    std::unique_ptr<ChainLibrary> chains;
    std::unique_ptr<MidiLearn> midiLearn;
    std::unique_ptr<RackPage> page;
    int low = 0, high = 0, layer = 0;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        chainFolder.createDirectory();
        chains = std::make_unique<ChainLibrary> (chainFolder);
        low = rack.addStrip (StripKind::instrument, "Grave");
        layer = rack.addLayer (low);
        rack.addStrip (StripKind::audio, "Voz");
        high = rack.addStrip (StripKind::instrument, "Agudo");
        rack.setStripOutput (high, OutputRoute::outputs34);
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

    ZoneEditor& zones() { return page->getZoneEditor(); }

    void showZones()
    {
        RealMouse::clickCentre (page->zonesViewButton());
        settle();
        ASSERT_TRUE (zones().isShowing());
        ASSERT_EQ (zones().getLanes().size(), 3u);
    }

    Zone zoneOf (int stripId, int layerId = 0)
    {
        auto& s = strip (stripId);
        if (layerId == 0)
            return { s.lowNote, s.highNote };
        auto* l = s.findLayer (layerId);
        return l != nullptr ? Zone { l->lowNote, l->highNote } : Zone { -1, -1 };
    }

    // A point in lane `lane` at the left edge of note `note`'s column, nudged by `dx`.
    juce::Point<int> at (int lane, int note, int dx = 2)
    {
        return { zones().xForNote (note) + dx, zones().laneBounds (lane).getCentreY() };
    }

    // Chooses a keyboard size through the selector's own menu.
    void chooseKeys (int keys)
    {
        if (zones().getSizeSelector().getSelectedId() == keys)
            return;
        RealMouse::clickCentre (zones().getSizeSelector());
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr);
        test::clickMenuItem (*menu, keys == 61 ? 0 : keys == 76 ? 1 : 2);
        ASSERT_TRUE (test::waitUntil ([&] { return zones().getSizeSelector().getSelectedId() == keys; }, 3000));
    }

    bool loadSynths()
    {
        return loadInstrument (low, testplugins::paths::synth).isEmpty()
            && loadInstrument (high, testplugins::paths::synth).isEmpty();
    }

    // The mouse on a white key of the floating keyboard, low on the key where no black key reaches.
    juce::Point<int> keyPoint (int note)
    {
        const auto key = page->getKeyboard().getKeyboard().getRectangleForKey (note);
        const auto inKeyboard = juce::Point<float> (key.getCentreX(), key.getY() + key.getHeight() * 0.85f).toInt();
        return page->getKeyboard().getLocalPoint (&page->getKeyboard().getKeyboard(), inKeyboard);
    }
};
} // namespace

TEST_F (ZonesView, BarEdgesAndWholeBarsFollowTheMouseAndStopAtTheirEnds)
{
    showZones();
    enum class Gesture { drag, press, doubleClick };
    struct Case
    {
        const char* name;
        int keys;
        Zone before;
        Gesture gesture;
        // Where the press goes and where the drag ends, from the bar as it is.
        std::function<juce::Point<int> (ZonesView&, juce::Rectangle<int> bar)> from, to;
        Zone after;
    };
    auto lowEdge = [] (ZonesView&, juce::Rectangle<int> bar) { return juce::Point<int> (bar.getX() + 2, bar.getCentreY()); };
    auto highEdge = [] (ZonesView&, juce::Rectangle<int> bar) { return juce::Point<int> (bar.getRight() - 2, bar.getCentreY()); };
    auto middle = [] (ZonesView&, juce::Rectangle<int> bar) { return bar.getCentre(); };
    auto note = [] (int n) { return [n] (ZonesView& t, juce::Rectangle<int>) { return t.at (0, n); }; };
    // Past the right end of the keys shown.
    auto farRight = [] (ZonesView& t, juce::Rectangle<int> bar) { return juce::Point<int> (t.zones().getLanesArea().getRight() + 40, bar.getCentreY()); };
    auto labelColumn = [] (ZonesView& t, juce::Rectangle<int> bar) { return juce::Point<int> (t.zones().laneBounds (0).getX() + 60, bar.getCentreY()); };

    const Case cases[] = {
        { "low edge dragged past the high edge stops there", 61, { 48, 72 }, Gesture::drag, lowEdge, note (90), { 72, 72 } },
        { "high edge dragged below the low edge stops there", 61, { 48, 72 }, Gesture::drag, highEdge, note (38), { 48, 48 } },
        { "an edge drag to a note", 61, { 48, 72 }, Gesture::drag, highEdge, note (84), { 48, 84 } },
        { "whole bar 100..120 dragged right stops at 127", 88, { 100, 120 }, Gesture::drag, middle, farRight, { 107, 127 } },
        { "whole bar dragged into the label column stops at 0", 61, { 40, 50 }, Gesture::drag, middle, labelColumn, { 0, 10 } },
        { "a press right of the bar moves the high edge at once", 61, { 40, 50 }, Gesture::press, note (70), {}, { 40, 70 } },
        { "a press left of the bar moves the low edge at once", 61, { 60, 80 }, Gesture::press, note (45), {}, { 45, 80 } },
        { "double click gives the whole keyboard with 61 keys shown", 61, { 70, 80 }, Gesture::doubleClick, note (75), {}, { 0, 127 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        chooseKeys (c.keys);
        rack.setZone (low, 0, 3, c.before.low, c.before.high, -5);
        settle (450);   // so this press does not join the last one as a double click
        const auto bar = zones().zoneBarBounds (0);
        const auto from = c.from (*this, bar);
        switch (c.gesture)
        {
            case Gesture::drag:
                RealMouse::drag (zones(), from, zones(), c.to (*this, bar));
                break;
            case Gesture::press:
                RealMouse::move (zones(), from);
                RealMouse::event (zones(), from, juce::ModifierKeys::leftButtonModifier);
                // Before the button comes up.
                EXPECT_EQ (zoneOf (low), c.after);
                RealMouse::event (zones(), from, {});
                break;
            case Gesture::doubleClick:
                RealMouse::doubleClick (zones(), from);
                EXPECT_EQ (zones().getLastNote() - zones().getFirstNote() + 1, 61);
                break;
        }
        EXPECT_EQ (zoneOf (low), c.after);
        // Channel and transposition stay; the other lanes are untouched.
        EXPECT_EQ (strip (low).midiChannel, 3);
        EXPECT_EQ (strip (low).transpose, -5);
        EXPECT_EQ (zoneOf (low, layer), (Zone { 0, 127 }));
        EXPECT_EQ (zoneOf (high), (Zone { 0, 127 }));
    }
}

TEST_F (ZonesView, TheLaneMenuAndTheLabelColumnChangeOnlyTheirLane)
{
    showZones();
    struct Case
    {
        const char* name;
        int lane;
        int menuItem;   // -1: a press on the label column instead
        Zone after;
        bool enabledAfter;
    };
    const Case cases[] = {
        { "from middle C up", 1, 2, { 60, 127 }, true },
        { "up to the B below middle C", 1, 3, { 0, 59 }, true },
        { "the whole keyboard", 1, 1, { 0, 127 }, true },
        { "switched off in this part", 1, 0, { 0, 127 }, false },
        { "a press on the label column switches it back on", 1, -1, { 0, 127 }, true },
    };
    rack.setZone (low, layer, 7, 30, 40, 12);

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settle (450);
        const auto bar = zones().zoneBarBounds (c.lane);
        if (c.menuItem >= 0)
        {
            RealMouse::click (zones(), bar.getCentre(), juce::ModifierKeys::rightButtonModifier);
            auto* menu = test::openMenuWindow();
            ASSERT_NE (menu, nullptr);
            test::clickMenuItem (*menu, c.menuItem);
            ASSERT_TRUE (test::waitUntil ([&] { return test::openMenuWindow (10) == nullptr; }, 3000));
        }
        else
        {
            RealMouse::click (zones(), zones().labelBounds (c.lane).getCentre());
        }
        settle();
        auto* l = strip (low).findLayer (layer);
        ASSERT_NE (l, nullptr);
        EXPECT_EQ (zoneOf (low, layer), c.after);
        EXPECT_EQ (l->enabled, c.enabledAfter);
        EXPECT_EQ (l->midiChannel, 7);
        EXPECT_EQ (l->transpose, 12);
        EXPECT_EQ (zoneOf (low), (Zone { 0, 127 }));
        EXPECT_TRUE (strip (low).instrumentEnabled);
    }
}

TEST_F (ZonesView, ViewButtonsSwitchViewsAndLanesFollowTheRack)
{
    // "Zonas" shows the zones instead of the rows, and a second click keeps them.
    EXPECT_TRUE (page->getViewport().isShowing());
    EXPECT_TRUE (page->rowsViewButton().getToggleState());
    for (int click = 0; click < 2; ++click)
    {
        SCOPED_TRACE (click);
        RealMouse::clickCentre (page->zonesViewButton());
        settle();
        EXPECT_TRUE (zones().isShowing());
        EXPECT_FALSE (page->getViewport().isVisible());
        EXPECT_TRUE (page->zonesViewButton().getToggleState());
        EXPECT_FALSE (page->rowsViewButton().getToggleState());
        EXPECT_EQ (zones().getBounds(), page->getViewport().getBounds());
    }

    // Instrument strips in rack order, each followed by its layers; the audio strip has none.
    using Lanes = std::vector<ZoneEditor::Lane>;
    EXPECT_EQ (zones().getLanes(), (Lanes { { low, 0 }, { low, layer }, { high, 0 } }));
    const auto second = rack.addLayer (high);
    rack.moveStrip (high, 0);
    ASSERT_TRUE (test::waitUntil ([&] { return zones().getLanes().size() == 4; }, 3000));
    EXPECT_EQ (zones().getLanes(), (Lanes { { high, 0 }, { high, second }, { low, 0 }, { low, layer } }));

    // A Set Up without instrument strips: no lane, only the explanation.
    rack.removeStrip (low);
    rack.removeStrip (high);
    ASSERT_TRUE (test::waitUntil ([&] { return zones().getLanes().empty(); }, 3000));
    // A press where a lane would be changes nothing and does not fail.
    RealMouse::click (zones(), zones().getLanesArea().getTopLeft().translated (300, 10));

    // "Vista de filas" brings the rows back.
    RealMouse::clickCentre (page->rowsViewButton());
    settle();
    EXPECT_TRUE (page->getViewport().isShowing());
    EXPECT_FALSE (zones().isVisible());
    EXPECT_FALSE (page->zonesViewButton().getToggleState());
    EXPECT_EQ (page->getRows().getRows().size(), 1u);
}

// A view switch shows the rows and channels already made; only a change of
// the rack while they were hidden has them made again, when they show.
TEST_F (ZonesView, SwitchingViewsKeepsRowsAndChannelsUnlessTheRackChangedWhileTheyWereHidden)
{
    // Marks on the components themselves: a remade one (even at the same address) has none.
    constexpr const char* mark = "markedByTheTest";
    auto rowsStillMarked = [&]
    {
        int marked = 0;
        for (auto& row : page->getRows().getRows())
            marked += row->getProperties()[mark] ? 1 : 0;
        return marked;
    };
    auto deskChannelMarked = [&]
    {
        auto* channel = page->getMixer().channelFor (low);
        return channel != nullptr && (bool) channel->getProperties()[mark];
    };
    auto clickView = [&] (juce::Button& button)
    {
        RealMouse::clickCentre (button);
        settle();
    };

    clickView (page->mixerViewButton());
    ASSERT_TRUE (page->getMixer().isShowing());
    ASSERT_NE (page->getMixer().channelFor (low), nullptr);
    page->getMixer().channelFor (low)->getProperties().set (mark, true);
    clickView (page->rowsViewButton());
    ASSERT_EQ (page->getRows().getRows().size(), 3u);
    for (auto& row : page->getRows().getRows())
        row->getProperties().set (mark, true);

    // Back and forth through every view: the same rows and channels.
    struct Step { const char* what; juce::Button& button; };
    const Step steps[] = { { "desk", page->mixerViewButton() }, { "zones", page->zonesViewButton() },
                           { "rows", page->rowsViewButton() }, { "desk again", page->mixerViewButton() },
                           { "rows again", page->rowsViewButton() } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        clickView (step.button);
        EXPECT_EQ (rowsStillMarked(), 3) << "the rows were made again";
        EXPECT_TRUE (deskChannelMarked()) << "the desk's channels were made again";
    }

    // A strip added while the desk shows: the hidden rows wait, then show it.
    clickView (page->mixerViewButton());
    const int added = rack.addStrip (StripKind::audio, "Bajo");
    ASSERT_TRUE (test::waitUntil ([&] { return page->getMixer().channelFor (added) != nullptr; }, 3000)) << "the desk in view follows at once";
    EXPECT_EQ (rowsStillMarked(), 3) << "hidden rows are not made meanwhile";
    EXPECT_TRUE (page->getRows().isStale());
    clickView (page->rowsViewButton());
    EXPECT_FALSE (page->getRows().isStale());
    ASSERT_EQ (page->getRows().getRows().size(), 4u);
    EXPECT_NE (page->getRows().rowFor (added), nullptr);

    // And the other way round: removed while the rows show, gone from the desk when it shows.
    rack.removeStrip (added);
    ASSERT_TRUE (test::waitUntil ([&] { return page->getRows().getRows().size() == 3; }, 3000));
    clickView (page->mixerViewButton());
    EXPECT_EQ (page->getMixer().channelFor (added), nullptr);
    EXPECT_NE (page->getMixer().channelFor (low), nullptr);
}

TEST_F (ZonesView, AKeyOfTheOnScreenKeyboardSoundsOnlyInItsZoneAndPanicSilencesIt)
{
    ASSERT_TRUE (loadSynths());
    rack.setZone (low, 0, 0, 0, 59, 0);
    rack.setZone (high, 0, 0, 60, 127, 0);
    rack.setLayerEnabled (low, layer, false);
    learn (Show::panic, juce::MidiMessage::controllerEvent (1, 80, 127));
    midi (juce::MidiMessage::controllerEvent (1, 80, 0));

    // The toggle shows the keyboard, centred 16 pixels above the page's bottom.
    auto& keyboard = page->getKeyboard();
    EXPECT_FALSE (keyboard.isVisible());
    RealMouse::clickCentre (page->keyboardButton());
    settle();
    ASSERT_TRUE (keyboard.isShowing());
    EXPECT_TRUE (page->keyboardButton().getToggleState());
    EXPECT_EQ (keyboard.getBottom(), page->getHeight() - 16);
    EXPECT_NEAR (keyboard.getBounds().getCentreX(), page->getWidth() / 2, 1);

    struct Case { const char* name; int note; int sounding; int silent; };
    const Case cases[] = {
        { "E above middle C on the high strip", 64, 2, 0 },
        { "the C below middle C on the low strip", 48, 0, 2 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settle (450);
        const auto p = keyPoint (c.note);
        RealMouse::move (keyboard, p);
        RealMouse::event (keyboard, p, juce::ModifierKeys::leftButtonModifier);
        auto out = renderMs (100);
        EXPECT_GT (peakOfChannels (out, c.sounding), 0.05f);
        EXPECT_LT (peakOfChannels (out, c.silent), 1.0e-6f);
        RealMouse::event (keyboard, p, {});
        renderMs (50);
        EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
    }

    // A key held while its zone moves away is still released where it sounds.
    settle (450);
    auto p = keyPoint (64);
    RealMouse::move (keyboard, p);
    RealMouse::event (keyboard, p, juce::ModifierKeys::leftButtonModifier);
    EXPECT_GT (peakOfChannels (renderMs (50), 2), 0.05f);
    rack.setZone (high, 0, 0, 100, 127, 0);
    RealMouse::event (keyboard, p, {});
    renderMs (50);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
    EXPECT_EQ (probe (high).value().voices, 0);

    // A key held down and a panic pedal: silence while the mouse still holds it.
    settle (450);
    p = keyPoint (48);
    RealMouse::move (keyboard, p);
    RealMouse::event (keyboard, p, juce::ModifierKeys::leftButtonModifier);
    EXPECT_GT (peakOfChannels (renderMs (50), 0), 0.05f);
    midi (juce::MidiMessage::controllerEvent (1, 80, 127));
    renderMs (50);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
    EXPECT_EQ (probe (low).value().voices, 0);
    RealMouse::event (keyboard, p, {});
    renderMs (50);
    EXPECT_LT (test::peakOf (renderMs (50)), 1.0e-6f);
}

TEST_F (ZonesView, TheKeyboardIsDraggedByItsTitleAndStaysInsideThePage)
{
    auto& keyboard = page->getKeyboard();
    RealMouse::clickCentre (page->keyboardButton());
    settle();
    ASSERT_TRUE (keyboard.isShowing());

    // Pressed on its title strip and pulled far past each corner of the page.
    struct Case { const char* name; juce::Point<int> to; juce::Point<int> topLeft; };
    const Case cases[] = {
        { "past the bottom right", { page->getWidth() + 600, page->getHeight() + 400 },
          { page->getWidth() - keyboard.getWidth(), page->getHeight() - keyboard.getHeight() } },
        { "past the top left", { -700, -500 }, { 0, 0 } },
        { "inside the page", { 400, 300 }, { 400 - 100, 300 - 10 } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settle (450);
        const auto grip = juce::Point<int> (100, 10);
        const auto start = page->getLocalPoint (&keyboard, grip);
        RealMouse::drag (*page, start, *page, c.to);
        settle();
        EXPECT_EQ (keyboard.getPosition(), c.topLeft);
        EXPECT_TRUE (page->getLocalBounds().contains (keyboard.getBounds()));
    }

    // A press on the keys plays and does not move it.
    const auto before = keyboard.getPosition();
    RealMouse::click (keyboard, keyPoint (60));
    EXPECT_EQ (keyboard.getPosition(), before);

    // Its close button hides it and turns the toggle off; shown again, it is where it was.
    RealMouse::clickCentre (keyboard.getCloseButton());
    settle();
    EXPECT_FALSE (keyboard.isVisible());
    EXPECT_FALSE (page->keyboardButton().getToggleState());
    RealMouse::clickCentre (page->keyboardButton());
    settle();
    EXPECT_TRUE (keyboard.isShowing());
    EXPECT_EQ (keyboard.getPosition(), before);

    // A page made smaller keeps it inside.
    page->setSize (1000, 500);
    EXPECT_TRUE (page->getLocalBounds().contains (keyboard.getBounds()));
}

TEST_F (ZonesView, LayerRowsSwitchAndZoneTheirOwnLayerAndRemovingOneAsksFirst)
{
    rack.setLayersExpanded (low, true);
    auto layerRow = [&] () -> LayerRow*
    {
        auto* row = page->getRows().rowFor (low);
        return row != nullptr && row->getLayerRows().size() == 2 ? row->getLayerRows()[1].get() : nullptr;
    };
    ASSERT_TRUE (test::waitUntil ([&] { return layerRow() != nullptr && layerRow()->isShowing(); }, 3000));
    EXPECT_EQ (layerRow()->getLayerId(), layer);
    EXPECT_EQ (layerRow()->getVstButton().getButtonText(), "Cargar VST...");

    // Off: the layer is silent in this part, and its controls fade.
    RealMouse::clickCentre (layerRow()->getOnOffButton());
    EXPECT_FALSE (strip (low).findLayer (layer)->enabled);
    EXPECT_TRUE (strip (low).instrumentEnabled);
    EXPECT_EQ (layerRow()->getOnOffButton().getButtonText(), "OFF");
    EXPECT_NEAR (layerRow()->getLowSlider().getAlpha(), 0.5f, 0.01f);

    // The low note's "+" and a channel from the selector's menu reach this layer only.
    juce::Button* plus = nullptr;
    for (auto* c : layerRow()->getLowSlider().getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (c); b != nullptr && b->getButtonText() == "+")
            plus = b;
    ASSERT_NE (plus, nullptr);
    RealMouse::clickCentre (*plus);
    RealMouse::clickCentre (layerRow()->getChannelSelector());
    auto* menu = test::openMenuWindow();
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, 3);
    ASSERT_TRUE (test::waitUntil ([&] { return strip (low).findLayer (layer)->midiChannel == 3; }, 3000));
    EXPECT_EQ (zoneOf (low, layer), (Zone { 1, 127 }));
    EXPECT_EQ (zoneOf (low), (Zone { 0, 127 }));
    EXPECT_EQ (strip (low).midiChannel, 0);

    // Removing asks; "Cancelar" keeps the layer, "Quitar" takes it away.
    auto answer = [&] (const juce::String& buttonText)
    {
        auto* alert = test::openWindowOfType<juce::AlertWindow>();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Quitar capa");
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == buttonText)
                RealMouse::clickCentre (*b);
        settle();
    };
    ASSERT_NE (layerRow()->getRemoveButton(), nullptr);
    // The rows are wider than the view: scrolled right as a person would, to reach the button.
    auto& view = page->getViewport();
    view.setViewPosition (page->getRows().getWidth() - view.getViewWidth(), view.getViewPositionY());
    ASSERT_TRUE (view.getViewArea().contains (page->getRows().getLocalArea (layerRow()->getRemoveButton(),
                                                                           layerRow()->getRemoveButton()->getLocalBounds())));
    RealMouse::clickCentre (*layerRow()->getRemoveButton());
    answer ("Cancelar");
    EXPECT_NE (strip (low).findLayer (layer), nullptr);
    RealMouse::clickCentre (*layerRow()->getRemoveButton());
    answer ("Quitar");
    EXPECT_EQ (strip (low).findLayer (layer), nullptr);
}
