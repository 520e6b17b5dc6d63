// SPDX-License-Identifier: GPL-3.0-or-later
// The rehearsal check on shows built from the test plug-ins: a clean show
// gives nothing, each show with one problem gives that problem, in its part
// and its strip, and the session file is left as it was.
#include <gtest/gtest.h>

#include "TestPluginIds.h"
#include "TestPluginPaths.h"
#include "diagnostics/RackRehearsal.h"
#include "diagnostics/RehearsalCommand.h"
#include "engine/DeviceSetup.h"
#include "support/ProgramOnFolder.h"
#include "support/RackFixture.h"
#include "support/TestServers.h"
#include "support/Waiting.h"

#include <optional>

using namespace brenvik;
namespace paths = brenvik::testplugins::paths;
namespace faults = brenvik::testplugins::faults;

namespace
{
// A bundle path that replaces a real one in the saved session, so that the rehearsal's load of
// that plug-in fails and is reported as notLoaded.
constexpr const char* missingBundle = "/nowhere/BrenvikGone.vst3";

// One strip of the show to build. The effect is optional, and tails, gain and per-part activity
// are applied after the plug-ins load.
struct StripPlan
{
    const char* name;
    const char* instrument;
    const char* effect;             // nullptr: none
    bool tails;
    float gainDb;
    // One entry per part. buildShow takes the number of parts from the first strip and indexes
    // every other strip up to that count, so all the vectors must be at least that long and
    // `strips` must not be empty.
    std::vector<bool> activeInPart;
};

// Builds the show in a program on `folder` and saves it there as
// "session.xml" (the settings beside it remember a 48 kHz / 128 device).
// `lose` names a bundle whose path the saved session then points nowhere.
juce::File buildShow (const juce::File& folder, const std::vector<StripPlan>& strips, const char* lose = nullptr)
{
    {
        // The program lives in this inner scope, so it is gone before the saved session is read
        // back and possibly rewritten below.
        test::ProgramOnFolder p (folder);
        p.show.loadFromXml (nullptr);
        std::vector<int> ids;
        for (const auto& s : strips)
        {
            const int id = p.rack.addStrip (StripKind::instrument, s.name);
            ids.push_back (id);
            const auto loaded = test::waitForCompletion ([&] (const test::Completion& done)
            {
                p.rack.loadPlugin (id, true, test::RackFixture::describe (s.instrument), {}, done);
            });
            // An empty string means the load reported no error. value_or ("?") makes a completion
            // that never arrived fail the check instead of passing it.
            EXPECT_EQ (loaded.value_or ("?"), "");
            if (s.effect != nullptr)
            {
                const auto fx = test::waitForCompletion ([&] (const test::Completion& done)
                {
                    p.rack.loadPlugin (id, false, test::RackFixture::describe (s.effect), {}, done);
                });
                EXPECT_EQ (fx.value_or ("?"), "");
            }
            p.rack.setStripTails (id, s.tails);
            p.rack.setStripGain (id, s.gainDb);
        }
        const auto parts = strips.front().activeInPart.size();
        for (size_t part = 0; part < parts; ++part)
        {
            // The show already holds the first part, so only later parts are added. Each pass sets
            // every strip's activity and then captures it into the part being built.
            if (part > 0)
                p.show.addPart();
            for (size_t i = 0; i < strips.size(); ++i)
                p.rack.setStripActive (ids[i], strips[i].activeInPart[part]);
            p.show.captureCurrentPart();
        }
        // Goes back to the first part before the session is saved.
        p.show.selectPart (0, 0);
        EXPECT_TRUE (p.files.saveSession (true));
        // The device the rehearsal is to play at, chosen and kept as the
        // Audio / MIDI page does.
        auto& devices = p.program.getDeviceManager();
        auto setup = devices.getAudioDeviceSetup();
        setup.bufferSize = 128;
        EXPECT_EQ (devices.setAudioDeviceSetup (setup, true), "");
        // Writes the chosen device into the settings that rehearse later passes beside the
        // session. This is why every case expects a 128-sample block.
        storeDeviceState (devices, *p.settings);
    }
    const auto session = folder.getChildFile ("session.xml");
    if (lose != nullptr)
        session.replaceWithText (session.loadFileAsString().replace (lose, missingBundle));
    return session;
}

// Starts the rehearsal and polls for up to 180 s until its callback has stored a result. It
// returns an empty optional on timeout. The result lives in a shared_ptr captured by value, so a
// callback arriving after this function has returned still writes to live storage.
std::optional<RackRehearsal::Result> rehearse (const juce::File& session, const juce::File& reportFolder)
{
    auto result = std::make_shared<std::optional<RackRehearsal::Result>>();
    RackRehearsal::start ({ session, reportFolder, session.getSiblingFile ("Brenvik.settings") },
                          [result] (const RackRehearsal::Result& r) { *result = r; });
    test::waitUntil ([&result] { return result->has_value(); }, 180000);
    return *result;
}

// The whole file as bytes. Tests compare this before and after a rehearsal to show the file was
// not rewritten.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}
} // namespace

