// SPDX-License-Identifier: GPL-3.0-or-later
// The session files without a window: each "run" is a fresh rack, setlist
// and MIDI learn on the offline device, over the same folder on disk.
#include <gtest/gtest.h>

#include "TestPluginPaths.h"
#include "TestPluginProbe.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "engine/RackEngine.h"
#include "show/MidiLearn.h"
#include "show/Show.h"
#include "support/RackFixture.h"
#include "support/StoredSession.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

#include <optional>
#include <set>

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
// What one start of the program owns, in its order.
struct OneStart
{
    // Member initialisers run in declaration order, so the settings are opened and the rack,
    // setlist and MIDI learn exist before the session files are built over references to all of
    // them.
    OneStart (const juce::File& settingsFile, const juce::File& sessionFolder)
        : settings (openSettings (settingsFile)),
          files (*settings, rack, show, learn, sessionFolder)
    {
        // Every user-facing message from the session files is collected, so tests can compare the
        // exact list said during a start; the lambda captures this and lives in a member of the
        // same object.
        files.onMessage = [this] (const juce::String& text) { messages.add (text); };
    }

    // Declared first, so it is built first and destroyed last, after the session files that were
    // given a reference to it.
    std::unique_ptr<juce::PropertiesFile> settings;
    // One offline device manager shared by the rack, the setlist and MIDI learn, so a test needs
    // no audio or MIDI hardware.
    test::OfflineDeviceManager devices;
    RackEngine rack { devices.manager };
    Show show { rack, devices.manager };
    MidiLearn learn { rack, devices.manager };
    // Declared after every object it refers to, so it is destroyed first and never outlives them.
    SessionFiles files;
    juce::StringArray messages;

    // Linear scan in rack order: with duplicate names the first strip wins, and nullptr means no
    // strip has that name.
    RackEngine::Strip* stripNamed (const juce::String& name) const
    {
        for (auto& s : rack.getStrips())
            if (s->name == name)
                return s.get();
        return nullptr;
    }

    // Names in rack order, so two racks compare equal only with the same strips in the same order.
    std::vector<juce::String> stripNames() const
    {
        std::vector<juce::String> names;
        for (auto& s : rack.getStrips())
            names.push_back (s->name);
        return names;
    }

    // Yields nullptr when the node's processor is not a plug-in instance, including when there is
    // no processor at all.
    juce::AudioPluginInstance* instanceOf (const RackEngine::PluginSlot& slot)
    {
        return dynamic_cast<juce::AudioPluginInstance*> (rack.processorOf (slot.node));
    }
};

