// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in that stops answering inside its processing: the watchdog names
// it from its own thread while a real rendering thread is stuck in it, a
// run killed after the hang leaves a record, and the next start loads that
// strip with the plug-in kept out and bypassed when the musician says yes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "app/EventLog.h"
#include "engine/HangWatchdog.h"
#include "support/ProgramOnFolder.h"
#include "support/RackFixture.h"
#include "support/StoredSession.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// The test synth's hang: note 0 on channel 14, velocity times 100 ms (127: for ever).
juce::MidiMessage hangNote (int velocity)
{
    return juce::MidiMessage::noteOn (14, 0, (juce::uint8) velocity);
}

const auto childFolderVariable = "BRENVIK_HANG_CHILD_FOLDER";

// "Voz" with the echo and "Piano" with the synth.
juce::String sessionText()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SESSION>"
           "<STRIP kind=\"audio\" name=\"Voz\"><EFFECT>" + test::pluginXml (test::RackFixture::describe (paths::echo)) + "</EFFECT></STRIP>"
           "<STRIP kind=\"instrument\" name=\"Piano\"><INSTRUMENT>" + test::pluginXml (test::RackFixture::describe (paths::synth)) + "</INSTRUMENT></STRIP>"
           "</SESSION>\n";
}

RackEngine::Strip* stripNamed (RackEngine& rack, const juce::String& name)
{
    for (auto& s : rack.getStrips())
        if (s->name == name)
            return s.get();
    return nullptr;
}
} // namespace

// The rendering thread sticks inside one synth while another strip's synth
// and echo were processed in the same block: the watchdog, on its own
// thread, names the one it is stuck in, and the beat going on again after
// the hang is no new hang.
TEST (PluginHang, TheWatchdogNamesThePlugInTheRenderingIsStuckIn)
{
    test::IsolatedHome home;
    const auto record = home.getHome().getChildFile (HangRecord::fileName);
    test::RackFixture f;
    const int voice = f.rack.addStrip (StripKind::instrument, "Voz");
    const int piano = f.rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_TRUE (f.load (voice, false, test::RackFixture::describe (paths::echo)).isEmpty());
    ASSERT_TRUE (f.load (piano, true, test::RackFixture::describe (paths::synth)).isEmpty());

    std::vector<HangRecord> told;
    std::vector<double> answeringAfter;
    HangWatchdog watchdog (f.rack, record);
    watchdog.onHang = [&told] (const HangRecord& r) { told.push_back (r); };
    watchdog.onAnsweringAgain = [&answeringAfter] (double seconds) { answeringAfter.push_back (seconds); };

    // Blocks that keep coming, however heavy, are no hang.
    std::atomic<bool> stop { false };
    std::thread renderer ([&]
    {
        while (! stop)
            f.renderMs (10);
    });
    test::waitUntil ([] { return false; }, 1500);
    EXPECT_FALSE (record.exists());

    // 2.5 s inside the synth's processing.
    f.midi (hangNote (25));
    ASSERT_TRUE (test::waitUntil ([&] { return ! told.empty(); }, 10000));
    ASSERT_TRUE (record.existsAsFile());
    juce::String problem;
    const auto written = HangRecord::read (record, problem);
    ASSERT_TRUE (written.has_value()) << problem;
    EXPECT_EQ (written->stripName, "Piano");
    EXPECT_EQ (written->pluginName, "Brenvik Test Synth");
    EXPECT_EQ (told.front().stripName, "Piano");
    EXPECT_EQ (told.front().pluginName, "Brenvik Test Synth");

    EXPECT_TRUE (answeringAfter.empty());

    // Out of it again: said once; rendering goes on, and no new hang is found.
    ASSERT_TRUE (record.deleteFile());
    ASSERT_TRUE (test::waitUntil ([&] { return ! answeringAfter.empty(); }, 10000));
    test::waitUntil ([] { return false; }, 1500);
    stop = true;
    renderer.join();
    EXPECT_EQ (told.size(), 1u);
    ASSERT_EQ (answeringAfter.size(), 1u);
    EXPECT_GT (answeringAfter[0], 1.0);
    EXPECT_LT (answeringAfter[0], 10.0);
    EXPECT_FALSE (record.exists());
}

