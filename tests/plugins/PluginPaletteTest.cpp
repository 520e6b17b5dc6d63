// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in palette, the "plugin:" drag description with its helpers, and
// the list style shared by every plug-in list and kept across restarts.
#include <gtest/gtest.h>

#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "X11Probe.h"
#include "app/MainComponent.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "plugins/PluginBrowserPage.h"
#include "plugins/PluginPalette.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "support/ScratchHomeTest.h"
#include "ui/UiTestSupport.h"

#include <cstdlib>

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
namespace names = brenvik::testplugins::names;
using test::RealMouse;

namespace
{
// Exercises PluginPalette and the "plugin:" drag text on a real display, against a RackFixture's
// known list. The Palette fixture describes three test plug-ins, one being the second type in the
// duo bundle. SetUp adds them to the rack's list, TearDown resets the shared list style, and
// namesOf flattens a shown list for comparison. StripDropTarget resolves the dropped text against
// the known list only at drop time, so a plug-in removed during a drag adds no strip. The last
// test builds MainComponent twice in a scratch home to show the style is saved to settings and
// read back on the next start.
juce::String namesOf (const juce::Array<juce::PluginDescription>& list)
{
    juce::StringArray n;
    for (auto& d : list)
        n.add (d.name);
    return n.joinIntoString (", ");
}

// A drop target as the rack pages build them: a plug-in drag that still
// resolves becomes a new instrument strip.
struct StripDropTarget : juce::Component, juce::DragAndDropTarget
{
    explicit StripDropTarget (RackEngine& r) : rack (r) {}
    // Any "plugin:" text is accepted here, whether or not it still resolves.
    bool isInterestedInDragSource (const SourceDetails& d) override { return isPluginDrag (d.description); }
    void itemDropped (const SourceDetails& d) override
    {
        // Counted before resolving, so a drop that adds nothing is still seen to arrive.
        ++drops;
        if (auto plugin = pluginFromDrag (d.description, rack.getKnownPlugins()))
        {
            const int strip = rack.addStrip (StripKind::instrument, plugin->name);
            // The tests wait for this callback and expect an empty message after a successful
            // load.
            rack.loadPlugin (strip, true, *plugin, {}, [this] (const juce::String& e) { errors.add (e); });
        }
    }
    RackEngine& rack;
    int drops = 0;
    juce::StringArray errors;
};

// Drags start only under a DragAndDropContainer, so palette and target share this parent.
struct Window : juce::Component, juce::DragAndDropContainer
{
};

struct Palette : ::testing::Test
{
    // Members initialise in declaration order, so the display is tried before the look-and-feel,
    // the rack and the descriptions are built.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel laf;
    test::RackFixture fx;
    juce::PluginDescription synth = test::RackFixture::describe (paths::synth);
    juce::PluginDescription echo = test::RackFixture::describe (paths::echo);
    // Index 1 picks the duo bundle's second type, which SetUp asserts is the effect.
    juce::PluginDescription duoFx = test::RackFixture::describe (paths::duo, 1);

    juce::KnownPluginList& known() { return fx.rack.getKnownPlugins(); }
    // Runs the message loop for 100 ms so changes to the known list reach the palette before it is
    // checked.
    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); }

    void SetUp() override
    {
        ASSERT_TRUE (displayReady);
        ASSERT_EQ (duoFx.name, names::duoFx);
        for (auto& d : { synth, echo, duoFx })
            known().addType (d);
    }
    // The style is shared process-wide and is reset to compact so the next test starts as the
    // others do.
    void TearDown() override { PluginFilter::ListStyleSetting::instance().setStyle (0); }
};
} // namespace