// Each test gets its own temporary folder, which holds the settings, the session file and its
// backup together.
struct SessionFilesTest : ::testing::Test
{
    // A fresh child name under the temporary directory, so tests never see each other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("brenvik-session-", "", false);
    // Null between starts; replacing it ends one start before the next begins.
    std::unique_ptr<OneStart> run;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }

    // The start is ended before its folder is deleted, so nothing still holds the settings or
    // session files open.
    void TearDown() override
    {
        run.reset();
        folder.deleteRecursively();
    }

    juce::File settingsFile() const { return folder.getChildFile ("Brenvik.settings"); }
    juce::File sessionFile() const  { return folder.getChildFile ("session.xml"); }
    juce::File backupFile() const   { return folder.getChildFile ("session.bak"); }

    // The previous start is destroyed before the new one opens the same settings file; with no
    // saveAtClose, this stands for the process simply stopping.
    OneStart& start()
    {
        run.reset();
        run = std::make_unique<OneStart> (settingsFile(), folder);
        return *run;
    }

    // An orderly close: what the main component does on destruction.
    void close()
    {
        // saveAtClose runs while the rack, setlist and bindings still exist, before the start is
        // torn down.
        run->files.saveAtClose();
        run.reset();
    }

    // The restore finishes asynchronously, so waitForRestore must report completion before the
    // restored rack is inspected.
    OneStart& startAndRestore()
    {
        auto& r = start();
        r.files.restoreSession();
        EXPECT_TRUE (test::waitForRestore (r.files));
        return r;
    }

    // The flag as a later start would find it.
    bool flagOnDisk() const { return test::restoringFlagOnDisk (settingsFile()); }

    // Writes the restoring flag through a separate PropertiesFile, as a start that never cleared
    // it would leave it; it is called only between starts.
    void setFlagOnDisk (bool value) const
    {
        juce::PropertiesFile stored (settingsFile(), settingsOptions());
        stored.setValue (SettingsKeys::restoringSession, value);
        ASSERT_TRUE (stored.save());
    }

    // Base64 of the raw bytes makes comparisons byte-exact; a file that cannot be loaded gives
    // "(no file)", so two missing files compare equal.
    static juce::String bytesOf (const juce::File& f)
    {
        juce::MemoryBlock data;
        return f.loadFileAsData (data) ? data.toBase64Encoding() : juce::String ("(no file)");
    }

    // Exactly these bytes, an empty file included.
    static bool writeText (const juce::File& f, const juce::String& text)
    {
        // The file is deleted first because a juce::FileOutputStream opened on an existing file
        // appends to it.
        f.deleteFile();
        juce::FileOutputStream out (f);
        // No UTF-16, no byte-order mark and no line-ending conversion, so an empty string leaves a
        // zero-length file.
        return out.openedOk() && out.writeText (text, false, false, nullptr);
    }

    // Keeps the first half of the characters, for example 900 of 1800, so the XML ends
    // mid-element.
    static void truncateToHalf (const juce::File& f)
    {
        const auto text = f.loadFileAsString();
        ASSERT_TRUE (writeText (f, text.substring (0, text.length() / 2)));
    }

    // The loader reports through a completion; tests expect an empty string for success, and "(sin
    // resultado)" stands in when no completion arrived, so the test fails instead of crashing.
    static juce::String load (OneStart& r, int stripId, bool asInstrument, const char* path)
    {
        const auto result = test::waitForCompletion ([&] (const test::Completion& done)
        {
            r.rack.loadPlugin (stripId, asInstrument, test::RackFixture::describe (path), {},
                               done);
        });
        EXPECT_TRUE (result.has_value());
        return result.value_or ("(sin resultado)");
    }

    // A rack worth keeping: a synth strip, a voice strip with an echo, a
    // second part, a learned fader and a learned pedal, saved at close.
    void prepareSession()
    {
        // Everything is built on one start, saved at close, and the start is then dropped, so
        // later starts find only the files.
        auto& r = start();
        const int piano = r.rack.addStrip (StripKind::instrument, "Piano");
        const int voice = r.rack.addStrip (StripKind::audio, "Voz");
        ASSERT_EQ (load (r, piano, true, paths::synth), "");
        ASSERT_EQ (load (r, voice, false, paths::echo), "");

        // Adds a second part and names part 1 of song 0 "Final"; the restore test checks exactly
        // that name.
        r.show.addPart();
        r.show.renamePart (0, 1, "Final");

        // Arms learning for the voice strip's gain, then CC 7 on channel 2 becomes its binding;
        // handleUpdateNowIfNeeded delivers the pending update at once, so the binding exists
        // before it is counted.
        r.learn.armLearning ({ MidiLearnTarget::Kind::gain, voice });
        r.learn.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (2, 7, 100));
        r.learn.handleUpdateNowIfNeeded();

        // The same pattern binds CC 80 on channel 1 to the next-part action, which lives in the
        // setlist rather than in MIDI learn.
        r.show.startLearningAction (Show::nextPart);
        r.show.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 80, 127));
        r.show.handleUpdateNowIfNeeded();

        ASSERT_EQ (r.learn.bindings().size(), 1u);
        ASSERT_EQ (r.show.actionBinding (Show::nextPart).number, 80);
        // An ASSERT inside a helper only returns from the helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE (r.files.saveAtClose());
        run.reset();
    }

    // The previous start restored cleanly, so there is a backup too.
    void prepareSessionWithBackup()
    {
        // A second start restores the prepared session; only a restore with no messages produces
        // the backup the callers rely on.
        ASSERT_NO_FATAL_FAILURE (prepareSession());
        startAndRestore();
        ASSERT_TRUE (run->messages.isEmpty()) << run->messages.joinIntoString ("\n");
        ASSERT_TRUE (backupFile().existsAsFile());
        close();
    }

    // Returns the first STRIP child whose name attribute matches, or nullptr.
    static const juce::XmlElement* stripElement (const juce::XmlElement& session, const juce::String& name)
    {
        for (auto* s : session.getChildWithTagNameIterator ("STRIP"))
            if (s->getStringAttribute ("name") == name)
                return s;
        return nullptr;
    }

    // The synth's component state as last written to the session file.
    std::string savedSynthState() const
    {
        // Follows the STRIP, INSTRUMENT and STATE elements one at a time; any missing step, or
        // base64 that fails to decode, gives "(no state)".
        auto xml = juce::parseXML (sessionFile());
        const auto* strip = xml != nullptr ? stripElement (*xml, "Piano") : nullptr;
        const auto* instrument = strip != nullptr ? strip->getChildByName ("INSTRUMENT") : nullptr;
        const auto* state = instrument != nullptr ? instrument->getChildByName ("STATE") : nullptr;
        juce::MemoryBlock block;
        if (state == nullptr || ! block.fromBase64Encoding (state->getAllSubText()))
            return "(no state)";
        // The decoded block is a whole plug-in state; only its component part carries the tag the
        // tests look for.
        return testplugins::componentStateOf (block).value_or ("(no component state)");
    }
};
} // namespace

