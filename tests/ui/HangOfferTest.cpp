// SPDX-License-Identifier: GPL-3.0-or-later
// The question at start after a plug-in stopped answering, answered with
// real clicks: the session restore waits for the answer, "yes" loads the
// strip with the plug-in kept out and bypassed, "no" starts normally, and
// either way the question is not asked again.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "X11Probe.h"
#include "engine/HangWatchdog.h"
#include "support/ProgramOnFolder.h"
#include "support/RackFixture.h"
#include "support/RealMouse.h"
#include "support/StoredSession.h"
#include "support/Waiting.h"
#include "ui/HangOffer.h"
#include "ui/UiTestSupport.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

TEST (HangOffer, TheAnswerAtStartDecidesHowTheStripIsLoaded)
{
    ASSERT_TRUE (test::ensureDisplay());
    // Alert windows set properties a bare X server does not know.
    testplugins::x11::ScopedErrorTrap trap;
    test::ScopedAppLookAndFeel lookAndFeel;

    struct Case
    {
        const char* button;
        bool keptOut;
    };
    for (const auto& c : { Case { "Si, en bypass", true }, Case { "No, inicio normal", false } })
    {
        SCOPED_TRACE (c.button);
        test::IsolatedHome home;
        const auto folder = home.getHome().getChildFile ("datos");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("session.xml").replaceWithText (
            "<SESSION><STRIP kind=\"instrument\" name=\"Piano\"><INSTRUMENT>"
            + test::pluginXml (test::RackFixture::describe (paths::synth)) + "</INSTRUMENT></STRIP></SESSION>"));
        test::ProgramOnFolder run (folder);
        const auto recordFile = run.program.getHangRecordFile();
        ASSERT_TRUE ((HangRecord { "Piano", "Brenvik Test Synth", juce::Time::getCurrentTime() }).write (recordFile));

        juce::Component window;
        window.setSize (800, 500);
        ASSERT_TRUE (test::showAsActiveWindow (window));
        bool started = false;
        offerHangRecoveryThenStart (run.program, window, [&] { run.program.start(); started = true; });

        auto* alert = test::openWindowOfType<juce::AlertWindow>();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Plugin sin respuesta");
        EXPECT_FALSE (started);   // nothing is loaded before the answer
        juce::TextButton* chosen = nullptr;
        for (auto* child : alert->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == c.button)
                chosen = b;
        ASSERT_NE (chosen, nullptr);
        test::RealMouse::clickCentre (*chosen);

        ASSERT_TRUE (test::waitUntil ([&] { return started; }, 5000));
        ASSERT_TRUE (test::waitForRestore (run.files));
        EXPECT_FALSE (recordFile.exists());
        const auto& strips = run.rack.getStrips();
        const auto piano = std::find_if (strips.begin(), strips.end(), [] (auto& s) { return s->name == "Piano"; });
        ASSERT_TRUE (piano != strips.end() && (*piano)->instrument != nullptr);
        EXPECT_EQ ((*piano)->instrument->keptOut, c.keptOut);
        EXPECT_EQ ((*piano)->instrument->bypassed, c.keptOut);
        EXPECT_EQ (run.rack.processorOf ((*piano)->instrument->node)->isSuspended(), c.keptOut);

        // The next start asks nothing.
        bool again = false;
        offerHangRecoveryThenStart (run.program, window, [&] { again = true; });
        EXPECT_TRUE (again);
    }
}