TEST_F (Palette, FixedToEffectsNeverListsInstruments)
{
    PluginPalette palette (known());
    palette.setBounds (0, 0, 260, 500);
    EXPECT_EQ (namesOf (palette.getShown()), "Brenvik Duo Fx, Brenvik Test Echo, Brenvik Test Synth");
    EXPECT_EQ (palette.getHintLabel().getText(), "Arrastra un plugin y sueltalo");

    palette.setFixedType (PluginFilter::effects);
    EXPECT_EQ (palette.getHintLabel().getText(), "Efectos: arrastra uno y sueltalo");
    EXPECT_FALSE (palette.getTypeButton (1).isVisible());
    EXPECT_EQ (palette.getCompanyBox().getY(), 4 + 18 + 4) << "the company box moves up into the buttons' place";

    // Clicks that reach the hidden buttons anyway, and a list that grows.
    palette.getTypeButton (0).onClick();
    palette.getTypeButton (1).onClick();
    auto another = synth;
    another.name = "Otro sinte";
    // New ids make addType store this as a separate entry and not a duplicate of the synth.
    another.uniqueId = another.deprecatedUid = 99;
    known().addType (another);
    settle();
    EXPECT_EQ (namesOf (palette.getShown()), "Brenvik Duo Fx, Brenvik Test Echo");
    EXPECT_EQ (palette.getType(), PluginFilter::effects);

    palette.setFixedType (PluginFilter::instruments);
    EXPECT_EQ (palette.getHintLabel().getText(), "Instrumentos: arrastra uno y sueltalo");
    EXPECT_EQ (namesOf (palette.getShown()), "Brenvik Test Synth, Otro sinte");

    palette.setFixedType (PluginFilter::all);
    EXPECT_TRUE (palette.getTypeButton (1).isVisible());
    // Once the type is unfixed the buttons work again, and button 2 selects effects, as the shown
    // list proves.
    palette.getTypeButton (2).onClick();
    EXPECT_EQ (namesOf (palette.getShown()), "Brenvik Duo Fx, Brenvik Test Echo");
}

TEST_F (Palette, ACompanyThatDisappearsLeavesTheBoxOnAll)
{
    auto other = echo;
    other.name = "Sala";
    other.manufacturerName = "Otra Casa";
    other.uniqueId = other.deprecatedUid = 77;
    known().addType (other);

    PluginPalette palette (known());
    auto& box = palette.getCompanyBox();
    // One "all" item plus one per company with its count in brackets.
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "Todas las companias");
    EXPECT_EQ (box.getItemText (1), "Brenvik Test  (3)");
    EXPECT_EQ (box.getItemText (2), "Otra Casa  (1)");

    // Item ids run one above the index, so id 3 is "Otra Casa".
    box.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (namesOf (palette.getShown()), "Sala");

    // Kept by name while it is there.
    known().removeType (synth);
    settle();
    EXPECT_EQ (box.getText(), "Otra Casa  (1)");

    known().removeType (other);
    settle();
    // When the chosen company is gone, the box falls back to id 1, all companies, and the list
    // widens to match.
    EXPECT_EQ (box.getSelectedId(), 1);
    EXPECT_EQ (namesOf (palette.getShown()), "Brenvik Duo Fx, Brenvik Test Echo");
}

TEST (PluginDrag, DescriptionsAreRecognisedAndResolvedOnlyWhileKnown)
{
    juce::KnownPluginList list;
    const auto synth = test::RackFixture::describe (paths::synth);
    list.addType (synth);
    const auto text = pluginDragDescription (synth);
    EXPECT_EQ (text, "plugin:" + synth.createIdentifierString());

    struct Case { juce::var description; bool isPlugin; bool resolves; };
    // The prefix alone makes a plug-in drag even when nothing resolves. Other prefixes and
    // non-text values are never plug-in drags.
    const Case cases[] = {
        { text, true, true },
        { "plugin:", true, false },
        { "plugin:VST3-Nada-0-0", true, false },
        { "strip:3", false, false },
        { "fx:3:1", false, false },
        { juce::var(), false, false },
        { 42, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description.toString());
        EXPECT_EQ (isPluginDrag (c.description), c.isPlugin);
        const auto found = pluginFromDrag (c.description, list);
        EXPECT_EQ (found.has_value(), c.resolves);
        if (found)
            EXPECT_TRUE (found->isDuplicateOf (synth));
    }

    // Each resolution looks the text up in the list again, so the same text fails once the type is
    // removed.
    list.removeType (synth);
    EXPECT_FALSE (pluginFromDrag (text, list).has_value());
}

