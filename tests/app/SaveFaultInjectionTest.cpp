// SPDX-License-Identifier: GPL-3.0-or-later
// Saving under SIGKILL: brenvik_save_stress saves a session, chains, the
// categories and the settings in a loop and is killed at random moments;
// after each kill the program's own readers must find every file complete
// and restore the whole session. A few times the real program then starts
// on the killed folder and must restore it too.
//
// BRENVIK_KILLS sets the number of kills, BRENVIK_SEED the random seed.
#include <gtest/gtest.h>

#include "SaveStress.h"
#include "app/SessionFiles.h"
#include "app/SettingsStore.h"
#include "chains/ChainLibrary.h"
#include "support/AppProbe.h"
#include "support/OfflineAudioDevice.h"
#include "support/ProgramOnFolder.h"
#include "support/Waiting.h"

#include <csignal>
#include <cstdlib>
#include <map>

using namespace brenvik;
using namespace brenvik::test;
using namespace brenvik::savestress;

namespace
{
// Reads an integer from the environment. An unset or empty variable gives `fallback`, but a set
// variable is always parsed, so text that is not a number does not fall back.
juce::int64 environmentNumber (const char* name, juce::int64 fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? juce::String (value).getLargeIntValue() : fallback;
}

// Drops the generation numbers so that descriptions from different generations compare equal. For
// example, "Piano #12" becomes "Piano #"; the collected numbers are thrown away.
juce::String normalised (const juce::String& text)
{
    std::set<juce::int64> ignored;
    return stripGenerations (text, ignored);
}

// What the writer said on its standard output.
struct Progress
{
    // `ready` stays false until a "ready" line appears. `lastBegun` and `lastEnded` stay -1 when
    // no line of their kind was read; otherwise each later line overwrites them, so they hold the
    // last number printed.
    bool ready = false;
    juce::int64 lastBegun = -1, lastEnded = -1;
    juce::String description, failure;

    // Parses the whole output file again on each call, so it can be polled while the writer is
    // still running. The writer printed the description with its newlines turned into " | ", and
    // this turns them back.
    static Progress read (const juce::File& output)
    {
        Progress p;
        juce::StringArray lines;
        lines.addLines (output.loadFileAsString());
        for (auto& line : lines)
        {
            if (line == "ready")
                p.ready = true;
            else if (line.startsWith ("begin "))
                p.lastBegun = line.substring (6).getLargeIntValue();
            else if (line.startsWith ("end "))
                p.lastEnded = line.substring (4).getLargeIntValue();
            else if (line.startsWith ("describe "))
                p.description = line.substring (9).replace (" | ", "\n");
            else if (line.startsWith ("fail "))
                p.failure = line;
        }
        return p;
    }
};

// One run of the save stress binary, with its standard output sent to `output`. `process` is
// default-constructed and only runs after `start`.
struct Writer
{
    ChildProcessLauncher process;
    juce::File output;

    // The count is passed only when it is zero or more; without it the writer loops until it is
    // killed. DISPLAY is removed from the child's environment, so the child sees no X display.
    bool start (const juce::File& folder, juce::int64 first, juce::int64 count = -1)
    {
        juce::StringArray args { BRENVIK_SAVE_STRESS_PATH, folder.getFullPathName(), juce::String (first) };
        if (count >= 0)
            args.add (juce::String (count));
        ChildProcessLauncher::Options options;
        options.outputFile = output;
        options.unsetEnvironment.add ("DISPLAY");
        return process.start (args, options);
    }
};

// The program's objects as a start builds them, on a scratch device.
using Reader = ProgramOnFolder;

struct Kills : ::testing::Test
{
    IsolatedHome home;
    // `home` is declared before `folder`, so it is constructed first and `getAppFolder` reads a
    // built object.
    juce::File folder = home.getAppFolder();
    juce::Random random;
    juce::int64 seed = 0;

    // The last generation every file was written with, and the last one begun.
    juce::int64 done = -1, begun = -1, next = 0;
    // The normalised description of generation 0. Every later describe line and every restore must
    // match it.
    juce::String expected;
    // Per file: the generation seen last, which may never go back.
    std::map<juce::String, juce::int64> seen;
    // These counters only feed `reportFigures` and the closing check on `midGeneration`.
    int fromCurrent = 0, fromBackup = 0, killsBeforeReady = 0, midGeneration = 0;