// Reads the file written by saveAtClose and checks its layout.
TEST_F (SessionFilesTest, TheDocumentIsTheRackThenTheSetlistThenTheBindings)
{
    ASSERT_NO_FATAL_FAILURE (prepareSession());

    const auto text = sessionFile().loadFileAsString();
    // The declaration is checked on the raw text, since parsing drops it.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("SESSION"));
    // At least two children are required before looking at the last two, which must be the setlist
    // and then the bindings, so the strips come before them.
    const int n = xml->getNumChildElements();
    ASSERT_GE (n, 2);
    EXPECT_TRUE (xml->getChildElement (n - 2)->hasTagName ("SETLIST"));
    EXPECT_TRUE (xml->getChildElement (n - 1)->hasTagName ("MIDILEARN"));
    EXPECT_NE (stripElement (*xml, "Piano"), nullptr);
    // One child under MIDILEARN: the fader binding is the only one, because the pedal belongs to
    // the setlist.
    EXPECT_EQ (xml->getChildElement (n - 1)->getNumChildElements(), 1);

    // The temporary file went into place: nothing was left beside it.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        EXPECT_TRUE (juce::StringArray ({ "session.xml", "Brenvik.settings" }).contains (entry.getFile().getFileName()))
            << entry.getFile().getFileName();
}

// A restart must bring back the rack, the setlist with its pedal, and the learned bindings, and
// copy the good file to the backup.
TEST_F (SessionFilesTest, ARestartRestoresEverythingAndRefreshesTheBackup)
{
    ASSERT_NO_FATAL_FAILURE (prepareSession());
    const auto saved = bytesOf (sessionFile());

    start();
    // Taken before the restore, to show that the restore and nothing else filled the rack.
    const auto emptyNames = run->stripNames();
    // The flag is written before any plug-in is loaded, so a crash inside a plug-in leaves it set
    // for the next start.
    run->files.restoreSession();
    // Noted on disk before any plug-in is tried.
    EXPECT_TRUE (run->files.isRestoreInProgress());
    EXPECT_TRUE (flagOnDisk());
    EXPECT_TRUE (test::waitForRestore (run->files));

    // Cleared once every plug-in has loaded.
    EXPECT_FALSE (flagOnDisk());
    EXPECT_TRUE (run->messages.isEmpty()) << run->messages.joinIntoString ("\n");
    // A clean restore copies the file it loaded, byte for byte, to session.bak.
    EXPECT_EQ (bytesOf (backupFile()), saved);

    auto* piano = run->stripNamed ("Piano");
    auto* voice = run->stripNamed ("Voz");
    ASSERT_NE (piano, nullptr);
    ASSERT_NE (voice, nullptr);
    EXPECT_NE (run->stripNames(), emptyNames);
    EXPECT_NE (piano->instrument, nullptr);
    EXPECT_EQ (voice->effects.size(), 1u);

    const auto& songs = run->show.getSongs();
    ASSERT_EQ (songs.size(), 1u);
    ASSERT_EQ (songs[0].parts.size(), 2u);
    EXPECT_EQ (songs[0].parts[1].name, "Final");
    // The restored current part is index 1, the second part.
    EXPECT_EQ (run->show.getCurrentPartIndex(), 1);
    const auto pedal = run->show.actionBinding (Show::nextPart);
    EXPECT_EQ (pedal.type, 1);
    EXPECT_EQ (pedal.channel, 1);
    EXPECT_EQ (pedal.number, 80);

    const auto bindings = run->learn.bindings();
    ASSERT_EQ (bindings.size(), 1u);
    EXPECT_EQ (bindings[0].channel, 2);
    EXPECT_EQ (bindings[0].cc, 7);
    // The binding names the restored strip's id, so ids in the document must line up with the
    // restored rack.
    EXPECT_EQ (bindings[0].target.toText(), "gain:" + juce::String (voice->id));
}