TEST (RackRehearsal, FindsEachProblemInItsPartAndStripAndNothingInACleanShow)
{
    struct Case
    {
        const char* name;
        std::vector<StripPlan> strips;
        const char* lose;
        int code;
        // The index compared with each part at the findings check. With -1, no part may report
        // findings, even when a load failed.
        int part;                 // the part the problem belongs to, -1 for none
        // nullptr only for the clean case, which blames no strip.
        const char* strip;        // the strip it is attributed to
    };
    // Active in both parts and never faulty. It is the control strip that no finding may name.
    const StripPlan piano { "Piano", paths::synth, nullptr, true, -6.0f, { true, true } };
    // Each case adds one strip. The clicking strip has no tails and is active only in the first
    // part, yet its click is expected in the second part, where it is switched off. The
    // missing-effect case belongs to no part, with code notLoaded.
    const Case cases[] = {
        { "limpio", { piano, { "Pad", paths::synth, paths::echo, true, -6.0f, { true, false } } }, nullptr, 0, -1, nullptr },
        { "chasquido", { piano, { "Corte", paths::faulty[faults::click], nullptr, false, -6.0f, { true, false } } },
          nullptr, RackRehearsal::clicks, 1, "Corte" },
        { "nota colgada", { piano, { "Colgada", paths::faulty[faults::noteOff], nullptr, true, -12.0f, { false, true } } },
          nullptr, RackRehearsal::hangingNotes, 1, "Colgada" },
        { "cpu", { piano, { "Pesada", paths::faulty[faults::slow], nullptr, true, -6.0f, { false, true } } },
          nullptr, RackRehearsal::cpu, 1, "Pesada" },
        { "no carga", { piano, { "Perdida", paths::synth, paths::echo, true, -6.0f, { true, true } } },
          paths::echo, RackRehearsal::notLoaded, -1, "Perdida" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TemporaryFile scratch;
        const auto folder = scratch.getFile();
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto session = buildShow (folder.getChildFile ("programa"), c.strips, c.lose);
        const auto before = bytesOf (session);
        // The modification time is kept as well, so a rewrite with identical bytes would still be
        // caught.
        const auto modified = session.getLastModificationTime();
        const auto reports = folder.getChildFile ("informe");

        const auto result = rehearse (session, reports);
        ASSERT_TRUE (result.has_value());
        const auto summary = reports.getChildFile (RackRehearsal::summaryFileName).loadFileAsString();
        // Every failure below then shows the report's summary text.
        SCOPED_TRACE (summary);

        EXPECT_EQ (result->code, c.code);
        EXPECT_EQ (result->sampleRate, 48000.0);
        EXPECT_EQ (result->blockSize, 128);
        // Two parts in every case, because each strip plan has two activeInPart entries.
        ASSERT_EQ (result->parts.size(), 2u);
        for (size_t part = 0; part < result->parts.size(); ++part)
        {
            const auto& p = result->parts[part];
            EXPECT_EQ (p.part, "Parte " + juce::String ((int) part + 1));
            // Findings must appear in exactly the expected part and nowhere else.
            EXPECT_EQ (p.findings != 0, (int) part == c.part) << part;
            EXPECT_GT (p.masterPeak, 0.01f) << "the pattern was played in every part";
        }
        if (c.part >= 0)
        {
            const auto& p = result->parts[(size_t) c.part];
            // Where the blame is recorded depends on the code: clickStrips for clicks, hanging for
            // hanging notes, and heaviestStrip otherwise. Lists are joined with commas, so
            // contains() checks membership.
            const auto attributed = c.code == RackRehearsal::clicks     ? p.clickStrips.joinIntoString (",")
                                  : c.code == RackRehearsal::hangingNotes ? p.hanging.joinIntoString (",")
                                                                          : p.heaviestStrip;
            EXPECT_TRUE (attributed.contains (c.strip)) << attributed;
            EXPECT_FALSE (attributed.contains ("Piano")) << attributed;
        }
        if (c.code == RackRehearsal::notLoaded)
        {
            // Exactly one failed load. Its text starts with the strip name, ": ", then the echo
            // plug-in's name.
            ASSERT_EQ (result->failedLoads.size(), 1);
            EXPECT_TRUE (result->failedLoads[0].startsWith (juce::String (c.strip) + ": " + testplugins::names::echo));
        }
        else
        {
            EXPECT_TRUE (result->failedLoads.isEmpty()) << result->failedLoads.joinIntoString ("\n");
        }

        // The summary names it; the page and its pictures are there.
        EXPECT_EQ (summary.contains ("Resultado: nada que senalar"), c.code == 0);
        if (c.strip != nullptr)
            EXPECT_TRUE (summary.contains (c.strip));
        // The HTML page must refer to the level picture, and both pictures must decode as images,
        // in every case.
        EXPECT_TRUE (reports.getChildFile (RackRehearsal::htmlFileName).loadFileAsString().contains (RackRehearsal::levelFileName));
        for (const auto* picture : { RackRehearsal::levelFileName, RackRehearsal::cpuFileName })
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (reports.getChildFile (picture)).isValid()) << picture;

        // Read, never written.
        EXPECT_EQ (bytesOf (session), before);
        EXPECT_EQ (session.getLastModificationTime(), modified);
    }
}

