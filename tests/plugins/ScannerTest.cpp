// SPDX-License-Identifier: GPL-3.0-or-later
// Plug-in files examined in child copies of the real program.
#include <gtest/gtest.h>

#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "plugins/OutOfProcessScanner.h"
#include "plugins/PluginReport.h"
#include "support/TestServers.h"

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;

namespace
{
struct Scan : ::testing::Test
{
    // A folder of this test's own, so parallel tests cannot blur the count.
    juce::File results = juce::File::createTempFile ("scanresults");
    juce::VST3PluginFormat vst3;
    OutOfProcessScanner scanner { test::AppRun::executable(), 4000, results };

    void SetUp() override { results.createDirectory(); }
    void TearDown() override
    {
        // The result file never outlives the call, whatever happened.
        EXPECT_EQ (results.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        results.deleteRecursively();
    }
};
} // namespace

TEST_F (Scan, GoodFilesGiveEveryTypeBadOnesFail)
{
    struct Case { const char* file; bool ok; juce::StringArray names; };
    const Case cases[] = {
        { paths::synth, true, { "Brenvik Test Synth" } },
        { paths::duo, true, { "Brenvik Duo Synth", "Brenvik Duo Fx" } },
        // Made with JUCE's and DPF's own VST3 wrappers.
        { paths::juceSynth, true, { "Brenvik Test JUCE Synth" } },
        { paths::juceEcho, true, { "Brenvik Test JUCE Echo" } },
        { paths::dpfSynth, true, { "Brenvik Test DPF Synth" } },
        { paths::dpfGain, true, { "Brenvik Test DPF Gain" } },
        { paths::crash, false, {} },
        { paths::hang, false, {} },
        { "/nowhere/Missing.vst3", true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_EQ (scanner.findPluginTypesFor (vst3, found, c.file), c.ok);

        juce::StringArray names;
        for (auto* d : found)
            names.add (d->name);
        EXPECT_EQ (names, c.names);
    }
}

TEST_F (Scan, AChildThatCannotStartFailsWithoutAResultFile)
{
    OutOfProcessScanner broken (juce::File ("/nowhere/brenvik"), 4000, results);
    juce::OwnedArray<juce::PluginDescription> found;
    EXPECT_FALSE (broken.findPluginTypesFor (vst3, found, paths::synth));
    EXPECT_TRUE (found.isEmpty());
}

TEST_F (Scan, CancellingTheScanJobKillsTheChild)
{
    juce::ThreadPool pool (1);
    std::atomic<int> result { -1 };

    struct Job : juce::ThreadPoolJob
    {
        Job (OutOfProcessScanner& s, juce::AudioPluginFormat& f, std::atomic<int>& r)
            : juce::ThreadPoolJob ("scan"), scanner (s), format (f), result (r) {}
        JobStatus runJob() override
        {
            juce::OwnedArray<juce::PluginDescription> found;
            result = scanner.findPluginTypesFor (format, found, paths::hang) ? 1 : 0;
            return jobHasFinished;
        }
        OutOfProcessScanner& scanner;
        juce::AudioPluginFormat& format;
        std::atomic<int>& result;
    };

    OutOfProcessScanner patient (test::AppRun::executable(), 600000, results);
    auto* job = new Job (patient, vst3, result);
    pool.addJob (job, true);
    juce::Thread::sleep (300);
    pool.removeAllJobs (true, 10000);
    EXPECT_EQ (result.load(), 0);
}

TEST (ScanTimeLimit, UsesTheUnsignedElapsedTime)
{
    struct Case { juce::uint32 start, now; bool timedOut; };
    const Case cases[] = {
        { 1000, 1000 + 120000, false },
        { 1000, 1000 + 120001, true },
        { 0xffffff00u, 0xffffff00u + 119000u, false }, // wraps past zero
        { 0xffffff00u, 0xffffff00u + 120500u, true },
        { 4000000000u, 4000000000u + 10u, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OutOfProcessScanner::timedOut (c.start, c.now, 120000), c.timedOut) << c.start << " " << c.now;
}

TEST (ScanThroughFramework, DirectoryScanBlacklistsCrashAndHangAndKeepsTheRest)
{
    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<OutOfProcessScanner> (test::AppRun::executable(), 4000));
    juce::VST3PluginFormat vst3;
    auto pedal = juce::File::createTempFile ("pedal");

    juce::PluginDirectoryScanner scanner (list, vst3, juce::FileSearchPath (paths::directory), false, pedal);
    juce::String name;
    while (scanner.scanNextFile (true, name)) {}

    juce::StringArray known;
    for (auto& t : list.getTypes())
        known.add (t.name);
    known.sort (false);
    juce::StringArray expected ({ "Brenvik Duo Fx", "Brenvik Duo Synth", "Brenvik Test DPF Gain", "Brenvik Test DPF Synth",
                                  "Brenvik Test Echo", "Brenvik Test JUCE Echo", "Brenvik Test JUCE Synth",
                                  "Brenvik Test Mono Synth", "Brenvik Test Sidechain", "Brenvik Test Synth" });
    // The faulty plug-ins load fine: their faults show only when played.
    for (const auto* faulty : brenvik::testplugins::faults::names)
        expected.add (faulty);
    expected.sort (false);
    EXPECT_EQ (known, expected);

    auto blacklisted = list.getBlacklistedFiles();
    blacklisted.sort (false);
    EXPECT_EQ (blacklisted, juce::StringArray ({ paths::crash, paths::hang }));
    pedal.deleteFile();
}

TEST (PluginReportText, LinesDescribeThePluginAndItsFile)
{
    juce::PluginDescription d;
    d.name = "Brenvik Test Synth";
    d.manufacturerName = "Brenvik Test";
    d.pluginFormatName = "VST3";
    d.isInstrument = true;
    d.version = "1.0.0";
    d.uniqueId = -1;
    d.fileOrIdentifier = paths::synth;

    auto lines = juce::StringArray::fromLines (pluginReport (d));
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "'Brenvik Test Synth' de Brenvik Test [VST3, instrumento, version 1.0.0, id ffffffff]");
    EXPECT_EQ (lines[1], juce::String ("      archivo: ") + paths::synth);
    EXPECT_TRUE (lines[2].startsWith ("      -> carpeta VST3; binario de 64 bits: BrenvikTestSynth.so ("));

    auto temp = juce::File::createTempFile ("report");
    struct Case { juce::String file; int uniqueId; bool instrument; juce::String idText; juce::String last; int lines; };
    temp.replaceWithText ("abc");
    auto emptyBundle = juce::File::createTempFile (".vst3");
    emptyBundle.getChildFile ("Contents").createDirectory();
    const Case cases[] = {
        { "/nowhere/Gone.vst3", 0x1234, false, "1234", "      -> EL ARCHIVO NO EXISTE (se movio o se desinstalo)", 3 },
        { temp.getFullPathName(), 255, false, "ff", "      -> archivo de 3 bytes", 3 },
        { emptyBundle.getFullPathName(), 0, false, "0",
          "      -> carpeta VST3; binario de 64 bits: NO ENCONTRADO (puede ser solo de 32 bits o estar incompleto)", 3 },
        { "builtin:level", 7, false, "7", "", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        d.fileOrIdentifier = c.file;
        d.uniqueId = c.uniqueId;
        d.isInstrument = c.instrument;
        auto report = juce::StringArray::fromLines (pluginReport (d));
        ASSERT_EQ (report.size(), c.lines);
        EXPECT_TRUE (report[0].endsWith ("efecto, version 1.0.0, id " + c.idText + "]"));
        if (c.lines == 3)
        {
            EXPECT_EQ (report[2], c.last);
        }
    }
    temp.deleteFile();
    emptyBundle.deleteRecursively();
}
