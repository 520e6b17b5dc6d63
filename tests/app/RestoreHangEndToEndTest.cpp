// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in that hangs while the real program restores a session: the start
// hangs and is killed, the next start skips the restore without touching the
// session file, and the start after that tries it again.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "support/AppProbe.h"
#include "support/RackFixture.h"
#include "support/StoredSession.h"

#include <csignal>

using namespace brenvik;
using namespace brenvik::test;
namespace paths = brenvik::testplugins::paths;

namespace
{
struct RestoreHang : ::testing::Test
{
    XvfbServer display;
    IsolatedHome home;

    juce::File folder() const      { return home.getAppFolder(); }
    juce::File sessionFile() const { return folder().getChildFile (SessionFiles::sessionFileName); }
    juce::String log() const       { return folder().getChildFile ("registro.txt").loadFileAsString(); }

    bool flagOnDisk() const { return restoringFlagOnDisk (folder().getChildFile ("Brenvik.settings")); }

    // The synth's description on the module whose factory never returns.
    static juce::PluginDescription hangingPlugin()
    {
        auto d = RackFixture::describe (paths::synth);
        d.name = "Brenvik Test Hang";
        d.fileOrIdentifier = paths::hang;
        return d;
    }

    juce::MemoryBlock sessionBytes() const
    {
        juce::MemoryBlock bytes;
        sessionFile().loadFileAsData (bytes);
        return bytes;
    }

    // A start that hangs in the hanging plug-in's module, killed as a user would.
    void runUntilHungThenKill()
    {
        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start());
        const auto hanging = [this]
        {
            const auto text = log();
            return text.trimEnd().fromLastOccurrenceOf ("Cargando", true, false).contains ("Brenvik Test Hang");
        };
        ASSERT_TRUE (waitUntil (hanging, 30000)) << log();
        // Still loading it a while later, and the guard is on disk.
        juce::Thread::sleep (1500);
        EXPECT_TRUE (run.process().isRunning());
        EXPECT_TRUE (hanging()) << log();
        EXPECT_TRUE (flagOnDisk());
        run.process().kill();
        EXPECT_TRUE (run.process().endedBySignal());
    }
};
} // namespace

TEST_F (RestoreHang, APlugInThatHangsTheRestoreIsSkippedOnceAndTriedAgainAfter)
{
    ASSERT_TRUE (display.isRunning());
    ASSERT_TRUE (folder().createDirectory().wasOk());

    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SESSION>"
                      "<STRIP kind=\"instrument\" name=\"Piano\"><INSTRUMENT>" + pluginXml (RackFixture::describe (paths::synth)) + "</INSTRUMENT></STRIP>"
                      "<STRIP kind=\"instrument\" name=\"Cuelga\"><INSTRUMENT>" + pluginXml (hangingPlugin()) + "</INSTRUMENT></STRIP>"
                      "<STRIP kind=\"audio\" name=\"Voz\"/></SESSION>\n";
    ASSERT_TRUE (sessionFile().replaceWithText (text, false, false, nullptr));
    const auto written = sessionBytes();
    const auto writtenTime = sessionFile().getLastModificationTime();

    ASSERT_NO_FATAL_FAILURE (runUntilHungThenKill());
    EXPECT_TRUE (sessionBytes() == written);

    {
        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start());
        ASSERT_TRUE (waitForMainWindow (display.getDisplay())) << run.getOutputFile().loadFileAsString();
        EXPECT_TRUE (waitUntil ([this] { return log().contains (SessionFiles::skippedText); }, 10000)) << log();
        EXPECT_FALSE (log().contains ("Brenvik Test Hang")) << log();
        EXPECT_FALSE (flagOnDisk());
        run.process().sendSignal (SIGTERM);
        ASSERT_TRUE (run.process().waitForExit (20000));
        EXPECT_EQ (run.process().getExitCode(), 0);
    }
    // Untouched, so the next start has it all again.
    EXPECT_TRUE (sessionBytes() == written);
    EXPECT_EQ (sessionFile().getLastModificationTime(), writtenTime);
    EXPECT_FALSE (folder().getChildFile (SessionFiles::backupFileName).exists());

    ASSERT_NO_FATAL_FAILURE (runUntilHungThenKill());
    EXPECT_TRUE (sessionBytes() == written);
}