    void SetUp() override
    {
        // A seed given in BRENVIK_SEED replays the same kill timings; otherwise a random seed is
        // used, and the test trace shows it.
        seed = environmentNumber ("BRENVIK_SEED", juce::Random::getSystemRandom().nextInt64());
        random.setSeed (seed);
        ASSERT_TRUE (folder.createDirectory().wasOk());

        // Generation 0, complete: from here on something must always be there.
        Writer writer { {}, home.getHome().getChildFile ("writer-0.txt") };
        // Count 1 makes the writer write generation 0 and exit. Every file therefore exists in
        // full before the first kill.
        ASSERT_TRUE (writer.start (folder, 0, 1));
        ASSERT_TRUE (writer.process.waitForExit (60000));
        ASSERT_EQ (writer.process.getExitCode(), 0) << writer.output.loadFileAsString();
        const auto progress = Progress::read (writer.output);
        ASSERT_EQ (progress.lastEnded, 0);
        expected = normalised (progress.description);
        // The first killed run continues at generation 1.
        done = begun = 0;
        next = 1;
    }

    // A file's generation must lie between `lowest` (normally `done`, which every file has already
    // reached) and `begun` (no file can hold a generation not yet started), and it may not drop
    // below what was seen for that file before. For example, with done 6 and begun 7, only 6 or 7
    // passes. On first use, `seen[file]` default-inserts 0.
    void checkGeneration (const juce::String& file, juce::int64 generation, juce::int64 lowest)
    {
        EXPECT_GE (generation, lowest) << file;
        EXPECT_LE (generation, begun) << file;
        EXPECT_GE (generation, seen[file]) << file << " went back";
        seen[file] = juce::jmax (seen[file], generation);
    }

    // Starts the writer, kills it at a random moment, reads what it managed.
    void killOnce (int round)
    {
        Writer writer { {}, home.getHome().getChildFile ("writer.txt") };
        // The output file is reused each round. Deleting it keeps the previous round's lines out
        // of `Progress::read`.
        writer.output.deleteFile();
        // No count is given, so the writer keeps saving from `next` until it is killed.
        ASSERT_TRUE (writer.start (folder, next));

        // Mostly while saving; now and then while it is still starting.
        if (random.nextInt (10) == 0)
        {
            ++killsBeforeReady;
            juce::Thread::sleep (random.nextInt (150));
        }
        else
        {
            // Waits for "ready", or for a writer that has already exited, then kills it 0 to 119
            // ms into its saving loop.
            ASSERT_TRUE (waitUntil ([&writer] { return Progress::read (writer.output).ready || ! writer.process.isRunning(); }, 60000));
            juce::Thread::sleep (random.nextInt (120));
        }
        writer.process.kill();

        const auto progress = Progress::read (writer.output);
        // A "fail" line means one of the writer's own save calls returned false. That counts as a
        // failure whatever the kill did.
        ASSERT_TRUE (progress.failure.isEmpty()) << "round " << round << ": " << progress.failure;
        // If the run was killed before its first "begin", `begun` and `next` stay as they were,
        // and the next run reuses the same number.
        if (progress.lastBegun >= 0)
        {
            begun = progress.lastBegun;
            next = begun + 1;
        }
        if (progress.lastEnded >= 0)
            done = progress.lastEnded;
        // A "begin N" with no "end N" means the kill landed inside generation N.
        if (progress.lastBegun > progress.lastEnded)
            ++midGeneration;
        // The describe line comes before "ready", so once "ready" was printed the description is
        // complete and must equal generation 0's.
        if (progress.ready)
            EXPECT_EQ (normalised (progress.description), expected);
    }

    // Checks the settings the reader opened. The fixed keys from the writer's first build must all
    // still be present.
    void checkSettings (juce::PropertiesFile& settings)
    {
        EXPECT_FALSE (folder.getChildFile ("Brenvik.settings.danado").exists());
        for (auto& key : fixedSettingKeys())
            EXPECT_TRUE (settings.containsKey (key)) << key;
        // The value is 100,000 characters (10 digits repeated 10,000 times), so a settings file
        // cut short fails here.
        EXPECT_EQ (settings.getValue ("stressFixed"), juce::String::repeatedString ("0123456789", 10000));
        auto known = settings.getXmlValue (SettingsKeys::knownPlugins);
        ASSERT_NE (known, nullptr);
        // The writer stored exactly one known plug-in, the level plug-in.
        EXPECT_EQ (known->getNumChildElements(), 1);
        EXPECT_FALSE (settings.getBoolValue (SettingsKeys::restoringSession, false));
        // A missing generation key reads as -1. That fails the lower bound, because `done` is at
        // least 0.
        checkGeneration ("settings", settings.getValue (generationKey, "-1").getLargeIntValue(), done);
    }