// Progress is reported once per plug-in, in document order, and then cleared with an empty text.
TEST_F (SessionFilesTest, TheRestoreTellsWhichPlugInOfHowManyIsLoadingAndThenClearsIt)
{
    ASSERT_NO_FATAL_FAILURE (prepareSession());
    auto& r = start();
    juce::StringArray progress;
    std::vector<bool> loading;
    // Records each text together with whether the restore was still running when it was reported.
    r.files.onProgress = [&] (const juce::String& text)
    {
        progress.add (text);
        loading.push_back (r.files.isRestoreInProgress());
    };
    r.files.restoreSession();
    ASSERT_TRUE (test::waitForRestore (r.files));

    // Two plug-ins, the synth then the echo, give "1 of 2" and "2 of 2"; the final empty text
    // arrives once the restore is no longer in progress.
    const juce::StringArray expected {
        SessionFiles::restoreProgressText (1, 2, test::RackFixture::describe (paths::synth).name),
        SessionFiles::restoreProgressText (2, 2, test::RackFixture::describe (paths::echo).name),
        "",
    };
    EXPECT_EQ (progress, expected);
    EXPECT_EQ (loading, (std::vector<bool> { true, true, false }));
    // Pins the exact wording that restoreProgressText produces.
    EXPECT_EQ (expected[0], "Cargando la sesion: plugin 1 de 2 (" + test::RackFixture::describe (paths::synth).name + ")...");
    // Progress is no message: nothing was said.
    EXPECT_TRUE (r.messages.isEmpty()) << r.messages.joinIntoString ("\n");
}

// A start that finds the flag set skips the restore, clears the flag and protects both files from
// its empty rack.
TEST_F (SessionFilesTest, AStartAfterACrashDuringRestoreSkipsItAndKeepsTheFile)
{
    ASSERT_NO_FATAL_FAILURE (prepareSessionWithBackup());
    const auto saved = bytesOf (sessionFile());
    const auto backup = bytesOf (backupFile());

    // What a plug-in that took the process down leaves behind.
    setFlagOnDisk (true);
    // Here the skip happens inside restoreSession itself: the messages and the empty rack are
    // checked with no waiting.
    auto& skipped = start();
    skipped.files.restoreSession();

    // Exactly one message, the skip notice.
    EXPECT_EQ (skipped.messages, juce::StringArray (SessionFiles::skippedText));
    EXPECT_TRUE (skipped.files.wasRestoreSkipped());
    EXPECT_FALSE (skipped.files.isRestoreInProgress());
    // The flag is cleared at once, so only one start is ever skipped.
    EXPECT_FALSE (flagOnDisk());
    EXPECT_TRUE (skipped.rack.isEmpty());

    // An empty rack from a skipped start must not replace the good session, so autosave refuses,
    // and the orderly close below writes nothing either.
    EXPECT_FALSE (skipped.files.autosave());
    close();
    EXPECT_EQ (bytesOf (sessionFile()), saved);
    EXPECT_EQ (bytesOf (backupFile()), backup);

    // The start after that tries again.
    auto& again = startAndRestore();
    // With the flag clear the file is restored normally and quietly.
    EXPECT_TRUE (again.messages.isEmpty()) << again.messages.joinIntoString ("\n");
    EXPECT_NE (again.stripNamed ("Piano"), nullptr);
}

// Two ways to reach a protected empty rack; in both, a single added strip lifts the protection.
TEST_F (SessionFilesTest, AfterASkippedOrUnreadableStartBuildingSomethingAllowsSavingAgain)
{
    struct Case { const char* name; std::function<void()> arrange; };
    const Case cases[] = {
        { "skipped restore", [this] { setFlagOnDisk (true); } },
        { "both files damaged", [this] { truncateToHalf (sessionFile()); truncateToHalf (backupFile()); } },
    };

    // Each case rebuilds the session and backup in the same folder, which is emptied again at the
    // end of the loop.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NO_FATAL_FAILURE (prepareSessionWithBackup());
        c.arrange();
        const auto before = bytesOf (sessionFile());

        auto& r = start();
        r.files.restoreSession();
        // Nothing was loaded, so the files on disk must stay as they are.
        ASSERT_TRUE (r.rack.isEmpty());
        EXPECT_FALSE (r.files.mayOverwriteSessionFile());

        // Any change the user makes counts as new work worth saving over the old file.
        r.rack.addStrip (StripKind::audio, "Guitarra");
        EXPECT_TRUE (r.files.mayOverwriteSessionFile());
        EXPECT_TRUE (r.files.autosave());
        // The file really changed on disk rather than only returning true.
        EXPECT_NE (bytesOf (sessionFile()), before);
        close();

        auto xml = juce::parseXML (sessionFile());
        ASSERT_NE (xml, nullptr);
        EXPECT_NE (stripElement (*xml, "Guitarra"), nullptr);
        // The folder is emptied so the next case starts with no session, backup or settings.
        folder.deleteRecursively();
        folder.createDirectory();
    }
}

