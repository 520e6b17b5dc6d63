// SPDX-License-Identifier: GPL-3.0-or-later
// Learning controls from the Rack page's overlay: clicks and keys at pixel
// positions through the window's peer, controllers through the MIDI callback
// on a thread of their own as from a device, checked on the bindings, on the
// rack, on rendered samples and on a session written and read back.
#include <gtest/gtest.h>

#include "engine/Levels.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "support/ProgramOnFolder.h"
#include "support/RackFixture.h"
#include "X11Probe.h"
#include "support/RealMouse.h"
#include "support/TestServers.h"
#include "support/Waiting.h"
#include "ui/MidiLearnOverlay.h"
#include "ui/RackPage.h"
#include "ui/UiTestSupport.h"

#include <thread>

using namespace brenvik;
using test::RealKeyboard;
using test::RealMouse;

namespace brenvik
{
// Failures name targets by their text.
static void PrintTo (const MidiLearnTarget& target, std::ostream* os) { *os << target.toText(); }
} // namespace brenvik

namespace
{
using Kind = MidiLearnTarget::Kind;

void settle (int ms = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A controller move as a device delivers it: the callback on a MIDI thread,
// then the message thread's turn.
void moveController (MidiLearn& learn, int channel, int cc, int value)
{
    std::thread midiThread ([&] { learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (channel, cc, value)); });
    midiThread.join();
    EXPECT_TRUE (test::waitUntil ([&] { return ! learn.isUpdatePending(); }, 5000));
}

// Pixels of a colour in an area of a picture.
int pixelsLike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    area = area.getIntersection (image.getBounds());
    return area.getWidth() * area.getHeight() - test::pixelsUnlike (image, area, colour, tolerance);
}

// The Rack page on a program's context (rack, show, MIDI learn, session
// files) over an offline device, shown in a window of its own.
struct LearnOnRackPage : ::testing::Test
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    juce::File folder = juce::File::createTempFile ("aprender");
    std::unique_ptr<test::ProgramOnFolder> program;
    std::unique_ptr<RackPage> page;

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        ASSERT_TRUE (folder.createDirectory());
        program = std::make_unique<test::ProgramOnFolder> (folder);
    }

    void TearDown() override
    {
        page.reset();
        program.reset();
        folder.deleteRecursively();
    }

    void openPage()
    {
        auto& p = *program;
        page = std::make_unique<RackPage> (p.rack, p.show, p.devices.manager, p.program.getChainLibrary(), p.midiLearn);
        // Wide enough for whole rows beside both side panels.
        page->setSize (1680, 820);
        ASSERT_TRUE (test::showAsActiveWindow (*page));
        settle (100);
    }

    // Audio strips fed by a steady signal on input 1.
    std::vector<int> addVoices (int count)
    {
        std::vector<int> ids;
        for (int i = 0; i < count; ++i)
        {
            ids.push_back (program->rack.addStrip (StripKind::audio, "Voz " + juce::String (i + 1)));
            program->rack.setInput (ids.back(), 0, false);
        }
        program->devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
        {
            for (int c = 0; c < in.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (in.getWritePointer (c), 0.25f, in.getNumSamples());
        });
        EXPECT_TRUE (test::waitUntil ([&] { return page == nullptr || (int) page->getRows().getRows().size() == count; }, 5000));
        settle();
        return ids;
    }

    StripComponent& row (int stripId) { return *page->getRows().rowFor (stripId); }
    MidiLearnOverlay& overlay() { return page->getLearnOverlay(); }

    // The level on the front outputs once the fader has arrived.
    float outputLevel()
    {
        program->devices.device().render (9600);
        auto out = program->devices.device().render (960);
        return out.getMagnitude (0, 0, out.getNumSamples());
    }

    // A press at the centre of a control's pixels, which the overlay above it takes.
    void clickControl (juce::Component& control, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        RealMouse::click (control, control.getLocalBounds().getCentre(), button);
        settle();
    }

    juce::Image pagePicture() { return page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f); }
    juce::Rectangle<int> onPage (juce::Component& c) { return page->getLocalArea (&c, c.getLocalBounds()); }
};
} // namespace