    void checkChains()
    {
        // A fresh library is opened each round, so it reads only what is on disk.
        ChainLibrary library (folder.getChildFile (ChainLibrary::folderName));
        auto names = library.getChainNames();
        // Sorted so the comparison does not depend on the order the library lists them in.
        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "Bajo", "Guitarra", "Voz" }));
        EXPECT_EQ (library.findUnreadableChains(), juce::StringArray());

        for (auto& name : chainNames())
        {
            juce::String problem;
            auto chain = library.loadChain (name, problem);
            ASSERT_NE (chain, nullptr) << problem;
            // Each stored chain copies strip "Voz", which the writer filled with six level
            // plug-ins.
            EXPECT_EQ (ChainLibrary::describeChain (*chain), "6 efectos: Nivel, Nivel, Nivel, Nivel, Nivel, Nivel");
            EXPECT_EQ (readChainContent (*chain).entries.size(), 6u);
            std::set<juce::int64> generations;
            // The chain's "nota" attribute is "nota #g", so stripping it must yield exactly one
            // generation.
            stripGenerations (chain->getStringAttribute ("nota"), generations);
            ASSERT_EQ (generations.size(), 1u) << name;
            checkGeneration ("chain " + name, *generations.begin(), done);
        }

        // The writer adds two categories: the fixed one and "Otra" with a constant colour.
        ASSERT_EQ (library.getCategories().size(), 2u);
        EXPECT_EQ (library.getCategories()[1], (ChainCategory { "Otra", 0xff123456 }));
        // The colour holds the generation's low 24 bits.
        const auto colour = library.categoryColour (fixedCategory);
        ASSERT_NE (colour, 0u);
        // Takes `begun`'s upper bits with the colour's low bits and steps back 2^24 if that passes
        // `begun`. For example, begun 0x1000005 and low bits 0xfffffe give 0x1fffffe, which is too
        // high, so the result becomes 0xfffffe. This holds only while the stored generation is
        // less than 2^24 below `begun`.
        auto generation = (begun & ~(juce::int64) 0xffffff) | (juce::int64) (colour & 0xffffff);
        if (generation > begun)
            generation -= 0x1000000;
        checkGeneration ("categories", generation, done);
    }

    // Restores as a start does; the session must come back whole.
    void checkSession()
    {
        // The settings are checked first, before `restoreSession` runs.
        Reader reader (folder);
        checkSettings (*reader.settings);

        juce::StringArray messages;
        reader.files.onMessage = [&messages] (const juce::String& m) { messages.add (m); };
        reader.files.restoreSession();
        // The results are read only once `waitForRestore` has returned true.
        ASSERT_TRUE (waitForRestore (reader.files));

        EXPECT_FALSE (reader.files.wereBothFilesDamaged()) << messages.joinIntoString ("\n");
        EXPECT_FALSE (reader.files.wasRestoreSkipped());
        // The only message allowed is the one saying the restore came from the backup. Its
        // presence sorts the restore into one of the two counters.
        const bool backup = messages.contains (SessionFiles::fromBackupText);
        (backup ? fromBackup : fromCurrent)++;
        for (auto& m : messages)
            EXPECT_TRUE (m == SessionFiles::fromBackupText) << m;

        std::set<juce::int64> generations;
        // The restore, described the same way the writer does and with its numbers stripped, must
        // equal generation 0's text. It must also hold a single generation, so it cannot mix
        // generations.
        const auto restored = stripGenerations (describe (reader.rack, reader.show, reader.midiLearn), generations);
        EXPECT_EQ (restored, expected);
        ASSERT_EQ (generations.size(), 1u) << restored;
        // A backup holds an older restore, so only the current file must keep up.
        if (! backup)
            checkGeneration ("session", *generations.begin(), done);
    }

    void reportFigures (int kills) const
    {
        std::cout << "kills " << kills << " (" << killsBeforeReady << " while starting, " << midGeneration
                  << " inside a generation), generations written " << begun
                  << ", restored from the current file " << fromCurrent << ", from the backup " << fromBackup
                  << ", temporary files left behind " << leftovers().size() << "\n";
    }

    // Searches the folder recursively for file names containing "temp" in any case, or ending in
    // ".tmp".
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().containsIgnoreCase ("temp") || entry.getFile().getFileName().endsWith (".tmp"))
                names.add (entry.getFile().getFileName());
        return names;
    }
};
} // namespace