// The level picture marks each switch where it happened; a part with a
// problem is marked in red.
TEST (RackRehearsal, TheLevelPictureMarksEachPartSwitch)
{
    // The result is built by hand, so the picture is drawn without playing anything.
    RackRehearsal::Result r;
    r.sampleRate = 48000.0;
    r.blockSize = 64;
    // With 500 points covering ten seconds, the second part's start at 5 s lands on the plot's
    // midpoint.
    r.masterEnvelope.assign (500, 0.5f);   // ten seconds
    RackRehearsal::PartResult first, second;
    first.part = "A";
    second.part = "B";
    second.start = 5.0;
    // A part with findings, so its switch marker is expected in red.
    second.findings = RackRehearsal::clicks;
    r.parts = { first, second };

    const auto image = RackRehearsal::levelPicture (r);
    // The plot spans x 44..892: the second switch halfway.
    const int x = 44 + (892 - 44) / 2;
    const auto marker = image.getPixelAt (x, 40);
    // Red above 200 and green below 120 means the red marker.
    EXPECT_GT (marker.getRed(), 200) << marker.toDisplayString (false);
    EXPECT_LT (marker.getGreen(), 120);
    // No switch marked a quarter of the way in.
    EXPECT_LT (image.getPixelAt (44 + (892 - 44) / 4, 40).getRed(), 100);
}