TEST (PluginHang, ARecordThatIsDamagedOrHostileIsDroppedSayingSo)
{
    test::IsolatedHome home;
    const auto file = home.getHome().getChildFile (HangRecord::fileName);
    struct Case
    {
        const char* name;
        const char* text;   // nullptr: no file
        bool problem;
    };
    const Case cases[] = {
        { "no file", nullptr, false },
        { "not XML", "\x01\x02 nada", true },
        { "cut short", "<PLUGIN-SIN-RESPUESTA strip=\"Piano\" plugin=", true },
        { "another document", "<SESSION strip=\"Piano\" plugin=\"Synth\"/>", true },
        { "without the plug-in", "<PLUGIN-SIN-RESPUESTA strip=\"Piano\"/>", true },
        { "an external entity", "<!DOCTYPE x [<!ENTITY e SYSTEM \"/etc/passwd\">]><PLUGIN-SIN-RESPUESTA strip=\"&e;\" plugin=\"S\"/>", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        file.deleteFile();
        if (c.text != nullptr)
            ASSERT_TRUE (file.replaceWithText (c.text));
        juce::String problem;
        EXPECT_FALSE (HangRecord::read (file, problem).has_value());
        EXPECT_EQ (problem.isNotEmpty(), c.problem) << problem;
    }

    const HangRecord written { "Piano \"A\" & <B>", "Synth", juce::Time::getCurrentTime() };
    ASSERT_TRUE (written.write (file));
    juce::String problem;
    const auto back = HangRecord::read (file, problem);
    ASSERT_TRUE (back.has_value()) << problem;
    EXPECT_EQ (back->stripName, written.stripName);
    EXPECT_EQ (back->pluginName, written.pluginName);
}

// Not run on its own: the child process of the next test. It restores the
// session in the folder it is given, plays into the synth's hang for ever
// and waits to be killed.
TEST (PluginHangChild, DISABLED_PlaysIntoAHangUntilKilled)
{
    const auto folderPath = juce::SystemStats::getEnvironmentVariable (childFolderVariable, {});
    if (folderPath.isEmpty())
        GTEST_SKIP() << "run by PluginHang.ARunKilledInAHangIsOfferedTheStripWithThePlugInBypassed";
    const juce::File folder (folderPath);
    startLog ("prueba", folder);

    test::ProgramOnFolder run (folder);
    run.program.onStatusMessage = [] (const juce::String& text)
    {
        std::printf ("status: %s\n", text.toRawUTF8());
        std::fflush (stdout);
    };
    run.program.start();
    ASSERT_TRUE (test::waitForRestore (run.files));

    run.rack.getPlayer().handleIncomingMidiMessage (nullptr, hangNote (127));
    std::thread ([&run] { run.devices.device().render (48000); }).detach();
    test::waitUntil ([] { return false; }, 120000);
    FAIL() << "not killed";
}

TEST (PluginHang, ARunKilledInAHangIsOfferedTheStripWithThePlugInBypassed)
{
    test::IsolatedHome home;
    const auto folder = home.getHome().getChildFile ("datos");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("session.xml").replaceWithText (sessionText(), false, false, nullptr));
    const auto recordFile = folder.getChildFile (HangRecord::fileName);
    const auto output = home.getHome().getChildFile ("hijo.txt");

    {
        ChildProcessLauncher child;
        ChildProcessLauncher::Options options;
        options.environment.set (childFolderVariable, folder.getFullPathName());
        options.outputFile = output;
        options.unsetEnvironment.add ("DISPLAY");
        ASSERT_TRUE (child.start ({ juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                    "--gtest_also_run_disabled_tests",
                                    "--gtest_filter=PluginHangChild.DISABLED_PlaysIntoAHangUntilKilled" },
                                  options));
        // Said on the child's screen: its message thread got the word.
        const bool said = test::waitUntil ([&] { return output.loadFileAsString().contains ("dejo de responder"); }, 60000);
        const bool running = child.isRunning();
        child.kill();
        ASSERT_TRUE (said) << output.loadFileAsString();
        ASSERT_TRUE (running) << output.loadFileAsString();
    }
    EXPECT_TRUE (folder.getChildFile ("registro.txt").loadFileAsString()
                     .contains ("El plugin \"Brenvik Test Synth\" de la tira \"Piano\" dejo de responder"));

    juce::String problem;
    const auto record = HangRecord::read (recordFile, problem);
    ASSERT_TRUE (record.has_value()) << problem;
    EXPECT_EQ (record->stripName, "Piano");
    EXPECT_EQ (record->pluginName, "Brenvik Test Synth");
    const auto recordText = recordFile.loadFileAsString();

    for (const bool yes : { true, false })
    {
        SCOPED_TRACE (yes ? "yes" : "no");
        ASSERT_TRUE (recordFile.replaceWithText (recordText));
        test::ProgramOnFolder next (folder);
        answerHangOffer (recordFile, *record, yes, next.rack);
        EXPECT_FALSE (recordFile.exists());
        next.program.start();
        ASSERT_TRUE (test::waitForRestore (next.files));

        auto* piano = stripNamed (next.rack, "Piano");
        auto* voice = stripNamed (next.rack, "Voz");
        ASSERT_TRUE (piano != nullptr && piano->instrument != nullptr && voice != nullptr);
        ASSERT_EQ (voice->effects.size(), 1u);
        EXPECT_EQ (piano->instrument->bypassed, yes);
        EXPECT_EQ (piano->instrument->keptOut, yes);
        EXPECT_FALSE (voice->effects[0]->keptOut);

        auto* synth = dynamic_cast<juce::AudioPluginInstance*> (next.rack.processorOf (piano->instrument->node));
        auto* echo = dynamic_cast<juce::AudioPluginInstance*> (next.rack.processorOf (voice->effects[0]->node));
        ASSERT_TRUE (synth != nullptr && echo != nullptr);
        // Were it asked to process, this would hold the rendering for half a second.
        next.rack.getPlayer().handleIncomingMidiMessage (nullptr, hangNote (5));
        next.rack.getPlayer().handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        next.devices.device().render (4800);
        // Kept out, it is never asked to process; the other strip plays on.
        EXPECT_EQ (testplugins::readProbe (*synth)->blocks > 0, ! yes);
        EXPECT_EQ (testplugins::readProbe (*synth)->heldNotes, yes ? 0 : 1);
        EXPECT_GT (testplugins::readProbe (*echo)->blocks, 0);
    }
}