TEST_F (Kills, EveryKillWhileSavingLeavesCompleteFilesAndARestorableSession)
{
    // Defaults to 60 kills.
    const int kills = (int) environmentNumber ("BRENVIK_KILLS", 60);
    SCOPED_TRACE ("BRENVIK_SEED=" + juce::String (seed) + " BRENVIK_KILLS=" + juce::String (kills));

    for (int round = 0; round < kills; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // ASSERT_NO_FATAL_FAILURE stops the test when a helper's ASSERT fails. `HasFailure` also
        // ends the loop after a round with only EXPECT failures.
        ASSERT_NO_FATAL_FAILURE (killOnce (round));
        ASSERT_NO_FATAL_FAILURE (checkChains());
        ASSERT_NO_FATAL_FAILURE (checkSession());
        if (HasFailure())
            break;
    }
    reportFigures (kills);
    // Most kills must have hit the writer between its first and last save.
    EXPECT_GT (midGeneration, kills / 2);
}

// Five rounds. After each kill, the real program starts on the folder the kill left behind.
TEST_F (Kills, TheRealProgramRestoresWhatAKilledSaveLeft)
{
    SCOPED_TRACE ("BRENVIK_SEED=" + juce::String (seed));
    XvfbServer display;
    ASSERT_TRUE (display.isRunning());

    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        ASSERT_NO_FATAL_FAILURE (killOnce (round));
        ASSERT_NO_FATAL_FAILURE (checkChains());

        auto session = folder.getChildFile (SessionFiles::sessionFileName);
        auto backup = folder.getChildFile (SessionFiles::backupFileName);
        juce::MemoryBlock before;
        // The exact bytes the kill left, which the restore must later keep as the backup.
        ASSERT_TRUE (session.loadFileAsData (before));
        auto document = juce::parseXML (session);
        ASSERT_NE (document, nullptr);
        // Without a backup, its later appearance can only come from this start's restore.
        backup.deleteFile();

        // What a kill between writing and renaming leaves; the start clears it.
        folder.getChildFile ("session_temp5eed.xml").replaceWithText ("<SESSION");
        folder.getChildFile ("Cadenas").createDirectory();
        folder.getChildFile ("Cadenas").getChildFile (".~5eed.tmp").replaceWithText ("<FXCHAIN");
        // ... but never what only looks like one.
        const auto userChain = folder.getChildFile ("Cadenas").getChildFile ("Voz_tempbeef.qmrchain");
        const auto userNotes = folder.getChildFile ("notas_temp1.txt");
        userChain.replaceWithText ("<FXCHAIN");
        userNotes.replaceWithText ("la");

        AppRun run (home, display.getDisplay());
        ASSERT_TRUE (run.start());
        ASSERT_TRUE (waitForMainWindow (display.getDisplay())) << run.getOutputFile().loadFileAsString();
        // A restore that finished leaves the document it read as the backup.
        ASSERT_TRUE (waitUntil ([&backup] { return backup.existsAsFile(); }, 30000));
        juce::MemoryBlock copied;
        ASSERT_TRUE (backup.loadFileAsData (copied));
        // The backup must match the killed session byte for byte.
        EXPECT_TRUE (copied == before);

        run.process().sendSignal (SIGTERM);
        ASSERT_TRUE (run.process().waitForExit (20000));
        EXPECT_EQ (run.process().getExitCode(), 0);
        // Files whose names merely contain "temp" must survive the start's cleanup. They are
        // removed afterwards so that `leftovers` judges only the program's own files.
        EXPECT_TRUE (userChain.existsAsFile() && userNotes.existsAsFile());
        userChain.deleteFile();
        userNotes.deleteFile();
        // Empty means every planted temporary was cleared and the run left none of its own.
        EXPECT_EQ (leftovers().joinIntoString (", "), juce::String());

        // What it saved at close is the rack it restored.
        auto saved = juce::parseXML (session);
        ASSERT_NE (saved, nullptr);
        juce::StringArray wrote, read;
        // Each strip is reduced to kind, name and child count, for the document read before the
        // start and for the one written at close.
        for (auto* s : document->getChildWithTagNameIterator ("STRIP"))
            read.add (s->getStringAttribute ("kind") + " " + s->getStringAttribute ("name") + " " + juce::String (s->getNumChildElements()));
        for (auto* s : saved->getChildWithTagNameIterator ("STRIP"))
            wrote.add (s->getStringAttribute ("kind") + " " + s->getStringAttribute ("name") + " " + juce::String (s->getNumChildElements()));
        EXPECT_EQ (wrote, read);
        // Passing false to `isEquivalentTo` makes attribute order count as well.
        EXPECT_TRUE (saved->getChildByName ("SETLIST")->isEquivalentTo (document->getChildByName ("SETLIST"), false));
        EXPECT_TRUE (saved->getChildByName ("MIDILEARN")->isEquivalentTo (document->getChildByName ("MIDILEARN"), false));

        // The program kept every setting the writer made.
        ASSERT_NO_FATAL_FAILURE (checkSession());
    }
    reportFigures (5);
}
