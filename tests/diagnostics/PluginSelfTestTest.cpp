// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in check on the project's test plug-ins: a good one passes every
// check, each faulty one fails the check meant for its fault.
#include <gtest/gtest.h>

#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "diagnostics/PluginSelfTest.h"
#include "plugins/PluginCatalogue.h"
#include "support/TestServers.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
namespace faults = brenvik::testplugins::faults;

namespace
{
// The checks that failed, by the name before the colon.
juce::StringArray failedChecks (const std::vector<PluginSelfTest::Line>& lines)
{
    juce::StringArray failed;
    for (const auto& l : lines)
        if (l.failure != 0)
            failed.addIfNotAlreadyThere (l.text.trim().upToFirstOccurrenceOf (":", false, false));
    return failed;
}

int checkLines (const std::vector<PluginSelfTest::Line>& lines)
{
    int n = 0;
    for (const auto& l : lines)
        n += l.text.startsWith ("  ") ? 1 : 0;
    return n;
}
} // namespace

TEST (PluginSelfTest, FindsEachFaultInItsOwnCheckAndNothingInGoodPlugins)
{
    struct Case
    {
        const char* file;
        juce::StringArray failingChecks;   // empty: every check passes
        int code;
    };
    const Case cases[] = {
        { paths::synth, {}, 0 },
        { paths::echo, {}, 0 },
        { paths::faulty[faults::nan], { "impulso" }, PluginSelfTest::nonFinite },
        // Its old tail also comes back after a suspension.
        { paths::faulty[faults::reset], { "reinicio", "suspension" }, PluginSelfTest::resetOrSuspend },
        { paths::faulty[faults::latency], { "latencia" }, PluginSelfTest::latency },
        { paths::faulty[faults::state], { "estado" }, PluginSelfTest::state },
        { paths::faulty[faults::noteOff], { "notas terminan" }, PluginSelfTest::notesOrTime },
        { paths::faulty[faults::slow], { "rendimiento" }, PluginSelfTest::notesOrTime },
        { "/nowhere/BrenvikGone.vst3", { "carga" }, PluginSelfTest::notLoaded },
    };

    PluginCatalogue catalogue;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto lines = PluginSelfTest::run (catalogue, c.file);
        const auto report = PluginSelfTest::reportText (c.file, lines);
        SCOPED_TRACE (report);

        EXPECT_EQ (PluginSelfTest::exitCodeOf (lines), c.code);
        const auto failed = failedChecks (lines);
        if (c.failingChecks.isEmpty())
        {
            EXPECT_TRUE (failed.isEmpty());
            // Both setups, every check, each line saying OK.
            EXPECT_GE (checkLines (lines), 2 * 11);
            for (const auto& l : lines)
                if (l.text.startsWith ("  "))
                    EXPECT_TRUE (l.text.contains (": OK")) << l.text;
        }
        else
        {
            EXPECT_EQ (failed.joinIntoString (","), c.failingChecks.joinIntoString (","));
            for (const auto& check : c.failingChecks)
                EXPECT_TRUE (report.contains (check + ": FALLA"));
        }
    }
}

// Two types in one file: each is checked at both rates and block sizes.
TEST (PluginSelfTest, ChecksEveryTypeOfTheFileAtBothSetups)
{
    PluginCatalogue catalogue;
    const auto lines = PluginSelfTest::run (catalogue, paths::duo);
    juce::StringArray headings;
    for (const auto& l : lines)
        if (! l.text.startsWith ("  "))
            headings.add (l.text);
    ASSERT_EQ (headings.size(), 4) << headings.joinIntoString ("\n");
    const auto all = headings.joinIntoString ("\n");
    EXPECT_TRUE (all.contains (juce::String (testplugins::names::duoSynth) + " (VST3, instrumento), 48000 Hz / 64:"));
    EXPECT_TRUE (all.contains (juce::String (testplugins::names::duoSynth) + " (VST3, instrumento), 44100 Hz / 512:"));
    EXPECT_TRUE (all.contains (juce::String (testplugins::names::duoFx) + " (VST3, efecto), 48000 Hz / 64:"));
    EXPECT_TRUE (all.contains (juce::String (testplugins::names::duoFx) + " (VST3, efecto), 44100 Hz / 512:"));
    EXPECT_EQ (PluginSelfTest::exitCodeOf (lines), 0);
}

// The real program as a child: the report on disk, the code as exit status;
// a report that cannot be written says so in the code.
TEST (PluginSelfTest, TheProgramWritesTheReportAndExitsWithTheCode)
{
    test::IsolatedHome home;
    const auto report = home.getHome().getChildFile ("informe.txt");
    struct Case { const char* plugin; juce::File report; int code; const char* line; };
    const Case cases[] = {
        { paths::echo, report, 0, "Resultado: todo OK" },
        { paths::faulty[faults::state], report, PluginSelfTest::state, "estado: FALLA" },
        { paths::echo, home.getHome().getChildFile ("informe.txt/dentro.txt"), PluginSelfTest::reportNotWritten, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plugin);
        report.deleteFile();
        test::AppRun run (home);
        if (c.line == nullptr)
            report.replaceWithText ("un archivo donde haria falta una carpeta");
        ASSERT_TRUE (run.start ({ "--self-test", c.plugin, c.report.getFullPathName() }));
        ASSERT_TRUE (run.process().waitForExit (120000));
        EXPECT_FALSE (run.process().endedBySignal());
        EXPECT_EQ (run.process().getExitCode(), c.code) << run.getOutputFile().loadFileAsString();
        if (c.line != nullptr)
            EXPECT_TRUE (report.loadFileAsString().contains (c.line)) << report.loadFileAsString();
        else
            EXPECT_EQ (report.loadFileAsString(), "un archivo donde haria falta una carpeta");
        // A diagnostic mode touches no settings.
        EXPECT_FALSE (home.getAppFolder().exists());
    }
}