// The watchdog's names follow the rack through strip changes (it makes only
// the changed strip's names again): after each edit it names every hosted
// node as the whole rack would, and names no node that has left.
TEST (PluginHang, TheWatchdogsNamesFollowEveryStripChange)
{
    test::IsolatedHome home;
    test::RackFixture f;
    const int voice = f.rack.addStrip (StripKind::audio, "Voz");
    const int piano = f.rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_TRUE (f.load (voice, false, test::RackFixture::describe (paths::echo)).isEmpty());
    ASSERT_TRUE (f.load (piano, true, test::RackFixture::describe (paths::synth)).isEmpty());
    HangWatchdog watchdog (f.rack, home.getHome().getChildFile (HangRecord::fileName));

    std::set<juce::uint32> everSeen;
    const auto matchesTheRack = [&]
    {
        const auto expected = HangWatchdog::namesOf (f.rack);
        for (const auto& [node, record] : expected)
        {
            everSeen.insert (node);
            const auto held = watchdog.nameOf (node);
            ASSERT_TRUE (held.has_value()) << "node " << node << " of " << record.stripName;
            EXPECT_EQ (held->stripName, record.stripName);
            EXPECT_EQ (held->pluginName, record.pluginName);
        }
        for (const auto node : everSeen)
            if (expected.count (node) == 0)
                EXPECT_FALSE (watchdog.nameOf (node).has_value()) << "node " << node << " has left the rack";
    };

    struct Edit
    {
        const char* name;
        std::function<void()> apply;
    };
    int bass = 0;
    const Edit edits[] = {
        { "nothing yet", [] {} },
        { "a strip renamed", [&] { f.rack.renameStrip (piano, "Piano de cola"); } },
        { "a second effect", [&] { ASSERT_TRUE (f.load (voice, false, test::RackFixture::describe (paths::echo)).isEmpty()); } },
        { "an effect moved to another strip", [&] { ASSERT_TRUE (f.rack.moveEffect (voice, 0, piano, 0)); } },
        { "an effect removed", [&] { f.rack.removeEffect (voice, 0); } },
        { "a strip added with a plug-in", [&]
          {
              bass = f.rack.addStrip (StripKind::instrument, "Bajo");
              ASSERT_TRUE (f.load (bass, true, test::RackFixture::describe (paths::synth)).isEmpty());
          } },
        { "the renamed strip removed", [&] { f.rack.removeStrip (piano); } },
        { "the new strip renamed", [&] { f.rack.renameStrip (bass, "Bajo electrico"); } },
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.name);
        edit.apply();
        matchesTheRack();
    }
    EXPECT_GE (everSeen.size(), 4u);
}
