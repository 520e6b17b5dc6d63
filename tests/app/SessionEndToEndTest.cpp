// SPDX-License-Identifier: GPL-3.0-or-later
// The session files through the real program in a scratch home: a plug-in
// that kills the restore, a quit requested by the system, and what a restart
// keeps of the MIDI bindings.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "show/Show.h"
#include "support/AppProbe.h"
#include "support/RackFixture.h"
#include "support/StoredSession.h"

#include <csignal>

using namespace brenvik;
using namespace brenvik::test;
namespace paths = brenvik::testplugins::paths;

namespace
{
// Each test gets its own X display and scratch home. `SetUp` creates the program's folder before
// any start.
struct SessionEndToEnd : ::testing::Test
{
    XvfbServer display;
    IsolatedHome home;

    juce::File folder() const       { return home.getAppFolder(); }
    juce::File sessionFile() const  { return folder().getChildFile ("session.xml"); }
    juce::File backupFile() const   { return folder().getChildFile ("session.bak"); }
    // Reads the running program's log; a missing file reads as empty text.
    juce::String log() const        { return folder().getChildFile ("registro.txt").loadFileAsString(); }

    void SetUp() override
    {
        ASSERT_TRUE (display.isRunning());
        ASSERT_TRUE (folder().createDirectory().wasOk());
    }

    // Byte for byte: no line-ending conversion.
    static bool writeText (const juce::File& f, const juce::String& text)
    {
        return f.replaceWithText (text, false, false, nullptr);
    }

    // Whether the restoring flag is set in the settings file on disk.
    bool flagOnDisk() const { return restoringFlagOnDisk (folder().getChildFile ("Brenvik.settings")); }

    // Looks like the synth, but its module takes the loading process down.
    static juce::PluginDescription crashingPlugin()
    {
        // Copies the synth's description and changes only the name and the module file.
        auto d = RackFixture::describe (paths::synth);
        d.name = "Brenvik Test Crash";
        d.fileOrIdentifier = paths::crash;
        return d;
    }

    // "Piano" with the synth and "Voz" with the echo, plus `extra` children.
    static juce::String sessionText (const juce::String& extra = {})
    {
        const auto synth = RackFixture::describe (paths::synth);
        const auto echo = RackFixture::describe (paths::echo);
        // The plug-ins are written with `pluginXml`; `extra` goes in after both strips.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SESSION>"
               "<STRIP kind=\"instrument\" name=\"Piano\"><INSTRUMENT>" + pluginXml (synth) + "</INSTRUMENT></STRIP>"
               "<STRIP kind=\"audio\" name=\"Voz\"><EFFECT>" + pluginXml (echo) + "</EFFECT></STRIP>"
               + extra + "</SESSION>\n";
    }

    void startAndWait (AppRun& run)
    {
        ASSERT_TRUE (run.start());
        // On failure, the run's output is shown.
        ASSERT_TRUE (waitForMainWindow (display.getDisplay())) << run.getOutputFile().loadFileAsString();
    }

    // Starts, waits for a clean restore (it leaves the backup), then the
    // system asks the program to quit.
    void runUntilRestoredThenTerminate()
    {
        AppRun run (home, display.getDisplay());
        startAndWait (run);
        // The backup's appearance marks a finished restore. SIGTERM must then end the program
        // normally, with exit code 0 and not by the signal.
        ASSERT_TRUE (waitUntil ([this] { return backupFile().existsAsFile(); }, 30000)) << log();
        run.process().sendSignal (SIGTERM);
        ASSERT_TRUE (run.process().waitForExit (20000));
        EXPECT_FALSE (run.process().endedBySignal());
        EXPECT_EQ (run.process().getExitCode(), 0);
    }

    // Runs a start that is expected to die while restoring.
    void runUntilCrash()
    {
        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start());
        // Allows up to 30 s for the start to die. The exit code is printed only to explain a
        // failure.
        ASSERT_TRUE (run.process().waitForExit (30000));
        EXPECT_TRUE (run.process().endedBySignal()) << run.process().getExitCode();
    }

    // For example, a line reads "audio Voz EFFECT=Brenvik Test Echo+state": the kind, the name,
    // then each holder that has a PLUGIN, with "+state" when it also has a STATE child.
    static std::vector<juce::String> stripsOf (const juce::XmlElement& session)
    {
        std::vector<juce::String> result;
        for (auto* s : session.getChildWithTagNameIterator ("STRIP"))
        {
            juce::String line = s->getStringAttribute ("kind") + " " + s->getStringAttribute ("name");
            for (auto* holder : s->getChildIterator())
                if (auto* plugin = holder->getChildByName ("PLUGIN"))
                    line << " " << holder->getTagName() << "=" << plugin->getStringAttribute ("name")
                         << (holder->getChildByName ("STATE") != nullptr ? "+state" : "");
            result.push_back (line);
        }
        return result;
    }
};
} // namespace