// A damaged session.xml sends the restore to session.bak, with one notice.
TEST_F (SessionFilesTest, ADamagedSessionFileLoadsTheBackupSaysSoAndKeepsTheBackup)
{
    ASSERT_NO_FATAL_FAILURE (prepareSessionWithBackup());
    const auto backup = bytesOf (backupFile());
    // Half the text leaves the XML unparseable.
    truncateToHalf (sessionFile());
    const auto damaged = bytesOf (sessionFile());

    auto& r = startAndRestore();
    // The backup notice is the only message.
    EXPECT_EQ (r.messages, juce::StringArray (SessionFiles::fromBackupText));
    ASSERT_NE (r.stripNamed ("Piano"), nullptr);
    EXPECT_NE (r.stripNamed ("Piano")->instrument, nullptr);
    EXPECT_EQ (r.learn.bindings().size(), 1u);
    EXPECT_FALSE (flagOnDisk());

    // The damaged file is not copied over the only good one.
    EXPECT_EQ (bytesOf (backupFile()), backup);
    EXPECT_EQ (bytesOf (sessionFile()), damaged);

    // The next save repairs "session.xml" from the restored rack.
    EXPECT_TRUE (r.files.autosave());
    auto xml = juce::parseXML (sessionFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (stripElement (*xml, "Piano"), nullptr);
}

// Each case leaves neither file usable: a cut document, a missing backup, an empty file, or a
// document whose root is not SESSION.
TEST_F (SessionFilesTest, WhenBothFilesAreUnreadableItSaysSoAndAnEmptyRackOverwritesNothing)
{
    struct Case { const char* name; juce::String session; std::optional<juce::String> backup; };
    // An empty juce::String becomes a zero-length file, and std::nullopt means no backup file
    // exists at all.
    const Case cases[] = {
        { "both truncated", "<?xml version=\"1.0\"?>\n<SESSION version=\"3\"><STRIP kind=\"audio\" na",
          juce::String ("<?xml version=\"1.0\"?>\n<SESSION><STR") },
        { "truncated, no backup", "<SESSION version=\"3\"><STRIP", std::nullopt },
        { "empty file, backup of another kind", "", juce::String ("<PROPERTIES/>") },
        { "another document, empty backup", "<PROPERTIES><VALUE name=\"x\" val=\"1\"/></PROPERTIES>", juce::String() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeText (sessionFile(), c.session));
        // The backup is deleted first, so a case without one truly has none.
        backupFile().deleteFile();
        if (c.backup.has_value())
        {
            ASSERT_TRUE (writeText (backupFile(), *c.backup));
        }
        // A missing backup gives "(no file)", which must still be "(no file)" after the close.
        const auto session = bytesOf (sessionFile());
        const auto backup = bytesOf (backupFile());

        auto& r = start();
        // The failure is known inside restoreSession, so the message is checked with no waiting.
        r.files.restoreSession();
        EXPECT_EQ (r.messages, juce::StringArray (SessionFiles::bothDamagedText));
        EXPECT_TRUE (r.files.wereBothFilesDamaged());
        EXPECT_FALSE (r.files.isRestoreInProgress());
        EXPECT_FALSE (flagOnDisk());
        EXPECT_TRUE (r.rack.isEmpty());

        // The empty rack must not overwrite either file, neither by autosave nor by the close.
        EXPECT_FALSE (r.files.autosave());
        close();
        EXPECT_EQ (bytesOf (sessionFile()), session);
        EXPECT_EQ (bytesOf (backupFile()), backup);
    }
}

// With no session.xml there is nothing to protect and no message.
TEST_F (SessionFilesTest, WithoutASessionFileTheRackStartsEmptyAndSilent)
{
    // A backup alone is not restored: only a damaged "session.xml" sends the
    // restore to it.
    ASSERT_NO_FATAL_FAILURE (prepareSessionWithBackup());
    // Only the session file goes; the backup written by the earlier restore stays.
    ASSERT_TRUE (sessionFile().deleteFile());

    auto& r = start();
    r.files.restoreSession();
    EXPECT_TRUE (r.messages.isEmpty()) << r.messages.joinIntoString ("\n");
    EXPECT_FALSE (r.files.isRestoreInProgress());
    EXPECT_TRUE (r.rack.isEmpty());
    EXPECT_FALSE (flagOnDisk());
    // Nothing is being protected: an empty rack is saved like any other.
    EXPECT_TRUE (r.files.autosave());
    EXPECT_TRUE (sessionFile().existsAsFile());
}

// A plug-in that cannot be found is reported, the rest of the session still loads, and the backup
// is not refreshed.
TEST_F (SessionFilesTest, APlugInThatFailsToLoadKeepsThePreviousBackup)
{
    ASSERT_NO_FATAL_FAILURE (prepareSessionWithBackup());
    const auto backup = bytesOf (backupFile());

    // The echo's file has gone since the last save.
    auto xml = juce::parseXML (sessionFile());
    ASSERT_NE (xml, nullptr);
    // stripElement returns a const pointer; the element belongs to xml, which this test owns and
    // edits.
    auto* voice = const_cast<juce::XmlElement*> (stripElement (*xml, "Voz"));
    ASSERT_NE (voice, nullptr);
    auto* plugin = voice->getChildByName ("EFFECT")->getChildByName ("PLUGIN");
    ASSERT_NE (plugin, nullptr);
    // A name and a file that do not exist, so this one load fails while the synth still loads.
    plugin->setAttribute ("name", "Desaparecido");
    plugin->setAttribute ("file", "/nowhere/Desaparecido.vst3");
    // The edited document replaces session.xml; the backup still holds the previous good copy.
    ASSERT_TRUE (xml->writeTo (sessionFile()));

    auto& r = startAndRestore();
    // One message for the failed plug-in, beginning with the failure prefix and holding the
    // plug-in's name followed by ": ".
    ASSERT_EQ (r.messages.size(), 1);
    EXPECT_TRUE (r.messages[0].startsWith (SessionFiles::restoreFailedPrefix)) << r.messages[0];
    EXPECT_TRUE (r.messages[0].contains ("Desaparecido: ")) << r.messages[0];
    EXPECT_FALSE (flagOnDisk());
    // A restore that lost a plug-in does not copy its file over the backup.
    EXPECT_EQ (bytesOf (backupFile()), backup);

    // The rest is restored.
    ASSERT_NE (r.stripNamed ("Piano"), nullptr);
    EXPECT_NE (r.stripNamed ("Piano")->instrument, nullptr);
    EXPECT_EQ (r.learn.bindings().size(), 1u);
}

// Autosave writes the plug-in states last captured, while the save command captures new ones
// first.
TEST_F (SessionFilesTest, AutosaveKeepsTheLastCapturedStatesAndTheSaveCommandTakesFreshOnes)
{
    auto& r = start();
    const int piano = r.rack.addStrip (StripKind::instrument, "Piano");
    ASSERT_EQ (load (r, piano, true, paths::synth), "");
    auto* synth = r.instanceOf (*r.rack.findStrip (piano)->instrument);
    ASSERT_NE (synth, nullptr);

    // setTag changes the synth's state, so the saved component state shows which capture was
    // written.
    ASSERT_TRUE (testplugins::setTag (*synth, "antes"));
    ASSERT_TRUE (r.files.saveOnRequest());
    ASSERT_NE (savedSynthState().find ("tag=antes"), std::string::npos);

    ASSERT_TRUE (testplugins::setTag (*synth, "despues"));
    // The state changed to "despues", but autosave still writes "antes".
    EXPECT_TRUE (r.files.autosave());
    EXPECT_NE (savedSynthState().find ("tag=antes"), std::string::npos);

    EXPECT_TRUE (r.files.saveOnRequest());
    EXPECT_NE (savedSynthState().find ("tag=despues"), std::string::npos);
    // Two "saved" notices for the two save commands; autosave says nothing.
    EXPECT_EQ (r.messages, juce::StringArray ({ SessionFiles::savedText, SessionFiles::savedText }));
}

// While plug-ins are still loading, no save of any kind may replace the file being restored.
TEST_F (SessionFilesTest, NothingIsSavedWhileARestoreIsLoadingAndClosingClearsTheFlag)
{
    ASSERT_NO_FATAL_FAILURE (prepareSession());
    const auto saved = bytesOf (sessionFile());

    auto& r = start();
    r.files.restoreSession();
    // Checked right after restoreSession returns, while the loads are still pending.
    ASSERT_TRUE (r.files.isRestoreInProgress());
    ASSERT_TRUE (flagOnDisk());

    // The save command refuses and says why; autosave refuses silently.
    EXPECT_FALSE (r.files.saveOnRequest());
    EXPECT_EQ (r.messages, juce::StringArray (SessionFiles::busyRestoringText));
    EXPECT_FALSE (r.files.autosave());
    EXPECT_EQ (bytesOf (sessionFile()), saved);

    // An orderly close is no crash: the next start must try again.
    EXPECT_FALSE (r.files.saveAtClose());
    EXPECT_EQ (bytesOf (sessionFile()), saved);
    EXPECT_FALSE (flagOnDisk());

    // Loads that finish after the close change nothing on disk.
    EXPECT_TRUE (test::waitUntil ([&r]
    {
        auto* voice = r.stripNamed ("Voz");
        return voice != nullptr && ! voice->effects.empty();
    }, 30000));
    // Loads finishing after the close set no flag, create no backup and leave the session bytes
    // unchanged.
    EXPECT_FALSE (flagOnDisk());
    EXPECT_FALSE (backupFile().exists());
    EXPECT_EQ (bytesOf (sessionFile()), saved);
    run.reset();

    // The next start restores normally because the flag was cleared at the close.
    auto& next = startAndRestore();
    EXPECT_TRUE (next.messages.isEmpty()) << next.messages.joinIntoString ("\n");
    EXPECT_NE (next.stripNamed ("Voz"), nullptr);
}

// A save that cannot reach the disk fails silently for autosave and the close, and only the save
// command reports it.
TEST_F (SessionFilesTest, AFailedSaveIsReportedByTheSaveCommandOnly)
{
    // Each arrangement returns the folder the session files are given.
    struct Case { const char* name; std::function<juce::File()> arrange; };
    const Case cases[] = {
        // The settings folder cannot be made.
        { "folder is a file", [this] { auto f = folder.getChildFile ("ocupado"); f.replaceWithText ("x"); return f.getChildFile ("Brenvik"); } },
        // The rename cannot replace what is there.
        { "session.xml is a folder", [this] { sessionFile().getChildFile ("dentro").create(); return folder; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // In the first case the folder is a child of a plain file, so it can never be created; in
        // the second, a non-empty folder occupies the name session.xml.
        const auto sessionFolder = c.arrange();
        run.reset();
        run = std::make_unique<OneStart> (settingsFile(), sessionFolder);
        // A strip, so the rack is not empty and there is something to save.
        run->rack.addStrip (StripKind::audio, "Voz");

        // Autosave fails with no message.
        EXPECT_FALSE (run->files.autosave());
        EXPECT_TRUE (run->messages.isEmpty());
        EXPECT_FALSE (run->files.saveOnRequest());
        // Only the explicit save reports, with exactly one failure notice.
        EXPECT_EQ (run->messages, juce::StringArray (SessionFiles::saveFailedText));
        EXPECT_FALSE (run->files.saveAtClose());
        run.reset();

        // Nothing half-written is left beside the session file.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*_temp*"), 0);
        // The second case's folder stays in place, and in the first case no session.xml is
        // created.
        EXPECT_TRUE (sessionFile().isDirectory() || ! sessionFile().exists());
    }
}

// Restoring a document rebuilds the rack once and renders once, however many strips it implies,
// while both strip caps hold.
TEST_F (SessionFilesTest, AWholeSessionIsWiredOnceAndItsImpliedStripsStayWithinTheCap)
{
    // Older files name a track per Set Up: each makes a backing strip, and
    // each Set Up a master of its own. A 7.7 KB document of 256 of them froze
    // the start, rewiring the whole rack after every strip it added.
    const auto songs = [] (int count)
    {
        juce::String text ("<SETLIST>");
        for (int i = 0; i < count; ++i)
            text << "<SONG track=\"a\"><PART/></SONG>";
        return text + "</SETLIST>";
    };
    // Plain audio strips named "V", used to go past the listed-strip cap.
    const auto strips = [] (int count)
    {
        juce::String text;
        for (int i = 0; i < count; ++i)
            text << "<STRIP kind=\"audio\" name=\"V\"/>";
        return text;
    };
    // One real plug-in, so the third case also loads an effect.
    const auto echo = "<STRIP kind=\"audio\" name=\"Voz\"><EFFECT>"
                      + test::pluginXml (test::RackFixture::describe (paths::echo)) + "</EFFECT></STRIP>";
    // The one message expected when the listed strips exceed the cap.
    const auto cut = juce::String (SessionFiles::restoreFailedPrefix) + RackEngine::documentTooLargeText();

    struct Case
    {
        const char* name;
        juce::String session;
        juce::StringArray messages;
    };
    // 256 songs alone are kept whole; 200 listed strips ahead of the same 256 songs are cut; one
    // echo with 8 songs loads as written.
    const Case cases[] = {
        { "older setlist, as the fuzzer found it, kept whole", "<SESSION>" + songs (256) + "</SESSION>", {} },
        { "listed strips beyond the cap, then the same setlist", "<SESSION>" + strips (200) + songs (256) + "</SESSION>", { cut } },
        { "a voice with an echo and a few older tracks", "<SESSION>" + echo + songs (8) + "</SESSION>", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case's start ends before its file is replaced, and its backup is deleted so
        // that only this case's restore can create one.
        run.reset();
        backupFile().deleteFile();
        ASSERT_TRUE (writeText (sessionFile(), c.session));

        auto& r = start();
        auto& graph = dynamic_cast<RackGraph&> (r.rack.getGraph());
        // A short wait that always times out, letting pending messages run so the counts below
        // start from a settled rack.
        test::waitUntil ([] { return false; }, 20);
        // Baselines, so only the rebuilds and renderings caused by this restore are counted.
        const int rebuilds = r.rack.getRebuildCount();
        const int renderings = graph.getRenderingBuildCount();

        r.files.restoreSession();
        ASSERT_TRUE (test::waitForRestore (r.files));
        test::waitUntil ([] { return false; }, 20);   // a rendering left to a later message counts too

        // Exactly one rebuild and one rendering for the whole document, not one per strip added.
        EXPECT_EQ (r.rack.getRebuildCount() - rebuilds, 1);
        EXPECT_EQ (graph.getRenderingBuildCount() - renderings, 1);
        EXPECT_EQ (r.messages, c.messages);
        // A document cut short is not a good copy to fall back on.
        EXPECT_EQ (backupFile().existsAsFile(), c.messages.isEmpty());

        // countDocumentStrips(false) is checked against the listed-strip cap and
        // countDocumentStrips(true) against the set-up cap.
        EXPECT_LE (r.rack.countDocumentStrips (false), RackEngine::maxDocumentStrips);
        EXPECT_LE (r.rack.countDocumentStrips (true), RackEngine::maxDocumentSetUpStrips);
        // No Set Up of a setlist is left out, and none loses its track.
        int setUps = 0;
        // Counts "<SONG" in the document text: 256 in the first two cases and 8 in the third.
        for (int at = c.session.indexOf ("<SONG"); at >= 0; at = c.session.indexOf (at + 1, "<SONG"))
            ++setUps;
        EXPECT_EQ (r.show.getSongs().size(), (size_t) setUps);
        int backing = 0;
        for (auto& s : r.rack.getStrips())
            backing += s->kind == StripKind::backing ? 1 : 0;
        // One backing strip per song, even in the case cut short.
        EXPECT_EQ (backing, setUps);
        std::set<int> masters;
        // Every song's master must be an existing songmaster strip.
        for (auto& song : r.show.getSongs())
        {
            auto* m = r.rack.findStrip (song.master);
            ASSERT_NE (m, nullptr);
            EXPECT_EQ (m->kind, StripKind::songmaster);
            masters.insert (song.master);
        }
        // Masters are distinct: no two songs share one.
        EXPECT_EQ (masters.size(), r.show.getSongs().size());
        // Only the third case has the voice strip, which must keep its one echo.
        if (c.session.contains ("\"Voz\""))
        {
            ASSERT_NE (r.stripNamed ("Voz"), nullptr);
            EXPECT_EQ (r.stripNamed ("Voz")->effects.size(), 1u);
        }
    }
}