TEST_F (Palette, DraggingARowDropsThePluginAndARemovedOneAddsNothing)
{
    Window window;
    PluginPalette palette (known());
    StripDropTarget target (fx.rack);
    window.setBounds (0, 0, 700, 500);
    palette.setBounds (0, 0, 260, 500);
    target.setBounds (300, 0, 400, 500);
    window.addAndMakeVisible (palette);
    window.addAndMakeVisible (target);
    // Fixed to instruments, row 0 is the synth.
    palette.setFixedType (PluginFilter::instruments);
    ASSERT_TRUE (test::showAsActiveWindow (window));

    auto& list = palette.getList();
    const auto stripsBefore = fx.rack.getStrips().size();
    RealMouse::drag (list, list.getRowPosition (0, true).getCentre(), target, { 200, 250 });
    EXPECT_EQ (target.drops, 1);
    // The load reports back asynchronously, so the test waits up to 20 s for the callback.
    ASSERT_TRUE (test::waitUntil ([&] { return target.errors.size() == 1; }, 20000));
    EXPECT_EQ (target.errors[0], "");
    ASSERT_EQ (fx.rack.getStrips().size(), stripsBefore + 1);

    // The first drag's image fades out before a new drag can start.
    ASSERT_TRUE (test::waitUntil ([&] { return ! window.isDragAndDropActive(); }, 5000));

    const auto row = list.getRowPosition (0, true).getCentre();
    RealMouse::move (list, row);
    // A press, then six 10 px steps, moves far enough to start a drag by hand. This lets the test
    // remove the plug-in between hovering and releasing.
    RealMouse::event (list, row, juce::ModifierKeys::leftButtonModifier);
    for (int i = 1; i <= 6; ++i)
        RealMouse::event (list, row.translated (i * 10, 0), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (window.isDragAndDropActive());
    EXPECT_EQ (window.getCurrentDragDescription().toString(), pluginDragDescription (synth));
    // Over the target, the plug-in leaves the list; the drop arrives before the palette has heard of it.
    const auto left = juce::ModifierKeys::leftButtonModifier;
    for (auto at : { juce::Point<int> (100, 250), juce::Point<int> (200, 250) })
    {
        RealMouse::event (target, at, left);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    // Removed while the drag hovers over the target, before the button is let go.
    known().removeType (synth);
    // Moving with no buttons held releases the drag and drops it here.
    RealMouse::event (target, { 200, 250 }, {});
    EXPECT_EQ (target.drops, 2);
    settle();
    EXPECT_EQ (fx.rack.getStrips().size(), stripsBefore + 1) << "nothing added";
    EXPECT_EQ (target.errors.size(), 1);
    // Once the message loop has run, the palette drops the synth, leaving no instruments to show.
    EXPECT_TRUE (palette.getShown().isEmpty());

    // The drag image fades out in a window of its own; it must be gone before the display is.
    EXPECT_TRUE (test::waitUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); }, 5000));
    window.removeFromDesktop();
}