TEST_F (LearnOnRackPage, AFaderLearnedFromTheOverlayFollowsTheControllerAndSurvivesARestart)
{
    openPage();
    const auto ids = addVoices (2);
    const int voice = ids[1];
    auto& learn = program->midiLearn;

    // The toolbar's toggle: the overlay comes up over the rows and the line says so.
    RealMouse::clickCentre (page->midiLearnButton());
    settle();
    ASSERT_TRUE (overlay().isVisible());
    EXPECT_TRUE (page->midiLearnButton().getToggleState());
    EXPECT_EQ (page->getStatus(), "MIDI Learn activo.");
    EXPECT_TRUE (page->getLocalBounds().contains (overlay().getBounds()));
    EXPECT_FALSE (overlay().getBounds().intersects (page->midiLearnButton().getBounds()));

    // A click on the second voice's fader arms it and rings it in the highlight colour.
    auto& fader = row (voice).getVolumeKnob();
    clickControl (fader);
    ASSERT_EQ (learn.armedTarget(), (MidiLearnTarget { Kind::gain, voice, 0 }));
    // The ring goes round the last control found with that target (the Set Up
    // mix below carries the same fader).
    juce::Rectangle<int> ringArea;
    for (auto& l : overlay().findLearnables())
        if (l.target == *learn.armedTarget())
            ringArea = page->getLocalArea (&overlay(), overlay().visibleArea (*l.component)).expanded (2);
    ASSERT_FALSE (ringArea.isEmpty());
    EXPECT_GT (pixelsLike (pagePicture(), ringArea, juce::Colour (currentTheme().highlight)), 40);

    // The next controller is bound; that first move does not touch the fader.
    const float before = program->rack.findStrip (voice)->gainDb;
    moveController (learn, 3, 7, 100);
    EXPECT_FALSE (learn.armedTarget().has_value());
    ASSERT_EQ (learn.bindings().size(), 1u);
    EXPECT_EQ (learn.bindings()[0].cc, 7);
    EXPECT_EQ (learn.bindings()[0].channel, 3);
    EXPECT_EQ (program->rack.findStrip (voice)->gainDb, before);

    // Ring gone, tag shown: the accent's tag sits over the fader's top edge.
    settle();
    auto picture = pagePicture();
    EXPECT_LT (pixelsLike (picture, ringArea, juce::Colour (currentTheme().highlight), 20), 10);
    const auto tagArea = onPage (fader).withHeight (12).translated (0, -10);
    EXPECT_GT (pixelsLike (picture, tagArea, juce::Colour (currentTheme().accent), 20), 40);

    // Moving the controller moves the fader, the knob on screen and what is heard; the other voice stays.
    program->rack.setStripMuted (ids[0], true);
    const float otherGain = program->rack.findStrip (ids[0])->gainDb;
    struct Step { int value; float db; };
    const Step steps[] = { { 127, 6.0f }, { 64, MidiLearn::dbFromControllerValue (64) }, { 0, silenceDb } };
    float levelAtTop = 0.0f;
    for (auto& s : steps)
    {
        SCOPED_TRACE (s.value);
        moveController (learn, 3, 7, s.value);
        EXPECT_NEAR (program->rack.findStrip (voice)->gainDb, s.db, 0.01f);
        EXPECT_NEAR (row (voice).getVolumeKnob().getValue(), s.db, 0.06);
        EXPECT_EQ (program->rack.findStrip (ids[0])->gainDb, otherGain);
        const auto level = outputLevel();
        if (s.value == 127)
            levelAtTop = level;
        else if (s.value > 0)
            EXPECT_NEAR (juce::Decibels::gainToDecibels (level / levelAtTop), s.db - 6.0f, 0.2f);
        else
            EXPECT_LT (level, 1.0e-6f);
    }
    EXPECT_GT (levelAtTop, 0.05f);

    // Written with the session and read by the next start: the controller
    // still drives that voice, and it is heard at the top again.
    ASSERT_TRUE (program->files.saveSession (true));
    page.reset();
    program.reset();
    program = std::make_unique<test::ProgramOnFolder> (folder);
    program->files.restoreSession();
    ASSERT_TRUE (test::waitForRestore (program->files));
    program->devices.device().setInputGenerator ([] (juce::AudioBuffer<float>& in, juce::int64)
    {
        for (int c = 0; c < in.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (in.getWritePointer (c), 0.25f, in.getNumSamples());
    });

    int restoredVoice = 0;
    for (auto& s : program->rack.getStrips())
        if (s->name == "Voz 2")
            restoredVoice = s->id;
    ASSERT_NE (restoredVoice, 0);
    ASSERT_EQ (program->midiLearn.bindings().size(), 1u);
    EXPECT_EQ (program->midiLearn.bindings()[0].target, (MidiLearnTarget { Kind::gain, restoredVoice, 0 }));
    EXPECT_EQ (program->midiLearn.describeBinding ({ Kind::gain, restoredVoice, 0 }), "CC 7 - canal 3");
    moveController (program->midiLearn, 3, 7, 127);
    EXPECT_NEAR (program->rack.findStrip (restoredVoice)->gainDb, 6.0f, 0.01f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (outputLevel() / levelAtTop), 0.0f, 0.2f);
}

TEST_F (LearnOnRackPage, RowsScrolledOutAreNotLearnableUntilTheWheelOverTheOverlayBringsThemIn)
{
    openPage();
    const auto ids = addVoices (8);
    auto& learn = program->midiLearn;
    page->setMidiLearnMode (true);
    settle();

    auto& viewport = page->getViewport();
    auto& last = row (ids.back()).getVolumeKnob();
    ASSERT_EQ (viewport.getViewPositionY(), 0);
    ASSERT_FALSE (viewport.getViewArea().intersects (last.getBoundsInParent() + row (ids.back()).getPosition()));

    // The first row below the view lies, in the overlay's coordinates, over
    // the transport bar: found, but with nothing to see nor to click, even
    // where it would be drawn if the view did not clip it.
    LabeledKnob* below = nullptr;
    for (int id : ids)
        if (auto& knob = row (id).getVolumeKnob(); below == nullptr && knob.getY() + row (id).getY() >= viewport.getViewHeight())
            below = &knob;
    ASSERT_NE (below, nullptr);
    const auto wouldBe = overlay().getLocalArea (below, below->getLocalBounds());
    ASSERT_TRUE (overlay().getLocalBounds().contains (wouldBe));
    const auto belowTarget = MidiLearnTarget::fromText (below->getProperties()["midiLearn"].toString());
    ASSERT_TRUE (belowTarget.has_value());
    bool found = false;
    for (auto& l : overlay().findLearnables())
        found = found || l.component == below;
    EXPECT_TRUE (found);
    EXPECT_TRUE (overlay().visibleArea (*below).isEmpty());
    EXPECT_TRUE (overlay().visibleArea (last).isEmpty());
    for (int y = wouldBe.getY(); y < wouldBe.getBottom(); y += 2)
        ASSERT_NE (overlay().targetAt ({ wouldBe.getCentreX(), y }), belowTarget);
    RealMouse::click (overlay(), wouldBe.getCentre());
    settle();
    EXPECT_FALSE (learn.armedTarget().has_value());

    // The wheel over a knob scrolls the rows beneath and turns no knob.
    auto& firstFader = row (ids.front()).getVolumeKnob();
    const auto overKnob = overlay().getLocalPoint (&firstFader, firstFader.getLocalBounds().getCentre());
    const auto gains = [&]
    {
        std::vector<float> g;
        for (int id : ids)
            g.push_back (program->rack.findStrip (id)->gainDb);
        return g;
    };
    const auto gainsBefore = gains();
    for (int notch = 0; notch < 40 && overlay().visibleArea (last).isEmpty(); ++notch)
    {
        RealMouse::wheel (overlay(), overKnob, -0.5f);
        settle (20);
    }
    EXPECT_GT (viewport.getViewPositionY(), 0);
    EXPECT_EQ (gains(), gainsBefore);
    ASSERT_FALSE (overlay().visibleArea (last).isEmpty());
    EXPECT_TRUE (learn.bindings().empty());

    // Now on screen, it is clicked like any other.
    const auto area = overlay().visibleArea (last);
    RealMouse::click (overlay(), area.getCentre());
    settle();
    EXPECT_EQ (learn.armedTarget(), (MidiLearnTarget { Kind::gain, ids.back(), 0 }));
}

TEST_F (LearnOnRackPage, RightClickMenuEscAndClicksBesideTheControls)
{
    openPage();
    const auto ids = addVoices (1);
    const int voice = ids[0];
    auto& learn = program->midiLearn;
    RealMouse::clickCentre (page->midiLearnButton());
    settle();
    ASSERT_TRUE (overlay().isVisible());

    // The menu of a control: its header, then "learn another" and "forget".
    struct Item { juce::String title; bool enabled; };
    auto openMenu = [&] (juce::Component& control) -> std::pair<juce::Component*, std::vector<Item>>
    {
        clickControl (control, juce::ModifierKeys::rightButtonModifier);
        auto* menu = test::openMenuWindow();
        EXPECT_NE (menu, nullptr);
        if (menu == nullptr)
            return { menu, {} };
        EXPECT_EQ (menu->getNumChildComponents(), 3);
        if (menu->getNumChildComponents() != 3)
            return { menu, {} };
        std::vector<Item> items;
        auto* header = menu->getChildComponent (0)->getChildComponent (0);
        items.push_back ({ header != nullptr ? header->getName() : juce::String(), false });
        for (int i = 1; i < 3; ++i)
        {
            auto* handler = menu->getChildComponent (i)->getAccessibilityHandler();
            items.push_back ({ handler != nullptr ? handler->getTitle() : juce::String(),
                               handler != nullptr && handler->getActions().contains (juce::AccessibilityActionType::press) });
        }
        return { menu, items };
    };
    auto& mute = row (voice).getMuteButton();
    const MidiLearnTarget muteTarget { Kind::mute, voice, 0 };

    // Unbound: "Sin asignacion", and forgetting is offered disabled; a click on it does nothing.
    auto [menu, items] = openMenu (mute);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].title, "Sin asignacion");
    EXPECT_EQ (items[1].title, "Asignar otro control MIDI");
    EXPECT_TRUE (items[1].enabled);
    EXPECT_EQ (items[2].title, "Quitar la asignacion");
    EXPECT_FALSE (items[2].enabled);
    test::clickMenuItem (*menu, 2);
    settle (100);
    EXPECT_FALSE (learn.armedTarget().has_value());
    juce::PopupMenu::dismissAllActiveMenus();
    settle (100);

    // "Asignar otro control MIDI" arms it; a controller binds it.
    std::tie (menu, items) = openMenu (mute);
    ASSERT_NE (menu, nullptr);
    test::clickMenuItem (*menu, 1);
    ASSERT_TRUE (test::waitUntil ([&] { return learn.armedTarget() == muteTarget; }, 3000));
    moveController (learn, 1, 64, 0);
    ASSERT_EQ (learn.describeBinding (muteTarget), "CC 64 - canal 1");

    // Bound: the header is the binding, and "Quitar la asignacion" forgets it.
    std::tie (menu, items) = openMenu (mute);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].title, "CC 64 - canal 1");
    EXPECT_TRUE (items[2].enabled);
    test::clickMenuItem (*menu, 2);
    ASSERT_TRUE (test::waitUntil ([&] { return learn.bindings().empty(); }, 3000));
    EXPECT_FALSE (program->rack.findStrip (voice)->muted);

    // A left click beside every control only disarms: the mode stays.
    clickControl (mute);
    ASSERT_EQ (learn.armedTarget(), muteTarget);
    const auto beside = overlay().getLocalArea (&page->getViewport(), page->getViewport().getLocalBounds()).getBottomLeft()
                            .translated (40, -20);
    ASSERT_FALSE (overlay().targetAt (beside).has_value());
    RealMouse::click (overlay(), beside);
    settle();
    EXPECT_FALSE (learn.armedTarget().has_value());
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_TRUE (page->midiLearnButton().getToggleState());

    // Esc disarms and leaves: the overlay goes, the toggle is off and the line is cleared.
    clickControl (mute);
    ASSERT_EQ (learn.armedTarget(), muteTarget);
    RealKeyboard::press (*page, juce::KeyPress (juce::KeyPress::escapeKey));
    settle();
    EXPECT_FALSE (learn.armedTarget().has_value());
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_FALSE (page->midiLearnButton().getToggleState());
    EXPECT_EQ (page->getStatus(), "");
    EXPECT_TRUE (learn.bindings().empty());

    // Out of the mode, the same click reaches the button itself again.
    clickControl (mute);
    EXPECT_TRUE (program->rack.findStrip (voice)->muted);
}

