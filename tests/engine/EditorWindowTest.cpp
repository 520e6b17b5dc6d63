// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in editor windows under a real X display.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "X11Probe.h"
#include "engine/PluginEditorWindow.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Members are initialised in declaration order, so displayReady runs ensureDisplay before the trap
// and the rack fixture are built.
struct Editors : ::testing::Test
{
    // The display must exist before the framework first talks to X.
    bool displayReady = test::ensureDisplay();
    testplugins::x11::ScopedErrorTrap trap;
    test::RackFixture fixture;
    RackEngine& rack = fixture.rack;

    // Checked here because a member initialiser cannot fail the test.
    void SetUp() override { ASSERT_TRUE (displayReady); }

    // Reads how many editor views the plug-in's module still holds, through the test plug-in's
    // probe.
    static int views (juce::AudioPluginInstance& p) { return (int) testplugins::readProbe (p)->moduleViews; }
};
} // namespace

TEST_F (Editors, OneWindowPerSlotHiddenOnCloseAndClosedWithItsEffect)
{
    const int piano = rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_TRUE (fixture.load (piano, true, fixture.describe (paths::synth)).isEmpty());
    auto& slot = *fixture.strip (piano).instrument;
    EXPECT_EQ (slot.editor, nullptr);

    // An index of -1 opens the instrument's editor; 0 and up open the effect at that position.
    rack.openEditor (piano, -1);
    ASSERT_NE (slot.editor, nullptr);
    auto* window = slot.editor.get();
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getName(), "Piano - Brenvik Test Synth");
    // The test synth has an editor of its own, so the generic one must not be used.
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);

    // Twice is still one window, and renaming the strip keeps its title.
    rack.renameStrip (piano, "Otro");
    // The slot's window is reused, and its title keeps the strip name it had when first opened.
    rack.openEditor (piano, -1);
    EXPECT_EQ (slot.editor.get(), window);
    EXPECT_EQ (window->getName(), "Piano - Brenvik Test Synth");

    auto* editor = window->getContentComponent();
    // Closing hides the window; reopening shows the same window with the same editor inside.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    rack.openEditor (piano, -1);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getContentComponent(), editor);

    // An effect's window goes away with the effect, before its plug-in.
    ASSERT_TRUE (fixture.load (piano, false, fixture.describe (paths::echo)).isEmpty());
    rack.openEditor (piano, 0);
    // The SafePointer becomes null once the window is deleted, which the check after removeEffect
    // relies on.
    juce::Component::SafePointer<juce::Component> echoWindow (fixture.strip (piano).effects[0]->editor.get());
    ASSERT_NE (echoWindow, nullptr);
    rack.removeEffect (piano, 0);
    EXPECT_EQ (echoWindow, nullptr);

    // The instrument's own editor view is the only one its module still has.
    EXPECT_EQ (views (*fixture.instance (slot)), 1);
}

TEST_F (Editors, APluginWithoutAnEditorGetsTheGenericOne)
{
    const int keys = rack.addStrip (StripKind::instrument, "Mono");
    ASSERT_TRUE (fixture.load (keys, true, fixture.describe (paths::monoSynth)).isEmpty());
    rack.openEditor (keys, -1);
    auto& slot = *fixture.strip (keys).instrument;
    ASSERT_NE (slot.editor, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (slot.editor->getContentComponent()), nullptr);
}

TEST_F (Editors, FreshPluginsOpenTheirEditorRestoredOnesDoNot)
{
    // With this set, a plug-in loaded without saved state opens its editor as soon as it loads.
    rack.openEditorAfterLoad = true;
    const int voice = rack.addStrip (StripKind::audio, "Voz");
    ASSERT_TRUE (fixture.load (voice, false, fixture.describe (paths::echo)).isEmpty());
    auto& fresh = *fixture.strip (voice).effects[0];
    ASSERT_NE (fresh.editor, nullptr);
    EXPECT_TRUE (fresh.editor->isVisible());

    juce::MemoryBlock state;
    fixture.instance (fresh)->getStateInformation (state);
    // Loading with the echo's saved state counts as a restore; the load is asynchronous, so the
    // test waits for its completion.
    const auto result = test::waitForCompletion ([&] (const test::Completion& done)
    {
        rack.loadPlugin (voice, false, fixture.describe (paths::echo), state, done);
    });
    ASSERT_TRUE (result.has_value());
    // The restored echo is added after the first, at index 1, and gets no window.
    EXPECT_EQ (fixture.strip (voice).effects[1]->editor, nullptr);
}