TEST_F (SessionEndToEnd, APlugInThatKillsTheRestoreIsSkippedOnceAndTriedAgainAfter)
{
    // A third strip, "Rompe", loads the crashing module after Piano and Voz.
    const auto text = sessionText ("<STRIP kind=\"instrument\" name=\"Rompe\"><INSTRUMENT>"
                                   + pluginXml (crashingPlugin()) + "</INSTRUMENT></STRIP>");
    ASSERT_TRUE (writeText (sessionFile(), text));
    // Recorded so the test can later prove the skipping start never rewrote the file.
    const auto written = sessionFile().getLastModificationTime();

    runUntilCrash();
    // The crash came in the middle of the restore, so the flag set for it stays on disk.
    EXPECT_TRUE (flagOnDisk());
    EXPECT_EQ (sessionFile().loadFileAsString(), text);

    {
        AppRun run (home, display.getDisplay());
        startAndWait (run);
        // The second start finds the flag still set and logs that it skipped the restore.
        EXPECT_TRUE (waitUntil ([this] { return log().contains (SessionFiles::skippedText); }, 10000)) << log();
        // The run before died loading that plug-in, after the others.
        const auto crashed = folder().getChildFile ("registro-anterior.txt").loadFileAsString();
        EXPECT_TRUE (crashed.contains ("Cargado bien: 'Brenvik Test Echo'")) << crashed;
        // The last "Cargando" entry in that log names the crashing plug-in, and the echo had
        // loaded before it.
        EXPECT_TRUE (crashed.trimEnd().fromLastOccurrenceOf ("Cargando", true, false).contains ("Brenvik Test Crash")) << crashed;
        // The skipping start clears the flag, which is why a third start tries the restore again.
        EXPECT_FALSE (flagOnDisk());
        run.process().sendSignal (SIGTERM);
        ASSERT_TRUE (run.process().waitForExit (20000));
        EXPECT_EQ (run.process().getExitCode(), 0);
    }
    // Nothing was built, so the session waits for the next start untouched.
    EXPECT_EQ (sessionFile().loadFileAsString(), text);
    EXPECT_EQ (sessionFile().getLastModificationTime(), written);
    EXPECT_FALSE (backupFile().exists());

    // The third start restores again and dies on the same plug-in.
    runUntilCrash();
    EXPECT_TRUE (flagOnDisk());
    EXPECT_EQ (sessionFile().loadFileAsString(), text);
}

TEST_F (SessionEndToEnd, TheSystemAskingToQuitSavesTheSession)
{
    const auto text = sessionText();
    ASSERT_TRUE (writeText (sessionFile(), text));

    runUntilRestoredThenTerminate();

    // The backup is the document the restore read; the session was written anew.
    EXPECT_EQ (backupFile().loadFileAsString(), text);
    // Written at close, so it differs from the hand-written document.
    const auto rewritten = sessionFile().loadFileAsString();
    EXPECT_NE (rewritten, text);
    auto xml = juce::parseXML (rewritten);
    ASSERT_NE (xml, nullptr);
    // The program writes the document with version "3".
    EXPECT_EQ (xml->getStringAttribute ("version"), "3");

    const auto strips = stripsOf (*xml);
    ASSERT_GE (strips.size(), 2u);
    // Plug-in states were asked for at close.
    EXPECT_EQ (strips[0], "instrument Piano INSTRUMENT=Brenvik Test Synth+state");
    EXPECT_EQ (strips[1], "audio Voz EFFECT=Brenvik Test Echo+state");
    // A clean close leaves the flag cleared.
    EXPECT_FALSE (flagOnDisk());
}

TEST_F (SessionEndToEnd, MidiBindingsAndLearnedActionsSurviveARestart)
{
    const int pedal = Show::packBinding (1, 1, 80);
    // One song with two parts, `currentPart` 1, one learned action and two MIDI maps.
    const auto extra = "<SETLIST currentSong=\"0\" currentPart=\"1\">"
                       "<ACTION index=\"0\" binding=\"" + juce::String (pedal) + "\"/>"
                       "<SONG name=\"Concierto\"><PART name=\"Intro\"/><PART name=\"Final\"/></SONG></SETLIST>"
                       "<MIDILEARN><MAP channel=\"2\" cc=\"7\" target=\"gain:1\"/>"
                       "<MAP channel=\"1\" cc=\"20\" target=\"mute:0\"/></MIDILEARN>";
    ASSERT_TRUE (writeText (sessionFile(), sessionText (extra)));

    // Twice: what the program wrote is what it reads back next time.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        // Deleting the backup makes the wait inside `runUntilRestoredThenTerminate` see this
        // start's restore, not the previous one.
        backupFile().deleteFile();
        runUntilRestoredThenTerminate();

        auto xml = juce::parseXML (sessionFile());
        ASSERT_NE (xml, nullptr);
        const auto strips = stripsOf (*xml);
        ASSERT_GE (strips.size(), 2u);
        EXPECT_TRUE (strips[0].startsWith ("instrument Piano"));
        EXPECT_TRUE (strips[1].startsWith ("audio Voz"));

        auto* learn = xml->getChildByName ("MIDILEARN");
        ASSERT_NE (learn, nullptr);
        juce::StringArray maps;
        for (auto* map : learn->getChildWithTagNameIterator ("MAP"))
            maps.add (map->getStringAttribute ("channel") + "/" + map->getStringAttribute ("cc") + "/"
                      + map->getStringAttribute ("target"));
        // Both maps come back in their original order and with their original values.
        EXPECT_EQ (maps.joinIntoString (" "), "2/7/gain:1 1/20/mute:0");

        auto* setlist = xml->getChildByName ("SETLIST");
        ASSERT_NE (setlist, nullptr);
        auto* action = setlist->getChildByName ("ACTION");
        ASSERT_NE (action, nullptr);
        EXPECT_EQ (action->getIntAttribute ("index", -1), 0);
        EXPECT_EQ (action->getIntAttribute ("binding"), pedal);
        auto* song = setlist->getChildByName ("SONG");
        ASSERT_NE (song, nullptr);
        EXPECT_EQ (song->getStringAttribute ("name"), "Concierto");
        EXPECT_EQ (song->getNumChildElements(), 2);
        // The selected part (1, "Final") survives each restart.
        EXPECT_EQ (setlist->getIntAttribute ("currentPart"), 1);
    }
}