// The real program as a child, on a clean show: exit 0, the report in the
// folder, the session untouched; an unreadable session gives its code.
TEST (RackRehearsal, TheProgramRehearsesASessionAndExitsWithTheCode)
{
    // Gives the child program its own home folder. The final check in the loop shows that the
    // program's app folder there is never created.
    test::IsolatedHome home;
    const auto session = buildShow (home.getHome().getChildFile ("programa"),
                                    { { "Piano", paths::synth, nullptr, true, -6.0f, { true, false } },
                                      { "Pad", paths::synth, nullptr, true, -6.0f, { false, true } } });
    const auto before = bytesOf (session);
    const auto garbage = home.getHome().getChildFile ("roto.xml");
    // Truncated XML that must be reported as not a session.
    garbage.replaceWithText ("<SESSION");
    const auto settings = session.getSiblingFile ("Brenvik.settings");
    // Nested far too deep for a parser's stack: read as damaged, defaults used.
    const auto hostileSettings = home.getHome().getChildFile ("hostil.settings");
    // 200000 nested opening tags. The case below expects a 512-sample block, not the stored 128,
    // so these settings are dropped and the defaults are used. The exit code is still 0.
    hostileSettings.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<A>", 200000) + "</PROPERTIES>");
    const auto hostileBefore = bytesOf (hostileSettings);

    struct Case { juce::File session, settings; int code; const char* says; };
    const Case cases[] = {
        { session, settings, 0, "Resultado: nada que senalar" },
        { session, hostileSettings, 0, "bloque 512 muestras" },
        { garbage, settings, RackRehearsal::unreadable, "no es una sesion" },
        { home.getHome().getChildFile ("no-existe.xml"), settings, RackRehearsal::unreadable, "No se pudo leer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.session.getFileName() + " " + c.settings.getFileName());
        // Each case gets its own report folder, named after both files (for example
        // "informe-roto-Brenvik"), so no case reads another's output.
        const auto reports = home.getHome().getChildFile ("informe-" + c.session.getFileNameWithoutExtension()
                                                          + "-" + c.settings.getFileNameWithoutExtension());
        test::AppRun run (home);
        // Argument order: the flag, the session, the report folder, then the settings.
        ASSERT_TRUE (run.start ({ "--self-test-rack", c.session.getFullPathName(), reports.getFullPathName(),
                                  c.settings.getFullPathName() }));
        ASSERT_TRUE (run.process().waitForExit (180000));
        // A crash fails the test even if its exit status happened to match.
        EXPECT_FALSE (run.process().endedBySignal());
        EXPECT_EQ (run.process().getExitCode(), c.code) << run.getOutputFile().loadFileAsString();
        EXPECT_TRUE (reports.getChildFile (RackRehearsal::summaryFileName).loadFileAsString().contains (c.says));
        // The HTML page is written even when the session could not be read.
        EXPECT_TRUE (reports.getChildFile (RackRehearsal::htmlFileName).existsAsFile());
        EXPECT_FALSE (home.getAppFolder().exists());
    }
    // Unchanged after all four runs, including the ones that read the damaged settings.
    EXPECT_EQ (bytesOf (session), before);
    EXPECT_EQ (bytesOf (hostileSettings), hostileBefore);
}

// The Rack page's command: the program's binary as a child on the saved
// session, the message line told as it starts and ends, the report opened.
TEST (RackRehearsal, TheRackPageCommandRunsItAsAChildAndOpensTheReport)
{
    test::IsolatedHome home;
    const auto session = buildShow (home.getHome().getChildFile ("programa"),
                                    { { "Colgada", paths::faulty[faults::noteOff], nullptr, true, -12.0f, { true } } });
    const auto reports = home.getHome().getChildFile ("ensayo");

    RehearsalCommand command;
    command.program = test::AppRun::executable();
    juce::StringArray messages;
    juce::Array<juce::File> opened;
    std::optional<int> code;
    command.onMessage = [&messages] (const juce::String& m) { messages.add (m); };
    command.openReport = [&opened] (const juce::File& f) { opened.add (f); };
    command.onFinished = [&code] (int c) { code = c; };

    ASSERT_TRUE (command.start (session, session.getSiblingFile ("Brenvik.settings"), reports));
    EXPECT_TRUE (command.isRunning());
    // A second request while it runs starts nothing.
    EXPECT_FALSE (command.start (session, session.getSiblingFile ("Brenvik.settings"), reports));
    ASSERT_TRUE (test::waitUntil ([&code] { return code.has_value(); }, 180000));

    EXPECT_EQ (*code, RackRehearsal::hangingNotes);
    EXPECT_FALSE (command.isRunning());
    EXPECT_EQ (messages.joinIntoString ("\n"),
               juce::StringArray (RehearsalCommand::startedText, RehearsalCommand::busyText,
                                  RehearsalCommand::finishedText (RackRehearsal::hangingNotes)).joinIntoString ("\n"));
    // The report is opened once, at the HTML page, after the child has finished.
    ASSERT_EQ (opened.size(), 1);
    EXPECT_EQ (opened[0], reports.getChildFile (RackRehearsal::htmlFileName));
    EXPECT_TRUE (reports.getChildFile (RackRehearsal::summaryFileName).loadFileAsString().contains ("Colgada"));
}