TEST_F (Palette, ARowShowsTypeNameAndCompany)
{
    PluginPalette palette (known());
    palette.setBounds (0, 0, 300, 300);
    palette.setVisible (true);
    for (int style : { 0, 1 })
    {
        SCOPED_TRACE (style);
        PluginFilter::ListStyleSetting::instance().setStyle (style);
        const auto shot = palette.createComponentSnapshot (palette.getLocalBounds());
        // The palette paints nothing of its own: look at it on the window's colour.
        juce::Image onWindow (juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true);
        {
            juce::Graphics g (onWindow);
            g.fillAll (currentTheme().schemeColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));
            g.drawImageAt (shot, 0, 0);
        }
        test::savePicture (onWindow, "palette-" + juce::String (style));
        // Row rectangles are relative to the list, so they are moved into palette coordinates to
        // match the snapshot.
        const auto rowArea = palette.getList().getRowPosition (0, true).translated (palette.getList().getX(),
                                                                                    palette.getList().getY());
        // Row 0 is the Duo Fx: a green bar at the left.
        EXPECT_EQ (shot.getPixelAt (rowArea.getX() + 6, rowArea.getCentreY()), juce::Colour (0xff5cb85c));
        // Compact rows are 26 px high and detailed rows 40 px.
        EXPECT_EQ (rowArea.getHeight(), style == 1 ? 40 : 26);
    }
}

//==============================================================================
namespace
{
struct ListStyleAcrossRestarts : test::ScratchHomeTest
{
    void TearDown() override
    {
        // The scratch home is torn down first, then the shared style goes back to compact.
        ScratchHomeTest::TearDown();
        PluginFilter::ListStyleSetting::instance().setStyle (0);
    }
};
} // namespace

TEST_F (ListStyleAcrossRestarts, TheStyleButtonChangesEveryListAtOnceAndTheNextStartKeepsIt)
{
    test::ScopedAppLookAndFeel laf;
    {
        MainComponent content;
        content.setBounds (0, 0, 1560, 860);
        auto& tabs = content.getTabs();
        tabs.setCurrentTabIndex (tabs.getTabNames().indexOf ("Plugins"));
        ASSERT_TRUE (test::showAsActiveWindow (content));

        // Two extra palettes outside the window, one fixed to effects, both following the same
        // shared style.
        PluginPalette rackPalette (content.getRack().getKnownPlugins()), chainPalette (content.getRack().getKnownPlugins());
        chainPalette.setFixedType (PluginFilter::effects);
        auto& page = content.getPluginsPage();
        // Compact heights: 26 for palette rows and 24 for the page's table.
        EXPECT_EQ (rackPalette.getList().getRowHeight(), 26);
        EXPECT_EQ (page.getTable().getRowHeight(), 24);

        // One click on the page's button switches every list and saves "detailed" in settings.
        RealMouse::clickCentre (page.getStyleButton());
        for (auto* palette : { &rackPalette, &chainPalette })
        {
            EXPECT_EQ (palette->getList().getRowHeight(), 40);
            EXPECT_TRUE (palette->getStyleButton().getToggleState());
        }
        EXPECT_EQ (page.getTable().getRowHeight(), 40);
        EXPECT_EQ (page.getCompanyList().getRowHeight(), 32);
        EXPECT_TRUE (page.getStyleButton().getToggleState());
        EXPECT_EQ (content.getSettings().getValue (SettingsKeys::pluginListStyle), "detailed");
        content.removeFromDesktop();
    }

    // Only the in-memory style is reset. The next MainComponent must bring "detailed" back from
    // the saved settings.
    PluginFilter::ListStyleSetting::instance().setStyle (0); // as a fresh process would start
    {
        MainComponent content;
        EXPECT_TRUE (PluginFilter::ListStyleSetting::instance().isDetailed());
        EXPECT_EQ (content.getPluginsPage().getTable().getRowHeight(), 40);
        PluginPalette palette (content.getRack().getKnownPlugins());
        EXPECT_EQ (palette.getList().getRowHeight(), 40);

        // And back from a palette's own button.
        palette.getStyleButton().triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (content.getPluginsPage().getTable().getRowHeight(), 24);
        EXPECT_EQ (content.getSettings().getValue (SettingsKeys::pluginListStyle), "compact");
    }
}