//==============================================================================
// Which control a click means, on a small root of plain components.

namespace
{
struct LearnablesRoot : juce::Component
{
    explicit LearnablesRoot (MidiLearn& learn) : overlay (learn, *this)
    {
        const std::pair<juce::Component*, const char*> targets[] = {
            { &outer, "gain:1" }, { &inner, "pan:1" }, { &fader, "gain:2" },
            { &button, "mute:2" }, { &hidden, "solo:3" }, { &nonsense, "volumen:4" },
        };
        for (auto& [c, target] : targets)
            c->getProperties().set ("midiLearn", target);
        outer.addAndMakeVisible (inner);
        addAndMakeVisible (outer);
        addAndMakeVisible (fader);
        addAndMakeVisible (button);
        addChildComponent (hidden);
        addAndMakeVisible (nonsense);
        addAndMakeVisible (overlay);
        setSize (600, 400);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void resized() override
    {
        outer.setBounds (20, 20, 200, 100);
        inner.setBounds (10, 10, 50, 50);
        fader.setBounds (300, 20, 60, 200);
        button.setBounds (310, 40, 30, 20);   // drawn over the fader
        hidden.setBounds (20, 200, 100, 50);
        nonsense.setBounds (20, 300, 100, 50);
        overlay.setBounds (getLocalBounds());
    }

    juce::Component outer, inner, fader, button, hidden, nonsense;
    MidiLearnOverlay overlay;
};

struct LearnablesTest : ::testing::Test, test::RackFixture
{
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    MidiLearn learn { rack, devices.manager };
};
} // namespace

TEST_F (LearnablesTest, NestedPickTheOuterOverlappingPickTheSmaller)
{
    ASSERT_TRUE (displayReady);
    LearnablesRoot root (learn);
    ASSERT_TRUE (test::showAsActiveWindow (root));

    // The inner control of a learnable one is not a learnable of its own;
    // hidden ones and texts that name no control are not offered.
    std::vector<juce::Component*> found;
    for (auto& l : root.overlay.findLearnables())
        found.push_back (l.component);
    EXPECT_EQ (found, (std::vector<juce::Component*> { &root.outer, &root.fader, &root.button }));

    const std::optional<MidiLearnTarget> none;
    struct Case { const char* name; juce::Point<int> at; std::optional<MidiLearnTarget> armed; };
    const Case cases[] = {
        { "inside the inner control", { 50, 50 }, MidiLearnTarget { Kind::gain, 1 } },
        { "the outer control beside it", { 200, 100 }, MidiLearnTarget { Kind::gain, 1 } },
        { "the outline's margin", { 19, 19 }, MidiLearnTarget { Kind::gain, 1 } },
        { "the button over the fader", { 320, 50 }, MidiLearnTarget { Kind::mute, 2 } },
        { "the fader beside the button", { 330, 150 }, MidiLearnTarget { Kind::gain, 2 } },
        { "where a hidden control lies", { 50, 220 }, none },
        { "a text that names no control", { 50, 320 }, none },
        { "empty space", { 500, 300 }, none },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        learn.armLearning ({ Kind::solo, 99 });
        RealMouse::click (root.overlay, c.at);
        settle();
        EXPECT_EQ (learn.armedTarget(), c.armed);
    }
}

